// Shared vaults and the team vault sync, with an admin (ana), a writer (bob)
// and a reader (cy) on one server, each on a computer of their own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "b64.hpp"
#include "book.hpp"
#include "calls.hpp"
#include "fake_teams.hpp"
#include "lying_server.hpp"
#include "secrets_server.hpp"
#include "team.hpp"
#include "test_server.hpp"
#include "time.hpp"
#include "upload.hpp"
#include "vault.hpp"

namespace tb::service {
namespace {

using J = nlohmann::json;
using secrets::SecretItem;
using secrets::SecretsBook;
using team::TeamRole;
using testing::FakeTeams;
using testing::TestServer;
using test::Computer;

// Drives the real sync commands from three computers against one in-process test server and checks
// three things after each step: the reply, the server's request log, and what each computer and
// the server now hold. SetUp builds one team with an admin, a writer and a reader, and empties the
// log, so a test's counts start with its own traffic. Edits go straight into a computer's local
// book and travel when a sync runs; hold_syncs swaps the sync that a command asks for with a
// canned reply, and release_syncs brings the real one back. Expected team reports are compared
// whole, so a changed count or an extra field fails the test. A second fixture, OmittedListings,
// adds a fixed clock and a server that leaves vaults or teams out of its listings.
struct SharedVaults : ::testing::Test {
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    Computer a, b, c;
    // User ids as the test server gives them: "u-" followed by the login email. Invitations go by
    // email, while confirming and removing go by these ids.
    const std::string ana = "u-ana@example.com", bob = "u-bob@example.com", cy = "u-cy@example.com";
    std::string team;

    // The order matters: each computer is signed in and has a vault before the team exists, and
    // the team exists before anyone is invited. Nobody has run secrets_sync yet, so a member's
    // first sync in a test is the one that reports joined.
    void SetUp() override {
        const std::pair<Computer*, const char*> people[] = {
            {&a, "ana@example.com"}, {&b, "bob@example.com"}, {&c, "cy@example.com"}};
        for (auto [who, email] : people) {
            who->must("login_dev", {{"server", server->base()}, {"email", email}, {"device_name", "desk"}});
            who->create_vault();
        }
        team = a.must("team_create", {{"name", "Ops"}}).value("id", "");
        join(b, bob, "bob@example.com", "write");
        join(c, cy, "cy@example.com", "read");
        server->clear_requests();
    }

    // Takes one person through invite, accept and confirm. It expects exactly one open invitation
    // for that person, so it can be called once per computer here. The ASSERT leaves this helper
    // alone; SetUp would carry on after it.
    void join(Computer& who, const std::string& user, const std::string& email, const char* role) {
        a.must("team_invite", {{"team", team}, {"email", email}, {"role", role}});
        auto invites = who.must("team_list")["invites"];
        ASSERT_EQ(invites.size(), 1u) << invites;
        who.must("team_accept", {{"invite_id", invites[0]["invite_id"]}});
        // The number is read on the joiner's own computer and handed to ana, which plays the part
        // of two people comparing it outside the server.
        const std::string number = who.must("identity").value("safety_number", "");
        a.must("team_confirm", {{"team", team}, {"user_id", user}, {"safety_number", number}});
    }

    // A joined member's own comparison of the owner's safety number, which
    // lets its writes out.
    void trust_owner(Computer& who) {
        who.must("team_confirm_owner", {{"team", team}, {"safety_number", a.must("identity").value("safety_number", "")}});
    }

    TeamId team_id() const { return TeamId::parse(team).value(); }
    static std::shared_ptr<const vault::VaultConfig> cfg(Computer& x) { return x.service().cfg().value(); }
    static SecretsBook book(Computer& x) { return x.service().book().value(); }
    // The pointer leads into bk, so the book has to outlive it. book() returns by value: keep its
    // result in a local and don't pass the temporary if the pointer is used later.
    static const secrets::Project* vault_named(const SecretsBook& bk, std::string_view name) {
        auto p = bk.project(name);
        return p ? *p : nullptr;
    }
    // The sync a command asks for stands in for itself: nothing is sent.
    static void hold_syncs(Computer& x, J reply = {{"reason", "background"}, {"synced", false}}) {
        // The lambda owns reply and the coroutine reads it from there, so the seam must stay in
        // place while such a task is still running. The default reply says nothing was synced; the
        // move tests pass synced true to get past the check that a sync succeeded.
        x.service().sync_seam = [reply]() -> Task<Reply> { co_return reply; };
    }
    static void release_syncs(Computer& x) { x.service().sync_seam = nullptr; }

    // For syncs that should succeed as a command. Tests that expect an error reply use call
    // instead.
    static J sync(Computer& x) { return x.must("secrets_sync"); }
    // The report of the team named `name` in a sync reply.
    static J team_report(const J& reply, const std::string& name = "Ops") {
        // A missing team is recorded as a failure and yields null, so the caller's comparison
        // fails as well instead of the test stopping here.
        for (const auto& t : reply["teams"]["teams"])
            if (t["team"] == name) return t;
        ADD_FAILURE() << "no report for " << name << " in " << reply;
        return J();
    }
    // Builds the full report of team "Ops". joined is true just on the sync in which a computer
    // first takes the team in; pushed counts uploads, not vaults, so one new vault makes 3.
    static J report(std::string role, bool joined, int pulled, int pushed, int rotated = 0, int removed = 0,
                    int to_confirm = 0, J warning = nullptr) {
        return {{"team", "Ops"},       {"role", std::move(role)}, {"joined", joined},
                {"pulled_projects", pulled}, {"pushed", pushed},  {"rotated_projects", rotated},
                {"removed_members", removed}, {"to_confirm", to_confirm}, {"warning", std::move(warning)}};
    }

