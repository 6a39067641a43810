// The team page's state on the fake core: what it loads and derives, the
// one runner of its commands with the call log checked, every notice, and
// signals only on a change.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "team_detail.hpp"
#include "team_fixtures.hpp"
#include "task_wait.hpp"

namespace team_detail_test {

using tb::app::TeamDetail;
using tb::app::Vault;
using tb::app::Workspace;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::pending;
using tb::testing::pending_invite;
using tb::testing::sentParams;
using tb::testing::team_entry;
using tb::testing::team_list;
using tb::testing::team_member;
using tb::testing::TeamHarness;
using tb::testing::workspace;
using Reply = FakeCore::Reply;

namespace {

// The ids tie the fixtures together: a page opened with one of them finds its workspace in
// workspaces(). Tests use an id outside this set, such as "w-gone", for a workspace the model has
// no record of.
const QString own = "w-own", acme = "w-acme", kin = "w-kin";

// One workspace of each kind. The own one has an empty name, so its title has to be derived
// ("Personal"), and the family one gives the user only "write". The tests that never call load()
// rely on this list alone for names and kinds.
QList<Workspace> workspaces() {
    return {workspace(own, "", "personal", "owner", true), workspace(acme, "Acme", "team", "admin", false, "bo@example.com"),
            workspace(kin, "Kin", "family", "write", false, "bo@example.com")};
}

// The role goes into both the entry and Ana's own member record, so the two agree on what the
// signed-in user may do. Bo stays the owner whatever role is passed, and Cy is the plain member
// that the commands act on.
QJsonObject acmeTeam(const QString& role = "admin") {
    return team_entry(acme, "Acme", role, false,
                      {team_member("u-bo", "bo@example.com", "admin", true, false),
                       team_member("u-ana", "ana@example.com", role, false, true),
                       team_member("u-cy", "cy@example.com", "read")},
                      {"Ops"});
}

// Members are destroyed in reverse order, so detail goes before the harness that holds its model
// and the fake core. Keep t declared first.
struct Page {
    TeamHarness t;
    TeamDetail detail;
    // The harness has already signed in when this body runs. The workspace list is set before the
    // model is attached, so the page finds its workspace from the start. No test data is loaded
    // here: replies can still be set up before load().
    explicit Page(const QString& id, QList<Workspace> listed = workspaces()) {
        t.h.model->setWorkspaces(std::move(listed));
        detail.setModel(t.h.model.get());
        detail.setTeamID(id);
    }
    FakeCore& fake() { return t.h.fake; }
    void load() { tb::testing::waitFor(detail.load()); }
    // The team commands and syncs sent from index on; the model's own
    // background calls (the account, the breach watch) left out.
    QStringList sentSince(std::size_t from) const {
        // Works on the calls from index from onwards, so what an earlier load sent does not count.
        // With from = 5 and eight recorded calls, only calls 5, 6 and 7 are looked at.
        QStringList out;
        const auto calls = t.h.fake.calls();
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].method.startsWith("team_") || calls[i].method == "secrets_sync") out << calls[i].method;
        return out;
    }
    // Take it just before the action under test and hand it to sentSince() afterwards. The number
    // of calls so far is the index of the next one.
    std::size_t mark() const { return t.h.fake.calls().size(); }
};

}  // namespace

// No model and no id are set here, so each value is a built-in default. "write" as the starting
// role matters further down: storing "write" again must not signal.
TEST(TeamDetail, StartsAsTheTableSays) {
    TeamDetail d;
    EXPECT_EQ(d.role(), "write");
    EXPECT_FALSE(d.loaded());
    EXPECT_FALSE(d.busy());
    EXPECT_FALSE(d.team());
    EXPECT_FALSE(d.shown());
    EXPECT_EQ(d.title(), "Members");
    EXPECT_FALSE(d.isTeam());
    EXPECT_TRUE(d.invited().isEmpty());
    EXPECT_TRUE(d.waiting().isEmpty());
}

