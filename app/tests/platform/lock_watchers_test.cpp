// The lock watchers against python3-dbusmock's logind and GNOME screensaver
// templates (and a bare freedesktop screensaver) on private buses that each
// test starts.
#include "lock_watchers.hpp"
#include "task_wait.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "model_harness.hpp"
#include "private_bus.hpp"

namespace lock_watchers_test {

using tb::app::AppModel;
using tb::app::CallLog;
using tb::app::LockWatchers;
using tb::testing::Harness;
using tb::testing::methods;
using Reply = tb::testing::FakeCore::Reply;
using tb::testing::status;
using Phase = AppModel::Phase;

namespace {

using tb::testing::PrivateBus;
using tb::testing::mock_interface;

const QString login1 = "org.freedesktop.login1";
const QString login1_path = "/org/freedesktop/login1";
// The object path of the session added below as "tb1". start() waits until the watchers report
// this path, which shows that they found the session through XDG_SESSION_ID.
const QString session_path = "/org/freedesktop/login1/session/tb1";

// logind with this process's session "tb1", GNOME's screensaver and a
// freedesktop screensaver on one system and one session bus.
struct Desktop {
    PrivateBus system{"tb system"};
    PrivateBus session{"tb session"};
    QByteArray previous_session = qgetenv("XDG_SESSION_ID");
    // Stays false when a step of the constructor gives up early. A constructor can't hold a gtest
    // ASSERT, so the tests assert on this flag instead.
    bool ready = false;