    // Creates the vault with the sync held, so it exists on this computer alone with
    // remote_version 0 until the test syncs. It releases the seam at the end: a test that wants
    // syncs held afterwards has to call hold_syncs again.
    std::string create_project(Computer& x, const std::string& name) {
        hold_syncs(x);
        auto r = x.must("team_create_project", {{"name", name}, {"team", team}});
        release_syncs(x);
        return r["result"].value("id", "");
    }
    // Changes the local book and sends nothing. TRY passes a failed lookup out of the lambda as
    // the result of edit_book, which the ASSERT below then reports with its chain of causes.
    static void put(Computer& x, std::string_view vault, const std::string& name, std::string value) {
        auto r = x.service().edit_book([&](SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.resolve_vault(vault));
            return bk.set_item(v, env, name, SecretItem::make(value));
        });
        ASSERT_TRUE(r) << r.error().chained();
    }
    // Gives nullopt for a vault that is not there, a vault without data and a missing item alike.
    // The value is copied into a string before bk, which p and item point into, goes out of scope.
    static std::optional<std::string> value_of(Computer& x, std::string_view vault, const std::string& name) {
        auto bk = book(x);
        const auto* p = vault_named(bk, vault);
        if (!p || !p->data()) return std::nullopt;
        const auto* item = p->data()->get(name);
        return item ? std::optional(std::string(item->value.view())) : std::nullopt;
    }
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    // Counts anything but GET as a write, so POST and DELETE requests show up here too.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            if (r.method != "GET") out.push_back(r.method + " " + r.target);
        return out;
    }
    // Where a team registers a vault's manifest. The vault's slots go to /v1/secrets/projects/
    // instead, so a test that wants both kinds of write searches for the vault id.
    std::string project_path(const std::string& id) const { return "/v1/teams/" + team + "/projects/" + id; }
};

TEST_F(SharedVaults, AVaultMadeInTheTeamReachesEveryMember) {
    // The blanks and the tab around the name are there to be trimmed: the book must hold "Ops
    // Keys".
    const std::string id = create_project(a, "  Ops Keys \t");
    const auto pid = ProjectId::parse(id).value();
    {
        auto bk = book(a);
        const auto& p = bk.projects.at(pid);
        EXPECT_EQ(p.manifest.name, "Ops Keys");
        EXPECT_EQ(p.remote_version, 0);
        EXPECT_EQ(p.team, team_id());
        EXPECT_EQ(p.team_role, TeamRole::admin);
    }
    // The held sync kept the creation off the network, so the first sync below has the whole
    // upload to do.
    EXPECT_EQ(server->request_count(), 0u);
    put(a, "Ops Keys", "DB_URL", "postgres://one");

    auto r = sync(a);
    EXPECT_EQ(r["synced"], true) << r;
    // registration, the manifest again with the version it got, one slot
    EXPECT_EQ(team_report(r), report("admin", false, 0, 3)) << r;
    const auto w = writes();
    // Finds the registration and the first slot upload in the order the server saw them. Comparing
    // the two iterators proves that the team knew the vault before any slot arrived.
    auto registered = std::ranges::find(w, "PUT " + project_path(id));
    auto slot = std::ranges::find_if(w, [&](const std::string& s) {
        return s.starts_with("PUT /v1/secrets/projects/" + id + "/envs/");
    });
    ASSERT_NE(registered, w.end()) << ::testing::PrintToString(w);
    ASSERT_NE(slot, w.end()) << ::testing::PrintToString(w);
    EXPECT_LT(registered, slot);
    // Version 0 is what the book holds for a vault that was not uploaded before. A vault moved out
    // of someone's own account sends that account's version here instead, as
    // AMovedVaultBelongsToTheTeam checks.
    for (const auto& rec : server->requests())
        if (rec.method == "PUT" && rec.target == project_path(id))
            EXPECT_EQ(J::parse(rec.body)["expected_version"], 0);
    // the team holds it, the account does not
    EXPECT_TRUE(server->teams().project(team, id));
    EXPECT_FALSE(server->secrets().project(ana, id));
    EXPECT_EQ(book(a).projects.at(pid).remote_version, server->teams().project(team, id)->first);

    // the writer joins and pulls it with its items
    r = sync(b);
    EXPECT_EQ(team_report(r), report("write", true, 1, 0)) << r;
    EXPECT_EQ(value_of(b, "Ops Keys", "DB_URL"), "postgres://one");
    EXPECT_EQ(book(b).projects.at(pid).team_role, TeamRole::write);
    EXPECT_TRUE(cfg(b)->teams.contains(team_id()));
    // the next sync joins nothing and writes nothing
    server->clear_requests();
    EXPECT_EQ(team_report(sync(b)), report("write", false, 0, 0));
    EXPECT_EQ(writes(), std::vector<std::string>{});

    // the writer's change reaches the admin once the writer confirmed the owner
    trust_owner(b);
    put(b, "Ops Keys", "DB_URL", "postgres://two");
    // the slot, and the manifest with the overwritten version in its history
    EXPECT_EQ(team_report(sync(b)), report("write", false, 0, 2));
    // ana gets bob's new value although pulled_projects is 0: the count covers vaults that are new
    // to the computer, not changes to those it already holds.
    EXPECT_EQ(team_report(sync(a)), report("admin", false, 0, 0));
    EXPECT_EQ(value_of(a, "Ops Keys", "DB_URL"), "postgres://two");

    // the reader pulls, never asks for the tokens, never writes
    server->clear_requests();
    r = sync(c);
    EXPECT_EQ(team_report(r), report("read", true, 1, 0)) << r;
    EXPECT_EQ(value_of(c, "Ops Keys", "DB_URL"), "postgres://two");
    EXPECT_EQ(book(c).projects.at(pid).remote_version, server->teams().project(team, id)->first);
    // seen() includes GETs, which this check needs: asking for the tokens would not show among the
    // writes.
    for (const auto& s : seen()) EXPECT_NE(s, "GET /v1/teams/" + team + "/tokens");
    // A joining reader may still send something, so the check is narrower than "no writes":
    // nothing is PUT under /v1/teams and nothing names this vault.
    for (const auto& s : writes()) EXPECT_FALSE(s.starts_with("PUT /v1/teams") || s.find(id) != std::string::npos) << s;

    // a reader makes no vault, on either path
    auto refused = c.call("team_create_project", {{"name", "Mine"}, {"team", team}});
    EXPECT_EQ(refused.error(), "read-only members cannot create vaults");
    EXPECT_EQ(refused.code(), "role_needed");
    EXPECT_FALSE(book(c).vault("Mine"));
}