// The own workspace missing from "team_list" shows the user alone and asks
// for its pending list; another workspace missing from it shows nobody and
// asks nothing.
TEST(TeamDetail, AWorkspaceMissingFromTheList) {
    {
        // The listed team is Acme only, so the own workspace has no entry although the model knows
        // it.
        Page p(own);
        p.fake().reply("team_list", Reply::ok(team_list({acmeTeam()})));
        const auto from = p.mark();
        p.load();
        EXPECT_EQ(p.sentSince(from), (QStringList{"team_list", "team_pending"}));
        // Comparing the whole list also checks that the call went out exactly once. The same holds
        // wherever sentParams() is compared with a one-element list.
        EXPECT_EQ(sentParams(p.fake(), "team_pending"), (QList<QJsonValue>{QJsonObject{{"team", own}}}));
        EXPECT_FALSE(p.detail.team());
        ASSERT_TRUE(p.detail.shown());
        const auto& alone = *p.detail.shown();
        // There is no entry to take ids from, so the team and its one member both carry an empty
        // id. The address comes from the signed-in account of the harness.
        EXPECT_EQ(alone.id, "");
        EXPECT_EQ(alone.role, "admin");
        EXPECT_TRUE(alone.isOwner);
        EXPECT_TRUE(alone.vaults.isEmpty());
        // Stops the test here if the list is empty, as the next lines index its first element.
        ASSERT_EQ(alone.members.size(), 1);
        EXPECT_EQ(alone.members[0].email, "ana@example.com");
        EXPECT_EQ(alone.members[0].role, "admin");
        EXPECT_TRUE(alone.members[0].owner);
        EXPECT_TRUE(alone.members[0].me);
        EXPECT_EQ(alone.members[0].id, "");
        EXPECT_TRUE(p.detail.invited().isEmpty());
        EXPECT_TRUE(p.detail.waiting().isEmpty());
        EXPECT_TRUE(p.detail.loaded());
        EXPECT_EQ(p.detail.title(), "Personal");
        EXPECT_FALSE(p.detail.vaultsShown());
    }
    {
        Page p(acme);
        p.fake().reply("team_list", Reply::ok(team_list({})));
        const auto from = p.mark();
        p.load();
        EXPECT_EQ(p.sentSince(from), (QStringList{"team_list"}));
        EXPECT_FALSE(p.detail.shown());
        EXPECT_TRUE(p.detail.loaded());
        // With no team entry the title still comes from the model's workspace record.
        EXPECT_EQ(p.detail.title(), "Acme");
    }
    {
        // Not in the model either: no team, the list's name as title.
        Page p("w-gone");
        p.fake().reply("team_list", Reply::ok(team_list({team_entry("w-gone", "Gone", "admin", false, {})})));
        p.load();
        EXPECT_FALSE(p.detail.workspace());
        EXPECT_FALSE(p.detail.isTeam());
        EXPECT_EQ(p.detail.title(), "Gone");
    }
}

// Accepted invitations first, then the changed members; "accepted" must
// be the boolean true.
TEST(TeamDetail, WaitingAndInvited) {
    // Four invitations and one changed member sort into two lists. i1 and i3 stay invited; i2 and
    // i4 are waiting and keep their order, and u-cy follows them because changed members are
    // appended.
    Page p(acme);
    p.fake().reply("team_list", Reply::ok(team_list({acmeTeam()})));
    // Built without a user, so it starts as not accepted, then gets the text "true". A check that
    // converted the value loosely would move Dee to the waiting list.
    QJsonObject textTrue = pending_invite("i3", "dee@example.com", "read");
    textTrue["accepted"] = "true";
    p.fake().reply("team_pending",
                   Reply::ok(pending({pending_invite("i1", "eve@example.com", "write"),
                                      pending_invite("i2", "fay@example.com", "admin", "u-fay"), textTrue,
                                      pending_invite("i4", "gus@example.com", "read", "u-gus")},
                                     {QJsonObject{{"user_id", "u-cy"}, {"email", "cy@example.com"}, {"safety_number", "1"}}})));
    p.load();
    QStringList invited, waiting;
    for (const auto& o : p.detail.invited()) invited << o.value("email").toString();
    for (const auto& o : p.detail.waiting()) waiting << o.value("email").toString();
    EXPECT_EQ(invited, (QStringList{"eve@example.com", "dee@example.com"}));
    EXPECT_EQ(waiting, (QStringList{"fay@example.com", "gus@example.com", "cy@example.com"}));
    // Opening a confirmation reads its entry.
    p.detail.askConfirm(2);
    // Index 2 counts through the joined waiting list: 0 is Fay, 1 is Gus, 2 is Cy. It therefore
    // reaches past the invitations into the changed members, whose entry has the same "user_id"
    // and "safety_number" keys.
    ASSERT_TRUE(p.detail.confirming());
    EXPECT_EQ(p.detail.confirming()->id, "u-cy");
    EXPECT_EQ(p.detail.confirming()->safety, "1");

    // Malformed lists count as empty.
    p.fake().reply("team_list", Reply::ok(team_list({acmeTeam()})));
    // One list holds a number where an object belongs, the other is a string instead of an array.
    // The team list is good, so the emptied lists can only come from this reply, and the earlier
    // entries must not linger.
    p.fake().reply("team_pending", Reply::ok(QJsonObject{{"invites", QJsonArray{1}}, {"changed", "x"}}));
    p.load();
    EXPECT_TRUE(p.detail.invited().isEmpty());
    EXPECT_TRUE(p.detail.waiting().isEmpty());
}

