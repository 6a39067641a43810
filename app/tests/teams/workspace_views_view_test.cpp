// The members tab, the workspace switcher and the new-workspace sheet in a
// window on the fake core: which page shows, the control and its popover,
// the sheet's form, and the pictures under screenshots/workspaces.
#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "team_detail.hpp"
#include "team_fixtures.hpp"
#include "teams_view.hpp"
#include "workspace_views.hpp"

namespace workspace_views_view_test {

using tb::app::Appearance;
using tb::app::TeamDetail;
using tb::app::TeamInvite;
using tb::app::TeamsViewModel;
using tb::app::WorkspaceMenuModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::my_invite;
using tb::testing::Scene;
using tb::testing::status;
using tb::testing::team_entry;
using tb::testing::team_list;
using tb::testing::team_member;
using tb::testing::TeamHarness;
using tb::testing::workspace;
using Reply = FakeCore::Reply;

namespace {

// Shared by the tests below, which rely on the order: the rows of the switcher follow it, so index
// 2 is Kin.
const QList<tb::app::Workspace> three = {workspace("w-own", "", "personal", "owner", true),
                                          workspace("w-acme", "Acme", "team", "admin", false, "bo@example.com"),
                                          workspace("w-kin", "Kin", "family", "owner", false, "ana@example.com")};

// The keys go to the window and so to whichever item has the focus; the field must have it before
// this is called. toLatin1 limits the text to Latin-1 characters.
void type(QQuickWindow& window, const QString& text) {
    for (QChar c : text) QTest::keyClick(&window, c.toLatin1());
}

// A window holding one view on the harness's model.
struct View {
    // Declared before the scene and so destroyed after it: the QML in the scene is bound to the
    // harness's model until the end.
    TeamHarness t;
    std::unique_ptr<Scene> scene;
    // Set before any view opens, since a page may ask for the user's identity as soon as it loads.
    View() { t.h.fake.fallback("identity", Reply::ok(QJsonObject{{"safety_number", tb::testing::safety_ana}})); }
    void open(const QByteArray& body, QSize size) {
        // The body is QML text, and the model reaches it under the name testModel. Tests prepare
        // the model and the replies first and call this afterwards, so the first load already sees
        // them.
        scene = std::make_unique<Scene>(body, size,
                                        QVariantMap{{"testModel", QVariant::fromValue<QObject*>(t.h.model.get())}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    // Several items can share an object name, as rows do. A visible one is preferred, but when all
    // are hidden the first hidden one is returned, so that its height or visibility can still be
    // read. Null means that no such item exists.
    QQuickItem* find(const QString& name) const {
        const auto found = Scene::all(scene->window->contentItem(), name);
        for (QQuickItem* f : found)
            if (f->isVisible()) return f;
        return found.isEmpty() ? nullptr : found.front();
    }
    // A result from find is not enough, because it may be hidden; visibility is asked for again.
    bool shows(const QString& name) const {
        auto* item = find(name);
        return item && item->isVisible();
    }
    int shownCount(const QString& name) const { return Scene::visible(Scene::all(scene->window->contentItem(), name)); }
    std::string text(const QString& name) const {
        auto* item = find(name);
        // A missing item gives "(none)", so the comparison fails with a readable text instead of
        // following a null pointer.
        return item ? item->property("text").toString().toStdString() : "(none)";
    }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        // The check comes before the click because the scene needs an item. A failure ends this
        // helper and is recorded, and the test goes on.
        ASSERT_TRUE(item) << name.toStdString();
        scene->click(item);
    }
    void shoot(const QString& state, QSize size) {
        for (bool dark : {false, true}) {
            // The appearance is shared by the whole process. It is forced for each of the two
            // pictures and released at the end, or later tests would inherit the dark one.
            Appearance::shared().force(dark);
            // The new colours have to be drawn before the picture is taken.
            scene->settle();
            // shoot answers with an error text; an empty one means that the picture was made.
            EXPECT_EQ(tb::testing::shoot(*scene->window, "workspaces", state + (dark ? "_dark" : "_light"), size), "");
        }
        Appearance::shared().force(std::nullopt);
    }
};

struct Tab : View {
    // This hides the base class's open, which takes the body and size, so the base has to be named
    // in the call. The size matches the one given to shoot.
    void open() { View::open("TeamsView { objectName: \"view\"; anchors.fill: parent; model: testModel }", {540, 520}); }
    // The pointer is followed without a check, so this may be used only after open has succeeded.
    // The same holds for the switcher's menu.
    TeamsViewModel& tab() const { return *scene->window->findChild<TeamsViewModel*>(); }
    // The team page's state, when it shows.
    TeamDetail* detail() const {
        // "teamPage" holds the page in its item property, which is null while the page is not
        // loaded. The detail is therefore read through two steps, and callers test it for null.
        auto* page = find("teamPage")->property("item").value<QQuickItem*>();
        return page ? page->property("detail").value<TeamDetail*>() : nullptr;
    }
    QString page() const {
        // A page counts as showing when its holder has an item, not when the holder exists, since
        // the holder can be there with nothing loaded.
        for (const char* p : {"signedOutPage", "invitePage", "waitingPage", "teamPage"})
            if (auto* l = find(p); l && l->property("item").value<QObject*>()) return p;
        return "none";
    }
};

// The window is taller and wider than the control, so the popover fits inside it and there is room
// to click beside it.
struct Switcher : View {
    void open() {
        View::open("WorkspaceMenu { objectName: \"menu\"; x: 10; y: 8; width: 220; model: testModel }", {460, 620});
    }
    WorkspaceMenuModel& menu() const { return *scene->window->findChild<WorkspaceMenuModel*>(); }
    QObject* popover() const { return scene->window->findChild<QObject*>("workspacePopover"); }
    QObject* sheet() const { return scene->window->findChild<QObject*>("newWorkspaceSheet"); }
    // This is the popup's own state, which may lag behind the model's open flag while it opens or
    // closes.
    bool popped() const { return popover()->property("opened").toBool(); }
    // Waits for two things: the popup being fully open, and the answers to the calls that opening
    // it sends. Rows counted afterwards come from the lists those calls brought.
    void openPopover() {
        click("workspaceControl");
        ASSERT_TRUE(Harness::settle([&] { return popped(); }));
        ASSERT_TRUE(Harness::settle([&] { return t.h.fake.quiet(); }));
    }
};

}  // namespace

TEST(TeamsViewPages, SignedOutThenItsButtonAsksForTheAccountTab) {
    Tab v;
    // Signed out before the view opens, so the first page it chooses is already the right one.
    v.t.h.reach(status(true, true));
    v.t.h.settings.set("settingsTab", "teams");
    v.open();
    ASSERT_TRUE(Harness::settle([&] { return !v.tab().loading(); }));
    EXPECT_EQ(v.page(), "signedOutPage");
    v.shoot("members_signed_out", {540, 520});
    // The click goes through the real button; the settings tab changes only if the button is wired
    // to the view's signIn.
    v.click("signInButton");
    EXPECT_EQ(v.t.h.settings.text("settingsTab"), "account");
}

TEST(TeamsViewPages, ThePersonalWorkspaceListsInvitationsOrItsTeamWhenAsked) {
    Tab v;
    // The server lists the personal workspace alone and gives no current one, so the page has to
    // come from the default.
    v.t.h.fake.fallback("team_workspaces", Reply::ok(QJsonObject{
        {"workspaces", QJsonArray{QJsonObject{{"id", "w-own"}, {"default", true}, {"role", "owner"}, {"plan", "personal"}}}},
        {"default", "w-own"}}));
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({}, {my_invite("i1", "Bee"), my_invite("i2", "Cee", true)})));
    v.open();
    ASSERT_TRUE(Harness::settle([&] { return !v.tab().loading(); }));
    EXPECT_EQ(v.page(), "invitePage");
    // The tab lists the accepted invitation beside the open one; acceptance does not remove its
    // row.
    EXPECT_EQ(v.shownCount("invitationRow"), 2);

