// The AI Agents tab over the real libtambrel, signed in on the loopback
// service: the set-up lines as the core builds them for a server that is
// not the service's own, a new address, a request claimed by the code its
// agent shows, allowed in the sheet over the tab, then ended from Recent.
// The core starts once per process, so the case runs in a process of its
// own.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "agent_request.hpp"
#include "agent_server.hpp"
#include "b64.hpp"
#include "cloud_agent_sheet.hpp"
#include "cloud_agents.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "seal.hpp"
#include "settings_window.hpp"
#include "test_server.hpp"
#include "checked.hpp"
#include "qt_children.hpp"

using tb::testing::element_at;
using tb::testing::child_named;

namespace real_core_agent_settings_test {

using tb::app::CloudAgents;
using tb::app::CloudAgentSheetModel;
using tb::testing::Harness;
using namespace std::chrono_literals;

// The steps build on each other: the key stored first is what gets shared, the code's request is
// the one reviewed, and the id the server gave it names the row that is ended in Recent. A settle
// that times out therefore ends the test at that point.
TEST(RealCoreCloudAgentSettings, SetUpClaimAllowAndEndFromTheTab) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    tb::testing::CoreCalls::count();
    tb::testing::RealDesk d;
    tb::testing::RealDesk::catchUp();
    const QString base = tb::testing::text(server.base());
    d.signIn(base, "ann@example.com");
    const auto set = tb::testing::waitFor(
        tb::app::Core::call("secrets_set", {{"name", "STRIPE_KEY"}, {"kind", "api_key"}, {"value", "sk_live_1"}}));
    ASSERT_TRUE(set) << set.error().message.toStdString();
    // The key was stored by a direct call to the core, not through the model, so the model has to
    // be refreshed before it lists the entry.
    tb::testing::waitFor(d.model.refresh());
    ASSERT_TRUE(Harness::settle([&] { return d.model.entries().size() == 1; }));

    // This is the process-wide instance, bound to this desk's model and presence. Further down,
    // the same object tells which request the sheet is reviewing.
    CloudAgents& agents = CloudAgents::shared();
    agents.bind(&d.model, &d.presence);
    tb::testing::SettingsParts parts(d.model, d.desk.settings, d.desk.clipboard, tb::testing::test_clock());
    // The tab is chosen in the settings before the window is made, so the window opens on it and
    // no navigation is needed.
    d.desk.settings.set("settingsTab", "agents");
    QQmlEngine engine;
    auto window = tb::testing::open_settings(engine, d.model, parts.settings);
    ASSERT_TRUE(window);
    const auto item = [&](const QString& name) { return tb::testing::find_item(*window, name); };
    // Gives an empty string while the line does not exist, so it can be polled. Once the line is
    // there, its child named "value" holds the text.
    const auto value = [&](const char* line) {
        QQuickItem* l = item(line);
        return l ? child_named<QQuickItem*>(l, "value")->property("text").toString() : QString();
    };
    // The assertion returns from this lambda only: a missing target is recorded as a failure, and
    // the test goes on to its next step. The short wait lets the window handle the click's events.
    const auto click = [&](QQuickItem* target) {
        ASSERT_TRUE(target);
        tb::testing::click(*window, target);
        QTest::qWait(20);
    };
    // Popups are objects but not items of the visual tree, so they are looked up among the
    // window's QObject children and not with find_item.
    const auto opened = [&](const char* name) {
        QObject* popup = window->findChild<QObject*>(name);
        return popup && popup->property("opened").toBool();
    };

    // The three lines as the core builds them.
    ASSERT_TRUE(Harness::settle([&] { return item("envLine") && item("envLine")->isVisible(); }));
    EXPECT_EQ(value("scriptLine"), "curl -fsSL https://tambrel.io/install.sh | sh && tambrel agent setup claude-code");
    // Only the host is shown here, while TAMBREL_SERVER further down carries the whole base
    // address.
    EXPECT_EQ(value("domainLine"), "127.0.0.1");
    const QStringList env = value("envLine").split('\n');
    ASSERT_EQ(env.size(), 2) << value("envLine").toStdString();
    EXPECT_TRUE(env[0].startsWith("TAMBREL_ACCOUNT=tba_")) << env[0].toStdString();
    // The prefix is 20 characters long, so the whole line has 46. The address itself differs from
    // run to run, and only its form can be checked.
    EXPECT_EQ(env[0].size(), QString("TAMBREL_ACCOUNT=tba_").size() + 26);
    EXPECT_EQ(env[1], "TAMBREL_SERVER=" + base);

    // A new address.
    click(item("newAddress"));
    ASSERT_TRUE(Harness::settle([&] { return opened("confirmNewAddress"); }));
    click(child_named<QObject*>(window, "confirmNewAddress")->findChild<QQuickItem*>("confirmAction"));
    // The old first line is still held in env, so the wait ends when the tab shows something
    // different. The checks after it make sure that the difference is another address of the same
    // form and length, not an empty or partial line.
    ASSERT_TRUE(Harness::settle([&] { return element_at(value("envLine").split('\n'), 0) != env[0]; })) << d.error().toStdString();
    const QString renewed = element_at(value("envLine").split('\n'), 0);
    EXPECT_TRUE(renewed.startsWith("TAMBREL_ACCOUNT=tba_")) << renewed.toStdString();
    EXPECT_EQ(renewed.size(), env[0].size());

