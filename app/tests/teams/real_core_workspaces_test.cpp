// The workspace switcher, its new-workspace sheet and the members tab over
// the real libtambrel and the loopback service: "Ops" made through the
// form becomes current, its team page lists the user as its owner, and the
// popover's personal row makes that one current again, in the core too. The
// core starts once per process, so the case runs in a process of its own.
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "fake_teams.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "task_wait.hpp"
#include "team_detail.hpp"
#include "test_server.hpp"
#include "workspace_views.hpp"

namespace real_core_workspaces_test {

using tb::app::TeamDetail;
using tb::testing::Harness;
using tb::testing::RealDesk;
using tb::testing::Scene;
using tb::testing::text;

namespace {

QQuickItem* shown(Scene& scene, const QString& name) {
    for (QQuickItem* item : Scene::all(scene.window->contentItem(), name))
        if (item->isVisible()) return item;
    return nullptr;
}

}  // namespace

TEST(RealCoreSwitcher, MadeThroughTheFormThenSwitchedBackInThePopover) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    RealDesk r;
    r.signIn(text(server.base()), "ana@example.com");
    tb::testing::waitFor(r.model.loadWorkspaces());
    ASSERT_TRUE(r.model.workspace());
    const QString personal = r.model.workspace()->id;

    Scene scene(R"(
WorkspaceMenu { objectName: "menu"; x: 10; y: 8; width: 230; model: testModel }
TeamsView { objectName: "members"; x: 260; width: 540; height: 620; model: testModel }
)",
                {800, 620}, QVariantMap{{"testModel", QVariant::fromValue<QObject*>(&r.model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto* popover = scene.window->findChild<QObject*>("workspacePopover");
    auto* sheet = scene.window->findChild<QObject*>("newWorkspaceSheet");
    ASSERT_TRUE(popover && sheet);
    ASSERT_TRUE(Harness::settle([&] { return shown(scene, "workspaceControl"); }));

    // "New Workspace…", the name typed, Team chosen, Create.
    scene.click(shown(scene, "workspaceControl"));
    ASSERT_TRUE(Harness::settle([&] { return popover->property("opened").toBool(); }));
    scene.click(shown(scene, "newWorkspaceRow"));
    ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); }));
    QQuickItem* field = shown(scene, "nameField");
    ASSERT_TRUE(field);
    ASSERT_TRUE(Harness::settle([&] { return field->hasActiveFocus(); }));
    for (char c : std::string("Ops")) QTest::keyClick(scene.window, c);
    scene.click(shown(scene, "kind_team"));
    scene.click(shown(scene, "sheetAction"));
    ASSERT_TRUE(Harness::settle([&] { return !sheet->property("opened").toBool(); }));
    ASSERT_NE(r.model.currentWorkspace(), personal);
    const QString ops = r.model.currentWorkspace();

    // The core keeps no kind; the server says it is a team.
    server.teams().describe_workspace(ops.toStdString(), {{"state", "active"}, {"plan", "team"}});
    tb::testing::waitFor(r.model.loadWorkspaces());
    ASSERT_TRUE(r.model.workspace() && r.model.workspace()->plan == "team");
    ASSERT_TRUE(Harness::settle([&] { return shown(scene, "workspaceTitle")->property("text").toString() == "Ops"; }));

    // The members tab: the team page of Ops, the user its owner.
    QQuickItem* teamPage = nullptr;
    ASSERT_TRUE(Harness::settle([&] {
        teamPage = shown(scene, "teamPage");
        return teamPage && teamPage->property("item").value<QQuickItem*>();
    }));
    auto* detail = teamPage->property("item").value<QQuickItem*>()->property("detail").value<TeamDetail*>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->teamID(), ops);
    ASSERT_TRUE(Harness::settle([&] { return detail->loaded(); }));
    ASSERT_TRUE(detail->team()) << detail->problemText().toStdString();
    ASSERT_EQ(detail->memberRows().size(), 1);
    const QVariantMap me = detail->memberRows().front().toMap();
    EXPECT_EQ(me.value("line").toString(), "ana@example.com (you)");
    EXPECT_EQ(me.value("detail").toString(), "Owner");
    EXPECT_TRUE(detail->team()->members.front().owner);

    // The personal row makes that one current again, in the core as well.
    scene.click(shown(scene, "workspaceControl"));
    ASSERT_TRUE(Harness::settle([&] { return popover->property("opened").toBool(); }));
    scene.settle();
    QQuickItem* row = nullptr;
    for (QQuickItem* r2 : Scene::all(scene.window->contentItem(), "workspaceRow"))
        if (r2->isVisible() && r2->property("modelData").toMap().value("id").toString() == personal) row = r2;
    ASSERT_TRUE(row);
    scene.click(row);
    auto* menu = scene.window->findChild<tb::app::WorkspaceMenuModel*>();
    ASSERT_TRUE(Harness::settle([&] { return r.model.currentWorkspace() == personal; }))
        << menu->problemValue().toString().toStdString() << " switching " << menu->switching();
    EXPECT_FALSE(popover->property("opened").toBool());
    ASSERT_TRUE(Harness::settle([&] { return shown(scene, "workspaceTitle")->property("text").toString() == "Personal"; }));
    // The switch's reset has run to its end.
    ASSERT_TRUE(Harness::settle([&] { return !menu->switching(); }));
    const QJsonObject listed = tb::testing::call("team_workspaces").toObject();
    ASSERT_TRUE(r.model.workspace());
    EXPECT_EQ(listed.value("current").toString(), r.model.workspace()->id);
}

}  // namespace real_core_workspaces_test