    Desktop() {
        // Set before a test makes its model, since the watchers look for their session once the
        // model starts.
        qputenv("XDG_SESSION_ID", "tb1");
        if (!system.up() || !session.up()) return;
        if (!system.mock(login1, {"--system", "--template", "logind"})) return;
        // The session belongs to the user who runs the test, and the last argument makes it active
        // from the start, so that setting Active to false later is a real change.
        system.call(login1, login1_path, mock_interface, "AddSession",
                    {"tb1", "seat0", uint(getuid()), "tester", true});
        if (!session.mock("org.gnome.ScreenSaver", {"--template", "gnome_screensaver"})) return;
        // Without a template the mock is a bare object, given as name, path and interface. Its
        // ActiveChanged signal comes from EmitSignal, not from a method of the service.
        ready = session.mock("org.freedesktop.ScreenSaver",
                             {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"});
    }
    ~Desktop() { qputenv("XDG_SESSION_ID", previous_session); }

    // logind's inhibitors as "what who mode".
    QStringList inhibitorList() {
        // A missing reply gives a list of one entry, "no reply", rather than an empty one, so a
        // wait for zero inhibitors can't be satisfied by a bus that failed to answer.
        auto reply = system.call(login1, login1_path, "org.freedesktop.login1.Manager", "ListInhibitors");
        QStringList out;
        if (reply.arguments().isEmpty()) return {"no reply"};
        const auto arg = reply.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            // D-Bus structures are read field by field in the order of their signature, so why,
            // uid and pid have to be taken out too, although the result leaves them out.
            arg.beginStructure();
            arg >> what >> who >> why >> mode >> uid >> pid;
            arg.endStructure();
            out << what + " " + who + " " + mode;
        }
        arg.endArray();
        return out;
    }
    int inhibitors() { return int(inhibitorList().size()); }
    void emitSleep(bool start) {
        // The mock sends the signal with the given interface, name, signature and argument list.
        // As in logind, true means that the machine is about to sleep and false that it is back.
        system.call(login1, login1_path, mock_interface, "EmitSignal",
                    {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", QVariantList{start}});
    }
};

// A started model on the desktop's buses, in the phase that status gives.
void start(Harness& h, Desktop& d, const QJsonObject& first) {
    // The buses are put in the harness before make(), and the first status is queued before
    // start() runs, so the model begins on the private buses with a known answer.
    h.systemBus = d.system.bus();
    h.sessionBus = d.session.bus();
    h.model = h.make();
    h.fake.reply("status", Reply::ok(first));
    tb::testing::waitFor(h.model->start());
    ASSERT_NE(h.model->watchers(), nullptr);
    // The session path and the inhibitor both depend on D-Bus replies that come after start() has
    // ended. Waiting for them here keeps a test from firing a trigger before the watchers are
    // ready.
    ASSERT_TRUE(tb::testing::until([&] { return h.model->watchers()->sessionPath() == session_path; }));
    ASSERT_TRUE(tb::testing::until([&] { return h.model->watchers()->inhibiting(); }));
}

}  // namespace

// Runs each trigger through a full round: lock, fire everything again while locked, unlock, fire
// the harmless changes, then wake up. The rounds share one model, so each has to leave the model
// and the mocks as the next one needs them.
TEST(LockWatchers, EachTriggerLocksAnUnlockedModelOnly) {
    Desktop d;
    ASSERT_TRUE(d.ready) << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    Harness h;
    start(h, d, status(true, true));
    // The lock is asked for once in each round, so its answer is set as a fallback for the whole
    // test, while the status is queued anew before each trigger.
    h.fake.fallback("lock", Reply::ok());
    struct Trigger {
        const char* name;
        std::function<void()> fire;
    };
    const QString session_interface = "org.freedesktop.login1.Session";
    const Trigger triggers[] = {
        {"sleep", [&] { d.emitSleep(true); }},
        {"session inactive",
         [&] {
             d.system.call(login1, session_path, mock_interface, "UpdateProperties",
                           {session_interface, QVariantMap{{"Active", false}}});
         }},
        {"session locked", [&] { d.system.call(login1, session_path, session_interface, "Lock"); }},
        {"locked hint", [&] { d.system.call(login1, session_path, session_interface, "SetLockedHint", {true}); }},
        {"GNOME screensaver",
         [&] { d.session.call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "SetActive", {true}); }},
        {"freedesktop screensaver",
         [&] {
             d.session.call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", mock_interface, "EmitSignal",
                            {"org.freedesktop.ScreenSaver", "ActiveChanged", "b", QVariantList{true}});
         }},
    };
    // Turning the session active again or the hint off locks nothing.
    const Trigger harmless[] = {
        {"session active",
         [&] {
             d.system.call(login1, session_path, mock_interface, "UpdateProperties",
                           {session_interface, QVariantMap{{"Active", true}}});
         }},
        {"hint off", [&] { d.system.call(login1, session_path, session_interface, "SetLockedHint", {false}); }},
        {"screensaver off",
         [&] { d.session.call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "SetActive", {false}); }},
    };
    for (const auto& t : triggers) {
        // status(true, false) is what a locked vault reports. It is queued before the trigger
        // fires, so that the model finds it when it asks after the lock.
        h.fake.reply("status", Reply::ok(status(true, false)));
        t.fire();
        ASSERT_TRUE(Harness::settle([&] { return h.model->phase() == Phase::Locked; })) << t.name;
        EXPECT_TRUE(h.model->lockedHere()) << t.name;
        // While locked nothing locks again.
        const auto locks = methods(h.fake).count("lock");
        // This fires the trigger that has just locked the model as well as the others, so both a
        // repeat and a second cause are covered.
        for (const auto& again : triggers) again.fire();
        // That no call comes can't be waited for as a condition, so the test gives the signals 300
        // ms to arrive and then compares the count.
        QTest::qWait(300);
        EXPECT_EQ(methods(h.fake).count("lock"), locks) << t.name;
        // Going inactive and active again clears lockedHere. After that reach() brings the model
        // back to the unlocked status, where an unwanted lock would show as one more call.
        h.activity.setActive(false);
        h.activity.setActive(true);
        EXPECT_FALSE(h.model->lockedHere());
        h.reach(status(true, true));
        // Besides checking that nothing locks, these undo what the triggers left in the mocks:
        // Active false, the locked hint on and GNOME's screensaver on.
        for (const auto& h2 : harmless) h2.fire();
        QTest::qWait(300);
        EXPECT_EQ(methods(h.fake).count("lock"), locks) << t.name;
        // Back after sleep: the inhibitor again.
        d.emitSleep(false);
        // Each round fires the sleep trigger at least once, which releases the inhibitor, so the
        // next round must wait until it is held again.
        ASSERT_TRUE(tb::testing::until([&] { return h.model->watchers()->inhibiting(); })) << t.name;
    }
}

// Follows the inhibitor through two sleeps, one that has to lock first and one that finds the
// model locked already.
TEST(LockWatchers, TheSleepInhibitorIsHeldUntilTheLockHasEnded) {
    Desktop d;
    ASSERT_TRUE(d.ready) << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    Harness h;
    start(h, d, status(true, true));
    EXPECT_TRUE(tb::testing::until([&] { return d.inhibitors() == 1; }));
    // A delay inhibitor makes logind put off the sleep for a limited time until it is released,
    // which gives the lock time to finish.
    EXPECT_EQ(d.inhibitorList(), QStringList{"sleep Tambrel delay"});
    h.fake.fallback("lock", Reply::ok());
    h.fake.reply("status", Reply::ok(status(true, false)));
    // The lock's last step still runs under the inhibitor.
    std::optional<bool> held_at_last_step;
    // held_at_last_step stays empty if Services.apply is never called, so comparing it with true
    // below proves both that the step ran and that the inhibitor was still held then.
    CallLog::shared().observer = [&](const QString& call) {
        if (call == "Services.apply") held_at_last_step = h.model->watchers()->inhibiting();
    };
    d.emitSleep(true);
    ASSERT_TRUE(Harness::settle([&] { return h.model->phase() == Phase::Locked; }));
    ASSERT_TRUE(Harness::settle([&] { return !h.model->watchers()->inhibiting(); }));
    EXPECT_EQ(held_at_last_step, true);
    // The line before asks the model's own flag, this one asks logind. The release reaches the bus
    // a little later, hence the wait.
    EXPECT_TRUE(tb::testing::until([&] { return d.inhibitors() == 0; }));
    // The observer refers to locals of this test, while the shared log lives on after it.
    CallLog::shared().observer = nullptr;
    d.emitSleep(false);
    ASSERT_TRUE(tb::testing::until([&] { return h.model->watchers()->inhibiting(); }));
    EXPECT_TRUE(tb::testing::until([&] { return d.inhibitors() == 1; }));
    // Sleeping while locked: let go at once, with nothing sent.
    const auto calls = h.fake.calls().size();
    d.emitSleep(true);
    ASSERT_TRUE(Harness::settle([&] { return !h.model->watchers()->inhibiting(); }));
    EXPECT_TRUE(tb::testing::until([&] { return d.inhibitors() == 0; }));
    EXPECT_EQ(h.fake.calls().size(), calls);
}

// Both buses run but carry neither logind nor a screensaver. The watchers are still made, hold no
// inhibitor, and leave the phase and the error untouched.
TEST(LockWatchers, BusesWithoutTheServicesAreTolerated) {
    PrivateBus system("tb bare system"), session("tb bare session");
    ASSERT_TRUE(system.up() && session.up());
    Harness h;
    h.systemBus = system.bus();
    h.sessionBus = session.bus();
    h.model = h.make();
    h.fake.reply("status", Reply::ok(status(true, true)));
    tb::testing::waitFor(h.model->start());
    ASSERT_NE(h.model->watchers(), nullptr);
    // Gives failed lookups time to come back, so that an error they caused would be seen below.
    QTest::qWait(200);
    EXPECT_FALSE(h.model->watchers()->inhibiting());
    EXPECT_EQ(h.model->phase(), Phase::Unlocked);
    EXPECT_EQ(h.model->error(), std::nullopt);
}

}  // namespace lock_watchers_test