TEST(TeamDetail, NoPendingListForOthersThanAdmins) {
    // The model's record of Acme still says "admin" in both rounds. That no pending list is asked
    // for shows that the role in the team entry decides.
    for (const char* role : {"write", "read"}) {
        Page p(acme);
        p.fake().reply("team_list", Reply::ok(team_list({acmeTeam(role)})));
        const auto from = p.mark();
        p.load();
        EXPECT_EQ(p.sentSince(from), (QStringList{"team_list"})) << role;
        ASSERT_TRUE(p.detail.team());
        EXPECT_EQ(p.detail.team()->role, role);
    }
}

// A failed list keeps what the page had; a failed pending list keeps the
// lists but takes the new team.
TEST(TeamDetail, FailedLoads) {
    Page p(acme);
    p.fake().reply("team_list", Reply::ok(team_list({acmeTeam()})));
    p.fake().reply("team_pending", Reply::ok(pending({pending_invite("i1", "eve@example.com", "write")})));
    p.load();
    ASSERT_EQ(p.detail.invited().size(), 1);

    // Only the list fails here. The team, the invitation and the loaded state from the first load
    // have to survive, with the explained error beside them.
    p.fake().reply("team_list", Reply::fail("offline"));
    p.load();
    EXPECT_EQ(p.detail.problem(), p.t.explained("offline"));
    ASSERT_TRUE(p.detail.team());
    EXPECT_EQ(p.detail.invited().size(), 1);
    EXPECT_TRUE(p.detail.loaded());

    // The new name makes it visible that the team was replaced although the second half of the
    // same load failed.
    QJsonObject renamed = acmeTeam();
    renamed["name"] = "Acme Two";
    p.fake().reply("team_list", Reply::ok(team_list({renamed})));
    // A gateway error is worded for the user rather than shown raw, so the expected text is
    // written out instead of taken from explained().
    p.fake().reply("team_pending", Reply::fail("api error (502): bad gateway"));
    p.load();
    EXPECT_EQ(p.detail.team()->name, "Acme Two");
    EXPECT_EQ(p.detail.problem(), "Tambrel is having trouble right now. Try again in a moment.");
    EXPECT_EQ(p.detail.invited().size(), 1);
}

