// The members tab's refresh and page choice, the workspace switcher's
// rows, switching and alert, and the new-workspace form, on the fake core.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "task_wait.hpp"
#include "team_fixtures.hpp"
#include "teams_view.hpp"
#include "workspace_views.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace workspace_views_test {

using tb::app::NewWorkspaceFormModel;
using tb::app::TeamsViewModel;
using tb::app::WorkspaceMenuModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::sentParams;
using tb::testing::status;
using tb::testing::TeamHarness;
using tb::testing::workspace;
using Reply = FakeCore::Reply;
using Page = TeamsViewModel::Page;

namespace {

// Builds a team_workspaces reply with the personal workspace first, which has an empty name, then
// Acme, then the extra entries in their order. The current one is named by id alone and need not
// be among the entries.
QJsonObject listed(const QString& current = "w-own", const QJsonArray& extra = {}) {
    QJsonArray all{QJsonObject{{"id", "w-own"}, {"default", true}, {"name", ""}, {"role", "owner"}, {"plan", "personal"},
                               {"state", "active"}},
                   QJsonObject{{"id", "w-acme"}, {"name", "Acme"}, {"role", "admin"}, {"plan", "team"}, {"state", "active"}}};
    for (const auto& e : extra) all.append(e);
    return {{"workspaces", all}, {"default", "w-own"}, {"current", current}};
}

// The calls sent since the mark, of the methods named.
QStringList since(const FakeCore& fake, qsizetype mark, const QStringList& only) {
    // The mark is an index into the list of all calls, taken earlier as its size. The order of
    // sending is kept, so a joined result checks the sequence as well as the number of calls.
    QStringList out;
    const QStringList all = methods(fake);
    for (qsizetype i = mark; i < all.size(); ++i)
        if (only.contains(all[i])) out << all[i];
    return out;
}

// Until the calls a step started have all been answered.
void quiet(Harness& h) {
    // An answer can lead the model to send a further call, so one idle moment is not enough. The
    // pause lets such a call start, and the second wait sees it answered. A failed ASSERT here
    // ends this helper, not the test that called it.
    ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
    QTest::qWait(30);
    ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
}

}  // namespace

TEST(TeamsViewModel, TheRefreshReadsTheWorkspacesTheInvitationsThenTheAccount) {
    TeamHarness t;
    t.h.fake.fallback("team_workspaces", Reply::ok(listed()));
    // The harness's own calls must be over before the mark is taken, or they would be counted as
    // part of the refresh.
    quiet(t.h);
    TeamsViewModel view;
    view.setModel(t.h.model.get());
    // The view counts as loading before it has ever appeared, so there is no moment at which it
    // seems to have finished without having asked.
    EXPECT_TRUE(view.loading());
    const auto mark = methods(t.h.fake).size();
    view.appear();
    EXPECT_TRUE(view.loading());
    ASSERT_TRUE(Harness::settle([&] { return !view.loading(); }));
    // The joined text fails on a wrong order and also on a repeated call, since each of the three
    // names may occur once.
    EXPECT_EQ(since(t.h.fake, mark, {"team_workspaces", "team_list", "me"}).join(","), "team_workspaces,team_list,me");
    // A second showing of the same view refreshes nothing more.
    view.appear();
    // A refresh started by mistake would send its call within this wait; without it the count
    // could be read too early.
    QTest::qWait(20);
    EXPECT_EQ(since(t.h.fake, mark, {"team_workspaces"}).size(), 1);
}

TEST(TeamsViewModel, ARunOvertakenByAnAccountChangeWritesNothing) {
    TeamHarness t;
    // Held, this reply keeps the first run waiting in its first step for as long as the test
    // needs.
    t.h.fake.reply("team_workspaces", Reply::ok(listed()).hold());
    TeamsViewModel view;
    view.setModel(t.h.model.get());
    const auto mark = methods(t.h.fake).size();
    view.appear();
    // The account may change only once the first run is really waiting for its reply; otherwise
    // there would be no older run to overtake.
    ASSERT_TRUE(t.h.fake.waitHeld(1));
    QSignalSpy loading(&view, &TeamsViewModel::loadingChanged);

    // Another account: the newer run ends while the first is still held.
    t.h.fake.fallback("team_workspaces", Reply::ok(listed()));
    // A different email is what makes this another account and starts the newer run.
    t.h.reach(status(true, true, QStringLiteral("bo@example.com")));
    ASSERT_TRUE(Harness::settle([&] { return !view.loading(); }));
    // At least the held call and the one of the newer run. More are allowed, so the exact number
    // is left open.
    EXPECT_GE(since(t.h.fake, mark, {"team_workspaces"}).size(), 2);
    quiet(t.h);
    // The two baselines are taken after the newer run's calls have been answered. What is added to
    // them later can then be put down to the first run.
    const auto held = methods(t.h.fake).size();
    const int flips = int(loading.count());

    // The first run's reply lands: no "me" of its own, loading untouched.
    t.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return t.h.fake.quiet(); }));
    QTest::qWait(20);
    EXPECT_FALSE(view.loading());
    // Counting the signals catches a flip to true and back, which the final value of loading alone
    // would hide.
    EXPECT_EQ(loading.count(), flips);
    EXPECT_EQ(since(t.h.fake, held, {"me"}).size(), 0);
}