    // Members asked for: the team page, with the user alone.
    v.t.h.model->setMembersShownFor("ana@example.com|w-own");
    // No waiting here: the page must follow the model within the same call.
    ASSERT_EQ(v.page(), "teamPage");
    auto* detail = v.detail();
    ASSERT_TRUE(detail);
    ASSERT_TRUE(Harness::settle([&] { return detail->loaded(); }));
    QStringList lines;
    for (const QVariant& row : detail->memberRows()) lines << row.toMap().value("line").toString();
    // The team list has no entry for "w-own", yet the page does not stay empty. The user is shown
    // alone, with the mark "(you)".
    EXPECT_EQ(lines.join(" / ").toStdString(), "ana@example.com (you)");
}

// With no invitation the personal workspace's page still offers its way on:
// a new team, made from the tab, then shows its own page with the invite
// form, though the list names no kind for it and it has one member.
TEST(TeamsViewPages, ThePersonalWorkspaceWithoutInvitationsLeadsToANewTeam) {
    Tab v;
    const QJsonObject own{{"id", "w-own"}, {"default", true}, {"role", "owner"}, {"plan", "personal"},
                          {"state", "active"}, {"members", 1}};
    v.t.h.fake.fallback("team_workspaces", Reply::ok(QJsonObject{{"workspaces", QJsonArray{own}}, {"default", "w-own"}}));
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({})));
    v.open();
    ASSERT_TRUE(Harness::settle([&] { return !v.tab().loading(); }));
    ASSERT_EQ(v.page(), "invitePage");
    // The invitation page also serves a user without invitations, who sees the introduction and
    // the button in place of rows.
    EXPECT_TRUE(v.shows("sharingIntro"));
    EXPECT_TRUE(v.shows("newWorkspaceButton"));
    v.shoot("members_personal", {540, 520});

    v.click("newWorkspaceButton");
    auto* sheet = v.scene->window->findChild<QObject*>("newWorkspaceSheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); }));
    auto* form = v.scene->window->findChild<QObject*>("newWorkspaceForm");
    ASSERT_TRUE(form);
    // Setting the property stands in for typing; the sheet moves the focus after a delay, which
    // another test covers.
    form->setProperty("name", "Acme");
    v.shoot("members_personal_new_workspace", {540, 520});

    // The entry has no plan, and with a single member nothing else hints at a team. The page must
    // still treat it as one.
    const QJsonObject acme{{"id", "w-acme"}, {"default", false}, {"current", true}, {"name", "Acme"},
                           {"role", "owner"}, {"members", 1}};
    v.t.h.fake.reply("team_create", Reply::ok(QJsonObject{{"id", "w-acme"}}));
    v.t.h.fake.fallback("secrets_vault_create", Reply::ok(QJsonObject{{"id", "v-shared"}}));
    // These replies are changed only now, after the personal page was checked. From here on each
    // reading of the list includes Acme and names it as current.
    v.t.h.fake.fallback("team_workspaces", Reply::ok(QJsonObject{{"workspaces", QJsonArray{own, acme}},
                                                                 {"default", "w-own"}, {"current", "w-acme"}}));
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({team_entry(
                                         "w-acme", "Acme", "admin", true,
                                         {team_member("u-ana", "ana@example.com", "admin", true, true)})})));
    // The form's create is called by name, because the test reaches the form as a plain QObject.
    QMetaObject::invokeMethod(form, "create");
    ASSERT_TRUE(Harness::settle([&] { return v.page() == "teamPage"; })) << v.page().toStdString();
    // Creating a team also creates one vault in it, named "Shared". The list comparison fails if
    // the call is missing, repeated or given another name.
    EXPECT_EQ(tb::testing::sentParams(v.t.h.fake, "secrets_vault_create"),
              (QList<QJsonValue>{QJsonObject{{"name", "Shared"}}}));
    auto* detail = v.detail();
    ASSERT_TRUE(detail);
    ASSERT_TRUE(Harness::settle([&] { return detail->loaded(); }));
    // The invite form shows although the user is the only member: an owner needs it most at this
    // point.
    EXPECT_TRUE(v.shows("emailField"));
    EXPECT_TRUE(v.shows("sendInvite"));
    v.shoot("members_new_team", {540, 520});
}