TEST_F(SharedVaults, VaultCreateInATeamWorkspaceMakesTheTeamsVault) {
    // With the team as current workspace, the plain create command needs no team parameter. The
    // second half of the test clears the workspace and gets a vault without a team from the same
    // command.
    ASSERT_TRUE(a.service().update_cfg([&](vault::VaultConfig& v) { v.current_workspace = team; }));
    hold_syncs(a);
    auto r = a.must("secrets_vault_create", {{"name", " Team Keys "}});
    ASSERT_TRUE(r.contains("sync")) << r;
    EXPECT_EQ(r["result"]["team_id"], team) << r;
    const auto pid = ProjectId::parse(r["result"]["id"].get<std::string>()).value();
    EXPECT_EQ(book(a).projects.at(pid).team, team_id());
    EXPECT_EQ(book(a).projects.at(pid).manifest.name, "Team Keys");
    // Back in the own workspace the vault is the person's own.
    ASSERT_TRUE(a.service().update_cfg([&](vault::VaultConfig& v) { v.current_workspace.reset(); }));
    auto own = a.must("secrets_vault_create", {{"name", "Mine"}});
    EXPECT_FALSE(own["result"].contains("team_id")) << own;
    EXPECT_FALSE(book(a).projects.at(ProjectId::parse(own["result"]["id"].get<std::string>()).value()).team);
    release_syncs(a);
}

TEST_F(SharedVaults, CreatingChecksNameRoleAndMembership) {
    // a team this device has not synced yet is not known here
    hold_syncs(b);
    // bob has accepted and been confirmed, but his computer learns of the team in its first sync,
    // so until then the team is unknown here.
    EXPECT_EQ(b.call("team_create_project", {{"name", "Builds"}, {"team", team}}).error(),
              "unknown workspace; sync first");
    release_syncs(b);
    sync(b);
    trust_owner(b);
    // The write role is enough to make a team vault, and the new vault records the role of its
    // maker.
    const std::string id = create_project(b, "Builds");
    EXPECT_EQ(book(b).projects.at(ProjectId::parse(id).value()).team_role, TeamRole::write);

    struct Case {
        J params;
        std::string error;
    };
    // An absent, an empty and a non-string name give the same error, and an absent and an empty
    // team likewise.
    const Case cases[] = {
        {{{"team", team}}, "missing name"},
        {{{"name", ""}, {"team", team}}, "missing name"},
        {{{"name", 5}, {"team", team}}, "missing name"},
        {{{"name", "X"}}, "missing team"},
        {{{"name", "X"}, {"team", ""}}, "missing team"},
    };
    hold_syncs(b);
    for (const auto& k : cases) EXPECT_EQ(b.call("team_create_project", k.params).error(), k.error) << k.params;
    // white space only passes the reader and is refused by the book
    auto blank = b.call("team_create_project", {{"name", "   "}, {"team", team}});
    EXPECT_FALSE(blank.ok());
    EXPECT_NE(blank.error(), "missing name");
    // The name is taken since bob made "Builds" above, so a second vault of that name is refused.
    EXPECT_EQ(b.call("team_create_project", {{"name", "Builds"}, {"team", team}}).ok(), false);

    // a device that holds the team's list without being on it, signed in or not
    const auto state = cfg(a)->teams.at(team_id());
    Computer d;
    d.must("login_dev", {{"server", server->base()}, {"email", "dan@example.com"}, {"device_name", "pad"}});
    d.create_vault();
    Computer e;
    e.create_vault();
    // d is signed in as someone the team's list does not name and e is not signed in at all; both
    // get the same answer. The code is the plain "error", unlike the "role_needed" a reader gets.
    for (Computer* x : {&d, &e}) {
        ASSERT_TRUE(x->service().update_cfg([&](vault::VaultConfig& v) { v.teams.insert_or_assign(team_id(), state); }));
        hold_syncs(*x);
        auto r = x->call("team_create_project", {{"name", "X"}, {"team", team}});
        EXPECT_EQ(r.error(), "not a member") << r;
        EXPECT_EQ(r.code(), "error");
    }
}

