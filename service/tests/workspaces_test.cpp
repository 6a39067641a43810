/*
 * Runs the workspace functions against a loopback server and checks both what they ask of it and
 * what they leave in the vault config. The first group signs a computer in, lets a team be
 * started, joined, fetched or forgotten, and then compares the request log, the server's rosters
 * and the config's teams and workspace ids. Scripted replies take the place of the server's own
 * where a test needs an odd or broken answer. The second group needs no server: it writes
 * workspace ids straight into the config and checks how they are read, filtered and updated. Both
 * rely on an unlocked vault, and locking it is itself one of the cases.
 */
#include "workspaces.hpp"

#include <gtest/gtest.h>

#include "calls.hpp"
#include "fake_teams.hpp"
#include "keys.hpp"
#include "record_codec.hpp"
#include "team.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::service {
namespace {

using J = nlohmann::json;
using tb::testing::TestServer;
using test::Computer;

// Compares rosters as parsed JSON, so key order and spacing in the text make no difference.
J to_tree(const team::SignedRoster& r) { return J::parse(json::to_text(r)); }

// An edit that leaves the members alone. Passed to change_roster with the flag set to true, it
// still produces a new roster version and a new key generation.
team::RosterEdit nothing() {
    return [](team::Roster&) -> Result<void> { return {}; };
}

struct TeamWorkspaces : ::testing::Test {
    TestServer server;
    Computer c;
    const std::string me = "u-ana@example.com";

