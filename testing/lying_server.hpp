// The loopback service turned against its account: on each route that can
// carry a key off the device it answers with records it made up around keys
// of its own, and an outside peer (the npm @hpke modules, and the team key
// the server made) then tries to open everything the device sent it.
#pragma once

#include <string>
#include <vector>

#include "ids.hpp"
#include "keys.hpp"
#include "team_records.hpp"

namespace tb::testing {

class TestServer;

class LyingServer {
public:
    explicit LyingServer(TestServer& server);

    // The account the server speaks for, and the identity whose secrets it holds.
    const std::string user_id = "u-mallory@example.com";
    const std::string email = "mallory@example.com";
    const keys::Identity& identity() const { return identity_; }

    // A trusted contact of `grantor` that names the server's own account and
    // identity, ready and unsealed.
    void make_up_contact(const std::string& id, const std::string& grantor);

    // A team of the server's own, joined on first use, listing `member` with
    // `role` and a key envelope for them, whose one vault carries the id
    // `vault`; its id.
    std::string make_up_team(const std::string& member, const keys::IdentityPublic& member_identity,
                             const ProjectId& vault, team::TeamRole role = team::TeamRole::write);

    // A request waiting for `user` that claims it came by code ("via_address"
    // false) and carries the server's own key as its one-time key; its id.
    std::string make_up_request(const std::string& user);

    // `user`'s own workspace started first by the server: a first member
    // list owned by `owner` and signed with the server's identity, listing
    // `user` (with `identity`) as a writer, and a key envelope for them. A
    // post of the device's own first list then meets 409. The workspace id.
    std::string take_own_workspace(const std::string& user, const keys::IdentityPublic& identity,
                                   const std::string& owner);

    // Listings that leave out what the server holds: the team's vaults, or
    // the account's teams; until told again.
    void omit_team_vaults(const std::string& team);
    void omit_teams();
    void list_again(const std::string& team);

    // The team's pending report names `role` for the invitation of `email`,
    // whatever the admin invited it with.
    void report_role(const std::string& team, const std::string& email, const std::string& role);

    // The account's vault listing without `vault`, and the listing as it is
    // again.
    void omit_vault(const std::string& user, const ProjectId& vault);
    void list_vaults_again();

    // What the server can open of all it was sent: kits sealed to its
    // identity, approvals sealed to its key, vault manifests under a team key
    // it made. One line per opened text; empty when nothing opened.
    std::vector<std::string> opened() const;

private:
    TestServer& server_;
    keys::Identity identity_;
    std::vector<std::pair<std::string, crypto::Key32>> team_keys_;  // team id text, key
};

}  // namespace tb::testing
