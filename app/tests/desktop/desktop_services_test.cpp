// The desktop services on the fake core: what apply() sends for each phase
// and setting, the problem texts, the approvals' list, locking, the event
// loop on the manual clock, one run at a time, and the approval dialogs'
// answers (with polkit's mock for the owner check).
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <chrono>
#include <coroutine>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "approvals.hpp"
#include "chosen_alerts.hpp"
#include "command_line_tool.hpp"
#include "desktop_services.hpp"
#include "model_harness.hpp"
#include "password_window.hpp"
#include "polkit.hpp"
#include "private_bus.hpp"
#include "system_presence.hpp"
#include "task_wait.hpp"

namespace desktop_services_test {

using tb::app::AppModel;
using tb::app::Approval;
using tb::app::Services;
using tb::testing::FakeCore;
using tb::testing::FakePresence;
using tb::testing::Harness;
using tb::testing::status;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using Phase = AppModel::Phase;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A JSON text as a value; BRIDGE stands for bridge.
QJsonValue json(QByteArray text, const QString& bridge = {}) {
    // The replacement happens in the raw text before parsing, without JSON escaping, so the bridge
    // path must not contain quotes or backslashes. With no bridge given, BRIDGE becomes an empty
    // text.
    text.replace("BRIDGE", bridge.toUtf8());
    QJsonParseError error;
    // The brackets make the text an array, so any JSON value can be passed, and the first element
    // is that value again. If parsing fails, the array is empty, at(0) yields an undefined value,
    // and the comparison in the caller fails as well as the expectation below.
    const auto doc = QJsonDocument::fromJson("[" + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return doc.array().at(0);
}

// A real controller on the harness's model, with a bridge that can be run,
// the alert answered by the test, and the local agents' hook recorded.
struct Desk {
    Harness h;
    tb::testing::TempDir dir;
    // Built from dir, as at is built from bridge below, so these members must stay declared in
    // this order.
    fs::path bridge = dir.path() / "tambrel-bridge";
    FakePresence owner;
    // make() reads this pointer, so a test that wants another presence check sets it before make()
    // and keeps the object alive for as long as the controller.
    tb::app::Presence* presence = &owner;
    // The bridge, the app and the command line client as they appear in the commands' parameters,
    // with no extension ids. Tests change this before make(), which hands it to the controller.
    Services::Locations at{QString::fromStdString(bridge.string()), "/opt/tambrel/tambrel", "/opt/tambrel/helpers/tambrel", {}};
    tb::testing::ChosenAlerts alerts;
    // The local agents' hook ran, with what had been sent by then.
    QList<QStringList> agentRuns;
    // Empty until make() is called; apply() dereferences it without a check, so make() has to come
    // first.
    std::unique_ptr<Services> services;

    // Prepares a desk on which each step can succeed: the bridge is a real file with the execute
    // bit set, since a run checks it before registering the browser.
    Desk() {
        std::ofstream(bridge) << "#!/bin/sh\n";
        fs::permissions(bridge, fs::perms::owner_all);
        // A fallback answers each call that has no queued reply left. A test that queues one
        // failure therefore sees that call fail once and the next one succeed.
        for (const char* m : {"desktop_bridge_start", "desktop_bridge_stop", "desktop_browser_register",
                              "desktop_browser_unregister", "desktop_agent_start", "desktop_agent_stop",
                              "desktop_cli_start", "desktop_cli_stop", "desktop_forget_grants", "desktop_answer",
                              "desktop_cli_revoke", "lock"})
            h.fake.fallback(m, Reply::ok());
        // Nothing queued: each poll fails and the loop sleeps on the
        // manual clock, which only the loop's own tests advance.
        h.fake.fallback("desktop_next_event", Reply::fail("quiet"));
    }
    // The controller is destroyed before the clock moves. In the other order, a loop asleep for
    // its one second would wake to a living controller and poll again while the members are being
    // torn down.
    ~Desk() {
        services.reset();
        // A loop still asleep wakes, finds its controller gone and ends.
        test_clock().advance(1s);
    }
    // Hands the controller references to the members as they stand now, so settings, places,
    // presence and the model's phase are arranged first. Calling it again replaces the earlier
    // controller.
    Services& make() {
        services = std::make_unique<Services>(
            Services::Parts{*h.model, h.settings, test_clock(), *presence, at,
                            [this]() -> QCoro::Task<> {
                                // Stores the names of the calls made so far rather than a mere
                                // count, so a test can tell which command came last before the
                                // hook ran.
                                agentRuns << tb::testing::methods(h.fake);
                                // Nothing is awaited here; this statement is what makes the lambda
                                // a coroutine, as its Task return type requires.
                                co_return;
                            },
                            alerts.ask()},
            nullptr);
        return *services;
    }
    // The desktop commands sent from call index from on, as
    // [{"method", "params"}].
    QJsonArray sentSince(std::size_t from) const {
        // Calls without the desktop_ prefix, such as status, lock and unlock, are left out, so the
        // model's own traffic does not disturb the expected sequences. The order of sending is
        // kept.
        QJsonArray out;
        const auto calls = h.fake.calls();
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].method.startsWith("desktop_"))
                out.append(QJsonObject{{"method", calls[i].method}, {"params", calls[i].params}});
        return out;
    }
    QStringList methodsSince(std::size_t from) const {
        QStringList out;
        for (const auto& c : sentSince(from)) out << c.toObject().value("method").toString();
        return out;
    }
    // Counts the calls of every kind, because sentSince() indexes the unfiltered list. Taken just
    // before an action, it leaves out what the setup sent.
    std::size_t mark() const { return h.fake.calls().size(); }
    // Counted from the start of the harness, not from a mark, so a second run that started a
    // second loop would show here as an extra poll.
    int polls() const { return h.sent("desktop_next_event"); }
    // Returns when the run itself is over. The event loop it starts goes on by itself, so its
    // first poll may not have been sent yet, and tests wait for that separately.
    void apply() { tb::testing::waitFor(services->apply()); }
};

QJsonObject command(const char* method, QJsonObject params = {}) { return {{"method", method}, {"params", params}}; }