TEST(TeamsViewPages, NoWorkspaceAndNoServerSpinsThenSaysSo) {
    Tab v;
    // With this reply held the refresh cannot finish, and the state between asking and failing
    // stays on the screen.
    v.t.h.fake.reply("team_workspaces", Reply::fail("offline").hold());
    v.open();
    ASSERT_TRUE(v.t.h.fake.waitHeld(1));
    EXPECT_EQ(v.page(), "waitingPage");
    EXPECT_TRUE(v.shows("waitingSpinner"));
    // The message must wait for the failure; shown beside the spinner it would report a result
    // that is not there yet.
    EXPECT_FALSE(v.shows("unreachable"));
    v.shoot("members_waiting", {540, 520});
    v.t.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return !v.tab().loading(); }));
    EXPECT_FALSE(v.shows("waitingSpinner"));
    EXPECT_EQ(v.text("unreachable"), "Couldn't reach the server.");
    v.shoot("members_unreachable", {540, 520});
}

TEST(TeamsViewPages, AnotherTeamGetsAFreshPageWithoutTheOldMembers) {
    Tab v;
    v.t.h.model->setWorkspaces(three);
    v.t.h.model->setCurrentWorkspace("w-acme");
    const QJsonObject acme = team_entry("w-acme", "Acme", "admin", false,
                                        {team_member("u-bo", "bo@example.com", "admin", true),
                                         team_member("u-ana", "ana@example.com", "admin", false, true)});
    // The reading fails, so the workspaces set on the model above stay in place and are not
    // replaced by a list from the fake.
    v.t.h.fake.fallback("team_workspaces", Reply::fail("offline"));
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({acme})));
    v.open();
    auto* first = v.detail();
    ASSERT_TRUE(first);
    ASSERT_TRUE(Harness::settle([&] { return first->loaded() && first->memberRows().size() == 2; }));

    // The next page's list is slow to come.
    const QJsonObject kin = team_entry("w-kin", "Kin", "admin", true,
                                       {team_member("u-ana", "ana@example.com", "admin", true, true),
                                        team_member("u-dee", "dee@example.com", "read")});
    // The delay leaves 300 ms in which the new page has no list of its own. Rows of the old team
    // would be seen in that time if they were carried over.
    v.t.h.fake.reply("team_list", Reply::ok(team_list({acme, kin})).after(std::chrono::milliseconds(300)));
    v.t.h.model->setCurrentWorkspace("w-kin");
    // One short turn of the event loop lets the old page be replaced; it is far shorter than the
    // delay of the reply.
    QTest::qWait(1);
    TeamDetail* second = v.detail();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->teamID(), "w-kin");
    EXPECT_FALSE(second->loaded());
    // Empty and not loaded go together: Acme's two members must not appear under Kin's name, not
    // even until the list comes.
    EXPECT_TRUE(second->memberRows().isEmpty());
    // Its rows follow the load.
    ASSERT_TRUE(Harness::settle([&] { return second->loaded() && second->memberRows().size() == 2; }))
        << second->memberRows().size();
    // A different object, not the first one filled again. Only the addresses are compared, since
    // the first page may be gone by now.
    EXPECT_NE(second, first);
    QStringList lines;
    for (const QVariant& row : second->memberRows()) lines << row.toMap().value("line").toString();
    EXPECT_EQ(lines.join(" / ").toStdString(), "ana@example.com (you) / dee@example.com");
}

