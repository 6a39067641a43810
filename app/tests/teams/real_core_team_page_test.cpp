// The team page and the invitation row over the real libtambrel and the
// loopback service, with a second account in tbscript runs on a data
// folder of its own: an invitation sent from the page, accepted, confirmed
// with the number the invitee's core gives, a role changed, a vault made
// and the member removed; then the invitee's side, whose accepted row shows
// the number the admin's core lists; and a team made from the members tab
// of the personal workspace, with no help from the test's server, that
// invites its first member and hands them its first vault. The core starts
// once per process, so each case runs in a process of its own.
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <optional>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "fake_teams.hpp"
#include "invitation_row.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "task_wait.hpp"
#include "tbscript_run.hpp"
#include "team_detail.hpp"
#include "test_server.hpp"

namespace real_core_team_page_test {

using tb::app::Core;
using tb::app::InvitationRowModel;
using tb::app::TeamDetail;
using tb::testing::Harness;
using tb::testing::key_a;
using tb::testing::RealDesk;
using tb::testing::Scene;
using tb::testing::tbscript_request;
using tb::testing::text;

namespace {

// Bo's core, with the vault key of every case here.
struct Other : tb::testing::TbscriptAccount {
    Other(QString base, QString email) : TbscriptAccount(std::move(base), std::move(email), key_a) {}
};

QJsonObject teamIn(const QJsonValue& list, const QString& id) {
    for (const QJsonValue& t : list.toObject().value("teams").toArray())
        if (t.toObject().value("id").toString() == id) return t.toObject();
    return {};
}

QStringList memberEmails(const TeamDetail& d) {
    QStringList out;
    if (d.team())
        for (const auto& m : d.team()->members) out << m.email;
    return out;
}

std::string joined(const QStringList& texts) { return texts.join(" / ").toStdString(); }

// Ana signed in on this process's core, Bo's account made on a data folder
// of its own, both at one loopback service.
struct AnaAndBo {
    tb::testing::TestServer server;
    QString base = text(server.base());
    Other bo{base, "bo@example.com"};
    std::optional<RealDesk> r;
    AnaAndBo() {
        bo.run({});
        r.emplace();
        r->signIn(base, "ana@example.com");
    }
};

}  // namespace

TEST(RealCoreTeamPage, InviteConfirmRoleVaultAndRemove) {
    if (tb::testing::ran_in_child_process()) return;
    AnaAndBo both;
    Other& bo = both.bo;
    RealDesk& r = *both.r;

    auto created = tb::testing::waitFor(r.model.createWorkspace("Acme", "team"));
    ASSERT_TRUE(created) << created.error().message.toStdString();
    const QString acme = r.model.currentWorkspace();
    both.server.teams().describe_workspace(acme.toStdString(), {{"state", "active"}, {"plan", "team"}});
    tb::testing::waitFor(r.model.loadWorkspaces());
    ASSERT_TRUE(r.model.workspace() && r.model.workspace()->plan == "team");

    Scene scene("TeamDetailPage { objectName: \"page\"; anchors.fill: parent; model: testModel; teamID: \"" +
                    acme.toUtf8() + "\" }",
                {560, 900}, QVariantMap{{"testModel", QVariant::fromValue<QObject*>(&r.model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    TeamDetail& page = *scene.window->findChild<TeamDetail*>();
    ASSERT_TRUE(Harness::settle([&] { return page.loaded(); }));
    ASSERT_TRUE(page.team()) << page.problemText().toStdString();
    EXPECT_EQ(page.team()->role, "admin");
    EXPECT_EQ(joined(memberEmails(page)), "ana@example.com");

    // The invitation, typed into the page's field and sent with its button.
    page.setEmail("bo@example.com");
    scene.settle();
    QQuickItem* send = Scene::all(scene.window->contentItem(), "sendInvite").value(0);
    ASSERT_TRUE(send && send->isEnabled());
    scene.click(send);
    ASSERT_TRUE(Harness::settle([&] { return page.hasNotice() && !page.busy(); })) << page.problemText().toStdString();
    EXPECT_EQ(page.noticeText().toStdString(), "Invited bo@example.com. Confirm them here once they accept.");
    EXPECT_EQ(page.email(), "");
    ASSERT_EQ(page.invited().size(), 1);

    // Bo reads it and accepts; their own number is the one "identity" gives.
    const auto listed = bo.run({tbscript_request("team_list")});
    ASSERT_EQ(listed.size(), 1);
    const QJsonArray invites = bo.ok(listed[0]).toObject().value("invites").toArray();
    ASSERT_EQ(invites.size(), 1);
    const QString inviteID = invites[0].toObject().value("invite_id").toString();
    const auto accepted = bo.run({tbscript_request("team_accept", {{"invite_id", inviteID}}), tbscript_request("identity")});
    ASSERT_EQ(accepted.size(), 2);
    const QString boNumber = bo.ok(accepted[1]).toObject().value("safety_number").toString();
    ASSERT_FALSE(boNumber.isEmpty());
    EXPECT_EQ(bo.ok(accepted[0]).toObject().value("safety_number").toString(), boNumber);

    // Waiting for Ana, with exactly that number in the dialog.
    tb::testing::waitFor(page.load());
    ASSERT_EQ(page.waiting().size(), 1);
    EXPECT_TRUE(page.invited().isEmpty());
    page.askConfirm(0);
    ASSERT_TRUE(page.confirming());
    EXPECT_EQ(page.confirming()->safety, boNumber);
    EXPECT_TRUE(page.confirmMessage().contains(": " + boNumber + ". Then"));
    // "Confirm" in the dialog, which closes it.
    QObject* dialog = scene.window->findChild<QObject*>("confirmDialog");
    ASSERT_TRUE(dialog && Harness::settle([&] { return dialog->property("opened").toBool(); }));
    scene.settle();
    scene.click(Scene::all(scene.window->contentItem(), "confirmAction").value(0));
    ASSERT_TRUE(Harness::settle([&] { return page.hasNotice() && !page.busy(); })) << page.problemText().toStdString();
    EXPECT_FALSE(page.confirming());
    EXPECT_EQ(page.noticeText().toStdString(), "Confirmed. They get the shared vaults on their next sync.")
        << page.problemText().toStdString();
    ASSERT_TRUE(memberEmails(page).contains("bo@example.com")) << joined(memberEmails(page));
    EXPECT_TRUE(page.waiting().isEmpty());
    QString boID;
    for (const auto& m : page.team()->members)
        if (m.email == "bo@example.com") boID = m.id;
    ASSERT_FALSE(boID.isEmpty());

    // "Can view" in Bo's menu; Bo's list says so once their vault synced.
    scene.settle();
    QQuickItem* menuButton = Scene::all(scene.window->contentItem(), "memberMenuButton").value(0);
    for (QQuickItem* b : Scene::all(scene.window->contentItem(), "memberMenuButton"))
        if (b->isVisible()) menuButton = b;
    ASSERT_TRUE(menuButton && menuButton->isVisible());
    scene.click(menuButton);
    QObject* menu = menuButton->parentItem()->findChild<QObject*>("memberMenu");
    ASSERT_TRUE(menu && Harness::settle([&] { return menu->property("opened").toBool(); }));
    scene.settle();
    QQuickItem* canView = nullptr;
    for (QQuickItem* item : Scene::all(scene.window->contentItem(), "role.read"))
        if (item->isVisible()) canView = item;
    ASSERT_TRUE(canView);
    EXPECT_EQ(canView->property("text").toString().toStdString(), "Can view");
    scene.click(canView);
    ASSERT_TRUE(Harness::settle([&] { return page.hasNotice() && !page.busy(); })) << page.problemText().toStdString();
    EXPECT_EQ(page.noticeText().toStdString(), "Role changed.") << page.problemText().toStdString();
    const auto synced = bo.run({tbscript_request("secrets_sync"), tbscript_request("team_list")});
    ASSERT_EQ(synced.size(), 2);
    EXPECT_EQ(teamIn(bo.ok(synced[1]), acme).value("role").toString().toStdString(), "read")
        << QJsonDocument(synced[0]).toJson().toStdString() << QJsonDocument(synced[1]).toJson().toStdString();

    // A vault made with "New Shared Vault…" is listed by its name.
    page.setVaultName("Design");
    tb::testing::waitFor(page.createVault());
    EXPECT_EQ(page.noticeText().toStdString(), "Vault created.") << page.problemText().toStdString();
    EXPECT_TRUE(page.vaultNames().contains("Design"));

    // Removing Bo changes the team's keys.
    const auto before = tb::testing::waitFor(Core::call("team_list"));
    ASSERT_TRUE(before);
    const double generation = teamIn(*before, acme).value("key_generation").toDouble();
    tb::testing::waitFor(page.removeMember(boID));
    EXPECT_EQ(page.noticeText().toStdString(), "Removed. The workspace's keys were changed.")
        << page.problemText().toStdString();
    EXPECT_FALSE(memberEmails(page).contains("bo@example.com"));
    const auto after = tb::testing::waitFor(Core::call("team_list"));
    ASSERT_TRUE(after);
    EXPECT_GT(teamIn(*after, acme).value("key_generation").toDouble(), generation);
}

// The whole road from the personal workspace's members tab: a new team, its
// page and its first vault, an invitation, the invitee's acceptance from
// another data folder, the confirmation with their number, and the vault
// in the invitee's list.
TEST(RealCoreTeamPage, ANewTeamFromTheMembersTabGetsItsFirstMemberAndVault) {
    if (tb::testing::ran_in_child_process()) return;
    AnaAndBo both;
    Other& bo = both.bo;
    RealDesk& r = *both.r;
    Scene scene("TeamsView { objectName: \"view\"; anchors.fill: parent; model: testModel }", {560, 900},
                QVariantMap{{"testModel", QVariant::fromValue<QObject*>(&r.model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto shown = [&](const char* name) -> QQuickItem* {
        for (QQuickItem* item : Scene::all(scene.window->contentItem(), name))
            if (item->isVisible()) return item;
        return nullptr;
    };
    ASSERT_TRUE(Harness::settle([&] { return shown("newWorkspaceButton") != nullptr; }))
        << "the personal workspace's tab offers no way on";
    scene.click(shown("newWorkspaceButton"));
    QObject* form = nullptr;
    ASSERT_TRUE(Harness::settle([&] { return (form = scene.window->findChild<QObject*>("newWorkspaceForm")); }));
    form->setProperty("name", "Acme");
    form->setProperty("plan", "team");
    QMetaObject::invokeMethod(form, "create");

    // The team's page, from what the server and the core say of it.
    TeamDetail* page = nullptr;
    ASSERT_TRUE(Harness::settle([&] {
        page = scene.window->findChild<TeamDetail*>();
        return page && page->loaded() && page->team();
    })) << r.model.errorText().toStdString();
    const QString acme = r.model.currentWorkspace();
    EXPECT_EQ(page->teamID(), acme);
    ASSERT_TRUE(r.model.workspace());
    EXPECT_EQ(r.model.workspace()->plan, "team");
    EXPECT_EQ(r.model.error(), std::nullopt);
    // The model's vaults are read again after the switch; wait for them.
    QStringList vaults;
    const bool read = Harness::settle([&] {
        vaults.clear();
        for (const auto& v : r.model.vaults())
            if (v.teamID == acme) vaults << v.name;
        return joined(vaults) == "Shared";
    });
    EXPECT_TRUE(read) << "the new team's first vault: " << joined(vaults);
    ASSERT_TRUE(Harness::settle([&] { return page->vaultNames().contains("Shared"); })) << joined(page->vaultNames());

    // Its first member, invited from the page.
    page->setEmail("bo@example.com");
    scene.settle();
    QQuickItem* send = shown("sendInvite");
    ASSERT_TRUE(send && send->isEnabled());
    scene.click(send);
    ASSERT_TRUE(Harness::settle([&] { return page->hasNotice() && !page->busy(); })) << page->problemText().toStdString();
    ASSERT_EQ(page->invited().size(), 1);

    // Bo, on another data folder, accepts.
    const auto listed = bo.run({tbscript_request("team_list")});
    ASSERT_EQ(listed.size(), 1);
    const QJsonArray invites = bo.ok(listed[0]).toObject().value("invites").toArray();
    ASSERT_EQ(invites.size(), 1);
    const auto accepted = bo.run({tbscript_request("team_accept", {{"invite_id", invites[0].toObject().value("invite_id")}}),
                                  tbscript_request("identity")});
    ASSERT_EQ(accepted.size(), 2);
    const QString boNumber = bo.ok(accepted[1]).toObject().value("safety_number").toString();
    ASSERT_FALSE(boNumber.isEmpty());

    // Confirmed with the number Bo's core shows.
    tb::testing::waitFor(page->load());
    ASSERT_EQ(page->waiting().size(), 1);
    page->askConfirm(0);
    ASSERT_TRUE(page->confirming());
    EXPECT_EQ(page->confirming()->safety, boNumber);
    QObject* dialog = scene.window->findChild<QObject*>("confirmDialog");
    ASSERT_TRUE(dialog && Harness::settle([&] { return dialog->property("opened").toBool(); }));
    scene.settle();
    QQuickItem* confirm = shown("confirmAction");
    ASSERT_TRUE(confirm);
    scene.click(confirm);
    ASSERT_TRUE(Harness::settle([&] { return page->hasNotice() && !page->busy() && page->waiting().isEmpty(); }))
        << page->problemText().toStdString();
    EXPECT_TRUE(memberEmails(*page).contains("bo@example.com")) << joined(memberEmails(*page));

    // Bo's core lists the team's vault once it has synced.
    const auto synced = bo.run({tbscript_request("secrets_sync"), tbscript_request("secrets_vaults")});
    ASSERT_EQ(synced.size(), 2);
    QStringList boVaults;
    for (const QJsonValue& v : bo.ok(synced[1]).toArray())
        if (v.toObject().value("team_id").toString() == acme) boVaults << v.toObject().value("name").toString();
    EXPECT_EQ(joined(boVaults), "Shared") << QJsonDocument(synced[1]).toJson().toStdString();
}

// The invitee's side: the accepted row shows the number the admin's core
// lists for them.
TEST(RealCoreTeamPage, TheAcceptedRowShowsTheNumberTheAdminSees) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    const QString base = text(server.base());
    RealDesk r;
    r.signIn(base, "bo@example.com");
    Other ana(base, "ana@example.com");
    const auto made = ana.run({tbscript_request("team_create", {{"name", "Acme"}, {"plan", "team"}})});
    ASSERT_EQ(made.size(), 1);
    QJsonObject reply = ana.ok(made[0]).toObject();
    QString acme = reply.value("id").toString();
    if (acme.isEmpty()) acme = reply.value("result").toObject().value("id").toString();
    ASSERT_FALSE(acme.isEmpty());
    ana.run({tbscript_request("team_invite", {{"team", acme}, {"email", "bo@example.com"}})});

    tb::testing::waitFor(r.model.loadWorkspaces());
    ASSERT_EQ(r.model.invitations().size(), 1);
    Scene scene("InvitePeople { objectName: \"people\"; anchors.fill: parent; model: testModel }", {480, 400},
                QVariantMap{{"testModel", QVariant::fromValue<QObject*>(&r.model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    scene.settle();
    QQuickItem* accept = Scene::all(scene.window->contentItem(), "acceptButton").value(0);
    ASSERT_TRUE(accept);
    scene.click(accept);
    InvitationRowModel* row = nullptr;
    ASSERT_TRUE(Harness::settle([&] {
        row = nullptr;
        for (QQuickItem* item : Scene::all(scene.window->contentItem(), "invitationRow"))
            row = item->findChild<InvitationRowModel*>();
        return row && row->state() == InvitationRowModel::State::Accepted && !row->safetyNumber().isEmpty();
    }));
    scene.settle();
    QQuickItem* shown = Scene::all(scene.window->contentItem(), "safetyNumber").value(0);
    ASSERT_TRUE(shown && shown->isVisible());

    const auto listed = ana.run({tbscript_request("team_pending", {{"team", acme}})});
    ASSERT_EQ(listed.size(), 1);
    const QJsonArray pendingInvites = ana.ok(listed[0]).toObject().value("invites").toArray();
    ASSERT_EQ(pendingInvites.size(), 1);
    const QString adminSees = pendingInvites[0].toObject().value("safety_number").toString();
    ASSERT_FALSE(adminSees.isEmpty());
    EXPECT_EQ(row->safetyNumber(), adminSees);
    EXPECT_EQ(shown->property("text").toString().toStdString(), ("Your safety number: " + adminSees).toStdString());
}

}  // namespace real_core_team_page_test