// The rows show which condition wins. Being signed out goes before known workspaces; the personal
// workspace gives the invitations unless its members were asked for; a team gives its own page;
// with nothing known the page waits.
TEST(TeamsViewModel, ThePageFollowsTheModelInItsOrder) {
    struct Case {
        const char* name;
        bool signedIn;
        QList<tb::app::Workspace> workspaces;
        QString current;
        bool membersAsked;
        Page page;
    };
    const auto own = workspace("w-own", "", "personal", "owner", true);
    const auto acme = workspace("w-acme", "Acme", "team", "admin");
    const Case cases[] = {
        {"signed out, workspaces known", false, {own, acme}, "w-acme", false, Page::SignedOut},
        {"personal, members not asked", true, {own, acme}, "w-own", false, Page::Invite},
        {"personal, members asked", true, {own, acme}, "w-own", true, Page::Team},
        {"a team", true, {own, acme}, "w-acme", false, Page::Team},
        {"none known", true, {}, "", false, Page::Waiting},
    };
    for (const Case& c : cases) {
        TeamHarness t;
        if (!c.signedIn) t.h.reach(status(true, true));
        t.h.model->setWorkspaces(c.workspaces);
        t.h.model->setCurrentWorkspace(c.current);
        if (c.membersAsked) t.h.model->setMembersShownFor("ana@example.com|" + c.current);
        TeamsViewModel view;
        view.setModel(t.h.model.get());
        EXPECT_EQ(view.page(), c.page) << c.name;
        // The team id is set on the team page alone. On the other pages it is empty even when a
        // current workspace is known, as in the first row, where "w-acme" is current but the user
        // is signed out.
        EXPECT_EQ(view.teamID(), c.page == Page::Team ? c.current : QString()) << c.name;
    }
}

TEST(TeamsViewModel, TheSignInButtonStoresTheAccountTab) {
    TeamHarness t;
    // Start from another tab, so that the stored value can be "account" only if signIn wrote it.
    t.h.settings.set("settingsTab", "teams");
    TeamsViewModel view;
    view.setModel(t.h.model.get());
    view.signIn();
    EXPECT_EQ(t.h.settings.text("settingsTab"), "account");
}

namespace {

// The harness is declared before the menu, so it is destroyed after it: the menu holds a plain
// pointer to the harness's model and must go first.
struct Menu {
    TeamHarness t;
    WorkspaceMenuModel menu;
    Menu() {
        // One workspace of each kind: a personal one without a name, a team owned by someone else,
        // and a family the user owns. Acme, in the middle, is made current, so a mark on the first
        // or last row would show as wrong.
        t.h.model->setWorkspaces({workspace("w-own", "", "personal", "owner", true),
                                  workspace("w-acme", "Acme", "team", "admin", false, "bo@example.com"),
                                  workspace("w-kin", "Kin", "family", "owner")});
        t.h.model->setOwnWorkspace("w-own");
        t.h.model->setCurrentWorkspace("w-acme");
        menu.setModel(t.h.model.get());
    }
    FakeCore& fake() { return t.h.fake; }
    // The rows come as maps in a QVariantList, the form QML reads; the ids keep the order of the
    // rows.
    QStringList rowIDs() const {
        QStringList out;
        for (const QVariant& r : menu.rows()) out << r.toMap().value("id").toString();
        return out;
    }
};

}  // namespace