// A success sends the command, syncs, then lists again; a failure sends
// the command alone and explains it.
TEST(TeamDetail, RunsOneCommand) {
    Page p(acme);
    // A fallback, because the list is asked for again after each command that succeeds.
    p.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
    p.load();
    auto from = p.mark();
    tb::testing::waitFor(p.detail.run("team_role", {{"user_id", "u-cy"}, {"role", "write"}}, QString("Done.")));
    QStringList sent = p.sentSince(from);
    // The least a success can send is team_role, secrets_sync, team_list and team_pending. The
    // model's own workspace list may add a further team_list, so the count is a lower bound. It
    // also guards first() and mid() below.
    ASSERT_GE(sent.size(), 4);
    EXPECT_EQ(sent.first(), "team_role");
    // The sync runs beside the model's workspace list; the page's list
    // comes after both.
    ASSERT_TRUE(sent.contains("secrets_sync"));
    // The last two calls are the page's reload, so the sync has to sit before index size - 2. With
    // five calls that means index 0 to 2.
    EXPECT_LT(sent.indexOf("secrets_sync"), sent.size() - 2);
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"team_list", "team_pending"}));
    // run() was given no "team" and added the page's own id.
    EXPECT_EQ(sentParams(p.fake(), "team_role").last(),
              (QJsonObject{{"team", acme}, {"user_id", "u-cy"}, {"role", "write"}}));
    EXPECT_EQ(p.detail.notice(), "Done.");
    EXPECT_FALSE(p.detail.problem());

    // The caller's "team" wins.
    tb::testing::waitFor(p.detail.run("team_rename", {{"team", "w-other"}, {"name", "X"}}, std::nullopt));
    // A key given by the caller is not overwritten by the page's id. The command also has no
    // notice of its own, and the "Done." of the command before must be gone after it.
    EXPECT_EQ(sentParams(p.fake(), "team_rename").last(), (QJsonObject{{"team", "w-other"}, {"name", "X"}}));
    EXPECT_FALSE(p.detail.notice());

    // The refusal replaces the success that the harness set up for this command. After it neither
    // a sync nor a reload follows, so the page keeps its lists, and busy() still has to end.
    p.fake().reply("team_role", tb::testing::not_admin());
    from = p.mark();
    tb::testing::waitFor(p.detail.run("team_role", {{"user_id", "u-cy"}, {"role", "read"}}, QString("Done.")));
    EXPECT_EQ(p.sentSince(from), (QStringList{"team_role"}));
    EXPECT_EQ(p.detail.problem(), p.t.explained("permission denied: only team admins can change members"));
    EXPECT_FALSE(p.detail.notice());
    EXPECT_FALSE(p.detail.busy());
}

// Leaving and deleting do not go through run(): the id travels under "workspace" instead of
// "team". The flag picks the command, false for team_leave and true for team_delete.
TEST(TeamDetail, LeavesThroughTheModel) {
    Page p(acme);
    // Refused with a code of its own, and the text expected below is the one for that code, not
    // the core's raw sentence.
    p.fake().reply("team_leave", tb::testing::owner_cannot_leave());
    const auto from = p.mark();
    tb::testing::waitFor(p.detail.leave(false));
    EXPECT_EQ(p.sentSince(from), (QStringList{"team_leave"}));
    EXPECT_EQ(sentParams(p.fake(), "team_leave"), (QList<QJsonValue>{QJsonObject{{"workspace", acme}}}));
    EXPECT_EQ(p.detail.problem(), "You own this workspace, so you can't leave it. Delete it instead.");
    EXPECT_FALSE(p.detail.busy());

    tb::testing::waitFor(p.detail.leave(true));
    EXPECT_EQ(sentParams(p.fake(), "team_delete"), (QList<QJsonValue>{QJsonObject{{"workspace", acme}}}));
    // The success clears the problem left by the refusal above, and leaves no notice.
    EXPECT_FALSE(p.detail.problem());
    EXPECT_FALSE(p.detail.notice());
}

