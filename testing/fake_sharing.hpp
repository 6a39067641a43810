// The test server's sharing state: bucket grants as their owner creates and
// deletes them, user lookup by e-mail, and each account's mailbox.
//
//   GET    /v1/users/lookup?email=...        {user_id, email, identity}
//   POST   /v1/buckets/{id}/grants           owner only; the grantee gets a "grant" message
//   DELETE /v1/buckets/{id}/grants/{user}    owner only; the grantee gets a "revoked" message
//   GET    /v1/mailbox                       the caller's messages, oldest first
//   POST   /v1/mailbox                       {to_user_id, kind, bucket_id, payload}
//   DELETE /v1/mailbox/{id}                  one of the caller's messages
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "route_answer.hpp"

namespace tb::testing {

class FakeSharing {
public:
    using Answer = RouteAnswer;
    // What the server knows of its accounts: {"user_id", "email", "identity"}
    // of a user with an identity, by id or by e-mail.
    struct Directory {
        std::function<std::optional<nlohmann::json>(const std::string& user_id)> by_id;
        std::function<std::optional<nlohmann::json>(const std::string& email)> by_email;
    };
    struct Request {
        const std::string& user;
        const std::string& method;
        const std::string& path;
        const std::string& query;  // decoded form pairs are read from it
        const nlohmann::json& body;
    };
    // The server's buckets (owner by id) and their grant lists.
    struct Buckets {
        std::map<std::string, std::string>& owners;
        std::map<std::string, nlohmann::json>& grants;
    };

    // None when the path is not one of these routes.
    std::optional<Answer> route(const Request& r, const Directory& users, Buckets buckets);

    // What tests seed and read back: a message as the server lists it
    // ("id" and "created_at" filled in when absent).
    void post(const std::string& to, nlohmann::json message);
    std::vector<nlohmann::json> mailbox(const std::string& user) const;

private:
    Answer grants_route(const Request& r, const Directory& users, Buckets buckets, const std::string& id,
                        const std::string& tail);
    Answer mailbox_route(const Request& r, const Directory& users);
    // Under m_.
    void deliver(const std::string& to, nlohmann::json message);

    mutable std::mutex m_;
    std::map<std::string, std::vector<nlohmann::json>> boxes_;  // by user id
    std::uint64_t next_id_ = 1;
};

}  // namespace tb::testing