    // An agent that knows no address shows a code; that code claims it.
    const auto agent = tb::agent_request::ask_by_code();
    // This request carries a code lookup and no address, so nothing in it names ann's account. It
    // reaches her only when she enters the code.
    const auto put = server.agents().put({{"client", "claude-code"},
                                          {"machine", "ci-3"},
                                          {"ephemeral", tb::b64::enc(agent.ephemeral)},
                                          {"pake", tb::b64::enc(agent.share)},
                                          {"code", tb::agent_request::code_lookup(agent.shown).value_or("")}});
    ASSERT_EQ(put.status, 200) << put.body.dump();
    const std::string id = put.body.value("id", "");
    // The server was given the value derived by code_lookup, whereas the user types the formatted
    // code.
    const QString code = QString::fromStdString(tb::agent_request::format_code(agent.shown));
    click(item("enterCode"));
    ASSERT_TRUE(Harness::settle([&] { return opened("codeAlert"); }));
    QObject* alert = window->findChild<QObject*>("codeAlert");
    // The text is set as a property, so key handling in the field is not exercised here.
    child_named<QQuickItem*>(alert, "alertField")->setProperty("text", code);
    click(alert->findChild<QQuickItem*>("alertConfirm"));
    // Nothing is clicked between confirming the code and this wait: a successful claim has to open
    // the sheet by itself.
    ASSERT_TRUE(Harness::settle([&] { return opened("reviewSheet"); })) << d.error().toStdString();
    EXPECT_EQ(agents.reviewing()->id, QString::fromStdString(id));
    QObject* sheet = window->findChild<QObject*>("reviewSheet");
    // The page is read from the sheet at each call and is null until the sheet has one, so the
    // wait below checks it before it is used.
    const auto page = [&] { return sheet->property("page").value<CloudAgentSheetModel*>(); };
    // General's set-up sheet has buttons of these names too.
    const auto onSheet = [&](const char* name) {
        return tb::testing::find_in(sheet->property("contentItem").value<QQuickItem*>(), name);
    };
    ASSERT_TRUE(Harness::settle([&] { return page() && onSheet("allowButton"); }));
    click(onSheet("allowButton"));
    ASSERT_TRUE(Harness::settle([&] { return page()->stage() == CloudAgentSheetModel::Stage::Done; }))
        << page()->problemText().toStdString();
    // Done is the sheet's own view of the outcome, so the server is asked separately whether the
    // approval arrived.
    EXPECT_EQ(server.agents().request(id).value("status", ""), "approved");
    // The agent opens what was allowed with the code it showed.
    const auto package = server.agents().open_approval(agent, id);
    EXPECT_TRUE(package) << package.error().text();
    ASSERT_TRUE(Harness::settle([&] { return onSheet("doneButton") && onSheet("doneButton")->isVisible(); }));
    click(onSheet("doneButton"));
    ASSERT_TRUE(Harness::settle([&] { return !opened("reviewSheet"); }));

    // Recent: allowed, with End; End ends it at the service.
    const QString row = "recentRow_" + QString::fromStdString(id);
    // The row is looked up anew at each call, so no pointer is kept while the list reloads. It
    // gives null when the row or the named part is absent.
    const auto line = [&](const char* name) {
        QQuickItem* r = item(row);
        return r ? r->findChild<QQuickItem*>(name) : nullptr;
    };
    ASSERT_TRUE(Harness::settle([&] { return line("status"); }));
    EXPECT_TRUE(line("status")->property("text").toString().startsWith("Allowed until "))
        << line("status")->property("text").toString().toStdString();
    ASSERT_TRUE(line("end")->isVisible());
    // An item scrolled out of view still counts as visible in Qt Quick, so the row is revealed
    // before a click is aimed at it.
    tb::testing::reveal(*window, item(row));
    click(line("end"));
    QObject* confirm = item(row)->findChild<QObject*>("confirmEnd");
    ASSERT_TRUE(Harness::settle([&] { return confirm->property("opened").toBool(); }));
    click(confirm->findChild<QQuickItem*>("confirmAction"));
    ASSERT_TRUE(Harness::settle([&] { return server.agents().request(id).value("status", "") == "revoked"; }));
    // The settings parts were given the test clock, which moves only by hand. The server already
    // has the request as revoked, and the row is expected to say so once these 15 seconds have
    // passed.
    tb::testing::test_clock().advance(15s);
    ASSERT_TRUE(Harness::settle([&] { return line("status") && line("status")->property("text").toString().startsWith("Ended early"); }))
        << (line("status") ? line("status")->property("text").toString().toStdString() : "no row");
    EXPECT_FALSE(line("end")->isVisible());
    EXPECT_EQ(d.error(), "(none)");

    // The window is destroyed before the last core calls are settled, so its QML can't start new
    // ones in the meantime.
    window.reset();
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_agent_settings_test
