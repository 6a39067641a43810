/*
 * Drives the team calls of the client (refresh, change, remove, join, opening keys) against a
 * local test server and checks three things: the result, the requests sent, and the `TeamState`
 * left behind. The fixture gives every test a fresh server, three accounts and a random team id;
 * start() posts ana's first list, and change() then moves `state` forward one version at a time.
 * Replies that a well-behaved server would not give are scripted per target, and the request log
 * is cleared just before the part whose traffic is counted. The role, invitation and member-edit
 * tests further down need no server and work on plain values.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "b64.hpp"
#include "block_on.hpp"
#include "fake_teams.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "team.hpp"
#include "test_server.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::team {
namespace {

using J = nlohmann::json;
using testing::Recorded;
using testing::TestServer;

// Waits for a coroutine on the shared runtime and returns its result, so the tests read as
// sequential code. The default argument is evaluated where run() is called, so `at` carries the
// calling test's own line down to block_on.
template <class T>
T run(Task<T> t, std::source_location at = std::source_location::current()) {
    return testing::block_on(testing::shared_runtime(), std::move(t), testing::wait_limit, at);
}

// Goes through the record's own JSON text, so a scripted reply has exactly the member names and
// string forms that the client writes itself.
J to_tree(const SignedRoster& r) { return J::parse(json::to_text(r)); }

// The order of the members matters: they are initialised from top to bottom, the accounts register
// on `server`, and `team_text` is made from `team`. Moving `server` below the accounts would use
// it before it exists.
struct TeamFlows : ::testing::Test {
    TestServer server;
    Me ana = account("ana@example.com");
    Me bob = account("bob@example.com");
    Me cy = account("cy@example.com");
    const TeamId team = TeamId::random();
    const std::string team_text = team.to_string();
    // Default-made until start() has run, so tests that call change() or roster() need start()
    // first.
    TeamState state;  // ana's

    Me account(const std::string& email) {
        auto token = server.add_account(email);
        return Me{"u-" + email, email, keys::MasterKey::generate().identity(),
                  api::ApiClient::make(server.base(), crypto::SecretString(token))};
    }

    // Ana's team "Ops" on the server, its first list held in `state`.
    void start() {
        // first_roster only builds the signed list, its envelope and the matching state; nothing
        // reaches the server until the post below. `state` is set after the post has succeeded, so
        // it does not run ahead of what the server holds.
        auto made = first_roster(ana, team, "Ops").value();
        ASSERT_TRUE(run(ana.api.post_roster(team, PostRosterReq{made.roster, made.envelopes})));
        state = made.state;
    }

    // The id and the member are captured by value, because change_roster may run the edit again on
    // a newer list after a conflict, when `who` could be gone. insert_or_assign makes the same
    // edit serve for a new member and for replacing an entry, for instance one with a new
    // identity.
    static RosterEdit add(const Me& who, TeamRole role) {
        return [id = who.user_id, m = Member{who.email, who.identity.pub(), role}](Roster& r) -> Result<void> {
            r.members.insert_or_assign(id, m);
            return {};
        };
    }
    // An edit that touches no member. The change still goes through as a new signed version, which
    // makes it handy for raising the version or the key generation alone.
    static RosterEdit nothing() {
        return [](Roster&) -> Result<void> { return {}; };
    }

    // Makes the change as ana. With `rotate` a new team key and the next generation are made,
    // without it the present key stays. On success `state` holds the new list, on failure the
    // tests expect it to be untouched.
    Result<void> change(bool rotate, RosterEdit edit) {
        return run(change_roster(ana.api, ana, state, rotate, std::move(edit)));
    }

    // Counts attempts, not successes: a post that the server refused with a conflict is in the log
    // as well. The log reaches back to the last clear_requests().
    std::vector<Recorded> posts() const {
        std::vector<Recorded> out;
        for (auto& r : server.requests())
            if (r.method == "POST" && r.target == "/v1/teams/" + team_text + "/rosters") out.push_back(r);
        return out;
    }
    // The user ids of the envelopes the last posted list carried, in order.
    std::vector<std::string> last_recipients() const {
        std::vector<std::string> out;
        auto all = posts();
        // An empty result has two meanings, no post at all or a post without envelopes. A test
        // that needs to tell them apart also looks at posts() or at the version.
        if (all.empty()) return out;
        const J body = J::parse(all.back().body);
        for (const auto& e : body["envelopes"]) out.push_back(e["user_id"]);
        return out;
    }
    // Hands out a copy, so a test can edit it into a forged successor without disturbing `state`.
    Roster roster() const { return state.current().value(); }
};

// ---- refresh_roster ----

TEST_F(TeamFlows, RefreshAsksAfterTheStoredVersionAndPassesOverOlderLists) {
    start();
    TeamState at7;
    for (int i = 0; i < 7; ++i) {
        // start() made version 1 and six rounds have run when `i` is 6, so the copy is taken at
        // version 7, just before the last change makes version 8.
        if (i == 6) at7 = state;
        ASSERT_TRUE(change(true, nothing()));
    }
    ASSERT_EQ(roster().version, 8u);
    auto held = server.teams().rosters(team_text);
    // The array counts from zero, so index 5 is version 6. Versions 6 and 7 are not newer than the
    // stored list and have to be passed over; only 8 is then checked as the successor of 7.
    J reply = J::array({held[5], held[6], held[7]});  // versions 6, 7 and 8
    const std::string target = "/v1/teams/" + team_text + "/rosters?after=7";
    server.script("GET", target, {200, reply.dump()});
    // Drops the posts of the setup, so that the count below covers the refresh alone.
    server.clear_requests();

    auto latest = run(refresh_roster(ana.api, team, &at7));
    ASSERT_TRUE(latest) << latest.error().text();
    EXPECT_EQ(*latest, state.roster);
    // The single reply already reaches the newest list, so no second request may follow.
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.last().target, target);

    // without one, the whole chain is walked from the first list
    auto whole = run(refresh_roster(ana.api, team, nullptr));
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(*whole, state.roster);
}

TEST_F(TeamFlows, AnEmptyReplyKeepsTheStoredListAndFindsNothingWithoutOne) {
    start();
    // The query carries the version the caller already holds: 1 with the list from start(), 0 with
    // none. The same empty array then means "nothing newer" in the first case and "no such list"
    // in the second.
    server.script("GET", "/v1/teams/" + team_text + "/rosters?after=1", {200, "[]"});
    server.script("GET", "/v1/teams/" + team_text + "/rosters?after=0", {200, "[]"});
    EXPECT_EQ(run(refresh_roster(ana.api, team, &state)).value(), state.roster);
    EXPECT_EQ(error_in(run(refresh_roster(ana.api, team, nullptr))).text(), "not found: team member list");
}

TEST_F(TeamFlows, AListOfAnotherTeamIsRefusedEvenWhenItVerifies) {
    const TeamId other = TeamId::random();
    auto theirs = first_roster(ana, other, "Elsewhere").value();
    // Shows that the list is sound in itself: signature, owner and shape all pass. The refusals
    // below can therefore come only from comparing its team id with the id that was asked for.
    ASSERT_TRUE(theirs.roster.verify_first());
    J reply = J::array({to_tree(theirs.roster)});
    server.script("GET", "/v1/teams/" + team_text + "/rosters?after=0", {200, reply.dump()});
    EXPECT_EQ(error_in(run(refresh_roster(ana.api, team, nullptr))).text(),
              "signature verification failed: member list belongs to another team");
    EXPECT_EQ(error_in(run(join(ana.api, ana, team))).text(),
              "signature verification failed: member list belongs to another team");

    // with a stored list, the other team's successor fails the chain itself
    start();
    // Version, prev and signer are all right for a successor of version 1, and ana really signs
    // it. Just the team id is off, so the check of the link between two lists refuses it, and the
    // message names version 2, unlike the two above.
    auto next = roster();
    next.team_id = other;
    next.version = 2;
    next.prev = state.roster.hash();
    auto forged = SignedRoster::sign(next, ana.identity).value();
    server.script("GET", "/v1/teams/" + team_text + "/rosters?after=1", {200, J::array({to_tree(forged)}).dump()});
    EXPECT_EQ(error_in(run(refresh_roster(ana.api, team, &state))).text(),
              "signature verification failed: member list version 2: belongs to another team");
}

TEST_F(TeamFlows, ABadReplyFailsAndLeavesTheStateAsItWas) {
    start();
    // Brings the team to version 2 with bob as a member who may write but is no admin. The
    // scripted target below asks after that version.
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    const TeamState before = state;
    const std::string target = "/v1/teams/" + team_text + "/rosters?after=2";

    // Starts from a correct successor, so that each list made from it fails for one reason: bob's
    // for its signer, the other two for damaged text.
    auto next = roster();
    next.version = 3;
    next.prev = state.roster.hash();
    next.signer = bob.user_id;  // not an admin
    auto by_bob = SignedRoster::sign(next, bob.identity).value();
    // Names ana again before the next two are signed; otherwise the admin rule would refuse them
    // first and hide the damage under test.
    next.signer = ana.user_id;
    auto tampered = SignedRoster::sign(next, ana.identity).value();
    // Overwrites the closing brace, so the body no longer parses. The expected kind is Json and
    // not Signature because a body is read before its signature is checked.
    tampered.body.back() = ' ';
    auto tampered_sig = SignedRoster::sign(next, ana.identity).value();
    // Swaps one base64 character for another valid one, and the condition makes sure it really
    // differs. The text still decodes to the right length, so the failure is a bad signature and
    // not a format error.
    tampered_sig.sig[3] = tampered_sig.sig[3] == 'A' ? 'B' : 'A';

    struct Case {
        std::string reply;
        Error::Kind kind;
        const char* text;  // or only the kind
    };
    // The first three replies fail while being read: an object where an array is due, an entry
    // without `sig`, and a body that is valid JSON but has none of the required members.
    const Case cases[] = {
        {R"({"body":"x","sig":"y"})", Error::Kind::Json, nullptr},
        {R"([{"body":"x"}])", Error::Kind::Json, nullptr},
        {R"([{"body":"{}","sig":""}])", Error::Kind::Json, nullptr},
        {"[" + to_tree(by_bob).dump() + "]", Error::Kind::Signature,
         "signature verification failed: member list version 3: not signed by an admin"},
        {"[" + to_tree(tampered).dump() + "]", Error::Kind::Json, nullptr},
        {"[" + to_tree(tampered_sig).dump() + "]", Error::Kind::Signature,
         "signature verification failed: bad signature"},
    };
    for (const auto& c : cases) {
        server.script("GET", target, {200, c.reply});
        server.clear_requests();
        // change_roster asks for newer lists before it edits or posts, so a bad reply has to stop
        // it at that point: an error, the same state, and no post.
        auto r = change(false, add(cy, TeamRole::read));
        ASSERT_FALSE(r) << c.reply;
        EXPECT_EQ(r.error().kind(), c.kind) << c.reply << ": " << r.error().text();
        if (c.text) {
            EXPECT_EQ(r.error().text(), c.text) << c.reply;
        }
        EXPECT_EQ(state, before) << c.reply;
        EXPECT_TRUE(posts().empty()) << c.reply;
    }
}

// ---- change_roster ----

TEST_F(TeamFlows, ConflictsAreRetriedUpToFourAttempts) {
    start();
    server.clear_requests();
    // Makes the server refuse the next three list posts. The fourth attempt gets through, hence
    // four posts but just one new version.
    server.teams().conflict_rosters(team_text, 3);
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    EXPECT_EQ(posts().size(), 4u);
    EXPECT_EQ(roster().version, 2u);
    EXPECT_TRUE(roster().members.contains(bob.user_id));
    // The list from start() and the accepted one; the refused attempts left nothing behind.
    EXPECT_EQ(server.teams().rosters(team_text).size(), 2u);

    server.clear_requests();
    // Four refusals use up all the attempts. The last conflict is not passed on as a server error
    // but becomes a message of its own, of kind Other, and the state stays at version 2.
    server.teams().conflict_rosters(team_text, 4);
    const auto before = state;
    auto r = change(false, add(cy, TeamRole::write));
    EXPECT_EQ(error_in(r).text(), "another admin kept changing the team at the same time; try again");
    EXPECT_EQ(error_in(r).kind(), Error::Kind::Other);
    EXPECT_EQ(posts().size(), 4u);
    EXPECT_EQ(state, before);

    // another failure is not retried
    server.clear_requests();
    // A status other than a conflict ends the change after one post, with the text of the reply's
    // `error` member in the message.
    server.script("POST", "/v1/teams/" + team_text + "/rosters", {500, R"({"error":"down","code":"down"})"});
    EXPECT_EQ(error_in(change(false, add(cy, TeamRole::write))).text(), "api error (500): down");
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(state, before);
}

TEST_F(TeamFlows, AConflictRebuildsOnTheListThatGotThereFirst) {
    start();
    // Kept at version 1 while the next change takes `state` and the server to version 2.
    TeamState stale = state;
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    // another device of ana's adds cy without seeing bob's list at first:
    // its post is refused by version, the next attempt follows bob's list
    server.script_once("GET", "/v1/teams/" + team_text + "/rosters?after=1", {200, "[]"});
    server.clear_requests();
    auto r = run(change_roster(ana.api, ana, stale, false, add(cy, TeamRole::read)));
    ASSERT_TRUE(r) << r.error().text();
    auto now = stale.current().value();
    EXPECT_EQ(now.version, 3u);
    EXPECT_TRUE(now.members.contains(bob.user_id));
    EXPECT_TRUE(now.members.contains(cy.user_id));
    // `state` still holds bob's list, so this proves that the new list is linked to it and not to
    // the stale version 1.
    EXPECT_EQ(now.prev, state.roster.hash());
    // One refused post and one accepted.
    EXPECT_EQ(posts().size(), 2u);
}

TEST_F(TeamFlows, AKeptKeyGoesOnlyToNewOrChangedMembers) {
    start();
    const auto key1 = state.key(1).value();

    // Ana already holds the kept key, so bob is the only one who needs an envelope.
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    EXPECT_EQ(last_recipients(), std::vector<std::string>{bob.user_id});
    EXPECT_EQ(roster().key_generation, 1u);
    EXPECT_EQ(state.key(1).value(), key1);

    // bob's vault was reset: his new identity needs the key again
    Me bob2 = bob;
    // Same user id with new keys. Whether a member is sent the key again must depend on the listed
    // identity too, not just on the id being known.
    bob2.identity = keys::MasterKey::generate().identity();
    ASSERT_TRUE(change(false, add(bob2, TeamRole::write)));
    EXPECT_EQ(last_recipients(), std::vector<std::string>{bob.user_id});

    // Starting at 1, this is the third change, so version 4 shows that a post was made and that
    // the empty recipient list is that of a post without envelopes.
    ASSERT_TRUE(change(false, nothing()));
    EXPECT_TRUE(last_recipients().empty());
    EXPECT_EQ(roster().version, 4u);
    EXPECT_EQ(roster().key_generation, 1u);

    // the envelope bob got opens for him against the list
    auto sealed = server.teams().envelope(team_text, 1, bob.user_id).value();
    EXPECT_EQ(open_team_key(sealed, roster(), bob.user_id, bob2.identity).value(), key1);

    server.clear_requests();
    // Without the key there is nothing to seal for cy. The change is refused on the device, before
    // any post, since a list without his envelope would leave him a member who cannot read.
    state.keys.clear();
    auto r = change(false, add(cy, TeamRole::read));
    EXPECT_EQ(error_in(r).text(), "this device does not have the team key yet; sync first");
    EXPECT_TRUE(posts().empty());
}

TEST_F(TeamFlows, ANewKeyGoesToEveryMemberInUserIdOrder) {
    start();
    // Cy is put in before bob on purpose: the envelopes must still come out in user id order, so
    // it has to follow the member list and not the order of the edits.
    RosterEdit both = [&](Roster& r) -> Result<void> {
        TRY_VOID(add(cy, TeamRole::read)(r));
        return add(bob, TeamRole::write)(r);
    };
    ASSERT_TRUE(change(true, both));
    EXPECT_EQ(last_recipients(), (std::vector<std::string>{ana.user_id, bob.user_id, cy.user_id}));
    EXPECT_EQ(roster().key_generation, 2u);
    // The list names the fingerprint of the new key, which is what open_team_key compares an
    // opened envelope with.
    EXPECT_EQ(roster().key_id, team_key_id(state.key(2).value()));
    // The replaced key stays beside the new one; what was sealed under generation 1 could not be
    // opened without it.
    EXPECT_TRUE(state.key(1));
    // Each member opens the envelope with their own identity and ends up with the same key.
    for (const auto* who : {&ana, &bob, &cy}) {
        auto sealed = server.teams().envelope(team_text, 2, who->user_id).value();
        EXPECT_EQ(open_team_key(sealed, roster(), who->user_id, who->identity).value(), state.key(2).value());
    }
}

TEST_F(TeamFlows, OnlyAdminsChangeAndTheEditOrShapeCanEndIt) {
    start();
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    // Bob gets a complete state of his own by joining, so the refusal below is due to his role and
    // not to a missing list or key.
    auto bobs = run(join(bob.api, bob, team)).value();
    server.clear_requests();
    EXPECT_EQ(error_in(run(change_roster(bob.api, bob, bobs, false, add(cy, TeamRole::read)))).text(),
              "permission denied: only team admins can change members");

    // An error from the edit is passed on as it is and ends the change.
    RosterEdit refuse = [](Roster&) -> Result<void> { return fail(Error::Kind::Permission, "no"); };
    EXPECT_EQ(error_in(change(false, refuse)).text(), "permission denied: no");
    // This edit succeeds; it is the check of the resulting list that refuses it, because ana as
    // the owner has to keep the admin role.
    RosterEdit demote = [&](Roster& r) -> Result<void> {
        r.members.at(ana.user_id).role = TeamRole::write;
        return {};
    };
    EXPECT_EQ(error_in(change(false, demote)).text(),
              "signature verification failed: invalid member list: the owner must stay an admin");
    // The log was cleared before bob's attempt, so this covers all three refusals.
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(roster().version, 2u);
}

// ---- remove_members ----

TEST_F(TeamFlows, RemovingAlwaysMakesTheNextGeneration) {
    start();
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    secrets::SecretsBook book;
    // Nobody is removed by an unknown id, given twice, yet the call still makes version 3 with
    // generation 2. The returned 0 counts items, none in this empty book, and does not mean that
    // nothing was done.
    auto removed = run(remove_members(ana.api, ana, state, {"u-nobody", "u-nobody"}, book));
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(*removed, 0u);
    EXPECT_EQ(roster().version, 3u);
    EXPECT_EQ(roster().key_generation, 2u);
    EXPECT_EQ(roster().members.size(), 2u);
    // Everyone who stays needs the new key, ana included.
    EXPECT_EQ(last_recipients(), (std::vector<std::string>{ana.user_id, bob.user_id}));
    EXPECT_TRUE(state.key(1));
    EXPECT_TRUE(state.key(2));
    EXPECT_NE(state.key(1).value(), state.key(2).value());

    // bob still joins and holds the new key
    auto bobs = run(join(bob.api, bob, team)).value();
    EXPECT_EQ(bobs.roster, state.roster);
    EXPECT_EQ(bobs.key(2).value(), state.key(2).value());
}

TEST_F(TeamFlows, TheOwnerIsNeverRemoved) {
    start();
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    const auto before = state;
    server.clear_requests();
    secrets::SecretsBook book;
    // Bob could be removed, but the request names ana too and is refused as a whole, with no
    // half-done removal.
    auto r = run(remove_members(ana.api, ana, state, {bob.user_id, ana.user_id}, book));
    EXPECT_EQ(error_in(r).text(), "permission denied: the team owner cannot be removed; delete the team instead");
    EXPECT_EQ(state, before);
    EXPECT_TRUE(posts().empty());
}

TEST_F(TeamFlows, RemovingCountsTheLiveItemsOfTheTeamsVaults) {
    start();
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    secrets::SecretsBook book;
    // Fills one store of a vault with live and trashed items, so that a count which includes
    // trashed ones comes out too high.
    auto fill = [&](ProjectId id, int live, int trashed) {
        auto& p = book.projects.at(id);
        auto& items = p.env_data_mut(p.store().value()).items;
        for (int i = 0; i < live; ++i) items.emplace(fmt::format("live{}", i), secrets::SecretItem::make("v"));
        for (int i = 0; i < trashed; ++i) {
            auto item = secrets::SecretItem::make("v");
            item.deleted = true;
            items.emplace(fmt::format("trashed{}", i), item);
        }
    };
    // The expected count is 3 + 1 = 4, from the two live vaults of this team. The other amounts
    // differ, so a wrong total hints at its cause: 6 would include the trashed items, 9 the
    // deleted vault, 11 the other team's, 15 the personal one.
    fill(create_team_project(book, team, TeamRole::admin, "Shared").value(), 3, 2);
    fill(create_team_project(book, team, TeamRole::admin, "Also").value(), 1, 0);
    auto gone = create_team_project(book, team, TeamRole::admin, "Gone").value();
    fill(gone, 5, 0);
    // Marks the vault only. Its five items are still live, so they drop out of the count by the
    // vault's own mark alone.
    book.projects.at(gone).manifest.deleted = true;
    fill(create_team_project(book, TeamId::random(), TeamRole::admin, "Theirs").value(), 7, 0);
    fill(book.create_vault("Mine").value(), 11, 0);

    auto removed = run(remove_members(ana.api, ana, state, {bob.user_id}, book));
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(*removed, 4u);
    EXPECT_FALSE(roster().members.contains(bob.user_id));
    EXPECT_EQ(last_recipients(), std::vector<std::string>{ana.user_id});
    // No envelope of the new generation exists for bob, so even a copy of the old key does not
    // lead him to the new one.
    EXPECT_FALSE(server.teams().envelope(team_text, 2, bob.user_id));
    // bob, gone, can no longer read the team
    EXPECT_FALSE(run(join(bob.api, bob, team)));
}

// ---- open_current_key and join ----

TEST_F(TeamFlows, TheCurrentKeyIsFetchedOnlyWhenMissing) {
    start();
    server.clear_requests();
    // start() left key 1 in the state, so the call has nothing to fetch.
    ASSERT_TRUE(run(open_current_key(ana.api, ana, state)));
    EXPECT_EQ(server.request_count(), 0u);

    const auto key = state.key(1).value();
    // With the entry gone the key has to come from the server; the generation in the request is
    // the one the stored list names.
    state.keys.clear();
    ASSERT_TRUE(run(open_current_key(ana.api, ana, state)));
    EXPECT_EQ(state.key(1).value(), key);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.last().target, "/v1/teams/" + team_text + "/key?generation=1");

    // an entry that is there, even unreadable, counts as held
    state.keys[1] = crypto::SecretString("not a key");
    server.clear_requests();
    // Success here says that an entry exists, not that it is usable: state.key(1) could not read
    // this text as a key.
    ASSERT_TRUE(run(open_current_key(ana.api, ana, state)));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(TeamFlows, TheKeyIsOnlyForMembersWithTheirListedIdentity) {
    start();
    TeamState copy = state;
    // Without this the call could end early on the key already held and not reach the membership
    // checks.
    copy.keys.clear();
    server.clear_requests();
    // Bob has a valid account and a valid client, but the signed list does not name him, and that
    // decides before any request.
    EXPECT_EQ(error_in(run(open_current_key(bob.api, bob, copy))).text(),
              "permission denied: you are not a member of team Ops");
    // Keeps ana's user id and client but not her listed identity. An envelope sealed to the old
    // identity would not open, so the call says what to do about it and does not try.
    Me reset = ana;
    reset.identity = keys::MasterKey::generate().identity();
    EXPECT_EQ(error_in(run(open_current_key(ana.api, reset, copy))).text(),
              "permission denied: team Ops: your vault was reset; ask an admin to confirm you again");
    EXPECT_EQ(server.request_count(), 0u);

    // an envelope that holds another key than the list names
    ASSERT_TRUE(change(false, add(bob, TeamRole::write)));
    // Sealed correctly for bob, this team and generation 1, so it opens; only the key inside is
    // random. The fingerprint in the signed list is what catches a swapped key.
    auto wrong = seal_team_key(Key32::random(), team, 1, bob.user_id, bob.identity.pub().x25519).value();
    server.teams().add_envelope(team_text, 1, bob.user_id, wrong);
    EXPECT_EQ(error_in(run(join(bob.api, bob, team))).text(),
              "signature verification failed: the team key does not match the signed member list");
}

TEST_F(TeamFlows, AnAddedMemberJoinsWithTheCurrentKey) {
    start();
    // The first change makes generation 2, the second keeps it. The current key for bob is
    // therefore number 2, although version 3 is the newest list.
    ASSERT_TRUE(change(true, add(bob, TeamRole::write)));
    ASSERT_TRUE(change(false, add(cy, TeamRole::read)));
    auto joined = run(join(bob.api, bob, team));
    ASSERT_TRUE(joined) << joined.error().text();
    EXPECT_EQ(joined->roster, state.roster);
    // Joining fetches the current key and no earlier one, so bob does not get generation 1.
    EXPECT_EQ(joined->keys.size(), 1u);
    EXPECT_EQ(joined->key(2).value(), state.key(2).value());

    // without an envelope the join ends with the server's answer
    Me dan = account("dan@example.com");
    ASSERT_TRUE(change(false, add(dan, TeamRole::read)));
    server.teams().add_envelope(team_text, 2, dan.user_id, "");
    EXPECT_EQ(error_in(run(join(dan.api, dan, team))).kind(), Error::Kind::Crypto);
}

TEST_F(TeamFlows, AJoinedListIsTrustedOnlyOnceItsOwnerIsConfirmed) {
    start();
    // Bob is made an admin to show that a role in the list does not help: the list's own word is
    // not enough to trust its owner.
    ASSERT_TRUE(change(false, add(bob, TeamRole::admin)));
    auto joined = run(join(bob.api, bob, team));
    ASSERT_TRUE(joined) << joined.error().text();
    // the owner with the listed identity trusts its own list; nobody else does yet
    EXPECT_TRUE(trusts_owner(state, ana.user_id, ana.identity.pub()));
    EXPECT_FALSE(trusts_owner(state, ana.user_id, keys::MasterKey::generate().identity().pub()));
    EXPECT_FALSE(trusts_owner(*joined, bob.user_id, bob.identity.pub()));
    EXPECT_EQ(owner_unconfirmed(state.current().value()).text(), "confirm the safety number of team Ops's owner first");

    const std::string number = ana.identity.pub().safety_number();
    std::string digit_off = number;
    // Picks a digit that differs from the present one, so the number is wrong in its last place
    // for any random identity.
    digit_off.back() = digit_off.back() == '0' ? '1' : '0';
    std::string spaced = number;
    // Doubles the first inner blank. Inside the number the text must match as it is, while blanks
    // around it are ignored, as the last case shows.
    spaced.insert(spaced.find(' '), " ");
    struct Case {
        std::string typed;
        bool confirms;
    };
    const Case cases[] = {
        {digit_off, false},
        {spaced, false},
        {number.substr(0, number.size() - 1), false},
        {bob.identity.pub().safety_number(), false},  // the invitee's own
        {"", false},
        {" " + number + "\t", true},
    };
    for (const auto& k : cases) {
        // A fresh copy for every case, because a successful confirmation writes the owner's
        // identity into the state and would carry over to the next.
        TeamState s = *joined;
        auto done = confirm_owner(s, k.typed);
        EXPECT_EQ(done.has_value(), k.confirms) << k.typed;
        if (!done) {
            EXPECT_EQ(done.error().text(), "safety number does not match") << k.typed;
            EXPECT_FALSE(s.confirmed_owner) << k.typed;
        }
        EXPECT_EQ(trusts_owner(s, bob.user_id, bob.identity.pub()), k.confirms) << k.typed;
    }
    // a pin of another identity trusts nothing
    TeamState other = *joined;
    // Bob's identity is pinned while the list names ana as the owner, so the pin has to equal the
    // listed owner's identity and not merely be present.
    other.confirmed_owner = bob.identity.pub();
    EXPECT_FALSE(trusts_owner(other, bob.user_id, bob.identity.pub()));
}

TEST(InvitedRoles, TheRoleIsTheOneThisDeviceInvitedWith) {
    TeamState state;
    // Entries are held under the folded address, the form that invited_key() gives.
    state.invited = {{"bob@example.com", TeamRole::read}, {"cy@example.com", TeamRole::admin}};
    const char* changed = "the invitation's role changed; check again";
    struct Case {
        std::string email;
        TeamRole reported;
        std::optional<TeamRole> role;  // none: refused
    };
    const Case cases[] = {
        {"bob@example.com", TeamRole::read, TeamRole::read},
        {"bob@example.com", TeamRole::write, std::nullopt},
        {"bob@example.com", TeamRole::admin, std::nullopt},
        {" Bob@Example.COM ", TeamRole::read, TeamRole::read},
        {"Bob@Example.com", TeamRole::admin, std::nullopt},
        {"cy@example.com", TeamRole::admin, TeamRole::admin},
        {"cy@example.com", TeamRole::read, std::nullopt},  // a lower role is a change too
        // not invited from this device: the lowest role, whatever is reported
        {"dan@example.com", TeamRole::admin, TeamRole::read},
        {"bob@example.co", TeamRole::admin, TeamRole::read},
    };
    for (const auto& k : cases) {
        InviteInfo invite;
        invite.email = k.email;
        invite.role = k.reported;
        auto role = invited_role(state, invite);
        if (k.role) {
            ASSERT_TRUE(role) << k.email << ": " << role.error().text();
            EXPECT_EQ(*role, *k.role) << k.email;
        } else {
            ASSERT_FALSE(role) << k.email;
            EXPECT_EQ(role.error().text(), changed) << k.email;
        }
    }
    EXPECT_EQ(invited_key("  Ana@Example.COM\t"), "ana@example.com");
}

// ---- the member edits ----

Roster sized(std::size_t members) {
    // A bare list with as many members as asked for, the owner included: sized(3) holds u-owner,
    // u-001 and u-002. It is neither signed nor complete, since the edits look at the owner and
    // the members alone. All entries share one identity, which saves making up to a hundred keys.
    Roster r;
    r.owner = "u-owner";
    r.members.emplace("u-owner", Member{"o@x", keys::MasterKey::generate().identity().pub(), TeamRole::admin});
    for (std::size_t i = 1; i < members; ++i)
        r.members.emplace(fmt::format("u-{:03}", i), Member{std::nullopt, r.members.begin()->second.identity,
                                                            TeamRole::read});
    return r;
}

TEST(MemberEdits, SetRoleKeepsTheOwnerAnAdminAndNeedsAMember) {
    struct Case {
        std::string user;
        TeamRole role;
        std::string error;  // empty: the role is set
    };
    // sized(2) knows just u-owner and u-001, so u-002 is missing, and "u-00" shows that the
    // beginning of an id does not match.
    const Case cases[] = {
        {"u-001", TeamRole::admin, ""},
        {"u-001", TeamRole::read, ""},  // the same role is still an edit
        {"u-owner", TeamRole::admin, ""},
        {"u-owner", TeamRole::write, "permission denied: the team owner stays an admin"},
        {"u-owner", TeamRole::read, "permission denied: the team owner stays an admin"},
        {"u-002", TeamRole::write, "not found: member"},
        {"u-00", TeamRole::write, "not found: member"},
        {"", TeamRole::write, "not found: member"},
    };
    for (const auto& k : cases) {
        Roster r = sized(2);
        const Roster before = r;
        auto done = set_role(k.user, k.role)(r);
        if (!k.error.empty()) {
            EXPECT_EQ(error_in(done).text(), k.error) << k.user;
            continue;
        }
        ASSERT_TRUE(done) << k.user;
        EXPECT_EQ(r.members.at(k.user).role, k.role);
        // Setting a role must not add an entry.
        EXPECT_EQ(r.members.size(), before.members.size());
    }
}

TEST(MemberEdits, ConfirmingAddsUpToOneHundredAndKeepsAMembersRole) {
    // Differs from the identity that sized() gives everyone, so a replaced entry can be told from
    // one left as it was.
    const keys::IdentityPublic fresh = keys::MasterKey::generate().identity().pub();
    const Member newcomer{"n@x", fresh, TeamRole::write};
    struct Case {
        std::size_t members;
        std::string user;
        bool fits;
        TeamRole role;  // what the person holds afterwards
    };
    // The limit applies to growth: 99 plus one newcomer fits, 100 plus one does not, but in a full
    // team u-050 can still be confirmed again since the count stays at 100. Known members keep
    // their role, read or admin, although the new entry says write.
    const Case cases[] = {
        {1, "u-new", true, TeamRole::write},   {99, "u-new", true, TeamRole::write},
        {100, "u-new", false, TeamRole::write}, {100, "u-050", true, TeamRole::read},
        {100, "u-owner", true, TeamRole::admin}, {2, "u-001", true, TeamRole::read},
    };
    for (const auto& k : cases) {
        Roster r = sized(k.members);
        auto done = confirm_member(k.user, newcomer)(r);
        if (!k.fits) {
            EXPECT_EQ(error_in(done).text(), "a team has at most 100 members") << k.members;
            // The refused newcomer must not have been put in before the limit was noticed.
            EXPECT_EQ(r.members.size(), k.members);
            continue;
        }
        ASSERT_TRUE(done) << k.members << " " << k.user;
        EXPECT_EQ(r.members.at(k.user), (Member{"n@x", fresh, k.role})) << k.members << " " << k.user;
        EXPECT_LE(r.members.size(), max_members);
    }
    // a changed entry without an e-mail leaves none behind
    Roster r = sized(2);
    // The new entry asks for admin, yet u-001 stays a reader. Confirming renews identity and
    // e-mail; raising a role takes set_role.
    ASSERT_TRUE(confirm_member("u-001", Member{std::nullopt, fresh, TeamRole::admin})(r));
    EXPECT_EQ(r.members.at("u-001"), (Member{std::nullopt, fresh, TeamRole::read}));
}

// ---- the plain team calls ----

TEST_F(TeamFlows, PendingAndTeamVaultCalls) {
    start();
    server.teams().set_pending(team_text, J{{"invites", J::array({{{"invite_id", "i1"},
                                                                   {"email", "e@x"},
                                                                   {"role", "write"},
                                                                   {"created_at", "2026-01-02T03:04:05Z"},
                                                                   {"accepted_user_id", "u-e"}}})},
                                            {"left", J::array({"u-gone"})},
                                            {"changed", J::array()}});
    auto pending = run(ana.api.team_pending(team));
    ASSERT_TRUE(pending) << pending.error().text();
    ASSERT_EQ(pending->invites.size(), 1u);
    EXPECT_EQ(pending->invites[0].accepted_user_id, "u-e");
    EXPECT_EQ(pending->invites[0].role, TeamRole::write);
    EXPECT_EQ(pending->left, std::vector<std::string>{"u-gone"});
    EXPECT_EQ(server.last().target, "/v1/teams/" + team_text + "/pending");

    // Leaves out `left`. An empty array is fine, as `changed` shows, but an absent one makes the
    // whole reply unreadable.
    server.teams().set_pending(team_text, J{{"invites", J::array()}, {"changed", J::array()}});
    EXPECT_EQ(error_in(run(ana.api.team_pending(team))).kind(), Error::Kind::Json);

    const ProjectId vault = ProjectId::random();
    // The expected version is 0 because the server has no manifest for this new vault yet; the
    // stored one becomes version 1.
    auto put = run(ana.api.put_team_project(team, vault, PutTeamProjectReq{0, "c2VhbGVk"}));
    ASSERT_TRUE(put) << put.error().text();
    EXPECT_EQ(put->version, 1);
    EXPECT_EQ(server.last().method, "PUT");
    EXPECT_EQ(server.last().target, "/v1/teams/" + team_text + "/projects/" + vault.to_string());
    EXPECT_EQ(J::parse(server.last().body), (J{{"expected_version", 0}, {"manifest", "c2VhbGVk"}}));
    // Expects 0 again although the server is now at 1, so the write is refused with 409, and the
    // check below finds the first manifest still in place.
    auto stale = run(ana.api.put_team_project(team, vault, PutTeamProjectReq{0, "b3RoZXI"}));
    EXPECT_EQ(error_in(stale).status(), 409);
    EXPECT_EQ(server.teams().project(team_text, vault.to_string()),
              (std::pair<std::int64_t, std::string>{1, "c2VhbGVk"}));
}

}  // namespace
}  // namespace tb::team