TEST_F(SharedVaults, ARemovedMemberLeavesTheVaultsReKeyed) {
    const std::string id = create_project(a, "Ops Keys");
    const auto pid = ProjectId::parse(id).value();
    put(a, "Ops Keys", "K", "v");
    // a second slot, deleted, keeps the key it had
    EnvId dead = EnvId::random();
    ASSERT_TRUE(a.service().edit_book([&](SecretsBook& bk) -> Result<void> {
        auto& m = bk.projects.at(pid).manifest;
        // Copies the live slot's entry, then rotates the copy so the deleted slot has a current
        // key of its own. Without the rotation the two would share one, and the key checks below
        // could not tell them apart.
        secrets::EnvMeta gone = m.envs.begin()->second;
        TRY_VOID(gone.rotate());
        gone.deleted = true;
        m.envs.emplace(dead, std::move(gone));
        return {};
    }));
    sync(a);
    sync(b);
    const auto before = book(a).projects.at(pid).manifest.envs;
    // Both ids are random, so the deleted slot may come first or second in the map. The vault has
    // exactly these two slots, so the live one is whichever is not dead.
    const EnvId live = before.begin()->first == dead ? std::next(before.begin())->first : before.begin()->first;
    // A lambda rather than a value because it is read before and after the re-keying. The server
    // keeps a team's vaults under an account of the team's own, not under ana's.
    const auto slot_key = [&] { return server->secrets().project(FakeTeams::vault_account(team), id)->envs.at(live.to_string()).key_id; };
    const std::string old_key_id = slot_key();

    // Holds the sync that the removal asks for, so the re-keying happens in the sync below, whose
    // report the test can read.
    hold_syncs(a);
    a.must("team_remove", {{"team", team}, {"user_id", bob}});
    release_syncs(a);
    auto r = sync(a);
    EXPECT_EQ(team_report(r), report("admin", false, 0, 2, 1)) << r;
    const auto after = book(a).projects.at(pid).manifest.envs;
    ASSERT_TRUE(after.contains(dead));
    // The deleted slot is left out of the re-keying: its key is the same before and after.
    EXPECT_EQ(after.at(dead).key, before.at(dead).key);
    EXPECT_NE(after.at(live).key, before.at(live).key);
    // The old key stays findable by its id next to the new one, so data still sealed under it can
    // be opened.
    EXPECT_TRUE(after.at(live).key_by_id(old_key_id));  // kept among the old keys
    EXPECT_NE(slot_key(), old_key_id);
    EXPECT_EQ(slot_key(), after.at(live).key_id().value());
    EXPECT_EQ(value_of(a, "Ops Keys", "K"), "v");
    // once sealed under the new key, nothing more to do
    EXPECT_EQ(team_report(sync(a)), report("admin", false, 0, 0));

    // the reader, still in, reads the re-keyed vault
    EXPECT_EQ(team_report(sync(c)), report("read", true, 1, 0));
    EXPECT_EQ(value_of(c, "Ops Keys", "K"), "v");

    // the removed writer's computer lets the team go with its vaults
    r = sync(b);
    // A team that is gone is named under "left" and gets no report of its own. bob had no unsent
    // changes, so the vault goes with it; the OmittedListings tests cover the case where he would
    // have some.
    EXPECT_EQ(r["teams"]["left"], J::array({"Ops"})) << r;
    EXPECT_EQ(r["teams"]["teams"], J::array());
    EXPECT_FALSE(book(b).projects.contains(pid));
    EXPECT_FALSE(cfg(b)->teams.contains(team_id()));
}

TEST_F(SharedVaults, TheLeftListSparesTheOwnerAndCountsWhoWaits) {
    // A valid public identity that is not cy's, made from a fresh key and passed through text into
    // the JSON type used here.
    const J someone = J::parse(json::to_text(keys::MasterKey::generate().identity().pub()));
    auto invite = [&](const char* id, std::optional<std::string> accepted) {
        J i = {{"invite_id", id}, {"email", std::string(id) + "@x"}, {"role", "write"}, {"created_at", "2026-01-02T03:04:05Z"}};
        if (accepted) i["accepted_user_id"] = *accepted;
        return i;
    };
    // nlohmann turns a braced list into an object when each element is a pair that starts with a
    // string. The three ids under "left" are plain strings, so they stay an array.
    server->teams().set_pending(team, {{"invites", {invite("i1", "u-1"), invite("i2", "u-2"), invite("i3", std::nullopt)}},
                                       {"left", {ana, bob, "u-never-listed"}},
                                       {"changed", {{{"user_id", cy}, {"identity", someone}}}}});
    auto r = sync(a);
    // One removal out of three listed: ana is the owner and "u-never-listed" is not in the roster,
    // which leaves bob. Three wait for confirmation: i1 and i2, whose invitations were accepted,
    // and cy with a changed identity; i3 was not accepted and does not count.
    EXPECT_EQ(team_report(r), report("admin", false, 0, 0, 0, 1, 3)) << r;
    auto roster = cfg(a)->teams.at(team_id()).current().value();
    EXPECT_TRUE(roster.members.contains(ana));
    EXPECT_FALSE(roster.members.contains(bob));
    // A changed identity makes cy someone to confirm again, not someone to remove.
    EXPECT_TRUE(roster.members.contains(cy));
    // Removing bob moved the team's key from generation 1 to 2. The report still shows no rotated
    // vault because the team has none.
    EXPECT_EQ(roster.key_generation, 2u);

    // nobody listed left any more: no new list
    server->clear_requests();
    // The three who wait are counted again on each sync until somebody deals with them, while the
    // removal is not repeated.
    EXPECT_EQ(team_report(sync(a)), report("admin", false, 0, 0, 0, 0, 3));
    for (const auto& s : writes()) EXPECT_NE(s, "POST /v1/teams/" + team + "/rosters");

    // housekeeping is the admins' alone
    server->clear_requests();
    EXPECT_EQ(team_report(sync(c)), report("read", true, 0, 0));
    for (const auto& s : seen()) EXPECT_NE(s, "GET /v1/teams/" + team + "/pending");
}