TEST(WorkspaceMenuModel, TheControlAndItsRows) {
    Menu m;
    EXPECT_TRUE(m.menu.shown());
    EXPECT_EQ(m.menu.title(), "Acme");
    // The rows follow the order of the model's list; the current workspace is not moved to the
    // top.
    EXPECT_EQ(m.rowIDs(), (QStringList{"w-own", "w-acme", "w-kin"}));
    QStringList marks, roles;
    for (const QVariant& r : m.menu.rows()) {
        marks << (r.toMap().value("current").toBool() ? "x" : "-");
        roles << r.toMap().value("roleName").toString();
    }
    EXPECT_EQ(marks.join(""), "-x-");
    EXPECT_EQ(roles, (QStringList{"Owner", "Admin", "Owner"}));

    // No current workspace: "Personal", and no row marked.
    m.t.h.model->setWorkspaces({workspace("w-acme", "Acme", "team", "admin")});
    // The own workspace is cleared as well, so nothing is left that "w-gone" could be resolved to.
    // The title then comes from the fallback and not from an entry.
    m.t.h.model->setOwnWorkspace("");
    m.t.h.model->setCurrentWorkspace("w-gone");
    EXPECT_EQ(m.menu.title(), "Personal");
    EXPECT_FALSE(m.menu.workspaceValue().isValid());
    EXPECT_FALSE(first_of(m.menu.rows()).toMap().value("current").toBool());

    // Absent with no workspace, and while signed out.
    m.t.h.model->setWorkspaces({});
    EXPECT_FALSE(m.menu.shown());
    // The list is put back first, so that the control is shown again and its disappearance below
    // can be due to the sign-out alone.
    m.t.h.model->setWorkspaces({workspace("w-acme", "Acme", "team", "admin")});
    EXPECT_TRUE(m.menu.shown());
    m.t.h.reach(status(true, true));
    EXPECT_FALSE(m.menu.shown());
}

TEST(WorkspaceMenuModel, ARowMarksATeamWhoseOwnerIsNotConfirmed) {
    Menu m;
    // One character for each row in row order, so "-!-" means that the second row, Acme, is
    // marked.
    const auto marks = [&] {
        QString out;
        for (const QVariant& r : m.menu.rows()) out += r.toMap().value("unconfirmed").toBool() ? "!" : "-";
        return out;
    };
    EXPECT_EQ(marks(), "---");
    QSignalSpy changed(&m.menu, &WorkspaceMenuModel::changed);
    // "w-gone" has no row; it must neither add one nor mark another.
    m.t.h.model->setUnconfirmedTeams({"w-acme", "w-gone"});
    EXPECT_EQ(marks(), "-!-");
    // Both ids arrive in one call, so the views are told once and not once per id.
    EXPECT_EQ(changed.size(), 1);
    m.t.h.model->setUnconfirmedTeams({});
    EXPECT_EQ(marks(), "---");
}

TEST(WorkspaceMenuModel, TheDotWaitsForAnInvitationNotYetAccepted) {
    Menu m;
    using tb::app::TeamInvite;
    // The last argument is the accepted flag. An invitation already accepted asks nothing more of
    // the user, so alone it raises no dot.
    m.t.h.model->setInvitations({TeamInvite(tb::testing::my_invite("i1", "Bee", true))});
    EXPECT_FALSE(m.menu.waiting());
    m.t.h.model->setInvitations(
        {TeamInvite(tb::testing::my_invite("i1", "Bee", true)), TeamInvite(tb::testing::my_invite("i2", "Cee"))});
    // One open invitation is enough, also when it stands behind an accepted one.
    EXPECT_TRUE(m.menu.waiting());
}

TEST(WorkspaceMenuModel, TheCurrentRowClosesThePopoverAndSendsNothing) {
    Menu m;
    m.menu.setOpen(true);
    // Calls of every method are counted here, not just team_switch, so a needless reading of the
    // list would show too.
    const auto sent = m.fake().calls().size();
    m.menu.choose("w-acme");
    EXPECT_FALSE(m.menu.open());
    // Had the choice begun a switch, this wait would let it end before the calls are counted.
    ASSERT_TRUE(Harness::settle([&] { return !m.menu.switching(); }));
    EXPECT_EQ(m.fake().calls().size(), sent);
    EXPECT_FALSE(m.menu.problem());
}

TEST(WorkspaceMenuModel, AWorkspaceGoneReReadsTheListAndSaysSo) {
    Menu m;
    // The second argument is the error code. The alert then shows a sentence of its own in place
    // of the core's message.
    m.fake().reply("team_switch", Reply::fail("workspace not found", "workspace_not_found"));
    // The list read after the refusal no longer has "w-kin", which is how its row disappears.
    m.fake().reply("team_workspaces", Reply::ok(listed("w-acme")));
    m.menu.choose("w-kin");
    ASSERT_TRUE(Harness::settle([&] { return m.menu.problem().has_value(); }));
    EXPECT_EQ(*m.menu.problem(), "You're no longer in that workspace.");
    const QStringList sent = methods(m.fake()).filter("team_");
    // The names are cut from the switch onwards to leave out earlier calls, and the filter drops
    // those outside the team methods. What remains must be the switch, then the workspaces, then
    // the teams.
    EXPECT_EQ(sent.mid(sent.indexOf("team_switch")).join(","), "team_switch,team_workspaces,team_list");
    EXPECT_EQ(m.rowIDs(), (QStringList{"w-own", "w-acme"}));
    // The refused switch must not have moved the current workspace, not even for a while that
    // outlasts the alert.
    EXPECT_EQ(m.t.h.model->currentWorkspace(), "w-acme");
    // "OK" clears it.
    m.menu.setProblemValue(QVariant());
    EXPECT_FALSE(m.menu.problem());
}