TEST(WorkspaceMenuView, NoCurrentWorkspaceIsPersonalWithNoMark) {
    Switcher v;
    v.t.h.model->setWorkspaces({workspace("w-acme", "Acme", "team", "admin")});
    // The current id matches no entry and the own workspace is empty, so the view has nothing to
    // name and falls back.
    v.t.h.model->setCurrentWorkspace("w-gone");
    v.t.h.model->setOwnWorkspace("");
    v.open();
    EXPECT_EQ(v.text("workspaceTitle"), "Personal");
    EXPECT_EQ(v.find("workspaceIcon")->property("symbol").toString(), "person.crop.circle");
    QQuickItem* control = v.find("workspaceControl");
    // Accessible.name is an attached property, which QObject::property does not find. QQmlProperty
    // resolves it with the QML context of the control.
    EXPECT_EQ(QQmlProperty(control, "Accessible.name", qmlContext(control)).read().toString(), "Workspace: Personal");
    v.openPopover();
    EXPECT_EQ(v.shownCount("workspaceRow"), 1);
    // The one row listed is not the current workspace, and it must not be marked for want of a
    // better one.
    EXPECT_EQ(v.shownCount("checkmark"), 0);
}

TEST(WorkspaceMenuView, AbsentWithoutWorkspacesOrSignedOut) {
    Switcher v;
    v.open();
    EXPECT_FALSE(v.find("menu")->isVisible());
    // Invisible alone would leave a gap where the control stands; its height goes to zero as well.
    EXPECT_EQ(v.find("menu")->height(), 0);
    v.t.h.model->setWorkspaces(three);
    // The same view comes back when workspaces arrive, without being opened again.
    EXPECT_TRUE(v.find("menu")->isVisible());
    v.t.h.reach(status(true, true));
    EXPECT_FALSE(v.find("menu")->isVisible());
}

