// The team page, the invitation rows and the workspace badge in a window
// on the fake core: who gets which control, the sections and rows by role
// and kind, the dialogs, the rows' answers, and the pictures under
// screenshots/team-page.
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "invitation_row.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "team_detail.hpp"
#include "team_fixtures.hpp"
#include "team_page_policy.hpp"
#include "checked.hpp"

using tb::testing::element_at;
using tb::testing::first_of;

namespace team_page_view_test {

using tb::app::Appearance;
using tb::app::InvitationRowModel;
using tb::app::Team;
using tb::app::TeamDetail;
using tb::app::TeamPagePolicy;
using tb::app::Workspace;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::my_invite;
using tb::testing::pending;
using tb::testing::pending_invite;
using tb::testing::Scene;
using tb::testing::sentParams;
using tb::testing::team_entry;
using tb::testing::team_list;
using tb::testing::team_member;
using tb::testing::TeamHarness;
using tb::testing::workspace;
using Reply = FakeCore::Reply;
using State = InvitationRowModel::State;

namespace {

// Each id matches a record in listed(). A test that needs a workspace without a record uses an id
// of its own, such as "w-none".
const QString own = "w-own", acme = "w-acme", kin = "w-kin";

// Texts compared as std::string, so a failure prints them.
std::string joined(const QStringList& texts) { return texts.join(" / ").toStdString(); }

}  // namespace

// Who gets which control, from the viewer's workspace role and team role.
TEST(TeamPagePolicy, ControlsByViewer) {
    // As the case names show, a viewer is given as the workspace role (empty without a record),
    // the team role, whether it is the default workspace, whether it is a team rather than a
    // family, whether the owner is known, and how many vaults could be moved.
    struct Case {
        const char* name;
        TeamPagePolicy::Viewer viewer;
        TeamPagePolicy::Controls controls;
    };
    using C = TeamPagePolicy::Controls;
    //                                rename owner menus admin newVault move delete leave
    const Case cases[] = {
        {"team owner", {"owner", "admin", false, true, true, 2}, C{true, false, true, true, true, true, true, false}},
        {"team admin", {"admin", "admin", false, true, true, 1}, C{true, true, true, true, true, true, false, true}},
        {"admin, no candidate", {"admin", "admin", false, true, true, 0}, C{true, true, true, true, true, false, false, true}},
        {"admin, owner unknown", {"admin", "admin", false, true, false, 0}, C{true, false, true, true, true, false, false, true}},
        {"write member", {"write", "write", false, true, true, 3}, C{false, true, false, false, true, false, false, true}},
        {"read member", {"read", "read", false, true, true, 3}, C{false, true, false, false, false, false, false, true}},
        {"family owner", {"owner", "admin", false, false, false, 1}, C{true, false, true, true, true, true, true, false}},
        {"family member", {"write", "write", false, false, true, 0}, C{false, true, false, false, true, false, false, true}},
        {"personal", {"owner", "admin", true, false, false, 0}, C{true, false, true, true, true, false, false, false}},
        {"owner of a default workspace", {"owner", "read", true, false, false, 2}, C{true, false, false, false, false, false, false, false}},
        {"team role unknown", {"", "", false, false, false, 1}, C{false, false, false, false, true, false, false, true}},
        {"no workspace record", {std::nullopt, "admin", false, false, true, 1}, C{false, false, true, true, true, true, false, false}},
        {"Admin capitalised", {"Admin", "Admin", false, true, true, 1}, C{false, true, false, false, true, false, false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(TeamPagePolicy::controls(c.viewer), c.controls) << c.name;
}

// A member row by viewer: the lines, the menu and its items.
TEST(TeamPagePolicy, MemberRowsByViewer) {
    // The id stays unset, as a row's lines and menu do not depend on it. Rows are told apart by
    // role and by the owner and me flags.
    auto member = [](const char* email, const char* role, bool owner, bool me) {
        Team::Member m;
        m.email = email;
        m.role = role;
        m.owner = owner;
        m.me = me;
        return m;
    };
    const auto self = member("ana@example.com", "admin", false, true);
    const auto owner = member("bo@example.com", "admin", true, false);
    const auto other = member("cy@example.com", "write", false, false);
    const auto noEmail = member("(no email)", "read", false, false);
    // A row holds its two lines, whether there is a menu, whether the menu offers roles, and the
    // label of the removal. Without a menu the label is empty.
    struct Case {
        const char* name;
        QString teamRole;
        bool team;
        Team::Member m;
        TeamPagePolicy::Row row;
    };
    // Only an admin gets a menu, and never on the owner's row or on their own. In a family the
    // second line is blank except for the owner, and the menu offers no roles. "Owner" wins over
    // the role "admin" that the same record carries.
    const Case cases[] = {
        {"team admin, own", "admin", true, self, {"ana@example.com (you)", "Admin", false, false, ""}},
        {"team admin, owner", "admin", true, owner, {"bo@example.com", "Owner", false, false, ""}},
        {"team admin, other", "admin", true, other, {"cy@example.com", "Can edit", true, true, "Remove from Workspace"}},
        {"team admin, no email", "admin", true, noEmail, {"(no email)", "Can view", true, true, "Remove from Workspace"}},
        {"family admin, own owner", "admin", false, member("ana@example.com", "admin", true, true),
         {"ana@example.com (you)", "Owner", false, false, ""}},
        {"family admin, other", "admin", false, other, {"cy@example.com", "", true, false, "Remove from Family"}},
        {"family admin, owner", "admin", false, owner, {"bo@example.com", "Owner", false, false, ""}},
        {"team writer, other", "write", true, other, {"cy@example.com", "Can edit", false, false, ""}},
        {"team reader, own", "read", true, member("ana@example.com", "read", false, true),
         {"ana@example.com (you)", "Can view", false, false, ""}},
        {"family reader, other", "read", false, other, {"cy@example.com", "", false, false, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(TeamPagePolicy::row(c.teamRole, c.team, c.m), c.row) << c.name;
}

namespace {

// As the role is written into both the entry and Ana's record, one argument changes what the
// viewer is. The project names become the page's shared vaults; pass an empty array for a page
// without any.
QJsonObject acmeTeam(const QString& role = "admin", const QJsonArray& projects = {"Ops", "Web"}) {
    return team_entry(acme, "Acme", role, false,
                      {team_member("u-bo", "bo@example.com", "admin", true, false),
                       team_member("u-ana", "ana@example.com", role, false, true),
                       team_member("u-cy", "cy@example.com", "write")},
                      projects);
}

// Here Ana is the owner herself, so the page offers deletion. The entry's own "family" flag is
// false, as in every team_entry(), so the family wording the tests expect has to come from the
// plan of the workspace record.
QJsonObject kinTeam() {
    return team_entry(kin, "Kin", "admin", true,
                      {team_member("u-ana", "ana@example.com", "admin", true, true),
                       team_member("u-dee", "dee@example.com", "read")},
                      {});
}

// Two records share the name "Acme" but not the role. A test that wants a plain member opens
// "w-read" and gives its team entry that id, so that record and entry belong together.
QList<Workspace> listed() {
    return {workspace(own, "", "personal", "owner", true),
            workspace(acme, "Acme", "team", "admin", false, "bo@example.com"),
            workspace(kin, "Kin", "family", "owner", false, "ana@example.com"),
            workspace("w-read", "Acme", "team", "read", false, "bo@example.com")};
}

// The scene is declared after the harness and so destroyed before it, which means the QML page
// never outlives the model it is bound to.
struct PageView {
    TeamHarness t;
    std::unique_ptr<Scene> scene;
    // The vaults are the account's private ones, the candidates for moving into a workspace. The
    // shared vaults on the page come from the team entry instead.
    explicit PageView(const QList<tb::app::Vault>& vaults = {}) {
        t.h.model->setWorkspaces(listed());
        t.h.model->setVaults(vaults);
    }
    FakeCore& fake() { return t.h.fake; }
    // Set the replies up before calling this, because the page loads by itself once it is built.
    // The asserts return only from this helper, so after a failure here the calling test still
    // runs on.
    void open(const QString& id, QSize size = {560, 900}) {
        scene = std::make_unique<Scene>(
            "TeamDetailPage { objectName: \"page\"; anchors.fill: parent; model: testModel; teamID: \"" +
                id.toUtf8() + "\" }",
            size, QVariantMap{{"testModel", QVariant::fromValue<QObject*>(t.h.model.get())}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
        // Also reached when the list fails: the state means that the load has ended, not that it
        // worked.
        ASSERT_TRUE(Harness::settle([&] { return detail().loaded(); }));
        // The model's own calls may still be under way after the page has loaded. Waiting for a
        // quiet core keeps late answers from changing the page between two checks.
        ASSERT_TRUE(Harness::settle([&] { return t.h.fake.quiet(); }));
        scene->settle();
    }
    // Finds the object that the QML page made for itself. It is dereferenced without a check, so
    // call it only after open() has built the page.
    TeamDetail& detail() const { return *scene->window->findChild<TeamDetail*>(); }
    // Several items can share a name, such as the confirm buttons of two alerts, of which one is
    // open. The visible one wins; if there is none the first hidden one is returned, and null only
    // when nothing has that name.
    QQuickItem* find(const QString& name) const {
        auto found = Scene::all(scene->window->contentItem(), name);
        for (QQuickItem* f : found)
            if (f->isVisible()) return f;
        return found.isEmpty() ? nullptr : found.front();
    }
    // Hidden items are left out, so an index here is a row the user sees.
    QList<QQuickItem*> shownAll(const QString& name) const {
        QList<QQuickItem*> out;
        for (QQuickItem* f : Scene::all(scene->window->contentItem(), name))
            if (f->isVisible()) out << f;
        // Sorted from top to bottom by position in the scene, as the order in the item tree need
        // not be the order on screen. Tests can then use index 1 for the second row.
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return out;
    }
    // The visibility is checked again because find() falls back to a hidden item.
    bool shows(const QString& name) const {
        auto* item = find(name);
        return item && item->isVisible();
    }
    // "(none)" tells a missing item from one whose text is empty, and avoids reading a property
    // through a null pointer.
    std::string text(const QString& name) const {
        auto* item = find(name);
        return item ? item->property("text").toString().toStdString() : "(none)";
    }
    // The result follows the order of the names in this list, not the positions on screen.
    // Expected lists have to be written in the same order.
    QStringList sections() const {
        QStringList out;
        for (const char* s : {"invitations", "about", "ownerCheck", "members", "waiting", "invite", "vaults", "leaveOrDelete",
                              "notOnDevice", "loading", "noticeSection", "problemSection"})
            if (shows(s)) out << s;
        return out;
    }
    // The two lines of each visible row of that name.
    QStringList rows(const QString& name) const {
        QStringList out;
        for (QQuickItem* row : shownAll(name)) {
            QString first, second;
            for (QQuickItem* f : Scene::all(row, "firstLine")) first = f->property("text").toString();
            for (QQuickItem* s : Scene::all(row, "secondLine"))
                if (s->isVisible()) second = s->property("text").toString();
            out << (second.isEmpty() ? first : first + " | " + second);
        }
        return out;
    }
    // A null item is reported as a failure and the click is skipped, so a missing button does not
    // crash the run.
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        scene->click(item);
    }
    // A popup by name: the page's own, or one declared beside the item.
    QObject* popup(const char* name, QQuickItem* near = nullptr) const {
        // Popups are not part of the visual item tree, so they are looked up among the QObject
        // children. Menus exist once per row under the same name; starting from the button's
        // parent picks the one that belongs to it.
        QObject* in = near ? static_cast<QObject*>(near->parentItem()) : scene->window;
        return in->findChild<QObject*>(name);
    }
};

}  // namespace

// The sections by workspace and role, in the page's order.
TEST(TeamPageView, SectionsByWorkspaceAndRole) {
    struct Case {
        const char* name;
        QString id;
        QJsonObject list;
        QJsonObject pendingReply;
        QStringList sections;
    };
    // The personal workspace has no team entry, so the page shows the user alone, without vaults,
    // and offers no leaving because it is the default one. The last case is the reverse: an entry
    // without a workspace record, which drops "about" and "leaveOrDelete" but keeps what the team
    // role allows.
    const Case cases[] = {
        {"team admin", acme, team_list({acmeTeam()}),
         pending({pending_invite("i1", "eve@example.com", "read"), pending_invite("i2", "fay@example.com", "write", "u-fay")}),
         {"about", "members", "waiting", "invite", "vaults", "leaveOrDelete"}},
        {"family owner", kin, team_list({kinTeam()}), pending({}), {"about", "members", "invite", "vaults", "leaveOrDelete"}},
        {"read member", "w-read", team_list({[] {
             // The entry is made for Acme and then gets the id of the read-only record, as the
             // page looks its team up by id.
             QJsonObject t = acmeTeam("read");
             t["id"] = "w-read";
             return t;
         }()}),
         pending({}), {"about", "members", "vaults", "leaveOrDelete"}},
        {"personal, alone", own, team_list({}), pending({}), {"about", "members", "invite"}},
        {"not on this device", acme, team_list({}), pending({}), {"notOnDevice"}},
        {"no workspace record", "w-none", team_list({team_entry("w-none", "Gone", "admin", false, {})}), pending({}),
         {"members", "invite", "vaults"}},
    };
    for (const Case& c : cases) {
        PageView v;
        v.fake().fallback("team_list", Reply::ok(c.list));
        v.fake().fallback("team_pending", Reply::ok(c.pendingReply));
        v.open(c.id);
        EXPECT_EQ(joined(v.sections()), joined(c.sections)) << c.name;
    }
}

TEST(TeamPageView, AnAdminsTeamPage) {
    PageView v({tb::testing::private_vault("v-def", "Personal", true), tb::testing::private_vault("v-side", "Side")});
    // A pending entry with neither role nor id. It is listed all the same, with the missing role
    // shown as "Can view".
    QJsonObject noRole = pending_invite("", "gus@example.com", "read");
    noRole.remove("role");
    noRole.remove("invite_id");
    v.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
    v.fake().fallback("team_pending", Reply::ok(pending({pending_invite("i1", "eve@example.com", "admin"), noRole})));
    v.open(acme);
    EXPECT_EQ(v.text("pageTitle"), "Acme");
    EXPECT_TRUE(v.shows("nameButton"));
    EXPECT_EQ(v.text("nameValue"), "Acme");
    EXPECT_EQ(v.text("ownerValue"), "bo@example.com");
    EXPECT_EQ(joined(v.rows("memberRow")), joined(QStringList{"bo@example.com | Owner", "ana@example.com (you) | Admin",
                                                "cy@example.com | Can edit"}));
    // Only the other member's row has a menu, labelled for them.
    const auto menus = v.shownAll("memberMenuButton");
    // The owner's and Ana's own row have none, which leaves Cy. The assert guards the index on the
    // next line.
    ASSERT_EQ(menus.size(), 1);
    // Accessible is an attached property, so its name can be resolved only through the item's QML
    // context.
    EXPECT_EQ(QQmlProperty(menus[0], "Accessible.name", qmlContext(menus[0])).read().toString(), "Change cy@example.com");
    EXPECT_EQ(joined(v.rows("invitedRow")), joined(QStringList{"eve@example.com | Invited · Admin", "gus@example.com | Invited · Can view"}));
    // The names are the entry's "Ops" and "Web". The two private vaults do not appear here; they
    // only make the move menu available.
    EXPECT_EQ(v.shownAll("vaultName").size(), 2);
    EXPECT_EQ(element_at(v.shownAll("vaultName"), 0)->property("text").toString(), "Ops");
    EXPECT_FALSE(v.shows("noVaults"));
    EXPECT_TRUE(v.shows("newVault"));
    EXPECT_TRUE(v.shows("moveMenuButton"));
    EXPECT_EQ(v.text("leaveButton"), "Leave Workspace…");
    EXPECT_TRUE(v.shows("roleRow"));
    // Nothing has been chosen yet, so the picker shows the label of the default role "write".
    EXPECT_EQ(v.find("rolePicker")->property("currentText").toString().toStdString(), "Can edit");

    // An empty "invite_id" is sent as such.
    v.click(element_at(v.shownAll("cancelInvite"), 1));
    // A click only starts the command, so the test waits until the call has shown up in the log.
    ASSERT_TRUE(Harness::settle([&] { return !sentParams(v.fake(), "team_cancel_invite").isEmpty(); }));
    EXPECT_EQ(sentParams(v.fake(), "team_cancel_invite"),
              (QList<QJsonValue>{QJsonObject{{"team", acme}, {"invite_id", ""}}}));
    // Waits out the sync and the reload of this command before the next part, so that its end does
    // not mix with the invitation sent below.
    ASSERT_TRUE(Harness::settle([&] { return !v.detail().busy(); }));

    // "Send Invitation" waits for an "@"; a failed send keeps the address.
    auto* send = v.find("sendInvite");
    // The field is empty at first. The next checks show that the "@" alone decides: a bare "@"
    // enables the button, and an address without one does not.
    EXPECT_FALSE(send->isEnabled());
    v.detail().setEmail("@");
    EXPECT_TRUE(send->isEnabled());
    v.detail().setEmail("kim.example.com");
    EXPECT_FALSE(send->isEnabled());
    v.detail().setEmail("kim@example.com");
    v.fake().reply("team_invite", Reply::fail("api error (409): already invited"));
    v.scene->settle();
    v.click(send);
    ASSERT_TRUE(Harness::settle([&] { return v.detail().hasProblem(); }));
    EXPECT_EQ(v.text("problem"), "Already invited.");
    EXPECT_EQ(v.find("emailField")->property("text").toString().toStdString(), "kim@example.com");
    // The picker was left alone, so the default role goes out.
    EXPECT_EQ(sentParams(v.fake(), "team_invite").last(),
              (QJsonObject{{"team", acme}, {"email", "kim@example.com"}, {"role", "write"}}));
}

TEST(TeamPageView, AFamilyOwnersPage) {
    PageView v;
    v.fake().fallback("team_list", Reply::ok(team_list({kinTeam()})));
    v.fake().fallback("team_pending", Reply::ok(pending({pending_invite("i1", "eve@example.com", "admin")})));
    v.open(kin);
    // In a family the second line is reserved for the owner, so Dee's role "read" is not shown.
    // The invited row below drops its role too, although that invitation says "admin".
    EXPECT_EQ(joined(v.rows("memberRow")), joined(QStringList{"ana@example.com (you) | Owner", "dee@example.com"}));
    EXPECT_EQ(joined(v.rows("invitedRow")), joined(QStringList{"eve@example.com | Invited"}));
    EXPECT_FALSE(v.shows("roleRow"));
    // The viewer is the owner, so the page does not name them in a row of its own. The same fact
    // turns the leave button into a deletion.
    EXPECT_FALSE(v.shows("ownerRow"));
    EXPECT_TRUE(v.shows("noVaults"));
    EXPECT_EQ(v.text("leaveButton"), "Delete Workspace…");
    // A family's invitation goes out as "write" whatever the role held.
    v.detail().setInviteRole("admin");
    v.detail().setEmail("kim@example.com");
    v.scene->settle();
    v.click(v.find("sendInvite"));
    // Waiting for the notice and for the end of busy covers the whole command with its reload, so
    // no late answer rebuilds the page during the steps after it.
    ASSERT_TRUE(Harness::settle([&] { return v.detail().hasNotice() && !v.detail().busy(); }));
    EXPECT_EQ(sentParams(v.fake(), "team_invite"),
              (QList<QJsonValue>{QJsonObject{{"team", kin}, {"email", "kim@example.com"}, {"role", "write"}}}));
    EXPECT_EQ(v.text("notice"), "Invited kim@example.com. Confirm them here once they accept.");
    EXPECT_EQ(v.find("emailField")->property("text").toString().toStdString(), "") << v.detail().problemText().toStdString();
    // The family's member menu holds the removal alone, run at once.
    v.scene->settle();
    v.click(v.find("memberMenuButton"));
    // The menu is declared beside its button, so the button is passed as the place to search from.
    auto* menu = v.popup("memberMenu", v.find("memberMenuButton"));
    // "opened" turns true only when the opening transition has finished. A click sent earlier
    // could hit an item that is still moving.
    ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
    v.scene->settle();
    for (const char* role : {"role.read", "role.write", "role.admin"}) EXPECT_FALSE(v.shows(role)) << role;
    EXPECT_EQ(v.text("removeMember"), "Remove from Family");
    v.click(v.find("removeMember"));
    ASSERT_TRUE(Harness::settle([&] { return !sentParams(v.fake(), "team_remove").isEmpty(); }));
    // Choosing the removal sends it with no dialog in between.
    EXPECT_EQ(sentParams(v.fake(), "team_remove"), (QList<QJsonValue>{QJsonObject{{"team", kin}, {"user_id", "u-dee"}}}));
}

// Choosing the role a member has still sends it.
TEST(TeamPageView, RoleMenuSendsEvenTheCurrentRole) {
    PageView v;
    v.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
    v.open(acme);
    // Cy has the only menu button on this page, so the name alone finds it.
    v.click(v.find("memberMenuButton"));
    auto* menu = v.popup("memberMenu", v.find("memberMenuButton"));
    ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
    v.scene->settle();
    // The current role carries the check mark.
    QStringList items;
    for (const char* role : {"role.read", "role.write", "role.admin"}) {
        // Read from the item's icon: a visible one stands for the check mark. Cy's role is
        // "write", so only the middle item may have it.
        bool checked = false;
        for (QQuickItem* icon : Scene::all(v.find(role), "menuIcon")) checked = icon->isVisible();
        items << QString::fromStdString(v.text(role)) + (checked ? " ✓" : "");
    }
    EXPECT_EQ(joined(items), joined({"Can view", "Can edit ✓", "Admin"}));
    EXPECT_EQ(v.text("removeMember"), "Remove from Workspace");
    // This is the checked item. Choosing it must go through as a normal command with its notice,
    // not be swallowed as "no change".
    v.click(v.find("role.write"));
    ASSERT_TRUE(Harness::settle([&] { return v.detail().hasNotice() && !v.detail().busy(); }));
    EXPECT_EQ(sentParams(v.fake(), "team_role"),
              (QList<QJsonValue>{QJsonObject{{"team", acme}, {"user_id", "u-cy"}, {"role", "write"}}}));
    EXPECT_EQ(v.text("notice"), "Role changed.");
}

TEST(TeamPageView, ReadAndWriteMembers) {
    // The workspace record says "read" in both rounds, and only the team entry's role varies. That
    // the new vault button appears for "write" shows that it follows the team role.
    for (const char* role : {"read", "write"}) {
        PageView v({tb::testing::private_vault("v-side", "Side")});
        // The empty project list is what brings up the "noVaults" text.
        QJsonObject t = acmeTeam(role, {});
        t["id"] = "w-read";
        v.fake().fallback("team_list", Reply::ok(team_list({t})));
        v.open("w-read");
        EXPECT_TRUE(v.shows("noVaults")) << role;
        EXPECT_EQ(v.shows("newVault"), QString(role) == "write") << role;
        // The account has a private vault that could be moved, so the button is missing because of
        // the role and not for lack of a candidate.
        EXPECT_FALSE(v.shows("moveMenuButton")) << role;
        EXPECT_FALSE(v.shows("memberMenuButton")) << role;
        EXPECT_FALSE(v.shows("nameButton")) << role;
        // The name is still shown, as a plain row instead of a button.
        EXPECT_TRUE(v.shows("nameRow")) << role;
        EXPECT_TRUE(v.shows("ownerRow")) << role;
        // A member who is not an admin cannot see the pending list, so the page must not ask for
        // it.
        EXPECT_EQ(v.t.h.sent("team_pending"), 0);
    }
}

// "Waiting for You": each row opens its own person; the message carries
// the number exactly; cancelling sends nothing; "Confirm" sends it.
TEST(TeamPageView, SafetyNumberConfirmation) {
    PageView v;
    // Two blanks, a tab and a "%1" must come through untouched. Text that collapsed white space,
    // or filled its placeholders in several passes, would change this number.
    const QString odd = "00012  34\t5 %1";
    // An accepted entry without an address still gets a row with an empty first line, and its
    // texts keep a gap where the address would stand.
    QJsonObject noEmail = pending_invite("i3", "", "read", "u-x", "777");
    noEmail.remove("email");
    v.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
    v.fake().fallback("team_pending",
                      Reply::ok(pending({pending_invite("i1", "fay@example.com", "write", "u-fay", tb::testing::safety_bo),
                                         pending_invite("i2", "fay2@example.com", "write", "u-fay", odd), noEmail})));
    v.open(acme);
    // The first two rows have the same user id but different numbers. A lookup by user id would
    // find the first for both, so the tests below can tell whether the row itself was used.
    EXPECT_EQ(joined(v.rows("waitingRow")),
              joined({"fay@example.com | Accepted. Confirm to let them in.",
                      "fay2@example.com | Accepted. Confirm to let them in.", " | Accepted. Confirm to let them in."}));
    // There is one dialog for all rows, so the pointer stays good while its title and message
    // change with the row that opened it.
    auto* dialog = v.popup("confirmDialog");
    struct Case {
        int row;
        QString title, message;
    };
    const Case cases[] = {
        {0, "Confirm fay@example.com?",
         "Check that fay@example.com sees the same safety number: " + tb::testing::safety_bo +
             ". Then they get the workspace's keys and can open its shared vaults."},
        {1, "Confirm fay2@example.com?",
         "Check that fay2@example.com sees the same safety number: " + odd +
             ". Then they get the workspace's keys and can open its shared vaults."},
        {2, "Confirm ?", "Check that  sees the same safety number: 777. Then they get the workspace's keys and can open its shared vaults."},
    };
    for (const Case& c : cases) {
        v.click(v.shownAll("confirmButton")[c.row]);
        ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
        EXPECT_EQ(dialog->property("title").toString(), c.title);
        // The owner's dialog has a text of the same name. text() reads the visible one, which is
        // why the dialog has to be fully open first.
        EXPECT_EQ(v.text("confirmMessage"), c.message.toStdString());
        QTest::keyClick(v.scene->window, Qt::Key_Escape);
        ASSERT_TRUE(Harness::settle([&] { return !dialog->property("opened").toBool(); }));
        // Escape must also clear the chosen entry, or the next confirmation would begin with an
        // old person and number.
        EXPECT_FALSE(v.detail().confirming());
    }
    // Checked after all three dialogs were opened and closed, so neither opening nor cancelling
    // may have sent anything. The rows are all still there as well.
    EXPECT_EQ(v.t.h.sent("team_confirm"), 0);
    EXPECT_EQ(v.shownAll("waitingRow").size(), 3);

    // "Confirm" sends the number of the row it was opened for.
    v.click(element_at(v.shownAll("confirmButton"), 1));
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    v.click(v.find("confirmAction"));
    ASSERT_TRUE(Harness::settle([&] { return v.detail().hasNotice() && !v.detail().busy(); }));
    // The number is the one of row 1. Had the row been found by its user id, safety_bo from row 0
    // would have gone out.
    EXPECT_EQ(sentParams(v.fake(), "team_confirm"),
              (QList<QJsonValue>{QJsonObject{{"team", acme}, {"user_id", "u-fay"}, {"safety_number", odd}}}));
    EXPECT_EQ(v.text("notice"), "Confirmed. They get the shared vaults on their next sync.");
}

// A team whose owner this account has not confirmed shows the owner's
// number; "Confirm" in its dialog sends that number, Escape sends nothing.
TEST(TeamPageView, AnOwnerNotConfirmedHere) {
    PageView v;
    // A "write" member can meet this check: it concerns what the member's own writing does, not
    // the rights of an admin. The role also explains why no "invite" section is expected.
    QJsonObject entry = acmeTeam("write");
    entry["confirmed"] = false;
    entry["owner_safety_number"] = tb::testing::safety_bo;
    v.fake().fallback("team_list", Reply::ok(team_list({entry})));
    v.fake().fallback("team_pending", Reply::ok(pending({})));
    // Has to be set here, since team_commands_succeed() has no answer for this command.
    v.fake().fallback("team_confirm_owner", Reply::ok(tb::testing::change_and_sync()));
    v.open(acme);
    EXPECT_EQ(joined(v.sections()), joined({"about", "ownerCheck", "members", "vaults", "leaveOrDelete"}));
    auto* dialog = v.popup("ownerDialog");
    ASSERT_TRUE(dialog);
    v.click(v.find("confirmOwnerButton"));
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Confirm the owner?");
    // The number stands in the message in full, as comparing it with the owner's is the point of
    // the dialog.
    EXPECT_EQ(v.text("confirmMessage"),
              ("Check that the workspace's owner sees the same safety number: " + tb::testing::safety_bo +
               ". Until you confirm it, nothing you write in its shared vaults leaves this computer.")
                  .toStdString());
    QTest::keyClick(v.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !dialog->property("opened").toBool(); }));
    // Cancelling resets the state that opened the dialog, and the second click on the same button
    // below has to open it again.
    EXPECT_FALSE(v.detail().confirmingOwner());
    EXPECT_EQ(v.t.h.sent("team_confirm_owner"), 0);

    v.click(v.find("confirmOwnerButton"));
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    v.click(v.find("confirmAction"));
    ASSERT_TRUE(Harness::settle([&] { return v.detail().hasNotice() && !v.detail().busy(); }));
    EXPECT_EQ(sentParams(v.fake(), "team_confirm_owner"),
              (QList<QJsonValue>{QJsonObject{{"team", acme}, {"safety_number", tb::testing::safety_bo}}}));
    EXPECT_EQ(v.text("notice"), "Confirmed. What you write in this workspace's vaults now reaches its members.");
}

// The alerts: "Create" sends the name as typed, even empty; a rename to
// the name or to blanks sends nothing.
TEST(TeamPageView, NewVaultAndRenameAlerts) {
    PageView v;
    v.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
    v.open(acme);
    auto* alert = v.popup("vaultAlert");
    v.click(v.find("newVault"));
    ASSERT_TRUE(Harness::settle([&] { return alert->property("opened").toBool(); }));
    EXPECT_EQ(alert->property("title").toString(), "New Shared Vault");
    v.click(first_of(Scene::all(v.scene->window->contentItem(), "alertConfirm")));
    ASSERT_TRUE(Harness::settle([&] { return v.detail().hasNotice() && !v.detail().busy(); }));
    // Nothing was typed, and the empty name is sent without being replaced or refused on this
    // side.
    EXPECT_EQ(sentParams(v.fake(), "team_create_project"),
              (QList<QJsonValue>{QJsonObject{{"team", acme}, {"name", ""}}}));
    EXPECT_FALSE(v.detail().namingVault());

    auto* rename = v.popup("renameAlert");
    // The three names share one page. The first is the current name and the second is blank, so
    // both close the alert without a call, and only the third may send one.
    for (const QString typed : {QString("Acme"), QString("  "), QString("Renamed")}) {
        v.scene->settle();
        v.click(v.find("nameButton"));
        ASSERT_TRUE(Harness::settle([&] { return rename->property("opened").toBool(); }));
        // Each opening starts from the workspace's name again, not from the blanks typed in the
        // round before.
        EXPECT_EQ(rename->property("text").toString(), "Acme");
        rename->setProperty("text", typed);
        v.click(v.find("alertConfirm"));
        ASSERT_TRUE(Harness::settle([&] { return !rename->property("opened").toBool(); }));
        // For the first two names there is no call to wait for. Waiting until the core is quiet
        // gives a wrong call the time to appear before the log is compared.
        ASSERT_TRUE(Harness::settle([&] { return !v.detail().busy() && v.t.h.fake.quiet(); }));
    }
    // One entry after three rounds: the first two sent nothing.
    EXPECT_EQ(sentParams(v.fake(), "team_rename"), (QList<QJsonValue>{QJsonObject{{"team", acme}, {"name", "Renamed"}}}));
}

TEST(TeamPageView, NotOnThisDeviceYet) {
    {
        PageView v;
        v.fake().fallback("team_list", Reply::ok(team_list({})));
        v.open(acme);
        EXPECT_EQ(joined(v.sections()), joined(QStringList{"notOnDevice"}));
        // The new answer is in place before the click, so the retry finds the team that the first
        // load did not.
        v.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
        v.click(v.find("tryAgain"));
        ASSERT_TRUE(Harness::settle([&] { return v.shows("members"); }));
        // Trying again syncs as well as listing, since the team's data has to reach this device
        // first.
        EXPECT_GE(v.t.h.sent("secrets_sync"), 1);
        EXPECT_FALSE(v.shows("notOnDevice"));
    }
    // A problem explains itself instead.
    PageView w;
    // The team is missing here too, but because the list failed. The page then shows the problem
    // alone and does not claim that the workspace is not on this device.
    w.fake().fallback("team_list", Reply::fail("offline"));
    w.open(acme);
    EXPECT_EQ(joined(w.sections()), joined(QStringList{"problemSection"}));
}

namespace {

// The harness is declared first and so outlives the scene, whose rows answer through its model.
struct RowView {
    TeamHarness t;
    std::unique_ptr<Scene> scene;
    QVariant problem{QStringLiteral("(untouched)")};
    void open(const QJsonArray& invites, QSize size = {420, 320}) {
        t.h.fake.fallback("team_list", Reply::ok(team_list({}, invites)));
        // The invitations come with the workspaces, so the model is loaded before the QML is built
        // and the rows exist as soon as open() returns.
        tb::testing::waitFor(t.h.model->loadWorkspaces());
        scene = std::make_unique<Scene>(
            "InvitePeople { objectName: \"people\"; anchors.fill: parent; model: testModel }", size,
            QVariantMap{{"testModel", QVariant::fromValue<QObject*>(t.h.model.get())}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
        scene->settle();
    }
    // The rows' answers, by invitation id.
    QList<InvitationRowModel*> rows() const {
        // Collected anew on every call, because a reload of the list can rebuild the rows. Do not
        // keep these pointers across a reload.
        QList<InvitationRowModel*> found;
        for (QQuickItem* row : Scene::all(scene->window->contentItem(), "invitationRow"))
            if (auto* answers = row->findChild<InvitationRowModel*>()) found << answers;
        // Sorted by invitation id, so index 0 is "i1" whatever order the rows were made in.
        std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->invite().id < b->invite().id; });
        return found;
    }
    // Goes from the row's answers to their parent, the row item, and searches only inside it,
    // since each row has items of the same names. It gives null for a row or a name that does not
    // exist.
    QQuickItem* in(int row, const char* name) const {
        const auto all = rows();
        if (row >= all.size()) return nullptr;
        return Scene::all(qobject_cast<QQuickItem*>(all[row]->parent()), name).value(0);
    }
};

}  // namespace

// Open, then Answering (a second click sends nothing), then Accepted with
// the number the acceptance returned.
TEST(InvitationRowView, AcceptsOnce) {
    RowView v;
    v.open({my_invite("i1", "Acme"), my_invite("i2", "Kin", false, QString())});
    ASSERT_EQ(v.rows().size(), 2);
    EXPECT_EQ(v.in(0, "inviteTitle")->property("text").toString(), "Join Acme?");
    EXPECT_EQ(v.in(0, "inviteDetail")->property("text").toString(), "Invited by ana@example.com");
    EXPECT_EQ(v.rows()[0]->state(), State::Open);
    // Held, so that the Answering state lasts until release() and can be looked at.
    v.t.h.fake.reply("team_accept", Reply::ok(QJsonObject{{"safety_number", tb::testing::safety_ana}}).hold());
    // The list read after the acceptance already has i1 as accepted, while i2 stays open.
    v.t.h.fake.fallback("team_list", Reply::ok(team_list({}, {my_invite("i1", "Acme", true), my_invite("i2", "Kin")})));
    v.scene->click(v.in(0, "acceptButton"));
    ASSERT_TRUE(v.t.h.fake.waitHeld(1));
    EXPECT_EQ(v.rows()[0]->state(), State::Answering);
    EXPECT_FALSE(v.in(0, "inviteButtons")->isEnabled());
    // Answering is kept per row: the other invitation can still be answered.
    EXPECT_EQ(v.rows()[1]->state(), State::Open);
    // Called directly, because the buttons are disabled and would take no click. Both answers must
    // be ignored while the first is out, so the two counts add up to 1.
    v.rows()[0]->answer(true);
    v.rows()[0]->answer(false);
    EXPECT_EQ(v.t.h.sent("team_accept") + v.t.h.sent("team_decline"), 1);
    v.t.h.fake.release();
    // The size is checked first, since the rows may be rebuilt while this is polled and an index
    // into an empty list would be out of range.
    ASSERT_TRUE(Harness::settle([&] { return v.rows().size() == 2 && v.rows()[0]->state() == State::Accepted; }));
    v.scene->settle();
    EXPECT_EQ(v.in(0, "inviteDetail")->property("text").toString(), "Accepted. An admin of Acme now confirms you.");
    EXPECT_FALSE(v.in(0, "inviteButtons")->isVisible());
    EXPECT_TRUE(v.in(0, "safetyNumber")->isVisible());
    EXPECT_EQ(v.in(0, "safetyNumber")->property("text").toString(), "Your safety number: " + tb::testing::safety_ana);
    // The number came with the reply to the acceptance, so there is no need to ask for the
    // account's own.
    EXPECT_EQ(v.t.h.sent("identity"), 0);
    EXPECT_EQ(sentParams(v.t.h.fake, "team_accept"), (QList<QJsonValue>{QJsonObject{{"invite_id", "i1"}}}));
}

// A row accepted before shows the account's own number, asked once.
TEST(InvitationRowView, AcceptedBeforeShowsTheOwnNumber) {
    RowView v;
    v.t.h.fake.fallback("identity", Reply::ok(QJsonObject{{"code", "x"}, {"safety_number", tb::testing::safety_bo}}));
    v.open({my_invite("i1", "Acme", true), my_invite("i2", "Kin", true)});
    // Waits for the second row's number, with the size checked before the row is reached. The
    // first row is then compared below.
    ASSERT_TRUE(Harness::settle([&] { return v.rows().size() == 2 && !element_at(v.rows(), 1)->safetyNumber().isEmpty(); }));
    EXPECT_EQ(element_at(v.rows(), 0)->safetyNumber(), tb::testing::safety_bo);
    EXPECT_EQ(element_at(v.rows(), 1)->safetyNumber(), tb::testing::safety_bo);
    // Two rows need the number, but they share one request.
    EXPECT_EQ(v.t.h.sent("identity"), 1);
    // Rebuilt rows ask nothing more.
    tb::testing::waitFor(v.t.h.model->loadWorkspaces());
    // A call that should not happen gives nothing to wait for, so a short pause lets a late one
    // show up in the log.
    QTest::qWait(20);
    EXPECT_EQ(v.t.h.sent("identity"), 1);
}

// Two rows answer at once; a failure hands the host its text and opens
// the row again.
TEST(InvitationRowView, TwoAnswersAndAFailure) {
    RowView v;
    v.open({my_invite("i1", "Acme"), my_invite("i2", "Kin")});
    // The replies are matched by invitation id, so each row gets its own failure whichever click
    // arrives first.
    v.t.h.fake.replyFor("team_decline", QJsonObject{{"invite_id", "i1"}},
                        Reply::fail("workspace not found", "workspace_not_found").hold());
    v.t.h.fake.replyFor("team_accept", QJsonObject{{"invite_id", "i2"}}, Reply::fail("offline").hold());
    // Connected before the clicks, so that the clearing signal at the start of each answer is
    // counted too.
    QSignalSpy first(element_at(v.rows(), 0), &InvitationRowModel::problem), second(element_at(v.rows(), 1), &InvitationRowModel::problem);
    v.scene->click(v.in(0, "declineButton"));
    v.scene->click(v.in(1, "acceptButton"));
    // Both calls are held at the same time, which shows that one row does not wait for the other.
    ASSERT_TRUE(v.t.h.fake.waitHeld(2));
    EXPECT_EQ(element_at(v.rows(), 0)->state(), State::Answering);
    EXPECT_EQ(element_at(v.rows(), 1)->state(), State::Answering);
    // Each answer cleared the host's text as it started.
    ASSERT_EQ(first.count(), 1);
    EXPECT_TRUE(first[0][0].isNull());
    v.t.h.fake.release();
    // Two signals for each row: the cleared text at the start, then the failure.
    ASSERT_TRUE(Harness::settle([&] { return first.count() == 2 && second.count() == 2; }));
    // The wording follows the error's code, not its raw text "workspace not found".
    EXPECT_EQ(first[1][0].toString().toStdString(), "You're no longer in that workspace.");
    EXPECT_EQ(second[1][0].toString(), v.t.explained("offline"));
    EXPECT_EQ(element_at(v.rows(), 0)->state(), State::Open);
    EXPECT_EQ(element_at(v.rows(), 1)->state(), State::Open);
    // The host shows the last text it was handed, whichever ended last.
    v.scene->settle();
    const QString shown = v.scene->item("people")->property("problem").toString();
    // Both replies are released together, so either failure may arrive last and both texts are
    // accepted.
    EXPECT_TRUE(shown == first[1][0].toString() || shown == second[1][0].toString()) << shown.toStdString();
    auto* section = Scene::all(v.scene->window->contentItem(), "problemSection").value(0);
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->isVisible());
}

// The badge's symbol by exact kind, drawn at 0.45 of its size.
TEST(WorkspaceIconView, SymbolAndSize) {
    // The sizes differ so that the glyph has to be computed from the badge. "Family" in capitals
    // and the badge without a workspace both have to fall back to the person symbol.
    Scene scene(
        "Row {\n"
        "  WorkspaceIcon { objectName: \"none\"; size: 26 }\n"
        "  WorkspaceIcon { objectName: \"family\"; size: 24; workspace: ({ plan: \"family\" }) }\n"
        "  WorkspaceIcon { objectName: \"team\"; size: 26; workspace: ({ plan: \"team\" }) }\n"
        "  WorkspaceIcon { objectName: \"Family\"; size: 24; workspace: ({ plan: \"Family\" }) }\n"
        "  WorkspaceIcon { objectName: \"personal\"; size: 24; workspace: ({ plan: \"personal\" }) }\n"
        "}",
        {200, 40});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    struct Case {
        const char* name;
        const char* symbol;
        double glyph;
    };
    // The glyph sizes are 26 × 0.45 = 11.7 and 24 × 0.45 = 10.8.
    const Case cases[] = {{"none", "person.crop.circle", 11.7},
                          {"family", "house", 10.8},
                          {"team", "person.3", 11.7},
                          {"Family", "person.crop.circle", 10.8},
                          {"personal", "person.crop.circle", 10.8}};
    for (const Case& c : cases) {
        auto* badge = scene.item(c.name);
        ASSERT_TRUE(badge) << c.name;
        EXPECT_EQ(badge->property("symbol").toString(), c.symbol) << c.name;
        auto* glyph = badge->findChild<QQuickItem*>("glyph");
        ASSERT_TRUE(glyph);
        // A tolerance, because 0.45 has no exact binary form and the product may differ in its
        // last digits.
        EXPECT_NEAR(glyph->property("size").toDouble(), c.glyph, 1e-9) << c.name;
        EXPECT_FALSE(glyph->property("text").toString().isEmpty()) << c.name;
        EXPECT_EQ(glyph->property("font").value<QFont>().weight(), QFont::Medium) << c.name;
    }
}

TEST(TeamPageScreenshots, LightAndDark) {
    // The appearance is shared by the whole process, so what is forced here also applies to scenes
    // made later, until it is given back at the end.
    auto& appearance = Appearance::shared();
    const QSize size(560, 900);
    // The scene is settled before each picture. shoot() gives back a text, and an empty one means
    // success, so a failure prints its reason.
    auto shot = [&](Scene& scene, const QString& name, QSize at) {
        scene.settle();
        EXPECT_EQ(tb::testing::shoot(*scene.window, "team-page", name, at), "");
    };
    for (const bool dark : {false, true}) {
        appearance.force(dark);
        const QString look = dark ? "dark" : "light";
        {
            PageView v({tb::testing::private_vault("v-def", "Personal", true), tb::testing::private_vault("v-side", "Side")});
            v.fake().fallback("team_list", Reply::ok(team_list({acmeTeam()})));
            v.fake().fallback("team_pending", Reply::ok(pending({pending_invite("i1", "eve@example.com", "read"),
                                                                  pending_invite("i2", "fay@example.com", "write", "u-fay")})));
            v.open(acme, size);
            shot(*v.scene, "team_admin_" + look, size);
            v.click(v.find("confirmButton"));
            auto* dialog = v.popup("confirmDialog");
            // Taken only once the dialog is fully open, so the picture does not catch it halfway
            // through its transition.
            ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
            shot(*v.scene, "confirm_dialog_" + look, size);
        }
        {
            PageView v;
            v.fake().fallback("team_list", Reply::ok(team_list({kinTeam()})));
            v.fake().fallback("team_pending", Reply::ok(pending({pending_invite("i1", "eve@example.com", "write")})));
            v.open(kin, size);
            shot(*v.scene, "family_owner_" + look, size);
        }
        {
            PageView v;
            QJsonObject t = acmeTeam("read");
            t["id"] = "w-read";
            v.fake().fallback("team_list", Reply::ok(team_list({t})));
            v.open("w-read", size);
            shot(*v.scene, "read_member_" + look, size);
        }
        {
            PageView v;
            v.fake().fallback("team_list", Reply::ok(team_list({})));
            // The empty list makes this the page of a user alone in the personal workspace.
            v.open(own, size);
            shot(*v.scene, "personal_" + look, size);
        }
        {
            PageView v;
            v.fake().fallback("team_list", Reply::ok(team_list({})));
            // Only one short section is shown, so the window is lower than the others. The
            // picture's size has to match it.
            v.open(acme, {560, 300});
            shot(*v.scene, "not_on_device_" + look, {560, 300});
        }
        {
            RowView v;
            v.t.h.fake.fallback("identity", Reply::ok(QJsonObject{{"safety_number", tb::testing::safety_bo}}));
            v.open({my_invite("i1", "Acme"), my_invite("i2", "Kin", true)}, {480, 420});
            // The accepted row's number is asked for separately and arrives later. Without this
            // wait the picture could be taken before it is there.
            ASSERT_TRUE(Harness::settle([&] { return !element_at(v.rows(), 1)->safetyNumber().isEmpty(); }));
            shot(*v.scene, "invite_people_" + look, {480, 420});
        }
    }
    // Lifts the forced look, so that later tests do not run in the dark one left by the last
    // round.
    appearance.force(std::nullopt);
}

}  // namespace team_page_view_test
