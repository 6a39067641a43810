/*
 * Runs the team commands by name on a Computer against a TestServer, then compares the reply, the
 * requests the server saw and the config kept on the device. TeamCommands has one signed-in
 * computer for workspaces, switching, renaming, deleting and the log; TeamMembers has two, so that
 * one can administer a team and the other be invited to it. Both fixtures sign in, create the
 * vault and clear the request log last, so a test sees just its own requests. Failures are brought
 * about with scripted replies, by locking or signing out, or by editing the stored config
 * directly.
 */
#include "team_api.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "calls.hpp"
#include "fake_teams.hpp"
#include "keys.hpp"
#include "record_codec.hpp"
#include "team.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "workspaces.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;
using tb::testing::last_of;

namespace tb::service {
namespace {

using J = nlohmann::json;
using tb::testing::TestServer;
using test::Computer;

struct TeamCommands : ::testing::Test {
    // Held by pointer so that a test can destroy it and leave the computer without a server. It is
    // declared before the computer and so outlives it otherwise.
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    Computer c;
    // The test server's user ids are "u-" followed by the email address.
    const std::string me = "u-ana@example.com";

    void SetUp() override {
        c.must("login_dev", {{"server", server->base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        c.create_vault();
        // Signing in and creating the vault may send requests of their own; without this the exact
        // request lists and the counts of zero below would not hold.
        server->clear_requests();
    }
    Service& s() { return c.service(); }
    std::shared_ptr<const vault::VaultConfig> cfg() { return s().cfg().value(); }
    std::string own() { return server->teams().own_workspace(me); }
    // A failed ASSERT leaves only this helper, not the calling test, so a test goes on with the
    // config unchanged.
    void edit(const std::function<void(vault::VaultConfig&)>& f) {
        ASSERT_TRUE(s().update_cfg([&](vault::VaultConfig& cfg) { f(cfg); }));
    }
    // Method and target of each request in the order they arrived, for instance "PATCH /v1/me".
    // Bodies are not part of it; tests that need one read the request itself.
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    // Bob's team on the server with ana in it as `role`; none: without her.
    std::pair<TeamId, team::TeamState> bobs_team(const std::string& name, std::optional<team::TeamRole> role) {
        // Bob has no Computer here. A token, a fresh identity and an API client are enough to make
        // and post a list, so nothing of this team reaches ana's device until a test stores it or
        // a command fetches it.
        auto token = server->add_account("bob@example.com");
        team::Me bob{"u-bob@example.com", "bob@example.com", keys::MasterKey::generate().identity(),
                     api::ApiClient::make(server->base(), crypto::SecretString(token))};
        const TeamId team = TeamId::random();
        auto made = team::first_roster(bob, team, name).value();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper has
        // one to return.
        EXPECT_TRUE(block_here(bob.api.post_roster(team, team::PostRosterReq{made.roster, made.envelopes})));
        if (role) {
            const team::TeamRole r = *role;
            team::RosterEdit add_ana = [&](team::Roster& roster) -> Result<void> {
                // Ana is listed with the identity of her real vault, so the entry belongs to the
                // computer under test and not to a made-up key.
                roster.members.emplace(me, team::Member{"ana@example.com", cfg()->owner, r});
                return {};
            };
            // change_roster updates made.state in place, so the state returned below already has
            // ana in it. The false keeps the team key as it is.
            EXPECT_TRUE(block_here(team::change_roster(bob.api, bob, made.state, false, add_ana)));
        }
        return {team, made.state};
    }
    std::string create(const std::string& name) {
        // A reply without an id gives the empty text, which then fails in the test's own checks or
        // in TeamId::parse.
        return c.must("team_create", {{"name", name}}).value("id", "");
    }
};

TEST_F(TeamCommands, OnlyTheFamilysBuiltNamesAnswer) {
    // Several of these differ from a real command by one letter, such as team_workspace beside
    // team_workspaces, so a match on the prefix alone would be noticed. The vault is locked first
    // to show that the unknown name is reported and not the lock.
    const char* names[] = {"team_foo", "team_workspace", "team_logs", "team_lists", "team_invites", "link_foo"};
    c.must("lock");
    for (const char* name : names) {
        auto a = c.call(name, {{"team", "x"}});
        EXPECT_EQ(a.error(), std::string("unknown method ") + name) << a;
    }
    EXPECT_EQ(server->request_count(), 0u);
    // the family's own checks decide, not a lock check before them
    EXPECT_EQ(c.call("team_log", J::object()).error(), "missing team");
    // "x" names no team held here, and such a team gives an empty log without needing the open
    // vault or the server.
    EXPECT_EQ(c.call("team_log", {{"team", "x"}}).value(), J::array());
}

TEST(TeamReaders, RequiredAsGivenOptionalTrimmed) {
    struct Case {
        J params;
        std::optional<std::string> s, opt;
    };
    // s gives the text untouched and counts only the empty text as missing, so three blanks pass;
    // opt trims first and so gives nothing for them. Params that are no object, and values that
    // are no text, act like a missing key. The no-break space and the em space are trimmed as
    // white space, so the ninth case gives "x y" with the inner blank kept.
    const Case cases[] = {
        {nullptr, {}, {}},
        {J::array({"x"}), {}, {}},
        {{{"k", 5}}, {}, {}},
        {{{"k", nullptr}}, {}, {}},
        {{{"other", "x"}}, {}, {}},
        {{{"k", ""}}, {}, {}},
        {{{"k", "   "}}, "   ", {}},
        {{{"k", " x "}}, " x ", "x"},
        {{{"k", "\u00a0x y\u2003\n"}}, "\u00a0x y\u2003\n", "x y"},
        {{{"k", "\u200bx"}}, "\u200bx", "\u200bx"},  // a zero-width space is no white space
    };
    for (const auto& k : cases) {
        auto got = team_api::s(k.params, "k");
        if (k.s) EXPECT_EQ(got.value(), *k.s) << k.params;
        else EXPECT_EQ(error_in(got).chained(), "missing k") << k.params;
        EXPECT_EQ(team_api::opt(k.params, "k"), k.opt) << k.params;
    }
}

TEST_F(TeamCommands, TheServersListComesBackWithItsKeys) {
    auto [team, state] = bobs_team("Bobs", team::TeamRole::write);
    // The server adds plan, state and owner_email only where they were described. The own
    // workspace gets no owner_email, and the expected reply has no such key for it either.
    server->teams().describe_workspace(own(), {{"plan", "free"}, {"state", "active"}});
    server->teams().describe_workspace(team.to_string(),
                                       {{"plan", "team"}, {"state", "past_due"}, {"owner_email", "bob@example.com"}});
    auto r = c.must("team_workspaces");
    const J want = {
        {"workspaces",
         {{{"id", own()}, {"default", true}, {"current", true}, {"name", ""}, {"role", "owner"}, {"members", 1},
           {"pending_invites", 0}, {"plan", "free"}, {"state", "active"}},
          {{"id", team.to_string()}, {"default", false}, {"current", false}, {"name", "Bobs"}, {"role", "write"},
           {"members", 2}, {"pending_invites", 0}, {"plan", "team"}, {"state", "past_due"},
           {"owner_email", "bob@example.com"}}}},
        {"default", own()},
        {"current", own()}};
    EXPECT_EQ(r, want);
    // Listing also stores the id of the own workspace, which later commands use to tell it from a
    // team.
    EXPECT_EQ(cfg()->own_workspace, own());

    // without plan and state the keys stay out; the current one is the server's
    server->script("GET", "/v1/workspaces",
                   {200, J::array({{{"id", "w1"}, {"default", true}, {"name", ""}, {"role", "owner"}, {"members", 1}},
                                   {{"id", "w2"}, {"current", true}, {"name", "T"}, {"role", "read"}, {"members", 3},
                                    {"owner_email", nullptr}}})
                              .dump()});
    r = c.must("team_workspaces");
    EXPECT_EQ(r["workspaces"][1],
              (J{{"id", "w2"}, {"default", false}, {"current", true}, {"name", "T"}, {"role", "read"}, {"members", 3},
                 {"pending_invites", 0}}));
    EXPECT_FALSE(r["workspaces"][0].contains("plan"));
    EXPECT_EQ(r["default"], "w1");
    EXPECT_EQ(r["current"], "w2");

    // nobody marked: both empty
    server->script("GET", "/v1/workspaces", {200, "[]"});
    EXPECT_EQ(c.must("team_workspaces"), (J{{"workspaces", J::array()}, {"default", ""}, {"current", ""}}));
}

TEST_F(TeamCommands, WithoutTheServerTheListIsBuiltHere) {
    const std::string own_id = own();
    ASSERT_TRUE(block_here(workspaces::ensure_team(s(), own_id)));  // known, but listed once only
    // Creating also switches to the new team, which is why the current workspace is reset further
    // down before the first listing.
    const std::string mine = create("Mine");
    auto [theirs, theirs_state] = bobs_team("Theirs", team::TeamRole::admin);
    // Ana is not in this list, though her device will hold it: her role comes out as the empty
    // text and the only member counted is bob.
    auto [gone, gone_state] = bobs_team("Gone", std::nullopt);
    workspaces::store_team(s(), theirs, theirs_state).value();
    workspaces::store_team(s(), gone, gone_state).value();
    edit([](vault::VaultConfig& cfg) { cfg.current_workspace.reset(); });
    // With the server gone the request fails, and the command falls back to the lists stored in
    // the vault.
    server.reset();

    auto object = [](std::string id, bool is_default, bool current, std::string name, std::string role, int members) {
        return J{{"id", id},       {"default", is_default}, {"current", current}, {"name", name}, {"role", role},
                 {"members", members}, {"pending_invites", 0}, {"plan", ""}, {"state", ""}};
    };
    auto expected = [&](const std::string& current) {
        // Team ids are random, so the expected order is not known beforehand: the teams are sorted
        // by id, as the command lists them, with the own workspace always in front. Member counts
        // come from the stored lists, so Mine has 1, Theirs has 2 with bob and ana, and Gone has
        // 1.
        std::vector<std::pair<TeamId, J>> teams = {
            {TeamId::parse(mine).value(), object(mine, false, current == mine, "Mine", "owner", 1)},
            {theirs, object(theirs.to_string(), false, current == theirs.to_string(), "Theirs", "admin", 2)},
            {gone, object(gone.to_string(), false, current == gone.to_string(), "Gone", "", 1)}};
        std::sort(teams.begin(), teams.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        J list = J::array({object(own_id, true, current == own_id, "", "owner", 1)});
        for (auto& [id, o] : teams) list.push_back(o);
        return list;
    };
    auto r = c.must("team_workspaces");
    EXPECT_EQ(r["workspaces"], expected(own_id));
    EXPECT_EQ(r["default"], own_id);
    EXPECT_EQ(r["current"], own_id);

    // a shown team is the current one
    edit([&](vault::VaultConfig& cfg) { cfg.current_workspace = theirs.to_string(); });
    r = c.must("team_workspaces");
    EXPECT_EQ(r["workspaces"], expected(theirs.to_string()));
    EXPECT_EQ(r["current"], theirs.to_string());

    // no own workspace known: an empty id first, and empty marks
    edit([](vault::VaultConfig& cfg) {
        cfg.own_workspace.reset();
        cfg.current_workspace.reset();
    });
    r = c.must("team_workspaces");
    EXPECT_EQ(r["workspaces"][0]["id"], "");
    // Five entries are the one with the empty id, the own workspace's team, Mine, Theirs and Gone.
    // Without a known own id nothing marks that team as a duplicate of the first entry.
    EXPECT_EQ(r["workspaces"].size(), 5u);  // the own workspace's team is listed as a team now
    EXPECT_EQ(r["default"], "");
    EXPECT_EQ(r["current"], "");

    // a stored list that does not read fails the command
    edit([&](vault::VaultConfig& cfg) { cfg.teams.at(gone).roster.body = "{"; });
    EXPECT_FALSE(c.call("team_workspaces").ok());
}

TEST_F(TeamCommands, TheListNeedsAnOpenSignedInVault) {
    // This computer is open but signed out, while the fixture's is signed in and then locked, so
    // each error has a single cause.
    Computer fresh;
    fresh.create_vault();
    EXPECT_EQ(fresh.call("team_workspaces").error(), "sign in first");
    c.must("lock");
    EXPECT_EQ(c.call("team_workspaces").error(), "locked");
    EXPECT_EQ(server->request_count(), 0u);
}

TEST_F(TeamCommands, CreatingPostsStoresAndSwitches) {
    const std::string id = create("  Ops  ");
    auto team = TeamId::parse(id).value();
    // The list is posted first, since the switch names a workspace the server must know by then.
    // The last request reads the server's list again after the switch.
    EXPECT_EQ(seen(), (std::vector<std::string>{"POST /v1/workspaces", "PATCH /v1/me", "GET /v1/workspaces"}));
    auto roster = cfg()->teams.at(team).roster.verify_first().value();
    EXPECT_EQ(roster.name, "Ops");
    EXPECT_EQ(roster.owner, me);
    // The creator keeps the first team key at once, under generation 1.
    EXPECT_TRUE(cfg()->teams.at(team).key(1));
    EXPECT_EQ(cfg()->current_workspace, id);
    ASSERT_EQ(server->teams().rosters(id).size(), 1u);
    // Index 1 is the switch, after the post of the first list.
    EXPECT_EQ(J::parse(element_at(server->requests(), 1).body), (J{{"current_workspace_id", id}}));
}

// The kind goes to the server with the first list, and the server's list
// names it.
TEST_F(TeamCommands, CreatingTellsTheServerTheWorkspacesKind) {
    struct Case {
        J plan;
        std::string sent;
    };
    // Null stands for leaving the plan out. A plan that is no text, such as 3, counts as not given
    // and falls back to "team"; a text that names no plan is refused instead, as the next test
    // shows.
    const Case cases[] = {{nullptr, "team"}, {"team", "team"}, {"family", "family"}, {3, "team"}};
    for (const auto& k : cases) {
        server->clear_requests();
        J params{{"name", "Ops"}};
        if (!k.plan.is_null()) params["plan"] = k.plan;
        const std::string id = c.must("team_create", params).value("id", "");
        ASSERT_FALSE(server->requests().empty()) << k.plan;
        EXPECT_EQ(J::parse(server->requests()[0].body).value("plan", ""), k.sent) << k.plan;
        const J listed = c.must("team_workspaces")["workspaces"];
        // Each round adds another workspace with the name "Ops", so only the id finds the right
        // one.
        const auto it = std::find_if(listed.begin(), listed.end(), [&](const J& w) { return w["id"] == id; });
        ASSERT_NE(it, listed.end()) << listed;
        EXPECT_EQ(it->value("plan", ""), k.sent) << *it;
        EXPECT_EQ(it->value("state", ""), "active") << *it;
    }
}

TEST_F(TeamCommands, CreatingRefusesBeforeAskingAndStoresNothingOnABadReply) {
    struct Refusal {
        J params;
        std::string error;
    };
    // Three blanks are not missing: they pass the check for a name, are trimmed to nothing and
    // then fail the length rule, which is why the message quotes an empty name. 65 letters are one
    // too many. The plan is compared exactly, so "Team" and the empty text are refused, and all of
    // this happens before a request is sent.
    const Refusal refusals[] = {
        {{{"name", "   "}}, "invalid format: invalid team name \"\": 1\u201364 characters"},
        {{{"name", ""}}, "missing name"},
        {{{"name", 3}}, "missing name"},
        {{{"name", std::string(65, 'a')}}, "invalid format: invalid team name \"" + std::string(65, 'a') + "\": 1\u201364 characters"},
        {{{"name", "Ops"}, {"plan", "enterprise"}}, "a new workspace is on Family or Team"},
        {{{"name", "Ops"}, {"plan", "Team"}}, "a new workspace is on Family or Team"},
        {{{"name", "Ops"}, {"plan", ""}}, "a new workspace is on Family or Team"},
    };
    for (const auto& k : refusals) EXPECT_EQ(c.call("team_create", k.params).error(), k.error) << k.params;
    EXPECT_EQ(server->request_count(), 0u);

    // Each reply has status 200 but holds no usable list. A success status alone must not make the
    // device store a team.
    for (const char* reply : {"", "null", "{}", "[]", R"({"body":"x"})"}) {
        server->script("POST", "/v1/workspaces", {200, reply});
        auto a = c.call("team_create", {{"name", "Ops"}});
        EXPECT_FALSE(a.ok()) << reply;
        EXPECT_TRUE(cfg()->teams.empty()) << reply;
    }
    const auto asked = seen();
    // The count covers the requests since the fixture was set up, so none of the unreadable
    // replies led to a switch.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "PATCH /v1/me"), 0);
    server->script("POST", "/v1/workspaces", {500, R"({"error":"down","code":"unavailable"})"});
    EXPECT_EQ(c.call("team_create", {{"name", "Ops"}}).error(), "api error (500): down");
    EXPECT_TRUE(cfg()->teams.empty());
    // The next case needs the server to accept the new list and fail only at the switch.
    server->unscript("POST", "/v1/workspaces");

    // a failing switch leaves the team stored
    server->script("PATCH", "/v1/me", {503, R"({"error":"busy"})"});
    EXPECT_EQ(c.call("team_create", {{"name", "Ops"}}).error(), "api error (503): busy");
    // By the time the switch fails the server has the workspace, so the device keeps the team and
    // its key although the command reports an error.
    EXPECT_EQ(cfg()->teams.size(), 1u);

    // without the master key nothing is asked
    server->clear_requests();
    // An emptied secret leaves the vault open but without the master key, so the refusal is about
    // the key and not about a lock.
    edit([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{}; });
    EXPECT_EQ(c.call("team_create", {{"name", "Ops"}}).error(), "this needs the full vault on this device");
    EXPECT_EQ(server->request_count(), 0u);
}

TEST_F(TeamCommands, SwitchingReadsWorkspaceThenId) {
    const std::string team = create("Ops");
    c.must("team_workspaces");  // own workspace known
    struct Case {
        J params;
        std::string current;  // empty: "missing workspace"
    };
    // "workspace" is read first and "id" only when it is absent or blank; "team" is not read at
    // all, and an id that is no text counts as absent. So {"workspace": " ", "id": team} switches
    // to the team. The last case must end on the team, because the check after the loop expects it
    // as the current one.
    const Case cases[] = {
        {nullptr, ""},
        {{{"team", team}}, ""},
        {{{"workspace", "  "}, {"id", 5}}, ""},
        {{{"id", " " + own() + " "}}, own()},
        {{{"workspace", team}, {"id", own()}}, team},
        {{{"workspace", " "}, {"id", team}}, team},
    };
    for (const auto& k : cases) {
        server->clear_requests();
        auto a = c.call("team_switch", k.params);
        if (k.current.empty()) {
            EXPECT_EQ(a.error(), "missing workspace") << k.params;
            EXPECT_EQ(server->request_count(), 0u);
            continue;
        }
        EXPECT_EQ(a.value(), (J{{"current", k.current}})) << k.params;
        // known teams and the own workspace need no sync
        EXPECT_EQ(seen(), (std::vector<std::string>{"PATCH /v1/me", "GET /v1/workspaces"})) << k.params;
        EXPECT_EQ(J::parse(element_at(server->requests(), 0).body), (J{{"current_workspace_id", k.current}}));
    }
    EXPECT_EQ(cfg()->current_workspace, team);
}

TEST_F(TeamCommands, SwitchingToATeamNotHeldHereSyncs) {
    c.must("team_workspaces");
    // Bob adds the team after the list was read, so ana's device has no list or key for it when
    // she switches.
    auto [team, state] = bobs_team("Bobs", team::TeamRole::read);
    // The sync's first step is made to fail to show that the switch succeeds all the same; the
    // test then looks only for the attempt among the requests.
    server->script("GET", "/v1/secrets/projects", {500, R"({"error":"down"})"});
    server->clear_requests();
    EXPECT_EQ(c.must("team_switch", {{"workspace", team.to_string()}}), (J{{"current", team.to_string()}}));
    auto requests = seen();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /v1/secrets/projects"), requests.end());

    // not an id: replied as given, trimmed, and no sync
    server->clear_requests();
    // Text that does not parse as an id is still sent to the server and given back. There is no
    // team to fetch for it, so the sync is skipped.
    EXPECT_EQ(c.must("team_switch", {{"workspace", " not an id "}}), (J{{"current", "not an id"}}));
    EXPECT_EQ(seen(), (std::vector<std::string>{"PATCH /v1/me", "GET /v1/workspaces"}));
}

TEST_F(TeamCommands, SwitchingOfflineRemembersTheChoiceHere) {
    const std::string team = create("Ops");
    c.must("team_workspaces");
    c.must("team_switch", {{"workspace", own()}});
    // The own workspace is kept as no choice at all, not as its id.
    EXPECT_FALSE(cfg()->current_workspace);
    // The server takes the switch but cannot list the workspaces, so the choice stored has to come
    // from the command itself.
    server->script("GET", "/v1/workspaces", {500, R"({"error":"down"})"});
    c.must("team_switch", {{"workspace", team}});
    EXPECT_EQ(cfg()->current_workspace, team);
    server->script("PATCH", "/v1/me", {500, R"({"error":"down"})"});
    EXPECT_EQ(c.call("team_switch", {{"workspace", own()}}).error(), "api error (500): down");
    // The refused switch must not touch the stored choice, or device and server would disagree on
    // the current workspace.
    EXPECT_EQ(cfg()->current_workspace, team);
}

TEST_F(TeamCommands, RenamingSendsTheTrimmedName) {
    const std::string team = create("Ops");
    server->clear_requests();
    c.must("team_rename", {{"team", team}, {"name", "  Ops and more\t"}});
    // Exactly one request: renaming neither posts a new member list nor reads the workspaces
    // again.
    EXPECT_EQ(seen(), std::vector<std::string>{"PATCH /v1/workspaces/" + team});
    EXPECT_EQ(J::parse(server->last().body), (J{{"name", "Ops and more"}}));
    auto list = c.must("team_workspaces")["workspaces"];
    // The own workspace is entry 0, so the only team is entry 1.
    EXPECT_EQ(list[1]["name"], "Ops and more");
    // the stored list keeps its name
    EXPECT_EQ(cfg()->teams.begin()->second.current().value().name, "Ops");

    server->clear_requests();
    struct Refusal {
        J params;
        std::string error;
    };
    // Unlike switching, renaming does not trim the team id: the same id with blanks around it is
    // refused. The expected texts are taken from TeamId::parse, so they follow its wording.
    const Refusal refusals[] = {
        {{{"name", "x"}}, "missing team"},
        {{{"team", team}}, "missing name"},
        {{{"team", " " + team + " "}, {"name", "x"}}, error_in(TeamId::parse(" " + team + " ")).text()},
        {{{"team", "nonsense"}, {"name", "x"}}, error_in(TeamId::parse("nonsense")).text()},
    };
    for (const auto& k : refusals) EXPECT_EQ(c.call("team_rename", k.params).error(), k.error) << k.params;
    EXPECT_EQ(server->request_count(), 0u);

    Computer fresh;
    fresh.create_vault();
    // No params are given at all, and the answer is still the missing sign-in: that check comes
    // before the ones for team and name.
    EXPECT_EQ(fresh.call("team_rename").error(), "sign in first");
}

TEST_F(TeamCommands, DeletingForgetsTheTeamAndItsVaults) {
    const std::string team = create("Ops");
    const TeamId id = TeamId::parse(team).value();
    // One vault belongs to the team and one to ana alone, so the test can tell forgetting the
    // team's vaults from forgetting all of them.
    edit([&](vault::VaultConfig& cfg) {
        team::create_team_project(cfg.secrets, id, team::TeamRole::admin, "Shared").value();
        cfg.secrets.create_vault("Mine").value();
    });
    server->clear_requests();
    // The id is trimmed before it is parsed, so the message matches the parse error of the bare
    // word. "id" is no substitute for "workspace" or "team" here, which the second refusal shows.
    EXPECT_EQ(c.call("team_delete", {{"team", "  nonsense  "}}).error(),
              "bad workspace id: " + error_in(TeamId::parse("nonsense")).text());
    EXPECT_EQ(c.call("team_delete", {{"id", team}}).error(), "missing workspace");
    EXPECT_EQ(server->request_count(), 0u);

    server->script("DELETE", "/v1/workspaces/" + team, {403, R"({"error":"no"})"});
    EXPECT_EQ(c.call("team_delete", {{"team", team}}).error(), "api error (403): no");
    // The server is asked first and the device forgets only after it agreed; a refusal leaves the
    // team in place.
    EXPECT_TRUE(cfg()->teams.contains(id));
    server->unscript("DELETE", "/v1/workspaces/" + team);

    server->clear_requests();
    // "workspace" wins over "team", so the unreadable second id does no harm.
    EXPECT_EQ(c.must("team_delete", {{"workspace", " " + team + " "}, {"team", "nonsense"}}), nullptr);
    EXPECT_EQ(seen(), (std::vector<std::string>{"DELETE /v1/workspaces/" + team, "GET /v1/workspaces"}));
    EXPECT_FALSE(cfg()->teams.contains(id));
    // Creating had made this team the current workspace, and the choice goes with it; otherwise it
    // would name a workspace that no longer exists.
    EXPECT_FALSE(cfg()->current_workspace);
    ASSERT_EQ(cfg()->secrets.projects.size(), 1u);
    EXPECT_EQ(cfg()->secrets.projects.begin()->second.manifest.name, "Mine");
    EXPECT_EQ(c.must("team_workspaces")["workspaces"].size(), 1u);
}

TEST_F(TeamCommands, LeavingPostsNullAndForgets) {
    auto [team, state] = bobs_team("Bobs", team::TeamRole::write);
    // Stored by hand in place of a sync, so that there is something on the device to forget.
    workspaces::store_team(s(), team, state).value();
    c.must("lock");
    server->clear_requests();
    // The open vault is needed to forget the team, so the lock is checked before the server is
    // told that ana leaves.
    EXPECT_EQ(c.call("team_leave", {{"team", team.to_string()}}).error(), "locked");
    EXPECT_EQ(server->request_count(), 0u);
    c.must("unlock", {{"vault_key", c.vault_key()}});

    server->clear_requests();
    EXPECT_EQ(c.must("team_leave", {{"team", team.to_string()}}), nullptr);
    EXPECT_EQ(seen(), (std::vector<std::string>{"POST /v1/teams/" + team.to_string() + "/leave", "GET /v1/workspaces"}));
    // The body is the JSON text null, not an empty body.
    EXPECT_EQ(element_at(server->requests(), 0).body, "null");
    EXPECT_FALSE(cfg()->teams.contains(team));
    EXPECT_EQ(c.must("team_workspaces")["workspaces"].size(), 1u);

    // the owner cannot leave: nothing is forgotten
    const std::string mine = create("Mine");
    // This refusal is the test server's own rule and not a scripted reply, so it also shows that
    // the command sends the request for an owner and leaves the decision to the server.
    EXPECT_EQ(c.call("team_leave", {{"workspace", mine}}).error(), "api error (403): the owner cannot leave the team");
    EXPECT_TRUE(cfg()->teams.contains(TeamId::parse(mine).value()));
    EXPECT_EQ(c.call("team_leave", {{"workspace", "x"}}).error(),
              "bad workspace id: " + error_in(TeamId::parse("x")).text());
}

TEST_F(TeamCommands, TheLogAsksWithinItsLimit) {
    const std::string team = create("Ops");
    struct Case {
        J limit;
        int sent;
    };
    // Whole numbers from 0 up are sent as they are, capped at 1000, and 7.0 counts as 7. Negative
    // numbers, fractions, text and arrays fall back to 100 as if no limit was given. The last
    // value is the largest unsigned 64-bit number: read as signed it would turn into -1 and give
    // 100, but it has to hit the cap, as 1e300 does.
    const Case cases[] = {{nullptr, 100}, {5000, 1000}, {1000, 1000}, {0, 0},   {-5, 100},  {2.5, 100},
                          {"50", 100},    {7, 7},       {7.0, 7},     {1e300, 1000}, {-0.5, 100}, {J::array(), 100},
                          {18446744073709551615u, 1000}};
    for (const auto& k : cases) {
        server->clear_requests();
        J params = {{"team", team}};
        if (!k.limit.is_null()) params["limit"] = k.limit;
        EXPECT_EQ(c.must("team_log", params), J::array()) << k.limit;
        EXPECT_EQ(seen(), std::vector<std::string>{"GET /v1/teams/" + team + "/log?limit=" + std::to_string(k.sent)})
            << k.limit;
    }

    // teams not held here give nothing, and ask nothing
    server->clear_requests();
    // The third id is the real team's with a blank in front. It is not trimmed, so it counts as a
    // team not held here.
    for (const std::string& t : {TeamId::random().to_string(), std::string("nonsense"), " " + team})
        EXPECT_EQ(c.must("team_log", {{"team", t}}), J::array()) << t;
    EXPECT_EQ(c.call("team_log", {{"team", ""}}).error(), "missing team");
    EXPECT_EQ(server->request_count(), 0u);

    server->script("GET", "/v1/teams/" + team + "/log?limit=100", {200, R"({"entries":[]})"});
    // An object around the entries is not the plain array the command reads, and it fails instead
    // of showing an empty log.
    EXPECT_FALSE(c.call("team_log", {{"team", team}}).ok());
}

TEST_F(TeamCommands, TheLogNamesTheVaultsHeldHere) {
    const std::string team = create("Ops");
    const TeamId id = TeamId::parse(team).value();
    ProjectId live, deleted;
    edit([&](vault::VaultConfig& cfg) {
        live = team::create_team_project(cfg.secrets, id, team::TeamRole::admin, "Live").value();
        deleted = team::create_team_project(cfg.secrets, id, team::TeamRole::admin, "Old").value();
        // A deleted vault stays in the config with its name, and the log still needs that name for
        // entries about it.
        cfg.secrets.projects.at(deleted).manifest.deleted = true;
    });
    // Four entries for the four ways to a vault name: a live vault, a deleted one, an id not known
    // here and a text that is no id. The last two must give null and not fail the whole log.
    server->teams().set_log(
        team, J::array({{{"at", "2026-03-01T10:00:00Z"},
                         {"actor", "ana@example.com"},
                         {"action", "secret.read"},
                         {"target", "db"},
                         {"project_id", live.to_string()},
                         {"env_id", "e"},
                         {"token_id", "t"},
                         {"ip", "192.0.2.1"},
                         {"user_agent", "curl"}},
                        {{"at", "2026-03-01T11:00:00.5+01:00"}, {"action", "vault.delete"}, {"project_id", deleted.to_string()}},
                        {{"at", "2026-03-02T00:00:00Z"}, {"action", "x"}, {"project_id", ProjectId::random().to_string()}},
                        {{"at", "2026-03-03T00:00:00Z"}, {"action", "y"}, {"project_id", "not an id"}, {"actor", nullptr}}}));
    auto r = c.must("team_log", {{"team", team}});
    // Times are turned into UTC, so 11:00:00.5+01:00 becomes 10:00:00.500Z with the fraction
    // widened to three digits. Each entry has the same six keys, null where the server sent
    // nothing, and the ids of environment and token and the user agent are dropped.
    const J want = J::array(
        {{{"at", "2026-03-01T10:00:00Z"}, {"action", "secret.read"}, {"actor", "ana@example.com"}, {"target", "db"},
          {"vault", "Live"}, {"ip", "192.0.2.1"}},
         {{"at", "2026-03-01T10:00:00.500Z"}, {"action", "vault.delete"}, {"actor", nullptr}, {"target", nullptr},
          {"vault", "Old"}, {"ip", nullptr}},
         {{"at", "2026-03-02T00:00:00Z"}, {"action", "x"}, {"actor", nullptr}, {"target", nullptr}, {"vault", nullptr},
          {"ip", nullptr}},
         {{"at", "2026-03-03T00:00:00Z"}, {"action", "y"}, {"actor", nullptr}, {"target", nullptr}, {"vault", nullptr},
          {"ip", nullptr}}});
    EXPECT_EQ(r, want);

    c.must("logout");
    EXPECT_EQ(c.call("team_log", {{"team", team}}).error(), "sign in first");
}

TEST_F(TeamCommands, AChangeIsStoredOnlyWhenItSucceeds) {
    const std::string team = create("Ops");
    const TeamId id = TeamId::parse(team).value();
    // An empty second argument means the team made above. Awaiting the change here makes the
    // captured locals ready to be checked when run returns.
    auto run = [&](team_api::TeamChange change, std::string which = "") {
        return block_here(team_api::change_team(s(), which.empty() ? team : which, std::move(change)));
    };
    bool ran = false;
    // The state is spoiled before the failure on purpose: if change_team stored it anyway, the
    // list would no longer read and the version check below would fail.
    auto failing = [&](const team::Me&, team::TeamState& state) -> Task<Outcome<void>> {
        ran = true;
        state.roster.body = "changed";
        co_return failed("no");
    };
    EXPECT_EQ(error_in(run(failing)).chained(), "no");
    EXPECT_TRUE(ran);
    EXPECT_EQ(cfg()->teams.at(id).current().value().version, 1u);

    ran = false;
    EXPECT_EQ(error_in(run(failing, TeamId::random().to_string())).chained(), "unknown team; sync first");
    // The team is looked up before the change is called, so a change can rely on having a state to
    // work on.
    EXPECT_FALSE(ran);

    std::uint64_t version = 0;
    auto bump = [&](const team::Me& who, team::TeamState& state) -> Task<Outcome<void>> {
        // The edit alters no member, yet posting it makes version 2. The true asks for a new team
        // key, which is why generation 2 appears; the key of generation 1 has to stay beside it.
        team::RosterEdit same = [](team::Roster&) -> Result<void> { return {}; };
        auto changing = team::change_roster(who.api, who, state, true, same);
        auto changed = co_await std::move(changing);
        CO_TRY(changed);
        version = state.current().value().version;
        co_return Outcome<void>{};
    };
    ASSERT_TRUE(run(bump));
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(cfg()->teams.at(id).current().value().version, 2u);
    EXPECT_TRUE(cfg()->teams.at(id).key(2));
    EXPECT_TRUE(cfg()->teams.at(id).key(1));
}

// ---- members, roles and invitations: ana administers, bob is invited ----

struct TeamMembers : ::testing::Test {
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    // Ana uses a and bob uses b, each with a vault and identity of their own, so safety numbers
    // and keys really differ between the two sides.
    Computer a, b;
    const std::string ana = "u-ana@example.com";
    const std::string bob = "u-bob@example.com";
    std::string team;

    void SetUp() override {
        a.must("login_dev", {{"server", server->base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        a.create_vault();
        b.must("login_dev", {{"server", server->base()}, {"email", "bob@example.com"}, {"device_name", "lap"}});
        b.create_vault();
        // Only ana's computer holds the team from here on. It starts at version 1 and key
        // generation 1, which the version numbers in the tests count from.
        team = a.must("team_create", {{"name", "Ops"}}).value("id", "");
        server->clear_requests();
    }

    static std::string number_of(Computer& c) { return c.must("identity").value("safety_number", ""); }
    static std::shared_ptr<const vault::VaultConfig> cfg(Computer& c) { return c.service().cfg().value(); }
    team::Roster roster(Computer& c) {
        // Read from the given computer's own store, not from the server. The computer must already
        // hold the team, or at() throws.
        return cfg(c)->teams.at(TeamId::parse(team).value()).current().value();
    }
    std::size_t roster_posts() const {
        // Copied once so that both iterators come from the same list. The count starts at the last
        // clear_requests.
        auto all = server->requests();
        return std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.method == "POST" && r.target == "/v1/teams/" + team + "/rosters";
        });
    }
    // Invites bob's address, bob accepts; the invitation id.
    std::string bob_accepts(J role = "write") {
        a.must("team_invite", {{"team", team}, {"email", "bob@example.com"}, {"role", role}});
        auto invites = b.must("team_list")["invites"];
        // Bob must have no other open invitation when this is called. The empty case is caught
        // below so that a failure shows as a failed check and not as a bad index.
        EXPECT_EQ(invites.size(), 1u) << invites;
        const std::string id = invites.empty() ? "" : invites[0].value("invite_id", "");
        // Accepting gives bob his own safety number, the one he would tell ana and she would type
        // in to confirm him.
        EXPECT_EQ(b.must("team_accept", {{"invite_id", id}}), (J{{"safety_number", number_of(b)}}));
        return id;
    }
    void bob_joins() {
        bob_accepts();
        // Afterwards the team is at version 2 with bob as a writer, still on key generation 1.
        // Bob's computer does not hold the team yet; tests that need it there store it.
        auto r = a.call("team_confirm", {{"team", team}, {"user_id", bob}, {"safety_number", number_of(b)}});
        ASSERT_TRUE(r.ok()) << r;
    }
    team::Me me_of(Computer& c) { return workspaces::who(c.service()).value(); }
};

TEST_F(TeamMembers, InvitedAcceptedConfirmedAndJoined) {
    // Address and role are trimmed and the role is put in lower case before they are sent.
    EXPECT_EQ(a.must("team_invite", {{"team", team}, {"email", "  bob@example.com\t"}, {"role", " Admin "}}), nullptr);
    EXPECT_EQ(server->last().target, "/v1/teams/" + team + "/invites");
    EXPECT_EQ(J::parse(server->last().body), (J{{"email", "bob@example.com"}, {"role", "admin"}}));
    // a role that is no text invites to write
    EXPECT_EQ(a.must("team_invite", {{"team", team}, {"email", "cy@example.com"}, {"role", 5}}), nullptr);
    EXPECT_EQ(J::parse(server->last().body), (J{{"email", "cy@example.com"}, {"role", "write"}}));

    auto listed = b.must("team_list");
    EXPECT_EQ(listed["teams"], J::array());
    ASSERT_EQ(listed["invites"].size(), 1u) << listed;
    const J invite = listed["invites"][0];
    EXPECT_EQ(invite["team_id"], team);
    EXPECT_EQ(invite["team_name"], "Ops");
    EXPECT_EQ(invite["role"], "admin");
    EXPECT_EQ(invite["invited_by"], "ana@example.com");
    EXPECT_EQ(invite["accepted"], false);
    EXPECT_TRUE(invite.contains("created_at"));

    const std::string bobs_number = number_of(b);
    EXPECT_EQ(b.must("team_accept", {{"invite_id", invite["invite_id"]}}), (J{{"safety_number", bobs_number}}));
    EXPECT_EQ(server->last().target, "/v1/team-invites/" + invite["invite_id"].get<std::string>() + "/accept");
    EXPECT_EQ(server->last().body, "null");
    // Accepting alone gives bob neither the list nor the key. He is only waiting until an admin
    // confirms him.
    EXPECT_TRUE(cfg(b)->teams.empty());
    EXPECT_EQ(b.must("team_list")["invites"][0]["accepted"], true);

    // An invitation has a user id and a safety number only once someone accepted it, since before
    // that there is just an address. Bob's number here must equal the one his own computer shows,
    // because that comparison is what confirming rests on.
    auto pending = a.must("team_pending", {{"team", team}});
    ASSERT_EQ(pending["invites"].size(), 2u) << pending;
    EXPECT_EQ(pending["invites"][0], (J{{"invite_id", invite["invite_id"]},
                                        {"email", "bob@example.com"},
                                        {"role", "admin"},
                                        {"accepted", true},
                                        {"user_id", bob},
                                        {"safety_number", bobs_number}}));
    EXPECT_EQ(pending["invites"][1]["accepted"], false);
    EXPECT_EQ(pending["invites"][1]["user_id"], nullptr);
    EXPECT_EQ(pending["invites"][1]["safety_number"], nullptr);
    EXPECT_EQ(pending["changed"], J::array());

    // teams not held here answer two empty lists without asking
    server->clear_requests();
    for (const std::string& t : {TeamId::random().to_string(), std::string("nonsense"), " " + team})
        EXPECT_EQ(a.must("team_pending", {{"team", t}}), (J{{"changed", J::array()}, {"invites", J::array()}})) << t;
    EXPECT_EQ(server->request_count(), 0u);

    // Blanks around the number are trimmed, so a pasted number works; blanks inside it are
    // compared, as a later test shows.
    auto confirmed = a.must("team_confirm", {{"team", team}, {"user_id", bob}, {"safety_number", "  " + bobs_number + " "}});
    EXPECT_EQ(confirmed["result"], nullptr);
    EXPECT_TRUE(confirmed.contains("sync")) << confirmed;
    auto after = roster(a);
    // A newcomer makes a new version of the list but no new key: he is given the existing one.
    EXPECT_EQ(after.version, 2u);
    EXPECT_EQ(after.key_generation, 1u);
    ASSERT_TRUE(after.members.contains(bob));
    EXPECT_EQ(after.members.at(bob), (team::Member{"bob@example.com", cfg(b)->owner, team::TeamRole::admin}));
    // the accepted invitation is closed, the open one stays
    auto left = server->teams().invites(team);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["email"], "cy@example.com");

    // Joining with bob's own identity opens the key sealed for him. That it equals ana's proves
    // that both can read the same team data.
    auto joined = block_here(team::join(me_of(b).api, me_of(b), TeamId::parse(team).value()));
    ASSERT_TRUE(joined) << joined.error().text();
    EXPECT_EQ(joined->key(1), cfg(a)->teams.at(TeamId::parse(team).value()).key(1));
}

TEST_F(TeamMembers, TheListShowsMembersVaultsAndRoles) {
    bob_joins();
    const TeamId id = TeamId::parse(team).value();
    // Four vaults of which only "Live" may be listed: "Old" is deleted, "Elsewhere" belongs to
    // another team and "Mine" to no team.
    ASSERT_TRUE(a.service().update_cfg([&](vault::VaultConfig& c) {
        team::create_team_project(c.secrets, id, team::TeamRole::admin, "Live").value();
        auto old = team::create_team_project(c.secrets, id, team::TeamRole::admin, "Old").value();
        c.secrets.projects.at(old).manifest.deleted = true;
        team::create_team_project(c.secrets, TeamId::random(), team::TeamRole::admin, "Elsewhere").value();
        c.secrets.create_vault("Mine").value();
    }));
    auto member = [&](const std::string& uid, const std::string& email, const std::string& role, bool owner,
                      bool me, const std::string& number) {
        return J{{"user_id", uid}, {"email", email}, {"role", role}, {"owner", owner}, {"me", me},
                 {"safety_number", number}};
    };
    auto listed = a.must("team_list");
    const J want = {{"id", team},
                    {"name", "Ops"},
                    {"role", "admin"},
                    {"is_owner", true},
                    {"confirmed", true},
                    {"owner_safety_number", number_of(a)},
                    {"key_generation", 1},
                    {"members", {member(ana, "ana@example.com", "admin", true, true, number_of(a)),
                                 member(bob, "bob@example.com", "write", false, false, number_of(b))}},
                    {"projects", {"Live"}}};
    EXPECT_EQ(listed, (J{{"teams", {want}}, {"invites", J::array()}}));

    // bob's view of the same list, and ana's once signed out: no "me", no role
    auto state = cfg(a)->teams.at(id);
    ASSERT_TRUE(workspaces::store_team(b.service(), id, state));
    auto theirs = b.must("team_list")["teams"][0];
    EXPECT_EQ(theirs["role"], "write");
    EXPECT_EQ(theirs["is_owner"], false);
    EXPECT_EQ(theirs["confirmed"], false);
    EXPECT_EQ(theirs["owner_safety_number"], number_of(a));
    EXPECT_EQ(theirs["members"][1]["me"], true);
    EXPECT_EQ(theirs["projects"], J::array());
    a.must("logout");
    auto out = a.must("team_list");
    EXPECT_EQ(out["invites"], J::array());
    // The stored team outlives signing out, but without an account no member is "me". So the role
    // is null and the owner mark false, even for the owner herself.
    EXPECT_EQ(out["teams"][0]["role"], nullptr);
    EXPECT_EQ(out["teams"][0]["is_owner"], false);
    EXPECT_EQ(out["teams"][0]["members"][0]["me"], false);
    EXPECT_EQ(out["teams"][0]["members"].size(), 2u);
}

TEST_F(TeamMembers, TheListWithoutTeamsOrServer) {
    Computer fresh;
    fresh.create_vault();
    EXPECT_EQ(fresh.must("team_list"), (J{{"invites", J::array()}, {"teams", J::array()}}));
    // an unreachable server or a reply that does not read gives no invitations
    for (const char* reply : {"{}", "[{\"invite_id\":1}]", "oops"}) {
        server->script("GET", "/v1/team-invites", {200, reply});
        EXPECT_EQ(b.must("team_list"), (J{{"invites", J::array()}, {"teams", J::array()}})) << reply;
    }
    server->script("GET", "/v1/team-invites", {500, R"({"error":"down"})"});
    EXPECT_EQ(b.must("team_list")["invites"], J::array());
    // a stored list that does not read fails it; a locked vault too
    ASSERT_TRUE(a.service().update_cfg([&](vault::VaultConfig& c) { c.teams.begin()->second.roster.body = "{"; }));
    EXPECT_FALSE(a.call("team_list").ok());
    b.must("lock");
    EXPECT_EQ(b.call("team_list").error(), "locked");
}

TEST_F(TeamMembers, ConfirmingComparesTheNumberAndPostsNothingOnAMismatch) {
    bob_accepts();
    const std::string number = number_of(b);
    std::string one_off = number;
    // Raises the first digit by one and wraps 9 to 0, so the text keeps its length and form and
    // differs in one place only.
    one_off[0] = one_off[0] == '9' ? '0' : static_cast<char>(one_off[0] + 1);
    std::string two_spaces = number;
    two_spaces.insert(two_spaces.find(' '), " ");
    struct Refusal {
        J params;
        std::string error;
    };
    const std::string changed = "their safety number changed; check again";
    // The order of the checks shows in the errors: the team first, then the person, then whether
    // that person is waiting, and the number last. The near misses are one digit off, one blank
    // too many inside, one digit too many, and ana's number in place of bob's.
    const Refusal refusals[] = {
        {{{"user_id", bob}}, "missing team"},
        {{{"team", TeamId::random().to_string()}, {"user_id", bob}}, "unknown team; sync first"},
        {{{"team", team}}, "missing user_id"},
        {{{"team", team}, {"user_id", "u-cy@example.com"}, {"safety_number", number}},
         "that person is not waiting to be confirmed"},
        {{{"team", team}, {"user_id", bob}}, "missing safety_number"},
        {{{"team", team}, {"user_id", bob}, {"safety_number", "   "}}, "missing safety_number"},
        {{{"team", team}, {"user_id", bob}, {"safety_number", 5}}, "missing safety_number"},
        {{{"team", team}, {"user_id", bob}, {"safety_number", one_off}}, changed},
        {{{"team", team}, {"user_id", bob}, {"safety_number", two_spaces}}, changed},
        {{{"team", team}, {"user_id", bob}, {"safety_number", number + "0"}}, changed},
        {{{"team", team}, {"user_id", bob}, {"safety_number", number_of(a)}}, changed},
    };
    for (const auto& k : refusals) EXPECT_EQ(a.call("team_confirm", k.params).error(), k.error) << k.params;
    EXPECT_EQ(roster_posts(), 0u);
    EXPECT_EQ(roster(a).version, 1u);

    // an accepting account that never registered an identity
    auto dans = api::ApiClient::make(server->base(), crypto::SecretString(server->add_account("dan@example.com")));
    a.must("team_invite", {{"team", team}, {"email", "dan@example.com"}});
    // Bob's invitation is still open in front of it, so the newest one is the last.
    const std::string dan_invite = last_of(server->teams().invites(team)).value("invite_id", "");
    ASSERT_TRUE(block_here(dans.post("/v1/team-invites/" + dan_invite + "/accept", api::Empty{})));
    EXPECT_EQ(a.call("team_confirm", {{"team", team}, {"user_id", "u-dan@example.com"}, {"safety_number", number}})
                  .error(),
              "no identity");
    EXPECT_EQ(roster_posts(), 0u);

    // a refused list change leaves the person waiting
    server->teams().conflict_rosters(team, 4);
    EXPECT_EQ(a.call("team_confirm", {{"team", team}, {"user_id", bob}, {"safety_number", number}}).error(),
              "another admin kept changing the team at the same time; try again");
    EXPECT_EQ(roster(a).version, 1u);
    EXPECT_EQ(a.must("team_pending", {{"team", team}})["invites"][0]["user_id"], bob);
}

TEST_F(TeamMembers, AnInvitationAndAChangedEntryForOnePersonTakeTheInvitation) {
    bob_joins();
    bob_accepts("read");  // invited again, now as a reader, while a member
    // bob's vault was reset: the server holds another identity for him
    const keys::Identity reset = keys::MasterKey::generate().identity();
    // The new identity is posted straight to the server under bob's account. His computer b still
    // has the old one, so number_of(b) would give the wrong number from here on.
    auto bobs = api::ApiClient::make(server->base(), crypto::SecretString(server->add_account("bob@example.com")));
    ASSERT_TRUE(block_here(bobs.put_identity(reset.pub())));
    auto pending = a.must("team_pending", {{"team", team}});
    ASSERT_EQ(pending["changed"].size(), 1u) << pending;
    EXPECT_EQ(pending["changed"][0],
              (J{{"user_id", bob}, {"email", "bob@example.com"}, {"safety_number", reset.pub().safety_number()}}));
    // Both entries for bob carry the number of the new identity, so ana sees a single number
    // whichever of the two she checks.
    EXPECT_EQ(pending["invites"][0]["safety_number"], reset.pub().safety_number());

    auto r = a.call("team_confirm", {{"team", team}, {"user_id", bob}, {"safety_number", reset.pub().safety_number()}});
    ASSERT_TRUE(r.ok()) << r;
    // a member keeps his role; the identity is the new one
    EXPECT_EQ(roster(a).members.at(bob), (team::Member{"bob@example.com", reset.pub(), team::TeamRole::write}));
    auto sealed = server->teams().envelope(team, 1, bob);
    ASSERT_TRUE(sealed);
    // The key of generation 1 was sealed again for the new identity. Opening it with the reset
    // identity gives the same key that ana holds, so no new generation was needed.
    EXPECT_EQ(team::open_team_key(*sealed, roster(a), bob, reset).value(),
              cfg(a)->teams.at(TeamId::parse(team).value()).key(1).value());
    // One confirmation settles both entries.
    EXPECT_EQ(a.must("team_pending", {{"team", team}}), (J{{"changed", J::array()}, {"invites", J::array()}}));
}

TEST_F(TeamMembers, AChangedEntryForSomeoneUnlistedJoinsAsAReader) {
    const keys::IdentityPublic cy = keys::MasterKey::generate().identity().pub();
    // The pending reply is set by hand because this mix does not arise from invitations: a changed
    // identity for someone who is in no list, and a person who left. The latter must not appear in
    // the command's reply.
    server->teams().set_pending(team, {{"invites", J::array()},
                                       {"left", J::array({"u-gone"})},
                                       {"changed", {{{"user_id", "u-cy"}, {"identity", J::parse(json::to_text(cy))}}}}});
    EXPECT_EQ(a.must("team_pending", {{"team", team}}),
              (J{{"invites", J::array()},
                 {"changed", {{{"user_id", "u-cy"}, {"email", nullptr}, {"safety_number", cy.safety_number()}}}}}));
    auto r = a.call("team_confirm", {{"team", team}, {"user_id", "u-cy"}, {"safety_number", cy.safety_number()}});
    ASSERT_TRUE(r.ok()) << r;
    // With no invitation and no earlier entry there is no role to take over, so the person gets
    // the least one and no address.
    EXPECT_EQ(roster(a).members.at("u-cy"), (team::Member{std::nullopt, cy, team::TeamRole::read}));
    EXPECT_TRUE(server->teams().envelope(team, 1, "u-cy"));
}

TEST_F(TeamMembers, AFullTeamTakesNoNewcomerButReconfirmsAMember) {
    bob_joins();
    const TeamId id = TeamId::parse(team).value();
    auto state = cfg(a)->teams.at(id);
    team::RosterEdit fill = [](team::Roster& r) -> Result<void> {
        // The size ends the loop and i only makes the ids differ. Ana and bob are already in, so
        // 98 fillers bring the team to 100.
        for (int i = 0; r.members.size() < team::max_members; ++i)
            r.members.emplace(fmt::format("u-filler{:02}", i),
                              team::Member{std::nullopt, keys::MasterKey::generate().identity().pub(),
                                           team::TeamRole::read});
        return {};
    };
    auto me = me_of(a);
    ASSERT_TRUE(block_here(team::change_roster(me.api, me, state, false, fill)));
    // change_roster worked on a copy of the state. Without storing it ana's device would still
    // hold the small team and not see that it is full.
    ASSERT_TRUE(workspaces::store_team(a.service(), id, state));
    ASSERT_EQ(roster(a).members.size(), 100u);

    Computer c;
    c.must("login_dev", {{"server", server->base()}, {"email", "cy@example.com"}, {"device_name", "pad"}});
    c.create_vault();
    a.must("team_invite", {{"team", team}, {"email", "cy@example.com"}});
    c.must("team_accept", {{"invite_id", c.must("team_list")["invites"][0]["invite_id"]}});
    // Cy has accepted and her number is right, so the limit is the only reason left for the
    // refusal.
    EXPECT_EQ(a.call("team_confirm", {{"team", team}, {"user_id", "u-cy@example.com"}, {"safety_number", number_of(c)}})
                  .error(),
              "a team has at most 100 members");

    const keys::Identity reset = keys::MasterKey::generate().identity();
    auto bobs = api::ApiClient::make(server->base(), crypto::SecretString(server->add_account("bob@example.com")));
    ASSERT_TRUE(block_here(bobs.put_identity(reset.pub())));
    // Bob already has an entry and replacing it leaves the count at 100, so the limit must not
    // stand in the way.
    auto r = a.call("team_confirm", {{"team", team}, {"user_id", bob}, {"safety_number", reset.pub().safety_number()}});
    ASSERT_TRUE(r.ok()) << r;
    EXPECT_EQ(roster(a).members.size(), 100u);
    EXPECT_EQ(roster(a).members.at(bob).identity, reset.pub());
}

TEST_F(TeamMembers, RolesChangeButTheOwnerStaysAdmin) {
    bob_joins();
    struct Case {
        std::string role, stored;
    };
    // Other names for a role are understood regardless of case and outer blanks: editor is write,
    // viewer is read, and owner becomes admin without passing on the ownership. Bob ends as a
    // reader, which the last check of this test needs.
    for (const Case& k : {Case{"Editor", "write"}, Case{"owner", "admin"}, Case{" viewer ", "read"},
                          Case{"read", "read"}}) {
        auto r = a.call("team_role", {{"team", team}, {"user_id", bob}, {"role", k.role}});
        ASSERT_TRUE(r.ok()) << r;
        EXPECT_EQ(r.value()["result"], nullptr);
        EXPECT_TRUE(r.value().contains("sync"));
        EXPECT_EQ(secrets::role_name(roster(a).members.at(bob).role), k.stored) << k.role;
    }
    // Version 1 from creating, 2 from bob joining and one for each of the four changes make 6.
    EXPECT_EQ(roster(a).version, 6u);  // the same role again is a new version too
    EXPECT_EQ(roster(a).key_generation, 1u);

    server->clear_requests();
    struct Refusal {
        J params;
        std::string error;
    };
    // The role is read first: "boss" is refused although team and person are missing as well. User
    // ids are not trimmed, so bob's id with a blank behind it is no member.
    const Refusal refusals[] = {
        {J::object(), "missing role"},
        {{{"role", ""}, {"team", team}, {"user_id", bob}}, "missing role"},
        {{{"role", "boss"}}, "invalid format: unknown role boss (read, write, admin)"},
        {{{"role", "write"}, {"team", team}}, "missing user_id"},
        {{{"role", "write"}, {"user_id", bob}}, "missing team"},
        {{{"role", "write"}, {"user_id", ana}, {"team", team}}, "permission denied: the team owner stays an admin"},
        {{{"role", "read"}, {"user_id", ana}, {"team", team}}, "permission denied: the team owner stays an admin"},
        {{{"role", "write"}, {"user_id", "u-cy@example.com"}, {"team", team}}, "not found: member"},
        {{{"role", "write"}, {"user_id", bob + " "}, {"team", team}}, "not found: member"},
    };
    for (const auto& k : refusals) EXPECT_EQ(a.call("team_role", k.params).error(), k.error) << k.params;
    // The owner's role and the unknown member are refused on the device, before a new list is
    // posted.
    EXPECT_EQ(roster_posts(), 0u);
    // the owner as admin is no change of rule
    EXPECT_TRUE(a.call("team_role", {{"role", "admin"}, {"user_id", ana}, {"team", team}}).ok());

    // a reader cannot change roles
    ASSERT_TRUE(workspaces::store_team(b.service(), TeamId::parse(team).value(),
                                       cfg(a)->teams.at(TeamId::parse(team).value())));
    EXPECT_EQ(b.call("team_role", {{"role", "read"}, {"user_id", bob}, {"team", team}}).error(),
              "permission denied: only team admins can change members");
}

TEST_F(TeamMembers, RemovingIssuesANewKeyAndCountsWhatWasVisible) {
    bob_joins();
    server->clear_requests();
    const TeamId id = TeamId::parse(team).value();
    EXPECT_EQ(a.call("team_remove", {{"team", team}, {"user_id", ana}}).error(),
              "permission denied: the team owner cannot be removed; delete the team instead");
    EXPECT_EQ(a.call("team_remove", {{"team", team}}).error(), "missing user_id");
    EXPECT_EQ(a.call("team_remove", {{"user_id", bob}}).error(), "missing team");
    EXPECT_EQ(roster_posts(), 0u);

    auto r = a.must("team_remove", {{"team", team}, {"user_id", bob}});
    // The team has no vaults in this test, so there was nothing bob could have seen.
    EXPECT_EQ(r["result"], (J{{"visible", 0}}));
    EXPECT_TRUE(r.contains("sync"));
    auto after = roster(a);
    EXPECT_FALSE(after.members.contains(bob));
    // Unlike joining or a change of role, removing moves to a new key, because bob still knows the
    // old one. The server must hold no envelope of generation 2 for him, or he could open that one
    // too.
    EXPECT_EQ(after.key_generation, 2u);
    EXPECT_TRUE(cfg(a)->teams.at(id).key(2));
    EXPECT_FALSE(server->teams().envelope(team, 2, bob));
}

TEST_F(TeamMembers, InvitationIdsStayOneSegment) {
    a.must("team_invite", {{"team", team}, {"email", "bob@example.com"}});
    struct Case {
        const char* command;
        J params;
        std::string prefix;  // of the path the id is sent in
    };
    const Case cases[] = {
        {"team_accept", J::object(), "/v1/team-invites/"},
        {"team_decline", J::object(), "/v1/team-invites/"},
        {"team_cancel_invite", {{"team", team}}, "/v1/teams/" + team + "/invites/"},
    };
    for (const auto& k : cases) {
        // Withdrawing is done by the admin, accepting and declining by the person invited.
        Computer& who = std::string(k.command) == "team_cancel_invite" ? a : b;
        // Dots are not changed by percent-encoding, and URL handling resolves such segments away,
        // so these two ids cannot be sent at all and are refused on the device.
        for (const char* id : {"..", "."}) {
            J params = k.params;
            params["invite_id"] = id;
            server->clear_requests();
            EXPECT_EQ(who.call(k.command, params).error(), "invalid format: invite id is not a usable path segment")
                << k.command << " " << id;
            EXPECT_EQ(server->request_count(), 0u);
        }
        J params = k.params;
        EXPECT_EQ(who.call(k.command, params).error(), "missing invite_id") << k.command;
        // A slash can be encoded as %2F, so these ids are sent and the server simply finds no such
        // invitation. Sent plainly, "inv-1/accept" in a withdrawal would address another path.
        for (const char* id : {"a/..", "../inv-1", "inv-1/accept"}) {
            params["invite_id"] = id;
            server->clear_requests();
            EXPECT_EQ(who.call(k.command, params).error(), "api error (404): no such invitation") << k.command << id;
            ASSERT_EQ(server->request_count(), 1u);
            const std::string target = server->last().target;
            EXPECT_TRUE(target.starts_with(k.prefix)) << target;
            // Accepting ends its path with "/accept", 7 characters, and that slash must be the
            // only one behind the prefix. For "inv-1/accept" the rest is "inv-1%2Faccept/accept"
            // with 21 characters, so the slash belongs at 14. The other two commands end with the
            // id and may have none.
            EXPECT_EQ(target.substr(k.prefix.size()).find('/'),
                      std::string(k.command) == "team_accept" ? target.size() - k.prefix.size() - 7 : std::string::npos)
                << target;
            EXPECT_NE(target.find("%2F"), std::string::npos) << target;
        }
    }
    // The real invitation is still open after all the attempts.
    EXPECT_EQ(server->teams().invites(team).size(), 1u);
}

TEST_F(TeamMembers, DecliningAndWithdrawingEndTheInvitation) {
    a.must("team_invite", {{"team", team}, {"email", "bob@example.com"}});
    // A second invitation to the same address stands beside the first, which leaves one for bob to
    // decline and one for ana to withdraw.
    a.must("team_invite", {{"team", team}, {"email", "bob@example.com"}, {"role", "read"}});
    auto invites = b.must("team_list")["invites"];
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(b.must("team_decline", {{"invite_id", invites[0]["invite_id"]}}), nullptr);
    EXPECT_EQ(server->last().method, "DELETE");
    EXPECT_EQ(a.must("team_cancel_invite", {{"team", team}, {"invite_id", invites[1]["invite_id"]}}), nullptr);
    EXPECT_EQ(server->last().target,
              "/v1/teams/" + team + "/invites/" + invites[1]["invite_id"].get<std::string>());
    EXPECT_EQ(b.must("team_list")["invites"], J::array());
    EXPECT_EQ(b.call("team_accept", {{"invite_id", invites[0]["invite_id"]}}).error(),
              "api error (404): no such invitation");

    struct Refusal {
        const char* command;
        J params;
        std::string error;
    };
    // A role that is the empty text is refused, while one that is no text at all falls back to
    // write. Two blanks in the message stand around the empty role.
    const Refusal refusals[] = {
        {"team_cancel_invite", {{"invite_id", "x"}}, "missing team"},
        {"team_cancel_invite", {{"team", TeamId::random().to_string()}, {"invite_id", "x"}},
         "unknown team; sync first"},
        {"team_invite", {{"email", "x@example.com"}}, "missing team"},
        {"team_invite", {{"team", team}, {"email", "x@example.com"}, {"role", ""}},
         "invalid format: unknown role  (read, write, admin)"},
        {"team_invite", {{"team", team}}, "missing email"},
    };
    server->clear_requests();
    for (const auto& k : refusals) EXPECT_EQ(a.call(k.command, k.params).error(), k.error) << k.command << k.params;
    EXPECT_EQ(server->request_count(), 0u);

    // only the full vault accepts; signed out nothing is asked
    b.must("logout");
    EXPECT_EQ(b.call("team_accept", {{"invite_id", "x"}}).error(), "sign in first");
    EXPECT_EQ(b.call("team_decline", {{"invite_id", "x"}}).error(), "sign in first");
}

TEST_F(TeamMembers, InvitingFromTheOwnWorkspaceStartsItsListFirst) {
    // Listing lets the device learn which id is the own workspace; that workspace has no member
    // list yet.
    a.must("team_workspaces");
    const std::string own = server->teams().own_workspace(ana);
    ASSERT_TRUE(server->teams().rosters(own).empty());
    // The address is checked only after the list was started, so even this refused call leaves the
    // first list on the server and the team in ana's config.
    EXPECT_EQ(a.call("team_invite", {{"team", own}}).error(), "missing email");
    EXPECT_EQ(server->teams().rosters(own).size(), 1u);
    EXPECT_TRUE(cfg(a)->teams.contains(TeamId::parse(own).value()));

    // blanks pass the check and go as the empty text
    EXPECT_EQ(a.must("team_invite", {{"team", own}, {"email", "   "}, {"role", nullptr}}), nullptr);
    EXPECT_EQ(J::parse(server->last().body), (J{{"email", ""}, {"role", "write"}}));
    // The list from the refused call is used again; starting another one would make this 2.
    EXPECT_EQ(server->teams().rosters(own).size(), 1u);
}

}  // namespace
}  // namespace tb::service