    void SetUp() override {
        // The sign-in comes before the vault exists, and the test that fetches while locked
        // depends on this order to still have a session.
        c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        c.create_vault();
        // Drops the requests made by the setup, so counts and logs in a test start from zero.
        server.clear_requests();
    }
    Service& s() { return c.service(); }
    // Needs an unlocked vault, since value() is taken without a check. Tests call it again after a
    // change rather than holding on to an earlier config.
    std::shared_ptr<const vault::VaultConfig> cfg() { return s().cfg().value(); }
    // Asks the fake server object directly rather than over HTTP, so it adds nothing to the
    // request log.
    std::string own() { return server.teams().own_workspace(me); }
    // Swaps the secret for an empty one and leaves the rest of the config alone, so the vault is
    // open but can't act as its owner.
    void drop_master_key() {
        s().update_cfg([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{}; }).value();
    }
    // The ids of the requests the server saw, as "METHOD target".
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    Outcome<std::pair<TeamId, team::TeamState>> ensure(const std::string& workspace) {
        return block_here(workspaces::ensure_team(s(), workspace));
    }
    // A team of ana's, made on the server as another device of hers would.
    team::TeamState posted_first(const TeamId& id, const std::string& path) {
        // Signs the first roster with ana's own identity and posts it, but doesn't store the state
        // in this computer's config. The team is then known to the server and not to the vault
        // until a test calls store_team or ensure_team.
        auto who = workspaces::who(s()).value();
        auto made = team::first_roster(who, id, "Elsewhere").value();
        auto r = block_here(who.api.post<team::TeamInfo>(path, team::PostRosterReq{made.roster, made.envelopes}));
        EXPECT_TRUE(r) << r.error().text();
        return made.state;
    }
};

// The three refusals show up one at a time: a computer without a vault is locked, one with a vault
// but no session has to sign in, and one with both still fails once the master key is gone.
TEST_F(TeamWorkspaces, WhoNeedsAnOpenSignedInWholeVault) {
    Computer fresh;
    EXPECT_EQ(error_in(workspaces::who(fresh.service())).chained(), "locked");
    fresh.create_vault();
    EXPECT_EQ(error_in(workspaces::who(fresh.service())).chained(), "sign in first");

    auto who = workspaces::who(s());
    ASSERT_TRUE(who) << who.error().chained();
    EXPECT_EQ(who->user_id, me);
    EXPECT_EQ(who->email, "ana@example.com");
    EXPECT_EQ(who->identity.pub(), cfg()->owner);
    EXPECT_EQ(who->api.base, server.base());

    drop_master_key();
    EXPECT_EQ(error_in(workspaces::who(s())).chained(), "this needs the full vault on this device");
}

TEST_F(TeamWorkspaces, TeamStateReadsOnlyKnownTeams) {
    EXPECT_EQ(error_in(workspaces::team_state(s(), "nonsense")).chained(),
              "bad team id: " + error_in(TeamId::parse("nonsense")).text());
    const TeamId id = TeamId::random();
    // A well-formed id isn't enough: the lookup succeeds only after store_team has put the team
    // into the config.
    EXPECT_EQ(error_in(workspaces::team_state(s(), id.to_string())).chained(), "unknown team; sync first");
    auto state = posted_first(id, "/v1/teams/" + id.to_string() + "/rosters");
    workspaces::store_team(s(), id, state).value();
    auto known = workspaces::team_state(s(), id.to_string());
    ASSERT_TRUE(known) << known.error().chained();
    EXPECT_EQ(known->first, id);
    EXPECT_EQ(known->second, state);
    c.must("lock");
    EXPECT_EQ(error_in(workspaces::team_state(s(), id.to_string())).chained(), "locked");
}

// The first call lists the workspaces, finds the own one and posts a first roster for it; the
// second finds the team in the config.
TEST_F(TeamWorkspaces, TheOwnWorkspaceStartsItsTeamOnce) {
    const std::string id = own();
    auto r = ensure(id);
    ASSERT_TRUE(r) << r.error().chained();
    EXPECT_EQ(seen(), (std::vector<std::string>{"GET /v1/workspaces", "POST /v1/workspaces/" + id + "/roster"}));
    auto roster = r->second.roster.verify_first();
    ASSERT_TRUE(roster) << roster.error().text();
    EXPECT_EQ(roster->name, "Personal");
    EXPECT_EQ(roster->owner, me);
    // Key generations count from 1, so a newly started team holds exactly this one to begin with.
    EXPECT_TRUE(r->second.key(1));
    EXPECT_EQ(cfg()->teams.at(r->first), r->second);
    ASSERT_EQ(server.teams().rosters(id).size(), 1u);
    // The server has to hold the same signed roster that went into the config, or later versions
    // would build on different lists.
    EXPECT_EQ(server.teams().rosters(id)[0], to_tree(r->second.roster));

    // known now: no request at all
    server.clear_requests();
    auto again = ensure(id);
    ASSERT_TRUE(again) << again.error().chained();
    EXPECT_EQ(again->second, r->second);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(TeamWorkspaces, TheOwnWorkspacesNameTrimmedOrPersonal) {
    struct Case {
        const char* name;
        const char* team;
    };
    // Trimming covers the no-break space and the tab as well as plain spaces, so the last name
    // becomes Ana's. A name with nothing left after trimming falls back to Personal.
    const Case cases[] = {{"   ", "Personal"}, {"", "Personal"}, {"\u00a0Ana's\t", "Ana's"}};
    for (const auto& k : cases) {
        // A new id for each case, because a team stored by the case before would be answered from
        // the config without reading the scripted list.
        const std::string id = TeamId::random().to_string();
        J list = J::array(
            {{{"id", id}, {"default", true}, {"current", true}, {"name", k.name}, {"role", "owner"}, {"members", 1}}});
        server.script("GET", "/v1/workspaces", {200, list.dump()});
        // The reply names the team x, which no case expects, so the name checked below must come
        // from the roster made on this computer and not from the server's answer.
        server.script("POST", "/v1/workspaces/" + id + "/roster",
                      {200, J{{"team_id", id},
                              {"name", "x"},
                              {"role", "admin"},
                              {"owner_user_id", me},
                              {"roster_version", 1},
                              {"members", 1}}
                                .dump()});
        auto r = ensure(id);
        ASSERT_TRUE(r) << r.error().chained();
        EXPECT_EQ(r->second.current().value().name, k.team) << k.name;
    }
}

TEST_F(TeamWorkspaces, ATeamWorkspaceNotSyncedYetIsNeitherMadeNorStored) {
    const std::string id = TeamId::random().to_string();
    own();
    EXPECT_EQ(error_in(ensure(id)).chained(), "unknown workspace; sync first");
    // The list was read once and nothing was posted: a first roster is made only for the own
    // workspace, not for an id the list doesn't contain.
    EXPECT_EQ(seen(), std::vector<std::string>{"GET /v1/workspaces"});
    EXPECT_TRUE(cfg()->teams.empty());

    // A list without even the own workspace is treated as a failed fetch rather than as proof that
    // the id is unknown, hence the different error.
    server.script("GET", "/v1/workspaces", {200, "[]"});
    EXPECT_EQ(error_in(ensure(id)).chained(), "can't reach the server right now; try again when online");

    server.clear_requests();
    // The id is parsed before the network is used, so a malformed one costs no request.
    EXPECT_EQ(error_in(ensure("not an id")).chained(), "bad workspace id: " + error_in(TeamId::parse("not an id")).text());
    EXPECT_EQ(server.request_count(), 0u);
}

// The key check comes before the workspace list is read. Without the master key there is no
// identity to sign a first roster with, so asking would be of no use.
TEST_F(TeamWorkspaces, WithoutTheMasterKeyNothingIsAsked) {
    drop_master_key();
    EXPECT_EQ(error_in(ensure(own())).chained(), "this needs the full vault on this device");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(cfg()->teams.empty());
}

// Another device has already started the team, so this computer's own first roster isn't taken and
// it reads the server's list from the beginning instead, then fetches the key for generation 1.
TEST_F(TeamWorkspaces, AStartedTeamIsJoinedFromTheServersList) {
    const std::string id = own();
    const TeamId team = TeamId::parse(id).value();
    auto theirs = posted_first(team, "/v1/workspaces/" + id + "/roster");
    server.clear_requests();

    // a reply that does not read, or a list that does not verify, stores nothing
    auto forged = theirs.roster;
    // Changes one character of the signature and keeps its length. The reply still reads as a
    // roster list and fails only when the signature is checked.
    forged.sig[5] = forged.sig[5] == 'A' ? 'B' : 'A';
    const std::string rosters = "/v1/teams/" + id + "/rosters?after=0";
    struct Case {
        std::string reply;
        std::string error;
    };
    // An empty error text means that only the kind of error is compared, because the wording of a
    // JSON error is the parser's.
    const Case cases[] = {
        {R"({"body":"x","sig":"y"})", ""},
        {J::array({to_tree(forged)}).dump(), "signature verification failed: bad signature"},
    };
    for (const auto& k : cases) {
        server.script("GET", rosters, {200, k.reply});
        auto r = ensure(id);
        ASSERT_FALSE(r) << k.reply;
        if (k.error.empty()) {
            EXPECT_TRUE(r.error().is(Error::Kind::Json)) << r.error().chained();
        } else {
            EXPECT_EQ(r.error().chained(), k.error);
        }
        // With nothing stored, the next round goes through the whole fetch again instead of
        // finding a team in the config.
        EXPECT_TRUE(cfg()->teams.empty()) << k.reply;
    }
    // Without this the script would go on answering with the forged list and the join below could
    // not succeed.
    server.unscript("GET", rosters);
    server.clear_requests();

    auto r = ensure(id);
    ASSERT_TRUE(r) << r.error().chained();
    EXPECT_EQ(seen(), (std::vector<std::string>{"GET /v1/workspaces", "POST /v1/workspaces/" + id + "/roster",
                                                "GET " + rosters, "GET /v1/teams/" + id + "/key?generation=1"}));
    EXPECT_EQ(r->second, theirs);
    // The other device's roster was taken over; one made here would have been called Personal.
    EXPECT_EQ(r->second.current().value().name, "Elsewhere");
    EXPECT_EQ(cfg()->teams.at(team), theirs);
}

TEST_F(TeamWorkspaces, FetchingRemembersTheOwnAndCurrentWorkspace) {
    // bob's team, with ana added
    auto bob_token = server.add_account("bob@example.com");
    // Bob has no computer of his own here. A freshly generated identity and an API client with his
    // token are enough to sign and post rosters.
    team::Me bob{"u-bob@example.com", "bob@example.com", keys::MasterKey::generate().identity(),
                 api::ApiClient::make(server.base(), crypto::SecretString(bob_token))};
    const TeamId team = TeamId::random();
    auto made = team::first_roster(bob, team, "Bobs").value();
    ASSERT_TRUE(block_here(bob.api.post_roster(team, team::PostRosterReq{made.roster, made.envelopes})));
    // Ana joins under the public key from her own config and with the write role, which the
    // fetched list has to show for this workspace.
    team::RosterEdit add_ana = [&](team::Roster& r) -> Result<void> {
        r.members.emplace(me, team::Member{"ana@example.com", cfg()->owner, team::TeamRole::write});
        return {};
    };
    ASSERT_TRUE(block_here(team::change_roster(bob.api, bob, made.state, false, add_ana)));

    auto list = block_here(workspaces::fetch_workspaces(s()));
    ASSERT_TRUE(list) << list.error().chained();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(element_at((*list), 0).id, own());
    EXPECT_TRUE(element_at((*list), 0).is_default);
    EXPECT_EQ(element_at((*list), 1).id, team.to_string());
    EXPECT_EQ(element_at((*list), 1).name, "Bobs");
    EXPECT_EQ(element_at((*list), 1).role, "write");
    EXPECT_EQ(cfg()->own_workspace, own());
    // The own workspace is the current one at this point, and that is remembered as no current
    // workspace at all.
    EXPECT_FALSE(cfg()->current_workspace);

    // Switches on the server alone; the config learns of it through the next fetch.
    ASSERT_TRUE(block_here(s().api().value().switch_workspace(team.to_string())));
    list = block_here(workspaces::fetch_workspaces(s()));
    ASSERT_TRUE(list) << list.error().chained();
    EXPECT_TRUE(element_at((*list), 1).current);
    EXPECT_EQ(cfg()->current_workspace, team.to_string());
}

TEST_F(TeamWorkspaces, FetchingWhileLockedUsesTheSessionAndRemembersNothing) {
    Computer fresh;
    EXPECT_EQ(error_in(block_here(workspaces::fetch_workspaces(fresh.service()))).chained(), "sign in first");
    // the session of the sign-in made before the vault stays after locking
    c.must("lock");
    auto list = block_here(workspaces::fetch_workspaces(s()));
    ASSERT_TRUE(list) << list.error().chained();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(element_at((*list), 0).id, own());
    // The config can be read only once unlocked. Had the fetch stored anything, the own workspace
    // id would be there now.
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_FALSE(cfg()->own_workspace);
    EXPECT_FALSE(cfg()->current_workspace);
}

TEST_F(TeamWorkspaces, ForgettingDropsOnlyThatTeam) {
    const TeamId one = TeamId::random(), two = TeamId::random();
    auto who = workspaces::who(s()).value();
    // These teams exist in the config alone; nothing is posted, as forgetting is checked only by
    // what the config holds.
    for (const auto& id : {one, two})
        workspaces::store_team(s(), id, team::first_roster(who, id, "T").value().state).value();
    // Team two gets two projects, so forgetting it has to remove all that belong to it and not
    // just the first match. Mine belongs to no team and has to survive both calls.
    s().update_cfg([&](vault::VaultConfig& cfg) {
           team::create_team_project(cfg.secrets, one, team::TeamRole::admin, "One").value();
           team::create_team_project(cfg.secrets, two, team::TeamRole::admin, "Two").value();
           team::create_team_project(cfg.secrets, two, team::TeamRole::write, "Two more").value();
           cfg.secrets.create_vault("Mine").value();
           cfg.own_workspace = own();
           cfg.current_workspace = one.to_string();
       })
        .value();
    // Sorted because the projects are kept by id, which says nothing about the order of their
    // names.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& [id, p] : cfg()->secrets.projects) out.push_back(p.manifest.name);
        std::sort(out.begin(), out.end());
        return out;
    };

    ASSERT_TRUE(workspaces::forget_workspace(s(), two));
    EXPECT_EQ(names(), (std::vector<std::string>{"Mine", "One"}));
    EXPECT_FALSE(cfg()->teams.contains(two));
    EXPECT_TRUE(cfg()->teams.contains(one));
    // The current workspace names team one, so forgetting team two must leave it; it is cleared
    // below when team one itself goes.
    EXPECT_EQ(cfg()->current_workspace, one.to_string());
    EXPECT_EQ(cfg()->own_workspace, own());

    ASSERT_TRUE(workspaces::forget_workspace(s(), one));
    EXPECT_EQ(names(), std::vector<std::string>{"Mine"});
    EXPECT_TRUE(cfg()->teams.empty());
    EXPECT_FALSE(cfg()->current_workspace);
    EXPECT_EQ(cfg()->own_workspace, own());

    c.must("lock");
    EXPECT_EQ(error_in(workspaces::forget_workspace(s(), one)).chained(), "locked");
}

TEST_F(TeamWorkspaces, StoresFromStaleCopiesKeepTheNewerListAndEveryKey) {
    auto who = workspaces::who(s()).value();
    const TeamId id = TeamId::random();
    auto state = posted_first(id, "/v1/teams/" + id.to_string() + "/rosters");
    // The first roster has generation 1 and each of these changes adds one, which gives version 3
    // with generation 3.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(block_here(team::change_roster(who.api, who, state, true, nothing())));
    ASSERT_EQ(state.current().value().key_generation, 3u);
    team::TeamState older = state;  // version 3, holding generation 3
    ASSERT_TRUE(block_here(team::change_roster(who.api, who, state, true, nothing())));
    team::TeamState newer = state;  // version 4, without generation 3
    newer.keys.erase(3);

    // Either copy may be stored first, and both orders have to end the same: the version 4 list
    // with keys 1, 2, 3 and 4, where 3 comes from the older copy and 4 from the newer.
    for (bool newer_first : {true, false}) {
        // Starts each round without the team, or the second would find the keys already merged by
        // the first.
        s().update_cfg([](vault::VaultConfig& cfg) { cfg.teams.clear(); }).value();
        const auto& a = newer_first ? newer : older;
        const auto& b = newer_first ? older : newer;
        workspaces::store_team(s(), id, a).value();
        auto stored = workspaces::store_team(s(), id, b).value();
        EXPECT_EQ(stored.roster, newer.roster) << newer_first;
        EXPECT_EQ(stored.keys, state.keys) << newer_first;
        EXPECT_EQ(cfg()->teams.at(id), stored) << newer_first;
    }

    // on a tie the new list stays, and the new key text wins for its generation
    team::TeamState other = newer;
    // This copy holds keys 1, 2 and 4 and the same list as the stored one. After the store
    // generation 4 has the new text, while 3 stays from before, which makes four keys.
    other.keys[4] = crypto::SecretString("replaced");
    auto tied = workspaces::store_team(s(), id, other).value();
    EXPECT_EQ(tied.keys.at(4), crypto::SecretString("replaced"));
    EXPECT_EQ(tied.keys.size(), 4u);

    // an unreadable stored list gives way to the new one
    s().update_cfg([&](vault::VaultConfig& cfg) { cfg.teams.at(id).roster.body = "{"; }).value();
    // The older copy would lose to a readable version 4. It is accepted because the stored body no
    // longer parses, so it has no version to compare with.
    EXPECT_EQ(workspaces::store_team(s(), id, older).value().roster, older.roster);
}

// Works on the config alone, with no server and no sign-in, since these functions only read and
// write the remembered ids and known teams.
struct ShownWorkspaces : ::testing::Test {
    Computer c;
    TeamId own = TeamId::random(), team = TeamId::random();
    void SetUp() override { c.create_vault(); }