// Each command of the page with its arguments and its notice.
TEST(TeamDetail, CommandsAndTheirNotices) {
    // start gets the detail as an argument rather than capturing one, so each row can run on a
    // fresh page. An empty notice means the command must leave none, not that it goes unchecked.
    struct Case {
        const char* command;
        std::function<QCoro::Task<>(TeamDetail&)> start;
        QJsonObject sent;
        std::optional<QString> notice;
    };
    const Case cases[] = {
        {"team_confirm",
         [](TeamDetail& d) {
             // Entry 0 of the waiting list is Fay: the two invitations set up before her are not
             // accepted and go to the invited list.
             d.askConfirm(0);
             return d.confirm(*d.confirming());
         },
         {{"team", acme}, {"user_id", "u-fay"}, {"safety_number", tb::testing::safety_bo}},
         "Confirmed. They get the shared vaults on their next sync."},
        {"team_create_project",
         [](TeamDetail& d) {
             // A vault's name goes out as typed, blanks included, and the next row shows that an
             // empty one is sent too. Only a rename trims.
             d.setVaultName("  Design ");
             return d.createVault();
         },
         {{"team", acme}, {"name", "  Design "}},
         "Vault created."},
        {"team_create_project",
         [](TeamDetail& d) {
             d.setVaultName("");
             return d.createVault();
         },
         {{"team", acme}, {"name", ""}},
         "Vault created."},
        {"team_rename",
         [](TeamDetail& d) {
             // Spaces and tabs are cut at both ends, in any mix, while the blank inside the name
             // stays.
             d.setNewName(" \tAcme Inc\t ");
             return d.rename();
         },
         {{"team", acme}, {"name", "Acme Inc"}},
         std::nullopt},
        {"team_role", [](TeamDetail& d) { return d.setRole("u-cy", "read"); },
         {{"team", acme}, {"user_id", "u-cy"}, {"role", "read"}}, "Role changed."},
        {"team_remove", [](TeamDetail& d) { return d.removeMember("u-cy"); }, {{"team", acme}, {"user_id", "u-cy"}},
         "Removed. The workspace's keys were changed."},
        {"team_cancel_invite", [](TeamDetail& d) { return d.cancelInvite(0); }, {{"team", acme}, {"invite_id", "i1"}},
         std::nullopt},
        {"team_cancel_invite", [](TeamDetail& d) { return d.cancelInvite(1); }, {{"team", acme}, {"invite_id", ""}},
         std::nullopt},
        {"team_invite",
         [](TeamDetail& d) {
             // The leading blank is kept in the call as well as in the notice, which is why the
             // expected notice has two blanks in a row.
             d.setEmail(" hal@example.com");
             d.setInviteRole("admin");
             return d.sendInvite();
         },
         {{"team", acme}, {"email", " hal@example.com"}, {"role", "admin"}},
         "Invited  hal@example.com. Confirm them here once they accept."},
        {"team_move_project", [](TeamDetail& d) { return d.moveVault(tb::testing::private_vault("v9", "Side")); },
         {{"team", acme}, {"vault", "v9"}}, "Side is now shared in this workspace."},
    };
    // A new page for each row keeps the call log to one command, so the comparison of sentParams()
    // with a single entry works even for commands that occur in several rows.
    for (const Case& c : cases) {
        Page p(acme);
        // Without an "invite_id" the invitation is still listed, at index 1 of the invited ones,
        // and cancelling it sends an empty id.
        QJsonObject noID = pending_invite("i2", "ian@example.com", "write");
        noID.remove("invite_id");
        p.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
        p.fake().fallback("team_pending", Reply::ok(pending({pending_invite("i1", "eve@example.com", "write"), noID,
                                                              pending_invite("i3", "fay@example.com", "admin", "u-fay")})));
        p.load();
        tb::testing::waitFor(c.start(p.detail));
        EXPECT_EQ(sentParams(p.fake(), c.command), (QList<QJsonValue>{c.sent})) << c.command;
        EXPECT_EQ(p.detail.notice(), c.notice) << c.command;
        EXPECT_FALSE(p.detail.problem()) << c.command;
        EXPECT_FALSE(p.detail.busy());
    }
}