TEST(WorkspaceMenuView, TheDotTheRowsAndTheInvitations) {
    Switcher v;
    v.t.h.model->setWorkspaces(three);
    v.t.h.model->setCurrentWorkspace("w-acme");
    const QJsonArray invites{my_invite("i1", "Bee"), my_invite("i2", "Cee", true)};
    // The model has the same invitations as the team_list reply. The dot is checked before the
    // popover opens and reads that list, and the reading must not change the picture.
    v.t.h.model->setInvitations({TeamInvite(invites[0].toObject()), TeamInvite(invites[1].toObject())});
    v.t.h.fake.fallback("team_workspaces", Reply::fail("offline"));
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({}, invites)));
    v.open();
    EXPECT_TRUE(v.shows("invitationDot"));
    EXPECT_EQ(v.text("workspaceTitle"), "Acme");
    v.shoot("control_dot", {460, 620});
    v.openPopover();
    EXPECT_EQ(v.shownCount("workspaceRow"), 3);
    // Three rows and one mark: the mark belongs to the current workspace alone.
    EXPECT_EQ(v.shownCount("checkmark"), 1);
    EXPECT_TRUE(v.shows("manageMembersRow"));
    EXPECT_TRUE(v.shows("invitationsHeading"));
    EXPECT_EQ(v.shownCount("invitationRow"), 2);
    v.shoot("popover", {460, 620});

    // Every invitation accepted: no dot, the rows still listed.
    const QJsonArray accepted{my_invite("i1", "Bee", true), my_invite("i2", "Cee", true)};
    // The reply is changed along with the model, so that a later reading would not bring the open
    // invitation back.
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({}, accepted)));
    v.t.h.model->setInvitations({TeamInvite(accepted[0].toObject()), TeamInvite(accepted[1].toObject())});
    EXPECT_FALSE(v.shows("invitationDot"));
    // The dot and the rows follow different rules: the dot needs an open invitation, while a row
    // needs just an invitation.
    EXPECT_EQ(v.shownCount("invitationRow"), 2);

    // The personal workspace without members: no "Manage Members".
    v.t.h.model->setCurrentWorkspace("w-own");
    // The popover is still open here, so the row has to leave it at once when the current
    // workspace changes. The row for a new workspace does not depend on that.
    EXPECT_FALSE(v.shows("manageMembersRow"));
    EXPECT_TRUE(v.shows("newWorkspaceRow"));
}