TEST(WorkspaceMenuModel, ASecondRowDuringASwitchSendsNothing) {
    Menu m;
    // With the reply held, the switch stays under way while the second row is chosen.
    m.fake().reply("team_switch", Reply::ok(QJsonObject{{"current", "w-kin"}}).hold());
    m.menu.choose("w-kin");
    ASSERT_TRUE(m.fake().waitHeld(1));
    EXPECT_TRUE(m.menu.switching());
    // Opened again to show that choosing a row closes the popover even when the choice itself is
    // ignored.
    m.menu.setOpen(true);
    m.menu.choose("w-own");
    EXPECT_FALSE(m.menu.open());
    // The title stays until the model's current workspace changes.
    EXPECT_EQ(m.menu.title(), "Acme");
    m.fake().release();
    ASSERT_TRUE(Harness::settle([&] { return !m.menu.switching(); }));
    // The list has a single entry, for "w-kin": the choice of "w-own" was dropped and not queued
    // for later.
    EXPECT_EQ(sentParams(m.fake(), "team_switch"), (QList<QJsonValue>{QJsonObject{{"workspace", "w-kin"}}}));
    EXPECT_EQ(m.menu.title(), "Kin");
    // Free again afterwards.
    m.fake().reply("team_switch", Reply::ok(QJsonObject{{"current", "w-own"}}));
    // The guard must be lifted when the switch ends, or the first switch would also be the last.
    m.menu.choose("w-own");
    ASSERT_TRUE(Harness::settle([&] { return m.t.h.model->currentWorkspace() == "w-own"; }));
}

TEST(WorkspaceMenuModel, EachAppearanceReadsTheListOnce) {
    Menu m;
    m.fake().reply("team_workspaces", Reply::ok(listed("w-acme")).hold());
    // Setting up the harness may already have read the list, so the calls are counted from here.
    const int before = m.t.h.sent("team_workspaces");
    m.menu.appeared();
    ASSERT_TRUE(m.fake().waitHeld(1));
    // Also while the previous one still runs.
    m.menu.appeared();
    // The first call has taken the held reply; the second appearance gets this one and can finish
    // before it.
    m.fake().fallback("team_workspaces", Reply::ok(listed("w-acme")));
    // Exactly two more: the second appearance neither waits for the held reading nor shares it.
    ASSERT_TRUE(Harness::settle([&] { return m.t.h.sent("team_workspaces") == before + 2; }));
    m.fake().release();
}

TEST(WorkspaceMenuModel, NewWorkspaceAndManageMembers) {
    Menu m;
    m.menu.setOpen(true);
    // This closes the popover and raises the creating flag; the form is opened by that flag, not
    // by the call itself.
    m.menu.newWorkspace();
    EXPECT_FALSE(m.menu.open());
    EXPECT_TRUE(m.menu.creating());
    m.menu.setCreating(false);
    m.menu.setOpen(true);
    EXPECT_TRUE(m.menu.showsMembers());
    // Like the sign-in button, this works through the stored settings tab: the popover closes and
    // "teams" is written.
    m.menu.manageMembers();
    EXPECT_FALSE(m.menu.open());
    EXPECT_EQ(m.t.h.settings.text("settingsTab"), "teams");
}

namespace {

// Joins a form to a model whose one workspace is personal. The two signals are written into a
// single list, so their order can be checked along with their number.
struct Form {
    TeamHarness t;
    NewWorkspaceFormModel form;
    QStringList events;
    Form() {
        t.h.model->setWorkspaces({workspace("w-own", "", "personal", "owner", true)});
        t.h.model->setCurrentWorkspace("w-own");
        form.setModel(t.h.model.get());
        QObject::connect(&form, &NewWorkspaceFormModel::dismiss, [this] { events << "dismiss"; });
        QObject::connect(&form, &NewWorkspaceFormModel::done, [this] { events << "done"; });
    }
};

}  // namespace