// Only an explicit false counts as unconfirmed. An entry that says nothing is treated like a
// confirmed one, so no warning appears on missing data.
TEST(TeamDetail, AnOwnerNotConfirmedHereIsShownWithItsNumber) {
    struct Case {
        const char* name;
        QJsonValue confirmed;  // undefined: left out
        bool shown;
    };
    const Case cases[] = {
        {"not confirmed", false, true},
        {"confirmed", true, false},
        {"not said", QJsonValue(QJsonValue::Undefined), false},
    };
    for (const Case& c : cases) {
        Page p(acme);
        QJsonObject entry = acmeTeam("write");
        // The number is there in every case, so "confirmed" alone decides whether ownerSafety()
        // and the message give it out.
        entry["owner_safety_number"] = tb::testing::safety_bo;
        if (!c.confirmed.isUndefined()) entry["confirmed"] = c.confirmed;
        p.fake().fallback("team_list", Reply::ok(team_list({entry})));
        p.load();
        EXPECT_EQ(p.detail.ownerUnconfirmed(), c.shown) << c.name;
        EXPECT_EQ(p.detail.ownerSafety(), c.shown ? tb::testing::safety_bo : QString()) << c.name;
        EXPECT_EQ(p.detail.ownerMessage().contains(tb::testing::safety_bo), c.shown) << c.name;
        if (!c.shown) {
            // nothing to confirm: nothing is sent
            const auto from = p.mark();
            // This starts the command without a task to wait for, so the pending events are run
            // once before the log is read.
            p.detail.startConfirmOwner();
            QCoreApplication::processEvents();
            EXPECT_EQ(p.sentSince(from), QStringList()) << c.name;
            continue;
        }
        // The shared success replies do not cover this command, so it gets its answer here.
        p.fake().fallback("team_confirm_owner", Reply::ok(tb::testing::change_and_sync()));
        // The number passed is the one the page showed, and it reaches the core unchanged.
        tb::testing::waitFor(p.detail.confirmOwner(p.detail.ownerSafety()));
        EXPECT_EQ(sentParams(p.fake(), "team_confirm_owner"),
                  (QList<QJsonValue>{QJsonObject{{"team", acme}, {"safety_number", tb::testing::safety_bo}}}));
        EXPECT_EQ(p.detail.notice(), "Confirmed. What you write in this workspace's vaults now reaches its members.");
        EXPECT_FALSE(p.detail.problem());
    }
}

// Names that send nothing: the workspace's name, its title, blanks.
TEST(TeamDetail, RenamesOnlyToANewName) {
    // An empty sent means that no call may go out for what was typed.
    struct Case {
        QString id, typed;
        std::optional<QString> sent;
    };
    // The own workspace has no name, so "Personal" is only its title, and typing it is no change.
    // The comparison is by exact case ("acme" is sent), and a line break is neither trimmed nor
    // ignored ("Acme\n" is sent as it is).
    const Case cases[] = {
        {acme, "Acme", std::nullopt},       {acme, "  Acme\t", std::nullopt}, {acme, " \t ", std::nullopt},
        {acme, "", std::nullopt},           {own, "Personal", std::nullopt},  {own, " Personal ", std::nullopt},
        {acme, "acme", "acme"},             {own, "Home", "Home"},            {acme, "Acme\n", "Acme\n"},
    };
    for (const Case& c : cases) {
        // The page is never loaded here: the current name comes from the model's workspace list.
        Page p(c.id);
        p.detail.setNewName(c.typed);
        tb::testing::waitFor(p.detail.rename());
        const auto sent = sentParams(p.fake(), "team_rename");
        if (c.sent) {
            EXPECT_EQ(sent, (QList<QJsonValue>{QJsonObject{{"team", c.id}, {"name", *c.sent}}})) << c.typed.toStdString();
        } else {
            EXPECT_TRUE(sent.isEmpty()) << c.typed.toStdString();
        }
    }
}

// Outside a team the role sent is "write"; the address is cleared only
// after a success.
TEST(TeamDetail, SendsInvitations) {
    // emailAfter is the field's content once the send has ended: empty, or the address again so
    // that the user can retry.
    struct Case {
        QString id;
        Reply reply;
        QString role;
        QString emailAfter;
    };
    // The page holds "read" in each case. Only Acme, a "team" workspace, sends it; the family, the
    // personal one and the id without a record all send "write".
    const Case cases[] = {
        {acme, Reply::ok(), "read", ""},
        {kin, Reply::ok(), "write", ""},
        {own, Reply::ok(), "write", ""},
        {"w-gone", Reply::ok(), "write", ""},
        {acme, Reply::fail("api error (409): already a member"), "read", "kim@example.com"},
    };
    for (const Case& c : cases) {
        Page p(c.id);
        p.fake().reply("team_invite", c.reply);
        p.detail.setInviteRole("read");
        p.detail.setEmail("kim@example.com");
        tb::testing::waitFor(p.detail.sendInvite());
        EXPECT_EQ(sentParams(p.fake(), "team_invite"),
                  (QList<QJsonValue>{QJsonObject{{"team", c.id}, {"email", "kim@example.com"}, {"role", c.role}}}))
            << c.id.toStdString();
        EXPECT_EQ(p.detail.email(), c.emailAfter);
        // Sending "write" in its place does not change the role the page holds.
        EXPECT_EQ(p.detail.role(), "read");
    }
}

