// The approval sheet over the real libtambrel, signed in on the loopback
// service with a vault of two keys: the test plays an agent asking through
// the account's address. In front, its request comes up in the sheet at
// once; its number and Allow approve it at the service, and the agent opens
// the package. Behind, the next comes as the banner, and a mistyped number
// through Review gives the agent nothing it can open. The core starts once
// per process, so the case runs in a process of its own.
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "agent_request.hpp"
#include "agent_server.hpp"
#include "b64.hpp"
#include "cloud_agent_sheet.hpp"
#include "cloud_agents.hpp"
#include "kit_scene.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "seal.hpp"
#include "test_server.hpp"

namespace real_core_agent_sheet_test {

using tb::app::CloudAgents;
using tb::app::CloudAgentSheetModel;
using tb::testing::Harness;
using tb::testing::Scene;
using Stage = CloudAgentSheetModel::Stage;

namespace {

struct Agent {
    std::string id;
    tb::agent_request::Asking asking;
    const std::string& number() const { return asking.shown; }
};

// A request to the account's address; its number as the agent shows it.
Agent ask(tb::testing::TestServer& server) {
    auto asking = tb::agent_request::ask_by_address();
    const auto put = server.agents().put({{"client", "claude-code"},
                                          {"machine", "ci-3"},
                                          {"ephemeral", tb::b64::enc(asking.ephemeral)},
                                          {"pake", tb::b64::enc(asking.share)},
                                          {"address", server.agents().address_of("u-ann@example.com")}});
    EXPECT_EQ(put.status, 200) << put.body.dump();
    return {put.body.value("id", ""), std::move(asking)};
}


}  // namespace

TEST(RealCoreCloudAgentSheet, AllowedWithTheNumberAndAMistypedOneOpensNothing) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    tb::testing::CoreCalls::count();
    tb::testing::RealDesk d;
    d.signIn(tb::testing::text(server.base()), "ann@example.com");
    for (const char* name : {"STRIPE_KEY", "DB_URL"}) {
        const auto set = tb::testing::waitFor(tb::app::Core::call(
            "secrets_set", {{"name", name}, {"kind", "api_key"}, {"value", QString("value of ") + name}}));
        ASSERT_TRUE(set) << set.error().message.toStdString();
    }
    tb::testing::waitFor(d.model.refresh());
    ASSERT_TRUE(Harness::settle([&] { return d.model.entries().size() == 2; }));

    CloudAgents agents(nullptr);
    agents.bind(&d.model, &d.presence);
    bool front = true;
    agents.inFront = [&] { return front; };
    Scene scene("CloudAgentWatcher { anchors.fill: parent; model: appModel; agents: cloudAgents }", {640, 720},
                {{"appModel", QVariant::fromValue<QObject*>(&d.model)},
                 {"cloudAgents", QVariant::fromValue<QObject*>(&agents)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    scene.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));
    tb::app::CancelToken stop;
    auto poll = agents.watch(stop);

    auto sheet = [&] { return scene.window->findChild<QObject*>("cloudAgentSheet"); };
    auto page = [&] { return sheet()->property("page").value<CloudAgentSheetModel*>(); };
    auto click = [&](const char* name) {
        QQuickItem* target = scene.find(name);
        ASSERT_TRUE(target) << name;
        scene.click(target);
    };
    auto type = [&](const std::string& digits) {
        click("numberField");
        for (char c : digits) QTest::keyClick(scene.window, c);
    };

    // In front: the sheet at once.
    const Agent first = ask(server);
    ASSERT_TRUE(Harness::settle([&] { return sheet()->property("opened").toBool() && page(); }));
    EXPECT_EQ(agents.presenting()->id, QString::fromStdString(first.id));
    scene.settle();
    type(first.number());
    ASSERT_EQ(page()->number(), QString::fromStdString(first.number()));
    click("allowButton");
    ASSERT_TRUE(Harness::settle([&] { return page()->stage() == Stage::Done; })) << page()->problemText().toStdString();
    EXPECT_EQ(d.presence.reasons, QStringList{"allow Claude Code to use keys from Personal"});
    const QString done = scene.find("resultText")->property("text").toString();
    EXPECT_TRUE(done.startsWith(QString::fromUtf8("Claude Code can use keys from “Personal” until "))) << done.toStdString();
    EXPECT_EQ(server.agents().request(first.id).value("status", ""), "approved");
    const auto package = server.agents().open_approval(first.asking, first.id);
    ASSERT_TRUE(package) << package.error().text();
    ASSERT_EQ(package->data.items.count("STRIPE_KEY"), 1u);
    EXPECT_EQ(package->data.items.at("STRIPE_KEY").value.view(), "value of STRIPE_KEY");
    click("doneButton");
    ASSERT_TRUE(Harness::settle([&] { return !sheet()->property("opened").toBool(); }));
    EXPECT_FALSE(agents.presenting());

    // Behind: the banner, and Review.
    front = false;
    const Agent second = ask(server);
    ASSERT_TRUE(Harness::settle([&] { return scene.shows("cloudAgentCard"); }));
    EXPECT_FALSE(agents.presenting());
    scene.settle();
    click("reviewButton");
    ASSERT_TRUE(Harness::settle([&] { return sheet()->property("opened").toBool() && page(); }));
    EXPECT_EQ(agents.presenting()->id, QString::fromStdString(second.id));
    scene.settle();
    const int right = std::stoi(second.number());
    const std::string wrong = QString::number((right + 1) % 1'000'000).rightJustified(6, '0').toStdString();
    // Digits past the sixth are not kept.
    type(wrong + "7");
    ASSERT_EQ(page()->number(), QString::fromStdString(wrong));
    click("allowButton");
    ASSERT_TRUE(Harness::settle([&] { return page()->stage() == Stage::Done; })) << page()->problemText().toStdString();
    EXPECT_EQ(server.agents().request(second.id).value("status", ""), "approved");
    const auto nothing = server.agents().open_approval(second.asking, second.id);
    ASSERT_FALSE(nothing) << "the agent opened what a mistyped number allowed";
    EXPECT_EQ(nothing.error().kind(), tb::Error::Kind::Crypto);

    stop.cancel();
    server.agents().stop();
    ASSERT_TRUE(Harness::settle([&] { return poll.isReady(); }));
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_agent_sheet_test