TEST_F(SharedVaults, ConflictsAreRetriedSixTimes) {
    const std::string id = create_project(a, "Ops Keys");
    const auto pid = ProjectId::parse(id).value();
    // Six conflicts use up the six attempts. The failure stays a warning on this team and the sync
    // as a whole still counts as done.
    server->teams().conflict_projects(team, 6);
    auto r = sync(a);
    EXPECT_EQ(r["synced"], true) << r;
    EXPECT_EQ(team_report(r)["warning"],
              "team sync kept conflicting with another device: the vault changed meanwhile (6)")
        << r;
    EXPECT_EQ(book(a).projects.at(pid).remote_version, 0);
    EXPECT_FALSE(server->teams().project(team, id));

    // five in a row, then through
    server->teams().conflict_projects(team, 5);
    r = sync(a);
    EXPECT_EQ(team_report(r), report("admin", false, 0, 3)) << r;
    EXPECT_GT(book(a).projects.at(pid).remote_version, 0);
    EXPECT_TRUE(server->teams().project(team, id));
}

TEST_F(SharedVaults, AManifestAboveTheLimitIsNotRegistered) {
    const std::string id = create_project(a, "Ops Keys");
    const auto pid = ProjectId::parse(id).value();
    // a push target whose name fills the manifest to the sealed size wanted
    auto fill_to = [&](std::size_t sealed) {
        ASSERT_TRUE(a.service().edit_book([&](SecretsBook& bk) -> Result<void> {
            auto& m = bk.projects.at(pid).manifest;
            // Drops the target left by an earlier call, which would otherwise count towards the
            // base.
            m.push_targets.clear();
            secrets::PushTarget t{m.envs.begin()->first, {secrets::Github{"o/r", std::nullopt}}, std::nullopt,
                                  Clock::system().now()};
            m.push_targets.emplace("x", t);
            const std::size_t base = secrets::Manifest::seal(m, Key32::random()).size();
            m.push_targets.clear();
            m.push_targets.emplace(std::string(1 + sealed - base, 'x'), t);
            // Confirms that the size really grows byte for byte. A different random key is fine
            // because the key does not change the length.
            EXPECT_EQ(secrets::Manifest::seal(m, Key32::random()).size(), sealed);
            return {};
        }));
    };
    fill_to(secrets::max_sealed_manifest + 1);
    // The whole vault is compared with this copy afterwards, so a refused upload may not leave a
    // new version or any other mark on it.
    const auto kept = book(a);
    auto r = sync(a);
    EXPECT_EQ(r["synced"], true) << r;
    EXPECT_EQ(team_report(r)["warning"], "vault manifest is too large") << r;
    EXPECT_EQ(book(a).projects.at(pid), kept.projects.at(pid));
    for (const auto& s : writes()) EXPECT_EQ(s.find(id), std::string::npos) << s;

    // Exactly the limit is still accepted; one byte more was refused above.
    fill_to(secrets::max_sealed_manifest);
    r = sync(a);
    EXPECT_EQ(team_report(r)["warning"], nullptr) << r;
    EXPECT_TRUE(server->teams().project(team, id));
}

TEST_F(SharedVaults, AManifestNoKeyOpensStopsOnlyItsTeam) {
    // a second team of ana's, with a vault of its own
    const std::string dev = a.must("team_create", {{"name", "Dev"}}).value("id", "");
    hold_syncs(a);
    a.must("team_create_project", {{"name", "Dev Keys"}, {"team", dev}});
    release_syncs(a);
    a.service().personal_id().value();
    put(a, "Personal", "MINE", "m");

    // Puts 200 random bytes as a manifest straight into the team's account on the server. They
    // fail authentication under whatever key is tried, which gives ana's sync a listed vault it
    // cannot open.
    server->secrets().put_project(FakeTeams::vault_account(team), ProjectId::random().to_string(),
                                  {1, b64::enc(crypto::random_bytes(200)), Clock::system().now().rfc3339(), {}});
    auto r = sync(a);
    EXPECT_EQ(r["synced"], true) << r;
    EXPECT_EQ(team_report(r)["warning"], "decryption failed or data was tampered with") << r;
    EXPECT_EQ(team_report(r, "Dev")["warning"], nullptr) << r;
    // The other team uploads its new vault in full: registration, manifest and one slot. The line
    // after it checks that ana's own vault went out as well.
    EXPECT_EQ(team_report(r, "Dev")["pushed"], 3) << r;
    EXPECT_GE(r["report"]["pushed_envs"], 1) << r;
}

TEST_F(SharedVaults, VaultsTheServerNoLongerListsGo) {
    // never uploaded by a reader: left alone; uploaded once, or deleted
    // before it ever was: gone
    ProjectId readers, uploaded, deleted;
    ASSERT_TRUE(c.service().edit_book([&](SecretsBook& bk) -> Result<void> {
        // Made with the write role and then lowered to read, which leaves a reader holding a team
        // vault that was not uploaded.
        readers = TRY(team::create_team_project(bk, team_id(), TeamRole::write, "Local"));
        bk.projects.at(readers).team_role = TeamRole::read;
        return {};
    }));
    ASSERT_TRUE(a.service().edit_book([&](SecretsBook& bk) -> Result<void> {
        uploaded = TRY(team::create_team_project(bk, team_id(), TeamRole::admin, "Old"));
        // A version above 0 stands for an earlier upload, so its absence from the listing means
        // the team no longer has it.
        bk.projects.at(uploaded).remote_version = 3;
        deleted = TRY(team::create_team_project(bk, team_id(), TeamRole::admin, "Gone"));
        // Deleted while still at version 0: there is nothing on the server to delete, so it goes
        // without any upload, as the 0 pushed below shows.
        bk.projects.at(deleted).manifest.deleted = true;
        return {};
    }));
    auto r = sync(a);
    EXPECT_EQ(team_report(r), report("admin", false, 0, 0)) << r;
    EXPECT_FALSE(book(a).projects.contains(uploaded));
    EXPECT_FALSE(book(a).projects.contains(deleted));

    server->clear_requests();
    r = sync(c);
    EXPECT_EQ(team_report(r), report("read", true, 0, 0)) << r;
    EXPECT_TRUE(book(c).projects.contains(readers));
    EXPECT_EQ(book(c).projects.at(readers).remote_version, 0);
    for (const auto& s : writes()) EXPECT_EQ(s.find(readers.to_string()), std::string::npos) << s;
}