// busy from the start of a command to its end, whatever the outcome.
TEST(TeamDetail, BusyExactlyWhileACommandRuns) {
    for (const bool succeeds : {true, false}) {
        Page p(acme);
        p.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
        // A held reply stops the command midway, which makes the busy state observable. Both
        // outcomes are held, so each path has to end it.
        p.fake().reply("team_remove", succeeds ? Reply::ok(tb::testing::change_and_sync()).hold() : tb::testing::not_admin().hold());
        QSignalSpy busy(&p.detail, &TeamDetail::busyChanged);
        p.detail.startRemoveMember("u-cy");
        ASSERT_TRUE(p.fake().waitHeld(1));
        EXPECT_TRUE(p.detail.busy());
        // One signal for the start, and a second at the end below. A command that switched busy
        // off between its sync and its reload would give more.
        EXPECT_EQ(busy.count(), 1);
        p.fake().release();
        ASSERT_TRUE(Harness::settle([&] { return !p.detail.busy(); }));
        EXPECT_EQ(busy.count(), 2);
        EXPECT_EQ(p.detail.hasNotice(), succeeds);
        EXPECT_EQ(p.detail.hasProblem(), !succeeds);
        // Only a success lists again. The model may ask for the same list, hence a lower bound.
        if (succeeds) EXPECT_GE(p.t.h.sent("team_list"), 1);
    }
}

// Loading the same lists twice and storing equal values signal nothing.
TEST(TeamDetail, SignalsOnlyChanges) {
    Page p(acme);
    p.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
    p.fake().fallback("team_pending", Reply::ok(pending({pending_invite("i1", "eve@example.com", "write")})));
    // The spies are made after the page got its model and id, so the signals of that setup are not
    // counted.
    QSignalSpy team(&p.detail, &TeamDetail::teamChanged), page(&p.detail, &TeamDetail::pageChanged),
        invited(&p.detail, &TeamDetail::invitedChanged), waiting(&p.detail, &TeamDetail::waitingChanged),
        loaded(&p.detail, &TeamDetail::loadedChanged), problem(&p.detail, &TeamDetail::problemChanged),
        email(&p.detail, &TeamDetail::emailChanged), role(&p.detail, &TeamDetail::roleChanged),
        notice(&p.detail, &TeamDetail::noticeChanged);
    p.load();
    p.load();
    EXPECT_EQ(team.count(), 1);
    EXPECT_EQ(page.count(), 1);
    EXPECT_EQ(invited.count(), 1);
    // Nobody is waiting before or after the loads, so going from empty to empty must stay silent.
    EXPECT_EQ(waiting.count(), 0);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(problem.count(), 0);
    p.detail.setEmail("a@b");
    p.detail.setEmail("a@b");
    // "write" is the role a page starts with, so this stores an equal value.
    p.detail.setInviteRole("write");
    EXPECT_EQ(email.count(), 1);
    EXPECT_EQ(role.count(), 0);
    // An equal workspace list derives nothing new; another title does.
    p.t.h.model->setWorkspaces({});
    p.t.h.model->setWorkspaces(workspaces());
    // One signal from the first load, one when the workspaces were emptied and one when they came
    // back: 1 + 1 + 1.
    EXPECT_EQ(page.count(), 3);
    const int before = page.count();
    // The model changes here, but in nothing that the page derives its state from.
    p.t.h.model->setError(QString("unrelated"));
    EXPECT_EQ(page.count(), before);
    EXPECT_EQ(notice.count(), 0);
}

}  // namespace team_detail_test