    // Overwrites both ids and clears the teams first, so no case sees what the one before it left.
    // An empty TeamState is enough, because only the presence of the team counts here.
    void set(std::optional<std::string> o, std::optional<std::string> cur, bool with_team = true) {
        ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& cfg) {
            cfg.own_workspace = o;
            cfg.current_workspace = cur;
            cfg.teams.clear();
            if (with_team) cfg.teams[team] = team::TeamState{};
        }));
    }
    // Returns a copy, so the values compared don't depend on a later change to the config.
    vault::VaultConfig cfg() { return *c.service().cfg().value(); }
};

// The own id is shown if it parses. The current one is shown as a team only if it parses, differs
// from the own id and is among the known teams, and it doesn't need an own id to be set.
TEST_F(ShownWorkspaces, Shown) {
    struct Case {
        std::optional<std::string> own, current;
        bool known_team;
        std::optional<TeamId> want_own, want_team;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, std::nullopt, std::nullopt},
        {own.to_string(), std::nullopt, true, own, std::nullopt},
        {own.to_string(), team.to_string(), true, own, team},
        {std::nullopt, team.to_string(), true, std::nullopt, team},
        {own.to_string(), own.to_string(), true, own, std::nullopt},
        {own.to_string(), team.to_string(), false, own, std::nullopt},  // not a known team
        {"not an id", "nor this", true, std::nullopt, std::nullopt},
    };
    for (const auto& k : cases) {
        set(k.own, k.current, k.known_team);
        auto s = workspaces::shown(c.service()).value();
        EXPECT_EQ(s.own, k.want_own) << k.own.value_or("-") << " " << k.current.value_or("-");
        EXPECT_EQ(s.team, k.want_team) << k.own.value_or("-") << " " << k.current.value_or("-");
    }
    c.must("lock");
    EXPECT_EQ(error_in(workspaces::shown(c.service())).message(), "locked");
}