TEST(WorkspaceMenuView, ATeamWhoseOwnerIsNotConfirmedIsMarked) {
    Switcher v;
    v.t.h.model->setWorkspaces(three);
    v.t.h.model->setCurrentWorkspace("w-acme");
    QJsonObject kin = team_entry("w-kin", "Kin", "write", false, {});
    // The entry from the fixture gets the flag added by hand. Kin is the team to be marked, and
    // Acme with true shows that the flag's value counts, not its presence.
    kin.insert("confirmed", false);
    QJsonObject acme = team_entry("w-acme", "Acme", "admin", false, {});
    acme.insert("confirmed", true);
    v.t.h.fake.fallback("team_workspaces", Reply::fail("offline"));
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({acme, kin})));
    v.open();
    // Opening the popover reads the team list that says so.
    v.openPopover();
    // The mark comes from the team list, not from the workspaces set on the model, so it may
    // appear later than the rows do.
    ASSERT_TRUE(Harness::settle([&] { return v.shownCount("rowUnconfirmed") == 1; }))
        << v.shownCount("rowUnconfirmed");
    EXPECT_EQ(v.text("rowUnconfirmed"), "Not confirmed");
    // A team that is not confirmed stays in the list; it is marked, not hidden.
    EXPECT_EQ(v.shownCount("workspaceRow"), 3);
    v.shoot("popover_unconfirmed", {460, 620});

    // Confirmed: the mark goes.
    kin.insert("confirmed", true);
    // The reply is brought into line first, so that another reading would not set the mark again
    // after the model is cleared.
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({acme, kin})));
    v.t.h.model->setUnconfirmedTeams({});
    EXPECT_EQ(v.shownCount("rowUnconfirmed"), 0);
}

TEST(WorkspaceMenuView, EachOpeningReadsTheListOnce) {
    Switcher v;
    v.t.h.model->setWorkspaces(three);
    v.t.h.model->setCurrentWorkspace("w-acme");
    v.open();
    // Opening the window may already have read the list, so the two openings are counted from
    // here.
    const int before = v.t.h.sent("team_workspaces");
    v.t.h.fake.reply("team_workspaces", Reply::fail("offline").hold());
    v.click("workspaceControl");
    ASSERT_TRUE(v.t.h.fake.waitHeld(1));
    // Closed by a click outside, then opened again while the first runs.
    QTest::mouseClick(v.scene->window, Qt::LeftButton, {}, {440, 600});
    // Both the popup and the model's flag must be closed. If one still said open, the next click
    // on the control could close instead of open.
    ASSERT_TRUE(Harness::settle([&] { return !v.popped() && !v.menu().open(); }));
    v.t.h.fake.fallback("team_workspaces", Reply::fail("offline"));
    v.click("workspaceControl");
    // Two more calls in all, one for each opening, though the first is still without an answer.
    ASSERT_TRUE(Harness::settle([&] { return v.t.h.sent("team_workspaces") == before + 2; }));
    v.t.h.fake.release();
}