// Tried with a model that has been given no status at all and with one whose status has both flags
// false. Neither may send a desktop command or start the loop.
TEST(DesktopServicesApply, NothingBeforeTheVaultIsThere) {
    for (const auto& reached : {std::optional<QJsonObject>{}, std::optional(status(false, false))}) {
        Desk d;
        if (reached) d.h.reach(*reached);
        d.make();
        const auto from = d.mark();
        d.apply();
        // The event loop gets time to run, so that a poll started beside the run would have been
        // recorded before the list is compared.
        QTest::qWait(20);
        EXPECT_EQ(d.sentSince(from), QJsonArray{});
        EXPECT_FALSE(d.services->listening());
    }
}

TEST(DesktopServicesApply, TheFirstRunWhenLockedInOrderAndOneLoop) {
    Desk d;
    d.h.reach(status(true, false));
    d.make();
    const auto from = d.mark();
    d.apply();
    // The poll is sent by the loop, not awaited by apply(), so the complete list can only be
    // compared once it has arrived.
    ASSERT_TRUE(Harness::settle([&] { return d.polls() == 1; }));
    // Compares order and parameters together. The grants are read after the command line step, and
    // the poll comes last, when all the steps before it have been sent.
    EXPECT_EQ(QJsonValue(d.sentSince(from)), json(R"([
        {"method": "desktop_bridge_start", "params": {}},
        {"method": "desktop_browser_register",
         "params": {"app": "/opt/tambrel/tambrel", "bridge": "BRIDGE", "extension_ids": []}},
        {"method": "desktop_agent_stop", "params": {}},
        {"method": "desktop_cli_start",
         "params": {"allow_other": false, "cli_path": "/opt/tambrel/helpers/tambrel", "shell_auto": false}},
        {"method": "desktop_cli_status", "params": {}},
        {"method": "desktop_next_event", "params": {"changes": true, "timeout_ms": 25000}}
    ])",
                                                  d.at.bridge));
    EXPECT_TRUE(d.services->listening());
    EXPECT_EQ(d.services->browserProblem(), std::nullopt);
    // A second run, unlocked now: the same steps, and no second loop.
    d.h.reach(status(true, true));
    // The first loop is asleep by now, since its poll failed with "quiet" and the clock stands
    // still. A poll after this mark could therefore only come from a second loop.
    const auto again = d.mark();
    d.apply();
    QTest::qWait(50);
    EXPECT_EQ(d.methodsSince(again), (QStringList{"desktop_bridge_start", "desktop_browser_register",
                                                  "desktop_agent_stop", "desktop_cli_start", "desktop_cli_status"}));
    EXPECT_EQ(d.polls(), 1);
}

// Each switch as stored, absent or of another type, in the commands of one
// run (the approvals' re-read and the loop left out).
TEST(DesktopServicesApply, TheSettingsReadByEachRun) {
    struct Case {
        const char* name;
        QJsonObject stored;
        const char* sent;
    };
    // With nothing stored, the browser extension and the command line are on, and the SSH agent,
    // access for others and the automatic shell are off. The extension ids keep their given order
    // and are not sorted.
    const char* defaults = R"([
            {"method": "desktop_bridge_start", "params": {}},
            {"method": "desktop_browser_register",
             "params": {"app": "/opt/tambrel/tambrel", "bridge": "BRIDGE", "extension_ids": ["bbb", "aaa"]}},
            {"method": "desktop_agent_stop", "params": {}},
            {"method": "desktop_cli_start",
             "params": {"allow_other": false, "cli_path": "/opt/tambrel/helpers/tambrel", "shell_auto": false}}])";
    // A stored value of the wrong type counts as absent, in both directions: "no" does not switch
    // the browser extension off, and "yes" or 1 switches nothing on. When the command line is off,
    // its stop command carries no parameters, so the two switches that belong to it have no effect
    // even when true.
    const Case cases[] = {
        {"absent", {}, defaults},
        {"texts where flags belong",
         {{"browserExtension", "no"}, {"commandLineApp", "off"}, {"sshAgent", "yes"},
          {"commandLineAllowOther", "true"}, {"commandLineShellAuto", 1}},
         defaults},
        {"all on",
         {{"browserExtension", true}, {"commandLineApp", true}, {"sshAgent", true},
          {"commandLineAllowOther", true}, {"commandLineShellAuto", true}},
         R"([
            {"method": "desktop_bridge_start", "params": {}},
            {"method": "desktop_browser_register",
             "params": {"app": "/opt/tambrel/tambrel", "bridge": "BRIDGE", "extension_ids": ["bbb", "aaa"]}},
            {"method": "desktop_agent_start", "params": {}},
            {"method": "desktop_cli_start",
             "params": {"allow_other": true, "cli_path": "/opt/tambrel/helpers/tambrel", "shell_auto": true}}])"},
        {"all off",
         {{"browserExtension", false}, {"commandLineApp", false}, {"sshAgent", false},
          {"commandLineAllowOther", true}, {"commandLineShellAuto", true}},
         R"([
            {"method": "desktop_bridge_stop", "params": {}},
            {"method": "desktop_browser_unregister", "params": {}},
            {"method": "desktop_agent_stop", "params": {}},
            {"method": "desktop_cli_stop", "params": {}}])"},
    };
    for (const Case& c : cases) {
        Desk d;
        d.at.extensionIds = {"bbb", "aaa"};
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it) d.h.settings.set(it.key(), it.value());
        d.h.reach(status(true, true));
        d.make();
        const auto from = d.mark();
        d.apply();
        QJsonArray sent = d.sentSince(from);
        // Cuts the list back to the grants' re-read. The prefix matches desktop_cli_start,
        // desktop_cli_stop and desktop_cli_status alike: from cli_start, cli_status, next_event
        // the loop drops only next_event and halts at cli_status.
        while (!sent.isEmpty() && !sent.last().toObject().value("method").toString().startsWith("desktop_cli_st"))
            sent.removeLast();
        // Drops that re-read itself, which leaves cli_start or cli_stop as the last command. It
        // relies on each run sending desktop_cli_status after either of them; without it the start
        // or stop would be lost here and the comparison would fail.
        if (!sent.isEmpty()) sent.removeLast();
        EXPECT_EQ(QJsonValue(sent), json(c.sent, d.at.bridge)) << c.name;
    }
}

