// The test server's secrets API, kept per account: vaults (a sealed
// manifest with its version), their storage slots (a sealed blob, its key id
// and version), adoption of a split slot, and service tokens.
//
//   GET    /v1/secrets/projects                    the account's vaults
//   PUT    /v1/secrets/projects/{id}               manifest write, expected version
//   DELETE /v1/secrets/projects/{id}
//   GET    /v1/secrets/projects/{id}/envs          the vault's slots
//   PUT    /v1/secrets/projects/{id}/envs/{env}    slot write, expected version, token keys
//   DELETE /v1/secrets/projects/{id}/envs/{env}
//   POST   /v1/secrets/projects/{id}/adopt         moves a split slot's tokens here
//   GET    /v1/secrets/tokens                      the account's tokens
//   POST   /v1/secrets/tokens                      registers a token
//   DELETE /v1/secrets/tokens/{id}                 revokes
//   GET    /v1/secrets/projects/{id}/webhooks      the vault's webhooks
//   POST   /v1/secrets/projects/{id}/webhooks      adds one; its signing secret is in the reply only
//   DELETE /v1/secrets/projects/{id}/webhooks/{w}
//   POST   /v1/secrets/projects/{id}/webhooks/{w}/test
//                                                  a test delivery: fails for an address holding "fail"
//   GET    /v1/secrets/logs?limit=N[&project=ID]   the access log, oldest first, at most N entries
//
// Every accepted write raises its version by one; an expected version that
// is not the current one (0 for a vault or slot the server lacks) gets 409.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "route_answer.hpp"

namespace tb::testing {

class SecretsApi {
public:
    struct Slot {
        std::int64_t version = 0;
        std::string key_id;
        std::string blob;  // base64url
        std::string updated_at;
    };
    struct Project {
        std::int64_t version = 0;
        std::string manifest;  // base64url
        std::string updated_at;
        std::map<std::string, Slot> envs;  // by slot id text
    };
    // A token as the server keeps it: the TokenInfo members, "auth_hash" and
    // "wrapped_key".
    using Token = nlohmann::json;

    using Answer = RouteAnswer;
    // The answer for a request of `user`, or none when the path is not one
    // of the secrets API.
    std::optional<Answer> route(const std::string& user, const std::string& method, const std::string& path,
                                const nlohmann::json& body, const std::string& query = "");

    // A vault and a slot as the list replies show them.
    static nlohmann::json project_info(const std::string& id, const Project& p);
    static nlohmann::json slot_info(const std::string& env, const Slot& s);

    // What tests seed and read back.
    void put_project(const std::string& user, const std::string& id, Project project);
    std::optional<Project> project(const std::string& user, const std::string& id) const;
    std::map<std::string, Project> projects(const std::string& user) const;
    // Hands a vault with its slots to another account; false when `from`
    // has none of that id.
    bool move_project(const std::string& from, const std::string& to, const std::string& id);
    // `token` needs "token_id", "project_id", "env_id" and "key_id";
    // "created_at" defaults to now.
    void add_token(const std::string& user, Token token);
    std::optional<Token> token(const std::string& user, const std::string& id) const;
    // A log entry: "at" and "action", optional "project_id", "env_id", "token_id", "ip", "user_agent".
    void add_log(const std::string& user, nlohmann::json entry);
    // The webhooks of a vault as the list shows them.
    nlohmann::json webhooks(const std::string& user, const std::string& vault) const;

    // Every account's vaults, tokens, webhooks and log, and back; restore
    // throws nlohmann::json's errors on a document state() did not make.
    nlohmann::json state() const;
    void restore(const nlohmann::json& saved);

private:
    struct Account {
        std::map<std::string, Project> projects;  // by vault id text
        std::map<std::string, Token> tokens;      // by token id text
        std::map<std::string, nlohmann::json> hooks;  // by webhook id, with "project_id"
        std::vector<nlohmann::json> logs;
        std::uint64_t hooks_made = 0;
    };
    Answer project_route(Account& a, const std::string& method, const std::string& id, const std::string& rest,
                         const nlohmann::json& body);
    Answer slot_route(Account& a, Project& p, const std::string& method, const std::string& id,
                      const std::string& env, const nlohmann::json& body);
    Answer adopt(Account& a, const std::string& id, const nlohmann::json& body);
    Answer token_route(Account& a, const std::string& method, const std::string& id);
    Answer register_token(Account& a, const nlohmann::json& body);
    Answer hook_route(Account& a, const std::string& method, const std::string& id, const std::string& rest,
                      const nlohmann::json& body);
    Answer logs(const Account& a, const std::string& query) const;

    mutable std::mutex m_;
    std::map<std::string, Account> accounts_;  // by user id
};

}  // namespace tb::testing