// Ana's two team vaults after a sync on her fixed clock: "Edited" changed
// here since, "Quiet" not.
struct OmittedListings : SharedVaults {
    // Set by the tests so that "edited after the last sync" is exact and does not depend on how
    // fast the test runs.
    FixedClock clock{Time::parse("2030-01-01T10:00:00Z").value()};
    // Refers to the server of the base fixture, which is built before the members of this struct.
    tb::testing::LyingServer liar{*server};
    ProjectId edited, quiet;

    void SetUp() override {
        SharedVaults::SetUp();
        a.service().clock = &clock;
        edited = ProjectId::parse(create_project(a, "Edited")).value();
        quiet = ProjectId::parse(create_project(a, "Quiet")).value();
        // "Quiet" gets no item, yet it still has a slot to upload.
        put_at(edited, "DB_URL", "postgres://one");
        // Two new vaults at 3 uploads each: registration, manifest and slot.
        EXPECT_EQ(team_report(sync(a)), report("admin", false, 0, 6));
        // Moves the clock on, so the edit below is later than the sync above and counts as an
        // unsent change.
        clock.advance(60);
        put_at(edited, "DB_URL", "postgres://two");
        server->clear_requests();
    }
    // clock is a member of this fixture and is destroyed before the computers of the base, so the
    // service must not keep pointing to it.
    void TearDown() override { a.service().clock = &Clock::system(); }
    // Passes the fixed clock both to the item and to the edit, where put passes none. Times taken
    // from different clocks could not be compared with the last sync in a meaningful way.
    void put_at(const ProjectId& vault, const std::string& name, std::string value) {
        auto r = a.service().edit_book([&](SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.resolve_vault(vault.to_string()));
            return bk.set_item(v, env, name, SecretItem::make(value, clock), clock);
        });
        ASSERT_TRUE(r) << r.error().chained();
    }
    std::string kept_warning() const {
        return "vault Edited was removed from the team; its unsent changes are kept on this device";
    }
    // Registration and slot paths both contain the vault id, so this counts either kind.
    std::size_t writes_to(const ProjectId& vault) const {
        auto w = writes();
        return std::ranges::count_if(w, [&](const std::string& s) { return s.find(vault.to_string()) != std::string::npos; });
    }
};

TEST_F(OmittedListings, AVaultLeftOutOfTheListingKeepsItsUnsentChanges) {
    liar.omit_team_vaults(team);
    // The second round shows that the warning comes back while the vault is missing, and that
    // keeping the edits is not limited to the first sync that misses it.
    for (int round = 0; round < 2; ++round) {
        auto r = sync(a);
        EXPECT_EQ(r["teams"]["warnings"], J::array({kept_warning()})) << r;
        // The warning about the vault stands in the list shared by the teams; the team's own
        // report stays without one.
        EXPECT_EQ(team_report(r)["warning"], nullptr) << r;
        EXPECT_EQ(value_of(a, "Edited", "DB_URL"), "postgres://two");
        // "Quiet" had nothing unsent, so it is dropped from this computer without a warning.
        EXPECT_FALSE(book(a).projects.contains(quiet));
        EXPECT_EQ(writes_to(edited), 0u);
    }
    // listed again, it is pushed and the warning goes
    liar.list_again(team);
    auto r = sync(a);
    EXPECT_FALSE(r["teams"].contains("warnings")) << r;
    EXPECT_GT(writes_to(edited), 0u);
    // the server held "Quiet" all along
    EXPECT_EQ(team_report(sync(b)), report("write", true, 2, 0));
    EXPECT_EQ(value_of(b, "Edited", "DB_URL"), "postgres://two");
}

TEST_F(OmittedListings, AWritersEditsWaitingForTheOwnersConfirmationAreKept) {
    // bob's clock runs after ana's, so only his own edit is later than his syncs
    FixedClock bobs{Time::parse("2031-01-01T10:00:00Z").value()};
    b.service().clock = &bobs;
    sync(b);
    bobs.advance(60);
    auto edited_here = b.service().edit_book([&](SecretsBook& bk) -> Result<void> {
        auto [v, env] = TRY(bk.resolve_vault(quiet.to_string()));
        return bk.set_item(v, env, "TOKEN", SecretItem::make("bobs", bobs), bobs);
    });
    // EXPECT, not ASSERT: an early return would skip the last line of the test and leave b's
    // service pointing to a clock that no longer exists.
    EXPECT_TRUE(edited_here) << edited_here.error().chained();
    // not sent before bob confirms ana, however often bob syncs
    EXPECT_EQ(team_report(sync(b)), report("write", false, 0, 0));
    EXPECT_EQ(writes_to(quiet), 0u);
    liar.omit_team_vaults(team);
    auto r = sync(b);
    // One warning, not two: bob has "Edited" as well, but changed nothing in it.
    EXPECT_EQ(r["teams"]["warnings"],
              J::array({"vault Quiet was removed from the team; its unsent changes are kept on this device"}))
        << r;
    EXPECT_EQ(value_of(b, "Quiet", "TOKEN"), "bobs");
    // listed again and confirmed, the edit goes out
    liar.list_again(team);
    trust_owner(b);
    // No sync is called between the confirmation and this check: the sync that team_confirm_owner
    // asks for runs for real here and carries the edit out.
    EXPECT_GT(writes_to(quiet), 0u);
    sync(a);
    EXPECT_EQ(value_of(a, "Quiet", "TOKEN"), "bobs");
    b.service().clock = &Clock::system();
}