TEST(WorkspaceMenuView, TheNewWorkspaceSheet) {
    Switcher v;
    v.t.h.model->setWorkspaces(three);
    v.t.h.model->setCurrentWorkspace("w-acme");
    v.open();
    v.openPopover();
    // Started before the click, so the time measured covers the opening of the sheet as well as
    // the delay of the focus.
    QElapsedTimer shown;
    shown.start();
    v.click("newWorkspaceRow");
    ASSERT_TRUE(Harness::settle([&] { return v.sheet()->property("opened").toBool(); }));
    EXPECT_FALSE(v.popped());
    QQuickItem* field = v.find("nameField");
    ASSERT_TRUE(field);
    // The sheet is open but the field has no focus yet. Without this check a focus given at once
    // would pass the wait that follows.
    EXPECT_FALSE(field->hasActiveFocus());
    ASSERT_TRUE(Harness::settle([&] { return field->hasActiveFocus(); }));
    // The focus comes 450 ms or more after the click on the row; a slow machine can only make it
    // later, so there is no upper limit.
    EXPECT_GE(shown.elapsed(), 450);
    EXPECT_EQ(field->property("placeholderText").toString(), "The Smiths");
    EXPECT_EQ(v.find("kind_family")->property("chosen").toBool(), true);
    v.shoot("form_family", {460, 620});

    // The kind changes the prompt at once and keeps the name.
    type(*v.scene->window, "Ops");
    v.click("kind_team");
    EXPECT_EQ(field->property("placeholderText").toString(), "Acme");
    // The text was typed into the field itself, so this also shows that the change of kind does
    // not write back over it.
    EXPECT_EQ(field->property("text").toString(), "Ops");
    EXPECT_TRUE(v.find("kind_team")->property("chosen").toBool());
    v.shoot("form_team", {460, 620});

    // 65 characters: the core refuses, the form stays open with the text.
    const QString refusal = "workspace name must be 1 to 64 characters";
    v.t.h.fake.reply("team_create", Reply::fail(refusal));
    // The click on the kind may have taken the focus away, and the keys go where the focus is.
    field->forceActiveFocus();
    field->setProperty("text", QString());
    type(*v.scene->window, QString(65, u'a'));
    // Return in the field has to submit the form, without a click on a button.
    QTest::keyClick(v.scene->window, Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return v.shows("problem"); }));
    EXPECT_EQ(QString::fromStdString(v.text("problem")), v.t.explained(refusal));
    // The refusal leaves the sheet open with all 65 characters still in the field, so the user can
    // shorten the name instead of typing it again.
    EXPECT_TRUE(v.sheet()->property("opened").toBool());
    EXPECT_EQ(field->property("text").toString(), QString(65, u'a'));
    v.shoot("form_error", {460, 620});

    // Cancel closes; the next showing starts empty, with Family.
    v.click("sheetCancel");
    ASSERT_TRUE(Harness::settle([&] { return !v.sheet()->property("opened").toBool(); }));
    // The flag must fall when the sheet is closed from the view; if it stayed true, the next
    // request would change nothing and the sheet would not open.
    EXPECT_FALSE(v.menu().creating());
    // Called on the model because the popover with its row is closed by now.
    v.menu().newWorkspace();
    ASSERT_TRUE(Harness::settle([&] { return v.sheet()->property("opened").toBool(); }));
    // Name, kind and message all return to their starting state, so nothing of the refused attempt
    // is left over.
    EXPECT_EQ(v.find("nameField")->property("text").toString(), "");
    EXPECT_TRUE(v.find("kind_family")->property("chosen").toBool());
    EXPECT_FALSE(v.shows("problem"));
}

TEST(WorkspaceMenuView, AFailedSwitchRaisesTheAlert) {
    Switcher v;
    v.t.h.model->setWorkspaces(three);
    v.t.h.model->setCurrentWorkspace("w-acme");
    // A refusal without a code, unlike the one for a workspace that is gone: it leads to the
    // general title and the explained message.
    v.t.h.fake.reply("team_switch", Reply::fail("forbidden"));
    v.open();
    v.openPopover();
    auto rows = Scene::all(v.scene->window->contentItem(), "workspaceRow");
    ASSERT_EQ(rows.size(), 3);
    // The third row is Kin, which is not current. A click on the current row would send nothing
    // and raise no alert.
    v.scene->click(rows[2]);
    auto* alert = v.scene->window->findChild<QObject*>("workspaceAlert");
    ASSERT_TRUE(Harness::settle([&] { return alert->property("opened").toBool(); }));
    EXPECT_EQ(alert->property("title").toString(), "Something went wrong");
    EXPECT_EQ(QString::fromStdString(v.text("alertText")), v.t.explained("forbidden"));
    // Escape closes the alert, and that must clear the model's problem too; otherwise the two
    // would disagree about whether an alert is due.
    QTest::keyClick(v.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !v.menu().problem(); }));
    // After the failure the workspace is still the one from before the click.
    EXPECT_EQ(v.t.h.model->currentWorkspace(), "w-acme");
}

}  // namespace workspace_views_view_test
