// The team side of the loopback service: each account's own workspace and
// the workspace list with renaming, deleting and leaving, member lists kept
// by version, key envelopes kept by generation and member, invitations from
// open to accepted, what waits for a team's admins, team vaults with their
// slots and tokens (kept in the secrets API), and each team's activity log. The test server hands it the team routes;
// tests seed, script and inspect it through TestServer::teams().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "route_answer.hpp"

namespace tb::testing {

class SecretsApi;

class FakeTeams {
public:
    // The account making a request, as the server knows it.
    struct Caller {
        std::string user_id;
        std::string email;
        std::string current_workspace;  // empty: none chosen
        // The identity an account registered ({"x25519", "ed25519"}), if any.
        std::function<std::optional<nlohmann::json>(const std::string& user_id)> identity_of;
    };
    using Answer = RouteAnswer;

    // The answer to a team route; none when `path` is not one.
    std::optional<Answer> route(const Caller& me, const std::string& method, const std::string& path,
                                const std::string& query, const nlohmann::json& body);

    // Team vaults live in the secrets API under the team's own account
    // (vault_account), registered through ".../projects/{project}"; a vault
    // of the caller's own account moves there when it is registered with its
    // current version. GET "/v1/teams" lists the caller's teams; the team's
    // vaults and tokens are listed under ".../projects" and ".../tokens".
    void keep_vaults_in(SecretsApi& vaults) { vaults_ = &vaults; }
    static std::string vault_account(const std::string& team) { return "team:" + team; }
    // The secrets API's answer for a team vault ("/v1/secrets/projects/{id}"
    // and below): members read, writers and admins write. None when the
    // vault belongs to no team.
    std::optional<Answer> vault_route(const std::string& user_id, const std::string& method, const std::string& path,
                                      const nlohmann::json& body);
    // The next `count` registrations of a vault with the team are answered
    // 409, each with its own message ("... (1)", "... (2)", ...).
    void conflict_projects(const std::string& team, std::size_t count);

    // The account's own workspace id, made on first use.
    std::string own_workspace(const std::string& user_id);
    // Appends a signed list ({"body", "sig"}) to the team as it is, unchecked.
    void add_roster(const std::string& team, nlohmann::json signed_roster);
    // The team's lists in the order they came.
    std::vector<nlohmann::json> rosters(const std::string& team) const;
    void add_envelope(const std::string& team, std::uint32_t generation, const std::string& user_id,
                      std::string sealed);
    std::optional<std::string> envelope(const std::string& team, std::uint32_t generation,
                                        const std::string& user_id) const;
    // The next `count` lists posted to the team are answered 409.
    void conflict_rosters(const std::string& team, std::size_t count);
    // What ".../pending" answers for the team ({"invites", "left", "changed"})
    // instead of the report built from its invitations, members and leavers.
    void set_pending(const std::string& team, nlohmann::json report);
    // Gives the team's invitations of `email` another role, as a server
    // might that the admin's choice does not bind.
    void rewrite_invite(const std::string& team, const std::string& email, const std::string& role);
    // The team's invitations as the admins' pending report lists them.
    nlohmann::json invites(const std::string& team) const;
    // Keys the workspace's entry in the list carries besides the built ones
    // ("plan", "state", "owner_email"); a later call adds to them.
    void describe_workspace(const std::string& id, const nlohmann::json& keys);
    // What ".../log" answers, before its limit: an array of entries.
    void set_log(const std::string& team, nlohmann::json entries);
    // A team vault as stored: (version, manifest).
    std::optional<std::pair<std::int64_t, std::string>> project(const std::string& team,
                                                                const std::string& project) const;

private:
    struct Team {
        std::vector<nlohmann::json> rosters;
        std::map<std::pair<std::uint32_t, std::string>, std::string> envelopes;
        std::size_t conflicts = 0;
        std::size_t project_conflicts = 0, project_conflicts_given = 0;
        std::optional<nlohmann::json> pending;
        std::set<std::string> left;  // user ids no longer listed
        nlohmann::json log = nlohmann::json::array();
        std::string plan = "team";  // as the first list's request named it
        struct Invite {
            std::string id, email, role, created_at, invited_by;
            std::optional<std::string> accepted_by;  // user id
        };
        std::vector<Invite> invites;  // in the order they were made
    };

    std::string own_locked(const std::string& user_id);
    Answer create(const Caller& me, const std::string& team, const nlohmann::json& body);
    Answer post_roster(const Caller& me, Team& team, const std::string& id, const nlohmann::json& body);
    Answer workspaces(const Caller& me);
    Answer rename(const Caller& me, const std::string& id, const nlohmann::json& body);
    Answer remove(const Caller& me, const std::string& id);
    Answer team_route(const Caller& me, const std::string& method, const std::string& id, const std::string& tail,
                      const std::string& query, const nlohmann::json& body);
    void keep(Team& team, const nlohmann::json& request);
    Answer invite(const Caller& me, Team& team, const nlohmann::json& body);
    Answer my_invites(const Caller& me);
    Answer answer_invite(const Caller& me, const std::string& method, const std::string& rest);
    nlohmann::json pending(const Caller& me, const Team& team) const;
    Answer list_teams(const Caller& me);
    Answer put_project(const Caller& me, Team& team, const std::string& id, const std::string& project,
                       const nlohmann::json& body);
    std::optional<std::string> role_of(const Team& team, const std::string& user_id) const;

    SecretsApi* vaults_ = nullptr;

    mutable std::mutex m_;
    std::map<std::string, Team> teams_;       // by team id
    std::map<std::string, std::string> own_;  // user id → own workspace id
    std::map<std::string, nlohmann::json> described_;  // workspace id → extra list keys
    std::uint64_t invites_made_ = 0;
};

}  // namespace tb::testing