TEST_F(OmittedListings, ATeamLeftOutOfTheListingKeepsOnlyVaultsWithUnsentChanges) {
    liar.omit_teams();
    auto r = sync(a);
    EXPECT_EQ(r["teams"]["left"], J::array({"Ops"})) << r;
    EXPECT_EQ(r["teams"]["warnings"], J::array({kept_warning()})) << r;
    EXPECT_EQ(value_of(a, "Edited", "DB_URL"), "postgres://two");
    EXPECT_FALSE(book(a).projects.contains(quiet));
    // The team's state goes although one of its vaults stays, so the kept vault names a team this
    // computer no longer knows.
    EXPECT_FALSE(cfg(a)->teams.contains(team_id()));
    EXPECT_EQ(writes_to(edited), 0u);
    // until the person removes it
    r = sync(a);
    // The warning is given again even with the team itself gone, and it ends when the vault is
    // deleted below.
    EXPECT_EQ(r["teams"]["warnings"], J::array({kept_warning()})) << r;
    hold_syncs(a);
    a.must("secrets_vault_delete", {{"vault", "Edited"}});
    release_syncs(a);
    r = sync(a);
    EXPECT_FALSE(r["teams"].contains("warnings")) << r;
    EXPECT_FALSE(book(a).projects.contains(edited));
    // Deleting the kept vault is a local matter; the server hears nothing of it.
    EXPECT_EQ(writes_to(edited), 0u);
}

TEST_F(SharedVaults, OnlyTheServerBeingDownEndsTheWholeSync) {
    create_project(a, "Ops Keys");
    const std::string listing = "/v1/teams/" + team + "/projects";
    struct Case {
        int status;
        bool offline;
    };
    // Both edges of the 5xx range are tried: 500 and 599 count as the server being down, while 499
    // is an ordinary refusal that ends up as this team's warning.
    for (const Case k : {Case{500, true}, Case{503, true}, Case{599, true}, Case{404, false}, Case{403, false},
                         Case{499, false}}) {
        // An aborted sync must leave the stored secrets as they were, even though the failure
        // comes partway through.
        const auto kept = cfg(a)->secrets;
        server->script("GET", listing, {k.status, J{{"error", "nope"}, {"code", "x"}}.dump()});
        auto r = a.call("secrets_sync");
        ASSERT_TRUE(r.ok()) << r;
        if (k.offline) {
            EXPECT_EQ(r.value(), (J{{"error", fmt::format("api error ({}): nope", k.status)},
                                    {"reason", "offline"},
                                    {"synced", false}}))
                << k.status;
            EXPECT_EQ(cfg(a)->secrets, kept) << k.status;
        } else {
            EXPECT_EQ(r.value()["synced"], true) << k.status;
            EXPECT_EQ(team_report(r.value())["warning"], fmt::format("api error ({}): nope", k.status)) << k.status;
        }
        // A scripted answer stays until it is taken away, unlike the one set with script_once in
        // the move test.
        server->unscript("GET", listing);
    }
    // the list of teams itself
    server->script("GET", "/v1/teams", {502, J{{"error", "down"}}.dump()});
    EXPECT_EQ(a.must("secrets_sync")["reason"], "offline");
    // Without the list of teams there is no report to carry a warning, so a refusal here fails the
    // whole command, with the code taken from the server's body.
    server->script("GET", "/v1/teams", {404, J{{"error", "gone"}, {"code", "not_found"}}.dump()});
    auto r = a.call("secrets_sync");
    EXPECT_EQ(r.error(), "api error (404): gone") << r;
    EXPECT_EQ(r.code(), "not_found");
}

TEST_F(SharedVaults, AFailedJoinKnowsNoRoleAndIsTriedAgain) {
    // The first page of rosters, which a computer needs to join. Blocking it stops the join before
    // the role can be read from the list.
    const std::string first = "/v1/teams/" + team + "/rosters?after=0";
    server->script("GET", first, {403, J{{"error", "not yet"}, {"code", "forbidden"}}.dump()});
    auto r = sync(c);
    EXPECT_EQ(r["synced"], true) << r;
    // Written out because report() takes the role as a string and cannot give null.
    EXPECT_EQ(team_report(r), (J{{"team", "Ops"}, {"role", nullptr}, {"joined", false}, {"pulled_projects", 0},
                                 {"pushed", 0}, {"rotated_projects", 0}, {"removed_members", 0}, {"to_confirm", 0},
                                 {"warning", "api error (403): not yet"}}));
    // Nothing of the half-made join is stored, so the next sync starts over and reports joined as
    // true.
    EXPECT_FALSE(cfg(c)->teams.contains(team_id()));
    server->unscript("GET", first);
    EXPECT_EQ(team_report(sync(c)), report("read", true, 0, 0));
    EXPECT_TRUE(cfg(c)->teams.contains(team_id()));
}

// ---- handing a vault over ----

