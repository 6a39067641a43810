// The leak alert through the desktop notifier, against python3-dbusmock's
// notification daemon on a private session bus: titles, body, replacing,
// clicks reaching only the poster's handler, and a bus without the service.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app_bus.hpp"
#include "breach_alert.hpp"
#include "notifier.hpp"
#include "notification_daemon.hpp"
#include "private_bus.hpp"
#include "task_wait.hpp"

namespace breach_alert_test {

using tb::app::AppBus;
using tb::app::BreachAlert;
using tb::app::DesktopNotifier;
using tb::app::Notification;
using tb::testing::PrivateBus;
using tb::testing::mock_interface;

namespace {

const QString& service = tb::testing::notifications_service;
const QString& path = tb::testing::notifications_path;
using Sent = tb::testing::NotifyCall;

// The daemon with the leak alerts bound to a notifier on its bus.
struct Desktop {
    PrivateBus bus{"tb notifications"};
    bool ready = false;
    std::unique_ptr<DesktopNotifier> notifier;

    explicit Desktop(const QStringList& capabilities = {}) {
        if (!bus.up()) return;
        ready = tb::testing::start_notification_daemon(bus, capabilities);
        notifier = std::make_unique<DesktopNotifier>(bus.bus(), nullptr);
        BreachAlert::shared().bind(notifier.get());
    }
    ~Desktop() { BreachAlert::shared().bind(nullptr); }

    QList<Sent> sent() { return tb::testing::notify_calls(bus); }
    void click(uint id) { tb::testing::invoke_action(bus, id); }
};

}  // namespace

TEST(BreachAlert, PostsReplacesAndOpensPasswordHealthOnItsOwnClick) {
    Desktop d({"body", "body-markup", "actions"});
    ASSERT_TRUE(d.ready) << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    tb::testing::waitFor(BreachAlert::shared().post(1));
    tb::testing::waitFor(BreachAlert::shared().post(2));
    const QList<Sent> sent = d.sent();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].title, "A password was found in a leak");
    EXPECT_EQ(sent[1].title, "2 passwords were found in leaks");
    for (const Sent& s : sent) {
        EXPECT_EQ(s.body, "Open Password Health to see which and change them.");
        EXPECT_EQ(s.app, "Tambrel");
        EXPECT_EQ(s.actions, (QStringList{"default", ""}));
        // The default sound: nothing suppresses it.
        EXPECT_FALSE(s.hints.contains("suppress-sound"));
        EXPECT_EQ(s.hints.value("sound-name"), "message-new-instant");
        EXPECT_EQ(s.hints.value("desktop-entry"), "io.tambrel.Tambrel");
    }
    // The daemon's first id, then the same one replaced.
    EXPECT_EQ(sent[0].replaces, 0u);
    EXPECT_EQ(sent[1].replaces, 1u);

    // A notification of another poster through the same notifier.
    QObject other;
    int otherClicks = 0;
    QVariantMap otherInfo;
    const bool shown = tb::testing::waitFor(d.notifier->post(
        {.identifier = "tambrel.agent.r1", .title = "Agent request", .body = "A <b>name</b> & more",
         .userInfo = {{"request", "r1"}}, .sound = false},
        &other, [&](const QVariantMap& info) { ++otherClicks, otherInfo = info; }));
    ASSERT_TRUE(shown);
    const Sent agent = d.sent().last();
    EXPECT_EQ(agent.replaces, 0u);
    // The daemon reads markup, so the body is escaped for it.
    EXPECT_EQ(agent.body, "A &lt;b&gt;name&lt;/b&gt; &amp; more");
    EXPECT_EQ(agent.hints.value("suppress-sound"), true);
    EXPECT_FALSE(agent.hints.contains("sound-name"));

    QSignalSpy opened(&AppBus::shared(), &AppBus::openPasswordHealth);
    d.click(1);
    ASSERT_TRUE(tb::testing::until([&] { return opened.count() == 1; }));
    EXPECT_EQ(otherClicks, 0);
    // Another of the notification's actions is no click on it.
    tb::testing::invoke_action(d.bus, 2, "snooze");
    d.click(2);
    ASSERT_TRUE(tb::testing::until([&] { return otherClicks == 1; }));
    EXPECT_EQ(otherInfo, (QVariantMap{{"request", "r1"}}));
    // An id the notifier never showed, and a closed one, reach nobody.
    d.click(77);
    d.bus.call(service, path, mock_interface, "EmitSignal", {service, "NotificationClosed", "uu", QVariantList{2u, 2u}});
    d.click(2);
    QTest::qWait(100);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(otherClicks, 1);
}

TEST(BreachAlert, APlainTextDaemonGetsTheBodyAsItIs) {
    Desktop d({"body", "actions"});
    ASSERT_TRUE(d.ready) << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    QObject owner;
    ASSERT_TRUE(tb::testing::waitFor(d.notifier->post({.identifier = "x", .title = "t", .body = "a < b & c"}, &owner, {})));
    EXPECT_EQ(d.sent().last().body, "a < b & c");
    EXPECT_EQ(d.sent().last().actions, (QStringList{"default", ""}));
}

TEST(BreachAlert, AServiceWithoutActionsIsOfferedNoClick) {
    Desktop d;
    ASSERT_TRUE(d.ready) << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    tb::testing::waitFor(BreachAlert::shared().post(1));
    ASSERT_EQ(d.sent().size(), 1);
    EXPECT_TRUE(d.sent().first().actions.isEmpty());
}

TEST(BreachAlert, WithoutAServiceNothingIsShownAndNothingFails) {
    PrivateBus bus{"tb no notifications"};
    ASSERT_TRUE(bus.up()) << "dbus-daemon is missing: run scripts/deps";
    DesktopNotifier notifier(bus.bus(), nullptr);
    BreachAlert::shared().bind(&notifier);
    tb::testing::waitFor(BreachAlert::shared().post(3));
    QObject owner;
    EXPECT_FALSE(tb::testing::waitFor(notifier.post({.identifier = "x", .title = "t", .body = "b"}, &owner, {})));
    // No bus at all.
    DesktopNotifier none(QDBusConnection(QStringLiteral("no bus")), nullptr);
    BreachAlert::shared().bind(&none);
    tb::testing::waitFor(BreachAlert::shared().post(1));
    EXPECT_FALSE(tb::testing::waitFor(none.post({.identifier = "x", .title = "t", .body = "b"}, &owner, {})));
    BreachAlert::shared().bind(nullptr);
    // Unbound, posting reaches no desktop.
    tb::testing::waitFor(BreachAlert::shared().post(1));
}

}  // namespace breach_alert_test