// No id stands for what belongs to no team, and counts as personal just like the own id. With a
// team shown, only that team passes; with neither id known, nothing is filtered out.
TEST_F(ShownWorkspaces, Shows) {
    auto other = TeamId::random();
    workspaces::ShownWorkspace personal{own, std::nullopt}, teamed{own, team}, unknown{};
    EXPECT_TRUE(personal.shows(std::nullopt));
    EXPECT_TRUE(personal.shows(own));
    EXPECT_FALSE(personal.shows(team));
    EXPECT_TRUE(teamed.shows(team));
    EXPECT_FALSE(teamed.shows(std::nullopt));
    EXPECT_FALSE(teamed.shows(own));
    EXPECT_TRUE(unknown.shows(other));
    EXPECT_TRUE(unknown.shows(std::nullopt));
}

// Each row gives the ids stored before, the ids passed in and the ids wanted afterwards. In the
// third row no own id is passed, so the stored one is kept and compared with the new current id;
// they are equal, so the stored team is cleared.
TEST_F(ShownWorkspaces, Remember) {
    const std::string o = own.to_string(), t = team.to_string();
    struct Case {
        std::optional<std::string> stored_own, stored_current, own_in, current_in, want_own, want_current;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, o, t, o, t},
        {std::nullopt, std::nullopt, o, o, o, std::nullopt},     // equal: the personal one
        {o, t, std::nullopt, o, o, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, t, std::nullopt, std::nullopt},  // no own: ignored
        {o, t, "", "", o, t},                                     // empty texts change nothing
        {o, std::nullopt, std::nullopt, std::nullopt, o, std::nullopt},
    };
    for (const auto& k : cases) {
        set(k.stored_own, k.stored_current);
        workspaces::remember_workspaces(c.service(), k.own_in, k.current_in);
        auto got = cfg();
        EXPECT_EQ(got.own_workspace, k.want_own);
        EXPECT_EQ(got.current_workspace, k.want_current);
    }
    // Saved to the file, and silent without a vault.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    // The last row of the table left the own id set, so finding it after a lock and unlock shows
    // that it was written out and read back.
    EXPECT_EQ(cfg().own_workspace, o);
    c.must("lock");
    workspaces::remember_workspaces(c.service(), o, t);
}

}  // namespace
}  // namespace tb::service
