// The cloud-agent notifications against python3-dbusmock's notification
// daemon on a private session bus: one poll however often started, one
// notification per new request while the program is not active, clicks
// bringing the main window forward and handing the request on, and a bus
// without the service.
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "cloud_agents.hpp"
#include "main_window.hpp"
#include "model_harness.hpp"
#include "notification_daemon.hpp"
#include "notifier.hpp"
#include "private_bus.hpp"
#include "task_wait.hpp"

namespace cloud_agent_notifications_test {

using tb::app::CloudAgentNotifications;
using tb::app::CloudAgents;
using tb::app::DesktopNotifier;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::NotifyCall;
using tb::testing::PrivateBus;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;

namespace {

QJsonObject request(const QString& id, const QString& client = "Claude Code") {
    const QDateTime now = test_clock().wall();
    return {{"id", id},
            {"client", "claude-code"},
            {"client_name", client},
            {"created_at", now.toString(Qt::ISODate)},
            {"expires_at", now.addSecs(300).toString(Qt::ISODate)}};
}

QJsonObject pending(const QJsonArray& requests) { return {{"pending", requests}, {"since", 1}}; }

// The daemon's notifier, counting the posts it has finished.
struct Counting final : tb::app::Notifier {
    DesktopNotifier& to;
    int posted = 0;
    explicit Counting(DesktopNotifier& to) : to(to) {}
    QCoro::Task<bool> post(tb::app::Notification note, QObject* owner, Clicked clicked) override {
        auto task = to.post(std::move(note), owner, std::move(clicked));
        const bool shown = co_await task;
        ++posted;
        co_return shown;
    }
};

// An unlocked model on the fake core whose notifications go to the
// daemon on a bus of its own (none with daemon false).
struct Desktop {
    PrivateBus bus{"tb agent notifications"};
    bool ready = false;
    Harness h;
    std::unique_ptr<DesktopNotifier> notifier;
    std::unique_ptr<Counting> counting;
    CloudAgents agents{nullptr};
    std::unique_ptr<CloudAgentNotifications> notes = std::make_unique<CloudAgentNotifications>(nullptr);
    int notified = 0;

    explicit Desktop(bool daemon = true, const QStringList& capabilities = {}) {
        ready = bus.up() && (!daemon || tb::testing::start_notification_daemon(bus, capabilities));
        notifier = std::make_unique<DesktopNotifier>(bus.bus(), nullptr);
        agents.bind(h.model.get(), &h.presence);
        counting = std::make_unique<Counting>(*notifier);
        notes->bind(&agents, counting.get());
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(tb::testing::status(true, true, QString("ann@example.com")));
    }
    ~Desktop() {
        // The poll ends at its next check: after the held reply, or the
        // pause it rests in.
        notes.reset();
        h.fake.release();
        test_clock().advance(CloudAgents::pause);
        QCoreApplication::processEvents();
    }
    void start() {
        notes->start();
        // Counts the model's calls of the hook start() set.
        auto post = agents.notify;
        agents.notify = [this, post](const CloudAgents::Request& r) {
            ++notified;
            post(r);
        };
    }
    void queue(const Reply& reply) { h.fake.reply("agent_requests_wait", reply); }
    void park() { queue(Reply::ok(QJsonObject{{"pending", QJsonArray{}}}).hold()); }
    QList<NotifyCall> sent() { return tb::testing::notify_calls(bus); }
    bool posted(int n) {
        return tb::testing::until([&] { return counting->posted == n; });
    }
};

}  // namespace

TEST(CloudAgentNotifications, StartingTwiceRunsOnePoll) {
    Desktop d;
    ASSERT_TRUE(d.ready) << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    const std::size_t asleep = test_clock().sleepers();
    d.park();
    EXPECT_FALSE(d.notes->started());
    d.notes->start();
    int mine = 0;
    d.agents.notify = [&](const CloudAgents::Request&) { ++mine; };
    d.notes->start();
    EXPECT_TRUE(d.notes->started());
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    // A second poll would have got the idle answer and be resting now.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.h.sent("agent_requests_wait"), 1);
    EXPECT_EQ(test_clock().sleepers(), asleep);
    // The hooks were set once: the later start replaced nothing.
    d.agents.notify(*CloudAgents::Request::read(request("r0"), test_clock().wall()));
    EXPECT_EQ(mine, 1);
    // In front means the bound model's program is active.
    d.h.activity.setActive(true);
    EXPECT_TRUE(d.agents.inFront());
    d.h.activity.setActive(false);
    EXPECT_FALSE(d.agents.inFront());
}

TEST(CloudAgentNotifications, ANewRequestNotifiesOnceWhileTheProgramIsInactive) {
    Desktop d;
    ASSERT_TRUE(d.ready) << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    d.queue(Reply::ok(pending({request("r1")})));
    // The same request again, and then beside another.
    d.queue(Reply::ok(pending({request("r1")})));
    d.queue(Reply::ok(pending({request("r1"), request("r2", "Gemini <CLI> & co")})));
    d.park();
    d.start();
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    EXPECT_EQ(d.notified, 2);
    ASSERT_TRUE(d.posted(2));
    const QList<NotifyCall> sent = d.sent();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].title, "Claude Code (cloud) wants to use your keys");
    // The summary is plain text: the name as it came.
    EXPECT_EQ(sent[1].title, "Gemini <CLI> & co (cloud) wants to use your keys");
    for (const NotifyCall& s : sent) {
        EXPECT_EQ(s.body, "Open Tambrel to approve.");
        EXPECT_EQ(s.replaces, 0u);
        EXPECT_EQ(s.hints.value("desktop-entry"), "io.tambrel.Tambrel");
        EXPECT_EQ(s.hints.value("sound-name"), "message-new-instant");
        // The daemon's defaults list no actions: nothing to click.
        EXPECT_TRUE(s.actions.isEmpty());
    }
    EXPECT_EQ(d.agents.shown(), (QSet<QString>{"r1", "r2"}));
    EXPECT_FALSE(d.agents.presenting());
}