TEST_F(SharedVaults, MovingNeedsTheServerAnAdminAndASyncedOwnVault) {
    const std::string offline = "can't reach the server right now; try again when online";
    // A move goes on when the sync reply holds synced as the boolean true. The text "true", an
    // empty object and null are treated like being offline, and this is checked before the
    // parameters, which are empty here.
    for (J reply : {J{{"reason", "offline"}, {"synced", false}}, J{{"reason", "signed_out"}, {"synced", false}},
                    J{{"synced", "true"}}, J::object(), J(nullptr)}) {
        hold_syncs(a, reply);
        EXPECT_EQ(a.call("team_move_project", J::object()).error(), offline) << reply;
    }

    hold_syncs(a, {{"synced", true}});
    EXPECT_EQ(a.call("team_move_project", {{"team", team}}).error(), "missing vault");
    EXPECT_EQ(a.call("team_move_project", {{"vault", "Nothing"}, {"team", team}}).error(), "not found: vault Nothing");
    ASSERT_TRUE(a.service().edit_book([](SecretsBook& bk) { return bk.create_vault("Fresh"); }));
    // "Fresh" is not synced either, yet the missing team is reported first.
    EXPECT_EQ(a.call("team_move_project", {{"vault", "Fresh"}}).error(), "missing team");
    EXPECT_EQ(a.call("team_move_project", {{"vault", "Fresh"}, {"team", team}}).error(),
              "sync the project first (tambrel secrets sync)");
    release_syncs(a);
    create_project(a, "Shared");
    // create_project released the seam at its end, so it has to be held again for the next call.
    hold_syncs(a, {{"synced", true}});
    EXPECT_EQ(a.call("team_move_project", {{"vault", "Shared"}, {"team", team}}).error(),
              "Shared is already a team project");

    // a writer may not hand vaults over
    ASSERT_TRUE(b.service().edit_book([](SecretsBook& bk) { return bk.create_vault("Bobs"); }));
    // b's syncs are not held, so a real sync takes place first: it brings in the team with bob's
    // role and uploads "Bobs". That leaves the role as the reason for the refusal.
    auto r = b.call("team_move_project", {{"vault", "Bobs"}, {"team", team}});
    EXPECT_EQ(r.error(), "permission denied: only team admins can move projects into the team") << r;
    EXPECT_FALSE(book(b).vault("Bobs").value()->team);

    // without a server the sync itself says so
    release_syncs(a);
    // Destroys the server while the computers live on; the real sync then reports being offline
    // and the move answers as with the canned replies.
    server.reset();
    EXPECT_EQ(a.call("team_move_project", J::object()).error(), offline);
}

TEST_F(SharedVaults, AMovedVaultBelongsToTheTeam) {
    ASSERT_TRUE(a.service().edit_book([](SecretsBook& bk) { return bk.create_vault("Mine"); }));
    put(a, "Mine", "TOKEN", "t1");
    sync(a);
    const auto pid = book(a).vault("Mine").value()->manifest.id;
    const std::string id = pid.to_string();
    ASSERT_TRUE(server->secrets().project(ana, id));
    const std::int64_t own_version = book(a).projects.at(pid).remote_version;

    // a conflict on the hand-over changes nothing here
    const auto teams_before = cfg(a)->teams;
    // Answers just the next PUT with a conflict, so the second try below reaches the real handler.
    server->script_once("PUT", project_path(id), {409, J{{"error", "someone was first"}, {"code", "version_conflict"}}.dump()});
    auto refused = a.call("team_move_project", {{"vault", "Mine"}, {"team", team}});
    EXPECT_EQ(refused.error(), "api error (409): someone was first") << refused;
    EXPECT_EQ(refused.code(), "version_conflict");
    EXPECT_FALSE(book(a).projects.at(pid).team);
    EXPECT_EQ(book(a).projects.at(pid).remote_version, own_version);
    EXPECT_EQ(cfg(a)->teams, teams_before);

    // Skips the sync before the move, so the version the move sends is the one noted above.
    hold_syncs(a, {{"synced", true}});
    auto r = a.call("team_move_project", {{"vault", "Mine"}, {"team", team}});
    ASSERT_TRUE(r.ok()) << r;
    EXPECT_EQ(r.value()["result"], nullptr);
    // Covers the refused and the accepted try: both must name the version the vault had in ana's
    // own account, so the team carries its numbering on.
    for (const auto& rec : server->requests())
        if (rec.method == "PUT" && rec.target == project_path(id))
            EXPECT_EQ(J::parse(rec.body)["expected_version"], own_version);
    const auto moved = book(a).projects.at(pid);
    EXPECT_EQ(moved.team, team_id());
    EXPECT_EQ(moved.team_role, TeamRole::admin);
    EXPECT_EQ(moved.remote_version, server->teams().project(team, id)->first);
    // The hand-over counts as one more write: a vault at version 2 in the account would be at 3 in
    // the team.
    EXPECT_EQ(moved.remote_version, own_version + 1);
    EXPECT_FALSE(server->secrets().project(ana, id));
    // the manifest the team holds opens with the team's key
    const auto key = cfg(a)->teams.at(team_id()).key(1).value();
    EXPECT_TRUE(secrets::Manifest::open(team::manifest_key(key), pid,
                                        b64::dec(server->teams().project(team, id)->second).value()));

    release_syncs(a);
    server->clear_requests();
    auto again = sync(a);
    EXPECT_EQ(team_report(again), report("admin", false, 0, 0)) << again;
    // The vault is now missing from ana's own account. The sync must not take that for a deletion
    // and remove it from her book.
    EXPECT_EQ(again["report"]["removed_projects"], 0);
    EXPECT_TRUE(book(a).projects.contains(pid));

    EXPECT_EQ(team_report(sync(b)), report("write", true, 1, 0));
    // bob can read the item, so the vault's contents came over and open for another member, not
    // just its manifest.
    EXPECT_EQ(value_of(b, "Mine", "TOKEN"), "t1");
}

}  // namespace
}  // namespace tb::service