// A bridge that cannot run: the fixed text, nothing registered or
// unregistered, and the later steps still follow.
TEST(DesktopServicesApply, NoBridgeToRun) {
    struct Case {
        const char* name;
        // A function rather than a fixed path, because each Desk has its own temporary folder and
        // one case also changes the file's permissions.
        std::function<QString(Desk&)> bridge;
    };
    const Case cases[] = {
        {"not executable",
         [](Desk& d) {
             fs::permissions(d.bridge, fs::perms::owner_read | fs::perms::owner_write);
             return d.at.bridge;
         }},
        {"missing", [](Desk& d) { return QString::fromStdString((d.dir.path() / "gone").string()); }},
        {"a folder", [](Desk& d) { return QString::fromStdString(d.dir.path().string()); }},
        {"empty", [](Desk&) { return QString(); }},
    };
    for (const Case& c : cases) {
        Desk d;
        d.at.bridge = c.bridge(d);
        d.h.reach(status(true, false));
        d.make();
        const auto from = d.mark();
        d.apply();
        // Only the first four commands are compared, since the loop's poll may or may not have
        // been sent by now. The bridge's start is still sent; it is the registration that is
        // skipped.
        EXPECT_EQ(d.methodsSince(from).mid(0, 4),
                  (QStringList{"desktop_bridge_start", "desktop_agent_stop", "desktop_cli_start", "desktop_cli_status"}))
            << c.name;
        EXPECT_EQ(d.services->browserProblem(), "tambrel-bridge is missing from the app (development build?).")
            << c.name;
    }
}

// A failed step keeps the core's message as its problem and stops none of
// the later steps; the next good run clears it.
TEST(DesktopServicesApply, FailuresBecomeProblemTexts) {
    Desk d;
    d.h.settings.set("browserExtension", false);
    d.h.settings.set("sshAgent", true);
    d.h.reach(status(true, true));
    // Each queued reply serves one call. Once it is used up, the fallback's success answers, which
    // is how the later runs in this test recover without further setup.
    d.h.fake.reply("desktop_bridge_stop", Reply::fail("bridge stop refused"));
    d.h.fake.reply("desktop_agent_start", Reply::fail("something is already listening on /run/ssh-agent.sock"));
    d.h.fake.reply("desktop_cli_start", Reply::fail("cli refused"));
    auto& s = d.make();
    QSignalSpy browserChanged(&s, &Services::browserProblemChanged);
    const auto from = d.mark();
    d.apply();
    // A refused bridge stop also skips desktop_browser_unregister, which belongs to the same step,
    // while the agent and command line steps go on. The fifth command onward is left out because
    // of the loop.
    EXPECT_EQ(d.methodsSince(from).mid(0, 4),
              (QStringList{"desktop_bridge_stop", "desktop_agent_start", "desktop_cli_start", "desktop_cli_status"}));
    EXPECT_EQ(s.browserProblem(), "bridge stop refused");
    EXPECT_EQ(s.sshProblem(), "something is already listening on /run/ssh-agent.sock");
    EXPECT_EQ(s.cliProblem(), "cli refused");
    // The unregistration fails in the next run; the one after is clean.
    d.h.fake.reply("desktop_browser_unregister", Reply::fail("cannot remove the manifest"));
    d.apply();
    EXPECT_EQ(s.browserProblem(), "cannot remove the manifest");
    EXPECT_EQ(s.sshProblem(), std::nullopt);
    EXPECT_EQ(s.cliProblem(), std::nullopt);
    d.apply();
    EXPECT_EQ(s.browserProblem(), std::nullopt);
    // One signal for each change of text: none to "bridge stop refused", then to "cannot remove
    // the manifest", then back to none.
    EXPECT_EQ(browserChanged.count(), 3);
    // An equal text again does not signal.
    d.h.fake.reply("desktop_bridge_stop", Reply::fail("same"));
    d.apply();
    // Queued again because the run before used up the first one. That run gave the fourth signal,
    // and this one ends with the same text, so the count stays at four.
    d.h.fake.reply("desktop_bridge_stop", Reply::fail("same"));
    d.apply();
    EXPECT_EQ(browserChanged.count(), 4);
}

// Shows that the core's message reaches browserProblem() word for word, non-ASCII dash included.
// The bridge can run here, so the fixed text about a missing bridge does not take its place.
TEST(DesktopServicesApply, TheRegistrationsFailureIsTheBrowserProblem) {
    Desk d;
    d.at.extensionIds = {"short"};
    d.h.reach(status(true, true));
    d.h.fake.reply("desktop_browser_register", Reply::fail("short is not a Chrome extension id (32 letters a–p)"));
    auto& s = d.make();
    d.apply();
    EXPECT_EQ(s.browserProblem(), "short is not a Chrome extension id (32 letters a–p)");
}

TEST(DesktopServicesLocations, ExtensionIdsSplitAtCommas) {
    // Spaces and tabs are trimmed at the ends of a piece, but inner spaces and a newline stay.
    // Empty pieces vanish, while order and duplicates are kept. For example, " aaa , ,bbb,,"
    // splits into " aaa ", " ", "bbb" and two empty pieces, which leaves "aaa" and "bbb".
    const std::pair<QString, QStringList> cases[] = {
        {" aaa , ,bbb,,", {"aaa", "bbb"}},
        {"", {}},
        {"\taaa\t,bbb ccc", {"aaa", "bbb ccc"}},
        {"aaa\n,bbb", {"aaa\n", "bbb"}},
        {" , \t ,", {}},
        {"ccc,aaa,ccc", {"ccc", "aaa", "ccc"}},
    };
    for (const auto& [packaged, ids] : cases)
        EXPECT_EQ(tb::app::split_extension_ids(packaged), ids) << packaged.toStdString();
}

TEST(DesktopServicesLocations, TheSystemsPlaces) {
    const auto at = Services::Locations::system();
    // The bridge is expected beside the running program, which in this test is the test binary
    // itself, so the expected values are derived from the application's own path rather than
    // written out.
    EXPECT_EQ(at.bridge, QCoreApplication::applicationDirPath() + "/tambrel-bridge");
    EXPECT_EQ(at.app, QCoreApplication::applicationFilePath());
    EXPECT_EQ(at.cliPath, tb::app::command_line_client());
    EXPECT_EQ(at.extensionIds, QStringList{});
}