TEST(CloudAgentNotifications, AClickShowsTheMainWindowAndHandsTheRequestOn) {
    Desktop d(true, {"body", "actions"});
    ASSERT_TRUE(d.ready) << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    QQmlEngine engine;
    tb::app::Scenes scenes(engine, *d.h.model);
    d.queue(Reply::ok(pending({request("r7")})));
    d.park();
    d.start();
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    ASSERT_TRUE(d.posted(1));
    ASSERT_EQ(d.sent().size(), 1);
    EXPECT_EQ(d.sent().first().actions, (QStringList{"default", ""}));
    EXPECT_FALSE(scenes.main());

    tb::testing::invoke_action(d.bus, 1);
    ASSERT_TRUE(tb::testing::until([&] { return d.agents.tapped().has_value(); }));
    EXPECT_EQ(d.agents.tapped(), "r7");
    ASSERT_TRUE(scenes.main());
    EXPECT_TRUE(scenes.main()->isVisible());

    // A notification of this object without a request: the window only.
    d.agents.setTapped(std::nullopt);
    QPointer<QQuickWindow> window = scenes.main();
    window->close();
    ASSERT_TRUE(tb::testing::until([&] { return window.isNull(); }));
    ASSERT_TRUE(tb::testing::waitFor(d.notifier->post({.identifier = "agent-request-x", .title = "t", .body = "b"},
                                                      d.notes.get(), [n = d.notes.get()](const QVariantMap& info) {
                                                          n->clicked(info);
                                                      })));
    tb::testing::invoke_action(d.bus, 2);
    ASSERT_TRUE(tb::testing::until([&] { return scenes.main() != nullptr; }));
    EXPECT_TRUE(scenes.main()->isVisible());
    EXPECT_EQ(d.agents.tapped(), std::nullopt);
    // A request id that is not a text is none.
    d.notes->clicked({{"request", 7}});
    EXPECT_EQ(d.agents.tapped(), std::nullopt);
}

TEST(CloudAgentNotifications, WithoutAServiceNothingFailsAndTheRequestCountsAsShown) {
    Desktop d(false);
    ASSERT_TRUE(d.ready) << "dbus-daemon is missing: run scripts/deps";
    d.queue(Reply::ok(pending({request("r1")})));
    d.queue(Reply::ok(pending({request("r1")})));
    d.park();
    d.start();
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    EXPECT_EQ(d.notified, 1);
    ASSERT_TRUE(d.posted(1));
    EXPECT_EQ(d.agents.shown(), (QSet<QString>{"r1"}));
    EXPECT_EQ(d.h.sent("agent_requests_wait"), 3);
}

}  // namespace cloud_agent_notifications_test