TEST(NewWorkspaceFormModel, ThePromptFollowsTheKindAndKeepsTheName) {
    Form f;
    // A form starts as a family, and the prompt must suit that before anything has been chosen.
    EXPECT_EQ(f.form.plan(), "family");
    EXPECT_EQ(f.form.prompt(), "The Smiths");
    f.form.setName("Ops");
    f.form.setPlan("team");
    EXPECT_EQ(f.form.prompt(), "Acme");
    // The prompt is a placeholder and changes with the kind; the name is the user's text and must
    // outlive that change.
    EXPECT_EQ(f.form.name(), "Ops");
}

TEST(NewWorkspaceFormModel, ABlankNameCreatesNothing) {
    Form f;
    // The last text has a no-break space, written in UTF-8 and so read with fromUtf8. It counts as
    // blank just as spaces and tabs do.
    for (const char* blank : {"", "   ", "\t \t", "\u00a0 "}) {
        f.form.setName(QString::fromUtf8(blank));
        EXPECT_FALSE(f.form.canCreate()) << blank;
        // create is called although canCreate is false, since a key press could reach it without
        // passing a disabled button. It has to refuse by itself and not turn busy.
        f.form.create();
        EXPECT_FALSE(f.form.busy()) << blank;
    }
    // A line break is no blank.
    f.form.setName("\n");
    EXPECT_TRUE(f.form.canCreate());
    // A call sent late would be seen after this wait. The "\n" name is never submitted, so the
    // count has to be zero.
    QTest::qWait(20);
    EXPECT_EQ(f.t.h.sent("team_create"), 0);
}

TEST(NewWorkspaceFormModel, TwoQuickCreatesSendOneTrimmedName) {
    Form f;
    f.t.h.fake.reply("team_create", Reply::ok(QJsonObject{{"id", "w-ops"}}));
    // The list read after the creation has the new workspace and names it as current; that is
    // where the final current workspace comes from.
    f.t.h.fake.fallback("team_workspaces",
                        Reply::ok(listed("w-ops", {QJsonObject{{"id", "w-ops"}, {"name", "Ops  Team"}, {"role", "owner"},
                                                               {"plan", "team"}}})));
    // Spaces and tabs at both ends are cut off, while the two spaces inside stay: the name is sent
    // as "Ops  Team".
    f.form.setName(" \tOps  Team\t ");
    f.form.setPlan("team");
    f.form.create();
    // The first call has already made the form busy, before any reply, and that is what turns the
    // second one away.
    f.form.create();
    EXPECT_TRUE(f.form.busy());
    ASSERT_TRUE(Harness::settle([&] { return !f.form.busy(); }));
    EXPECT_EQ(sentParams(f.t.h.fake, "team_create"),
              (QList<QJsonValue>{QJsonObject{{"name", "Ops  Team"}, {"plan", "team"}}}));
    // The form asks to be closed first and reports that it is done afterwards. Whoever listens to
    // both can rely on this order.
    EXPECT_EQ(f.events, (QStringList{"dismiss", "done"}));
    EXPECT_EQ(f.t.h.model->currentWorkspace(), "w-ops");
    EXPECT_FALSE(f.form.hasProblem());
}

TEST(NewWorkspaceFormModel, AFailureStaysAndTheNextAttemptClearsItFirst) {
    Form f;
    const QString refusal = "workspace name must be 1 to 64 characters";
    f.t.h.fake.reply("team_create", Reply::fail(refusal));
    // One character more than the 64 the refusal speaks of. The form does not check the length
    // itself: the name goes to the core, and the core's answer is shown.
    const QString name(65, u'a');
    f.form.setName(name);
    f.form.create();
    ASSERT_TRUE(Harness::settle([&] { return !f.form.busy(); }));
    EXPECT_EQ(f.form.problem(), f.t.explained(refusal));
    // Neither signal may come after a failure, since "dismiss" would close the form and take the
    // message and the typed name with it.
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_EQ(f.form.name(), name);

    // The reply is held so that the moment between the new attempt and its answer can be looked
    // at.
    f.t.h.fake.reply("team_create", Reply::fail("offline").hold());
    f.form.create();
    // The old message is gone as soon as create returns, before the core has answered, so it
    // cannot be taken for the result of the new attempt.
    EXPECT_FALSE(f.form.hasProblem());
    ASSERT_TRUE(f.t.h.fake.waitHeld(1));
    f.t.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return !f.form.busy(); }));
    EXPECT_EQ(f.form.problem(), f.t.explained("offline"));
    // Both attempts reached the core: a failure must leave the form able to send again.
    EXPECT_EQ(f.t.h.sent("team_create"), 2);
}

}  // namespace workspace_views_test