// The approvals' list: objects only; anything else is none.
TEST(DesktopServicesGrants, OnlyAListOfObjectsCounts) {
    const QJsonObject grant{{"session", "s1"}, {"scope", "prod"}, {"program", "tambrel"}, {"minutes_left", 9}};
    // One element that is not an object spoils the whole list: a grant followed by 3 gives no
    // grants, not one. A missing or mistyped list and a failed call give the same empty result.
    const std::pair<Reply, QJsonArray> cases[] = {
        {Reply::ok(QJsonObject{{"grants", QJsonArray{grant, grant}}}), QJsonArray{grant, grant}},
        {Reply::ok(QJsonObject{{"running", true}}), {}},
        {Reply::ok(QJsonObject{{"grants", QJsonArray{grant, 3}}}), {}},
        {Reply::ok(QJsonObject{{"grants", "all"}}), {}},
        {Reply::fail("no socket"), {}},
    };
    for (const auto& [reply, grants] : cases) {
        Desk d;
        auto& s = d.make();
        // Starts from a list that differs from each expected outcome, both the empty one and the
        // one with two grants. Every case is thus a real change, and exactly one signal is due.
        s.setCliGrants({grant});
        QSignalSpy changed(&s, &Services::cliGrantsChanged);
        d.h.fake.reply("desktop_cli_status", reply);
        tb::testing::waitFor(s.refreshCliGrants());
        EXPECT_EQ(s.cliGrants(), grants);
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST(DesktopServicesLock, ForgetsThenEndsTheAgentsGrants) {
    // The hook for the local agents must run whether or not the core accepted the first command,
    // so both replies are tried.
    for (const Reply& forget : {Reply::ok(), Reply::fail("not initialized")}) {
        Desk d;
        auto& s = d.make();
        d.h.fake.reply("desktop_forget_grants", forget);
        const auto from = d.mark();
        tb::testing::waitFor(s.locked());
        EXPECT_EQ(QJsonValue(d.sentSince(from)), json(R"([{"method": "desktop_forget_grants", "params": {}}])"));
        ASSERT_EQ(d.agentRuns.size(), 1);
        // The last command recorded by the hook shows the order: the core had been told to forget
        // before the agents' grants were ended.
        EXPECT_EQ(d.agentRuns[0].last(), "desktop_forget_grants");
    }
}

// ---- the event loop, on the manual clock

struct Looping : Desk {
    // The loop started in the phase, with events queued for it.
    void start(const QList<Reply>& events, Phase phase = Phase::Locked) {
        // The replies are served in this order, and after the last one the fallback fails each
        // poll, so the loop ends up asleep on the clock. They are queued before apply(), since the
        // loop may poll as soon as the run starts it.
        for (const Reply& r : events) h.fake.reply("desktop_next_event", r);
        h.reach(status(true, phase == Phase::Unlocked));
        make();
        // Taken after make() and before apply(), so that sleepers which are there for other
        // reasons are not mistaken for the loop.
        sleepersBefore = test_clock().sleepers();
        apply();
    }
    // The loop sleeps on the clock.
    bool asleep() const {
        // Asks for exactly one sleeper more than before, so a second loop would not pass either.
        // Tests wait for this before moving the clock; if it moved first, the loop would begin its
        // full pause from the later time and not wake when expected.
        return Harness::settle([&] { return test_clock().sleepers() == sleepersBefore + 1; });
    }
    std::size_t sleepersBefore = 0;
    static Reply event(QJsonObject e) { return Reply::ok(e); }
};

TEST(DesktopServicesLoop, APauseAfterNothingAndAfterAFailure) {
    Looping d;
    // Two ways for a poll to bring no event: a success without one, and a failure. Both must be
    // followed by the same pause of one second, or the loop would spin.
    d.start({Reply::ok(), Reply::fail("not initialized")});
    ASSERT_TRUE(d.asleep());
    EXPECT_EQ(d.polls(), 1);
    // One millisecond short of the pause, so the loop must still sleep. The single millisecond
    // added below reaches the second exactly and brings the second poll.
    test_clock().advance(999ms);
    QTest::qWait(30);
    EXPECT_EQ(d.polls(), 1);
    test_clock().advance(1ms);
    ASSERT_TRUE(Harness::settle([&] { return d.polls() == 2; }));
    ASSERT_TRUE(d.asleep());
    EXPECT_EQ(d.polls(), 2);
    test_clock().advance(1s);
    ASSERT_TRUE(Harness::settle([&] { return d.polls() == 3; }));
}

TEST(DesktopServicesLoop, OtherEventsAreDroppedAndTheNextPollFollowsAtOnce) {
    Looping d;
    // Three objects that cannot be served: an unknown type, no type and a type that is a number.
    // Each is dropped and followed by a poll without a pause, so the fourth poll, which returns a
    // list, is reached while the clock stands still.
    d.start({Looping::event({{"type", "bogus"}}), Looping::event({{"id", 4}}), Looping::event({{"type", 7}}),
             Reply::ok(QJsonArray{"approve"})});
    // The list is no event: a pause follows it, and no clock moved before.
    ASSERT_TRUE(d.asleep());
    EXPECT_EQ(d.polls(), 4);
    EXPECT_TRUE(d.alerts.shown.isEmpty());
    EXPECT_EQ(d.h.sent("desktop_answer"), 0);
}

TEST(DesktopServicesLoop, NoPollWhileADialogIsOpen) {
    Looping d;
    tb::testing::Gate gate;
    d.alerts.hold = &gate;
    d.start({Looping::event({{"type", "approve"}, {"id", 1}}), Looping::event({{"type", "approve"}, {"id", 2}})});
    ASSERT_TRUE(Harness::settle([&] { return d.alerts.shown.size() == 1; }));
    QTest::qWait(50);
    // The second event is already queued, so a loop that polled during the dialog would have
    // fetched it by now.
    EXPECT_EQ(d.polls(), 1);
    EXPECT_EQ(d.h.sent("desktop_answer"), 0);
    // The first alert has already taken its gate and is not affected by this. Only alerts shown
    // later read hold, so the second one is answered without waiting.
    d.alerts.hold = nullptr;
    gate.release();
    // Two polls brought the events and the third found nothing. No button was chosen, so both
    // alerts take the last one; only the ids and their order are checked here.
    ASSERT_TRUE(Harness::settle([&] { return d.h.sent("desktop_answer") == 2 && d.polls() == 3; }));
    const auto answers = tb::testing::sentParams(d.h.fake, "desktop_answer");
    EXPECT_EQ(answers[0].toObject().value("id"), 1);
    EXPECT_EQ(answers[1].toObject().value("id"), 2);
}

TEST(DesktopServicesLoop, UnlockRequestsUnlockALockedVaultOnce) {
    struct Case {
        Phase phase;
        int unlocks;
    };
    // Two requests are queued for each case. From the locked phase the first opens the vault and
    // the second finds it open, so one unlock is sent, not two; from the unlocked phase none is.
    for (const Case c : {Case{Phase::Locked, 1}, Case{Phase::Unlocked, 0}}) {
        Looping d;
        d.h.store.items.insert(tb::app::VaultKey::key_account, "the-key");
        d.h.fake.fallback("unlock", Reply::ok());
        const QJsonObject request{{"type", "unlock_request"}, {"source", "browser"}};
        d.h.fake.fallback("status", Reply::ok(status(true, true)));
        d.start({Looping::event(request), Looping::event(request)}, c.phase);
        ASSERT_TRUE(Harness::settle([&] { return d.polls() == 3; }));
        EXPECT_EQ(d.h.sent("unlock"), c.unlocks);
        // This is the presence check on the harness, which belongs to the model's unlock. The
        // desk's own owner member is a separate object, used for command line approvals.
        EXPECT_EQ(int(d.h.presence.reasons.size()), c.unlocks);
        EXPECT_EQ(d.h.model->phase(), Phase::Unlocked);
    }
}

// An unlock for a request that ends locked tells the core at once, so the
// requests waiting on it are answered; one that opens the vault does not.
TEST(DesktopServicesLoop, AnUnlockThatEndsLockedAnswersTheWaitingRequests) {
    struct Case {
        const char* name;
        bool confirmed;
        bool opens;
        int refusals;
    };
    // The two ways to stay locked are told apart: in the first the person does not confirm, in the
    // second the core turns the key down. Each must give one refusal message, and a successful
    // unlock none.
    const Case cases[] = {
        {"cancelled", false, true, 1},
        {"refused by the core", true, false, 1},
        {"opened", true, true, 0},
    };
    for (const Case& c : cases) {
        Looping d;
        d.h.store.items.insert(tb::app::VaultKey::key_account, "the-key");
        d.h.presence.answer = c.confirmed;
        d.h.fake.fallback("unlock", c.opens ? Reply::ok() : Reply::fail("invalid vault key"));
        d.h.fake.fallback("desktop_unlock_refused", Reply::ok());
        // The status says unlocked only if the person confirmed and the core accepted, so the
        // cancelled case stays locked although its unlock call is set to succeed.
        d.h.fake.fallback("status", Reply::ok(status(true, c.opens && c.confirmed)));
        d.start({Looping::event({{"type", "unlock_request"}, {"source", "ssh"}})}, Phase::Locked);
        // The loop polls again only when it is done with the event before, so at the second poll a
        // refusal would already have been sent and can be counted, even where none is expected.
        ASSERT_TRUE(Harness::settle([&] { return d.polls() == 2; })) << c.name;
        EXPECT_EQ(d.h.sent("desktop_unlock_refused"), c.refusals) << c.name;
    }
}

TEST(DesktopServicesLoop, LockRequestsLockEvenWhenLocked) {
    // The locked phase is included because the request must still reach the core as a lock
    // command; the model's phase alone does not make it superfluous.
    for (Phase phase : {Phase::Unlocked, Phase::Locked}) {
        Looping d;
        d.start({Looping::event({{"type", "lock_request"}, {"source", "browser"}})}, phase);
        d.h.fake.fallback("status", Reply::ok(status(true, false)));
        ASSERT_TRUE(Harness::settle([&] { return d.polls() == 2; }));
        EXPECT_EQ(d.h.sent("lock"), 1);
        EXPECT_EQ(d.h.count("Services.locked"), 1);
        EXPECT_EQ(d.h.model->phase(), Phase::Locked);
    }
}

// The poll asks for the vault's changes; a change re-reads the items of an
// unlocked model that shows them, and of no other.
TEST(DesktopServicesLoop, AChangeRereadsTheItemsOfAnUnlockedModel) {
    struct Case {
        Phase phase;
        int reads;
    };
    for (const Case c : {Case{Phase::Unlocked, 1}, Case{Phase::Locked, 0}}) {
        Looping d;
        // Done by hand instead of through start(), because the item reads have to be counted and
        // their reply queued between reaching the phase and starting the loop.
        d.h.fake.reply("desktop_next_event", Looping::event({{"type", "changed"}}));
        d.h.reach(status(true, c.phase == Phase::Unlocked));
        // Reaching the unlocked phase may have read the items itself, so only reads after this
        // point count. The reply with one item is queued afterwards for the same reason.
        const int before = d.h.sent("secrets_items");
        d.h.fake.reply("secrets_items", Reply::ok(QJsonArray{QJsonObject{
            {"id", "i1"}, {"name", "Forge"}, {"kind", "login"}, {"vault_id", "v1"}}}));
        d.make();
        d.apply();
        ASSERT_TRUE(Harness::settle([&] { return d.polls() == 2; })) << int(c.phase);
        EXPECT_EQ(d.h.sent("secrets_items") - before, c.reads) << int(c.phase);
        // The queued reply holds a single item, so the number of entries equals the number of
        // reads: one when unlocked, none when locked.
        EXPECT_EQ(d.h.model->entries().size(), c.reads) << int(c.phase);
        const auto polled = tb::testing::sentParams(d.h.fake, "desktop_next_event");
        ASSERT_FALSE(polled.isEmpty());
        EXPECT_EQ(polled[0].toObject().value("changes"), true);
    }
}

TEST(DesktopServicesLoop, AGoneControllerSendsNothingMore) {
    {
        Looping d;
        d.start({});
        ASSERT_TRUE(Harness::settle([&] { return d.polls() == 1; }));
        // The loop's first poll has failed and its pause is pending. Moving the clock lets it wake
        // after the controller is gone, and the poll count shows that it ended instead of going
        // on.
        d.services.reset();
        test_clock().advance(1s);
        QTest::qWait(50);
        EXPECT_EQ(d.polls(), 1);
    }
    {
        // Gone while a poll waits in the core; its event is not served.
        Looping d;
        // The reply is held back in the fake core, so the controller can be destroyed while the
        // poll is still under way.
        d.start({Reply::ok(QJsonObject{{"type", "approve"}, {"id", 3}}).hold()});
        ASSERT_TRUE(d.h.fake.waitHeld(1));
        d.services.reset();
        d.h.fake.release();
        QTest::qWait(50);
        // Also passes a possible pause, so a loop that had dropped the event but lived on would be
        // caught by its next poll.
        test_clock().advance(1s);
        QTest::qWait(50);
        EXPECT_EQ(d.polls(), 1);
        EXPECT_TRUE(d.alerts.shown.isEmpty());
        EXPECT_EQ(d.h.sent("desktop_answer"), 0);
    }
}

// ---- one run at a time

TEST(DesktopServicesRuns, ARunStartedDuringAnotherWaitsAndReadsTheSettingsAfresh) {
    Desk d;
    d.h.reach(status(true, true));
    auto& s = d.make();
    // Holds the first run at its first command, after it has read the browser switch as on and
    // before it has sent anything else.
    d.h.fake.reply("desktop_bridge_start", Reply::ok().hold());
    const auto from = d.mark();
    auto first = s.apply();
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    // Changed while the first run is under way. That run still registers the browser from the
    // value it read, and only the run after it sees the switch off.
    d.h.settings.set("browserExtension", false);
    auto second = s.apply();
    QTest::qWait(50);
    EXPECT_EQ(d.methodsSince(from), QStringList{"desktop_bridge_start"});
    EXPECT_FALSE(second.isReady());
    d.h.fake.release();
    tb::testing::waitFor(std::move(second));
    // The second task cannot finish before the first run has, so the first must be ready without
    // being waited for.
    EXPECT_TRUE(first.isReady());
    const QStringList rest{"desktop_agent_stop", "desktop_cli_start", "desktop_cli_status"};
    // Two complete sequences, one after the other. Commands from the second mixed into the first,
    // or a registration in the second, would change the list.
    QStringList expected = QStringList{"desktop_bridge_start", "desktop_browser_register"} + rest;
    expected += QStringList{"desktop_bridge_stop", "desktop_browser_unregister"} + rest;
    QTest::qWait(30);
    // The loop's first poll, started by the first run, runs beside the
    // second.
    QStringList sent = d.methodsSince(from);
    sent.removeAll("desktop_next_event");
    EXPECT_EQ(sent, expected);
}

TEST(DesktopServicesRuns, ThreeCallsDuringOneRunGiveOneMoreRun) {
    Desk d;
    d.h.reach(status(true, true));
    auto& s = d.make();
    // Each reply is held until its own numbered release, so the test can stop both the first run
    // and the one that follows at their first command.
    d.h.fake.reply("desktop_bridge_start", Reply::ok().holdUntil(1));
    d.h.fake.reply("desktop_bridge_start", Reply::ok().holdUntil(2));
    auto first = s.apply();
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    std::vector<QCoro::Task<>> waiting;
    // The tasks are kept in a vector so that each call can be checked and awaited on its own,
    // although all three are served by the same extra run.
    for (int i = 0; i < 3; ++i) waiting.push_back(s.apply());
    d.h.fake.release(1);
    // The second run waits in its own start now.
    ASSERT_TRUE(Harness::settle([&] { return d.h.sent("desktop_bridge_start") == 2; }));
    // The first call's own run is over by now, yet its task ends only when the extra run has ended
    // too. The three later calls wait for that same run.
    EXPECT_FALSE(first.isReady());
    for (auto& w : waiting) EXPECT_FALSE(w.isReady());
    d.h.fake.release(2);
    for (auto& w : waiting) tb::testing::waitFor(std::move(w));
    tb::testing::waitFor(std::move(first));
    QTest::qWait(30);
    // One run for the first call and one for the three together. The command line start is counted
    // too, which shows that both runs went through to that step.
    EXPECT_EQ(d.h.sent("desktop_bridge_start"), 2);
    EXPECT_EQ(d.h.sent("desktop_cli_start"), 2);
}

// ---- the approval dialogs' answers

struct Answering : Desk {
    // The answer sent for the event, the first one this controller polls,
    // with the button chosen.
    QJsonObject answer(const QJsonObject& event, int chosen) {
        // Meant for one use per desk: it waits for the count of answers to be one, and the chosen
        // button is set before the loop can show the alert.
        alerts.choices = {chosen};
        h.fake.reply("desktop_next_event", Reply::ok(event));
        h.reach(status(true, true));
        make();
        apply();
        EXPECT_TRUE(Harness::settle([&] { return h.sent("desktop_answer") == 1; }));
        const auto answers = tb::testing::sentParams(h.fake, "desktop_answer");
        // Without an answer an empty object is returned, so the caller's comparison fails instead
        // of reading the last element of an empty list.
        return answers.isEmpty() ? QJsonObject{} : answers.last().toObject();
    }
};

TEST(DesktopServicesApprovals, TheSshButtonsAnswers) {
    const QJsonObject full{{"type", "approve"}, {"id", 7}, {"kind", "ssh_sign"}, {"key", "deploy"},
                           {"fingerprint", "SHA256:abc"}, {"program", "ssh"}, {"hardware", false}};
    const QJsonObject bare{{"type", "approve"}};
    struct Case {
        QJsonObject event;
        int chosen;
        const char* answer;
    };
    // The buttons map to until_lock, once and a refusal, which also carries once. The event's id,
    // fingerprint and program are echoed back, but a missing field or one of the wrong type
    // becomes null: the id "7" is a text, not a number, and is not converted.
    const Case cases[] = {
        {full, 0, R"({"id": 7, "allow": true, "remember": "until_lock", "fingerprint": "SHA256:abc", "program": "ssh"})"},
        {full, 1, R"({"id": 7, "allow": true, "remember": "once", "fingerprint": "SHA256:abc", "program": "ssh"})"},
        {full, 2, R"({"id": 7, "allow": false, "remember": "once", "fingerprint": "SHA256:abc", "program": "ssh"})"},
        {bare, 0, R"({"id": null, "allow": true, "remember": "until_lock", "fingerprint": null, "program": null})"},
        {QJsonObject{{"type", "approve"}, {"id", "7"}, {"fingerprint", 5}, {"program", QJsonArray{}}}, 1,
         R"({"id": null, "allow": true, "remember": "once", "fingerprint": null, "program": null})"},
    };
    for (const Case& c : cases) {
        Answering d;
        EXPECT_EQ(QJsonValue(d.answer(c.event, c.chosen)), json(c.answer)) << c.answer;
        // An SSH approval is settled by the button alone; the owner check is used for command line
        // approvals.
        EXPECT_EQ(d.owner.reasons, QStringList{});
        ASSERT_EQ(d.alerts.shown.size(), 1);
        EXPECT_EQ(d.alerts.shown[0], tb::app::ssh_approval(c.event));
        // The approvals' list is read by apply() only.
        EXPECT_EQ(d.h.sent("desktop_cli_status"), 1);
    }
}

TEST(DesktopServicesApprovals, TheCommandLineButtonsAnswersAndTheReread) {
    const QJsonObject run{{"type", "cli_approve"}, {"id", 9}, {"action", "run"}, {"scopes", QJsonArray{"prod", "ci"}}};
    const QJsonObject write{{"type", "cli_approve"}, {"id", 10}, {"action", "write"}, {"scopes", QJsonArray{"prod"}}};
    struct Case {
        const char* name;
        QJsonObject event;
        int chosen;
        bool owner;
        const char* answer;
        bool asked;
    };
    // An allowing button is followed by the owner check, and its outcome decides allow, while
    // remember keeps what the button said: refused after the first button still gives until_lock
    // with allow false. A denial asks nobody. A write has only two buttons, so index 0 means once
    // and index 1 deny.
    const Case cases[] = {
        {"terminal, confirmed", run, 0, true, R"({"id": 9, "allow": true, "remember": "until_lock"})", true},
        {"terminal, refused", run, 0, false, R"({"id": 9, "allow": false, "remember": "until_lock"})", true},
        {"once, confirmed", run, 1, true, R"({"id": 9, "allow": true, "remember": "once"})", true},
        {"once, refused", run, 1, false, R"({"id": 9, "allow": false, "remember": "once"})", true},
        {"deny", run, 2, true, R"({"id": 9, "allow": false, "remember": "once"})", false},
        {"write once", write, 0, true, R"({"id": 10, "allow": true, "remember": "once"})", true},
        {"write deny", write, 1, true, R"({"id": 10, "allow": false, "remember": "once"})", false},
        {"no id", QJsonObject{{"type", "cli_approve"}}, 2, true, R"({"id": null, "allow": false, "remember": "once"})",
         false},
    };
    for (const Case& c : cases) {
        Answering d;
        d.owner.answer = c.owner;
        const auto from = d.mark();
        EXPECT_EQ(QJsonValue(d.answer(c.event, c.chosen)), json(c.answer)) << c.name;
        // The re-read comes right after the answer, before the next poll.
        ASSERT_TRUE(Harness::settle([&] {
            // The search for the poll starts at the answer, so the poll that delivered the event
            // does not count. Waiting for the next poll makes sure that a re-read coming too late
            // would show in the list below.
            const QStringList sent = d.methodsSince(from);
            return sent.indexOf("desktop_next_event", sent.indexOf("desktop_answer")) > 0;
        })) << c.name;
        const QStringList sent = d.methodsSince(from);
        // Exactly one place after the answer, with nothing between. The search again starts at the
        // answer, because apply() has already sent an earlier desktop_cli_status.
        EXPECT_EQ(sent.indexOf("desktop_cli_status", sent.indexOf("desktop_answer")), sent.indexOf("desktop_answer") + 1)
            << c.name;
        const QString scopes = c.event.value("scopes").toVariant().toStringList().join(", ");
        EXPECT_EQ(d.owner.reasons, c.asked ? QStringList{"allow the tambrel command to use " + scopes} : QStringList{})
            << c.name;
    }
}

// The re-read follows a failed answer too.
TEST(DesktopServicesApprovals, AFailedAnswerIsStillFollowedByTheReread) {
    Answering d;
    d.h.fake.reply("desktop_answer", Reply::fail("missing field `id`"));
    const auto from = d.mark();
    // The returned parameters do not matter here, only that the command was sent and failed.
    d.answer({{"type", "cli_approve"}}, 0);
    ASSERT_TRUE(Harness::settle([&] {
        const QStringList sent = d.methodsSince(from);
        return sent.indexOf("desktop_cli_status", sent.indexOf("desktop_answer")) > 0;
    }));
}

// The owner check through polkit's mock: the action allowed answers true,
// refused false, and no window of ours opens (polkit's agent asks).
TEST(DesktopServicesApprovals, TheOwnerCheckThroughPolkit) {
    tb::testing::PrivateBus bus{"tb polkit services"};
    ASSERT_TRUE(bus.up()) << "dbus-daemon is missing: run scripts/deps";
    ASSERT_TRUE(bus.mock("org.freedesktop.PolicyKit1", {"--system", "--template", "polkitd"}))
        << "python3-dbusmock is missing: run scripts/deps";
    for (const bool allowed : {true, false}) {
        // Each call sets the mock's list of allowed actions anew, so the second round, with an
        // empty list, refuses what the first allowed.
        bus.call("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority", tb::testing::mock_interface,
                 "SetAllowed", {allowed ? QStringList{tb::app::polkit_action} : QStringList{}});
        // Declared before the desk so that it outlives the controller, which uses it. The password
        // state is reported as usable, so the check for an open window below covers the case where
        // a password could have been asked for.
        tb::app::SystemPresence polkit(
            bus.bus(), [](const QByteArray&) { return true; },
            []() -> QCoro::Task<tb::app::PasswordState> { co_return tb::app::PasswordState::usable; }, nullptr);
        Answering d;
        d.presence = &polkit;
        const QJsonObject event{{"type", "cli_approve"}, {"id", 4}, {"scopes", QJsonArray{"prod"}}};
        // The event names no action, so it has the three buttons, and index 0 stands for
        // until_lock. The polkit result appears only in allow.
        EXPECT_EQ(d.answer(event, 0), QJsonObject({{"id", 4}, {"allow", allowed}, {"remember", "until_lock"}}));
        EXPECT_FALSE(tb::testing::password_window(std::chrono::milliseconds(0)));
    }
}

// ---- the dialogs' texts

TEST(DesktopServicesTexts, TheSshDialog) {
    struct Case {
        QJsonObject event;
        const char* message;
    };
    // Missing or mistyped fields fall back to neutral words, and a missing fingerprint leaves its
    // paragraph empty. The hardware note needs a real true; the text "true" or 1 does not count.
    // The last case guards the filling in: replacing the marks one at a time would also replace a
    // "%2" that came in with the program's name.
    const Case cases[] = {
        {{}, "A program wants to sign with a key.\n\n\n\nOnly allow it if you just ran ssh or git yourself."},
        {{{"program", "git"}, {"key", "deploy"}, {"fingerprint", "SHA256:abc"}, {"hardware", true}},
         "git wants to sign with deploy (hardware key on this computer).\n\nSHA256:abc\n\n"
         "Only allow it if you just ran ssh or git yourself."},
        {{{"program", "git"}, {"key", "deploy"}, {"hardware", "true"}},
         "git wants to sign with deploy.\n\n\n\nOnly allow it if you just ran ssh or git yourself."},
        {{{"program", 3}, {"key", QJsonArray{"x"}}, {"fingerprint", true}, {"hardware", 1}},
         "A program wants to sign with a key.\n\n\n\nOnly allow it if you just ran ssh or git yourself."},
        {{{"program", "%2"}, {"key", "%1"}},
         "%2 wants to sign with %1.\n\n\n\nOnly allow it if you just ran ssh or git yourself."},
    };
    for (const Case& c : cases) {
        const Approval a = tb::app::ssh_approval(c.event);
        EXPECT_EQ(a.title, "Use an SSH key?");
        EXPECT_EQ(a.message, c.message);
        EXPECT_EQ(a.buttons, (QStringList{"Allow Until Locked", "Allow Once", "Deny"}));
    }
}

TEST(DesktopServicesTexts, TheCommandLineDialog) {
    // The longer set, which offers to remember the approval for the terminal, goes with running
    // and printing, and with an action that is missing or no text. Writes, grants and unknown
    // actions get the shorter set, so they can only be allowed once.
    const QStringList three{"Allow in This Terminal", "Allow Once", "Deny"};
    const QStringList two{"Allow Once", "Deny"};
    const QString closing = "Only allow it if you just ran this command yourself.";
    // Longer than the dialog shows: only the first four names appear, so sshd and init are missing
    // from the expected text.
    const QJsonArray six{"zsh", "node", "make", "bash", "sshd", "init"};
    struct Case {
        const char* name;
        QJsonObject event;
        Approval approval;
    };
    // The parts come in a fixed order: command, chain, items, the note for agents, closing line.
    // An absent command leaves an empty first paragraph, while an absent or empty chain leaves out
    // its paragraph. A write shows its items line even with no names, and names that are not texts
    // are skipped, so "A", 4, "B" reads "A, B".
    const Case cases[] = {
        {"no action",
         {{"scopes", QJsonArray{"prod", "ci"}}, {"command", "tambrel run -- make"}},
         {"Allow the tambrel command to use prod, ci?", "tambrel run -- make\n\n" + closing, three}},
        {"an action that is no text", {{"action", 3}}, {"Allow the tambrel command to use ?", "\n\n" + closing, three}},
        {"another action",
         {{"action", "delete"}, {"scopes", QJsonArray{"a"}}},
         {"Allow the tambrel command to use a?", "\n\n" + closing, two}},
        {"print",
         {{"action", "print"}, {"scopes", QJsonArray{"prod"}}, {"command", "tambrel print"}},
         {"Allow the tambrel command to show values from prod?", "tambrel print\n\n" + closing, three}},
        {"write without names",
         {{"action", "write"}, {"scopes", QJsonArray{"prod"}}, {"command", "tambrel set"}},
         {"Allow the tambrel command to change prod?", "tambrel set\n\nItems: \n\n" + closing, two}},
        {"write",
         {{"action", "write"}, {"scopes", QJsonArray{"prod"}}, {"names", QJsonArray{"A", 4, "B"}}},
         {"Allow the tambrel command to change prod?", "\n\nItems: A, B\n\n" + closing, two}},
        {"grant with a chain of six",
         {{"action", "grant"},
          {"scopes", QJsonArray{"prod"}},
          {"names", QJsonArray{"DB_URL"}},
          {"until", "5 pm"},
          {"command", "tambrel agent grant"},
          {"chain", six}},
         {"Let AI agents use prod until 5 pm?",
          "tambrel agent grant\n\nStarted from: zsh \u2190 node \u2190 make \u2190 bash\n\nItems: DB_URL\n\n"
          "Agents get the output with values masked, never the values themselves.\n\n" +
              closing,
          two}},
        {"an empty chain",
         {{"chain", QJsonArray{}}, {"command", "x"}},
         {"Allow the tambrel command to use ?", "x\n\n" + closing, three}},
        {"a chain of one",
         {{"chain", QJsonArray{"fish"}}, {"command", "x"}},
         {"Allow the tambrel command to use ?", "x\n\nStarted from: fish\n\n" + closing, three}},
    };
    for (const Case& c : cases) {
        const Approval a = tb::app::command_approval(c.event);
        EXPECT_EQ(a.title, c.approval.title) << c.name;
        EXPECT_EQ(a.message, c.approval.message) << c.name;
        EXPECT_EQ(a.buttons, c.approval.buttons) << c.name;
    }
}

}  // namespace desktop_services_test
