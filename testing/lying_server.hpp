// The loopback service turned against its account: on each route that can
// carry a key off the device it answers with records it made up around keys
// of its own, and an outside peer (the npm @hpke modules, and the team key
// the server made) then tries to open everything the device sent it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "agent_request.hpp"
#include "ids.hpp"
#include "keys.hpp"
#include "pairing.hpp"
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
    // false) and carries a one-time key of the server's own with a share for
    // `guess`, the server's bet on what the owner will type; its id.
    std::string make_up_request(const std::string& user, std::string guess = "000000");
    // An agent's request `id`, from now on reported with a key of the
    // server's own and a share for `guess`: what a claim or a listing then
    // answers with.
    void take_over_request(const std::string& id, std::string guess);
    // How many of `numbers` open the approval of request `id` when the
    // server, with the one-time key it put in, makes a share for each after
    // the approval: grinding what the owner typed offline.
    int ground_opens(const std::string& id, const std::vector<std::string>& numbers) const;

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

    // The account's link request in `user`'s mailbox answered by one of the
    // server's own: the same name, the server's own key as its one-time
    // key, and a device key ground for up to `tries` tries through
    // LinkRequest::confirmation to share as many leading digits with the
    // real one as it can. Until told again, mailbox listings show it in
    // place of the real request.
    struct GroundLink {
        pairing::LinkRequest real, ground;
        std::size_t matched = 0;  // leading digits the two confirmations share
        std::string id;           // the listed message
    };
    GroundLink swap_link_request(const std::string& user, std::size_t tries);
    void list_mail_again();
    // The team's pending report names `role` for the invitation of `email`,
    // whatever the admin invited it with.
    void report_role(const std::string& team, const std::string& email, const std::string& role);

    // The account's vault listing without `vault`, and the listing as it is
    // again.
    void omit_vault(const std::string& user, const ProjectId& vault);
    void list_vaults_again();

    // What the server can open of all it was sent: kits sealed to its
    // identity, approvals and link grants sealed to its keys (with the
    // exchange's key it derives from its share, and without), vault manifests
    // under a team key it made. One line per opened text; empty when nothing
    // opened.
    std::vector<std::string> opened() const;

private:
    TestServer& server_;
    keys::Identity identity_;
    std::vector<std::pair<std::string, crypto::Key32>> team_keys_;  // team id text, key
    std::map<std::string, agent_request::Asking> requests_;         // request id, its key and share
};

}  // namespace tb::testing
