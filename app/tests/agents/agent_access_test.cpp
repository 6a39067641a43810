// The local-agent model with the fake command-line client: the argument
// lists it runs, how it reads the status and the log, what a failed grant
// shows, and what locking does, down to a hung client on the lock's path.
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "agent_access.hpp"
#include "desktop_services.hpp"
#include "fake_tambrel_cli.hpp"
#include "model_harness.hpp"
#include "settings.hpp"
#include "task_wait.hpp"

#include <cerrno>
#include <csignal>

namespace agent_access_test {

using tb::app::AgentAccess;
using tb::app::AgentGrant;
using tb::app::AgentRun;
using tb::app::CallLog;
using tb::testing::FakeCore;
using tb::testing::FakeTambrelCli;
using tb::testing::Harness;
using tb::testing::status;
using Reply = FakeCore::Reply;

namespace {

// A model of its own on a settings file of its own, running the fake
// client.
struct Local {
    // The directory comes first because the settings path is built from it, and members are
    // initialised in the order they are declared.
    tb::testing::TempDir dir;
    tb::app::Settings settings{QString::fromStdString((dir.path() / "settings.json").string()), nullptr};
    FakeTambrelCli cli;
    // Built last, since it takes the settings by name. It is also destroyed first, before the
    // settings, the fake client and the directory.
    AgentAccess agents{{settings, tb::testing::test_clock(), FakeTambrelCli::path()}, nullptr};

    // The arguments of the runs from index on.
    QList<QStringList> since(qsizetype index) const { return cli.runs().mid(index); }
};

// The other fields keep their defaults, so two grants made here for the same vault compare equal.
// The tests rely on that when they compare whole lists.
AgentGrant grant_of(const QString& vault) {
    AgentGrant g;
    g.vault = vault;
    return g;
}

// Takes the task by rvalue so a call can be passed in directly. The temporary lives until the
// caller's full expression ends, which is after waitFor has returned.
void wait(QCoro::Task<>&& task) { tb::testing::waitFor(task); }

// The two reads of one refresh. Tests compare them as an ordered list, status before log, so
// swapping the two in the model fails them.
const QStringList status_read{"agent", "status", "--json"};
const QStringList log_read{"agent", "log", "--json", "--limit", "40"};

}  // namespace

TEST(AgentAccessRuns, EachOperationPassesItsArgumentList) {
    Local l;
    l.cli.reply("status", "[]");
    l.cli.reply("log", "[]");
    ASSERT_TRUE(l.agents.available());

    wait(l.agents.refresh());
    EXPECT_EQ(l.since(0), (QList<QStringList>{status_read, log_read}));

    // The operation is kept as a function, not as a task, so that nothing runs until the loop has
    // counted the earlier runs.
    struct Case {
        std::function<QCoro::Task<>()> run;
        QStringList args;
    };
    // The hours become one word with an h, so 168 gives "168h". An empty key list leaves out
    // --keys altogether, and a revoke without a grant leaves out -p and so names no vault.
    const Case cases[] = {
        {[&] { return l.agents.grant("Work", 168, {}); }, {"agent", "grant", "-p", "Work", "--ttl", "168h"}},
        {[&] { return l.agents.grant("Work", 8, {"a", "b"}); },
         {"agent", "grant", "-p", "Work", "--ttl", "8h", "--keys", "a,b"}},
        {[&] { return l.agents.revoke(grant_of("Work")); }, {"agent", "revoke", "-p", "Work"}},
        {[&] { return l.agents.revoke(std::nullopt); }, {"agent", "revoke"}},
    };
    for (const auto& c : cases) {
        // The fake's list of runs grows over the whole test. Counting first lets the comparison
        // see the three runs of this case alone.
        const auto before = l.cli.runs().size();
        wait(c.run());
        // Each is followed by a refresh.
        EXPECT_EQ(l.since(before), (QList<QStringList>{c.args, status_read, log_read})) << c.args.join(' ').toStdString();
    }
    // Every run had the null device as its standard input.
    EXPECT_EQ(l.cli.stdinStates(), QStringList(l.cli.runs().size(), "end"));
}

TEST(AgentAccessRuns, AClientThatIsNotThereRunsNothing) {
    Local l;
    // Nothing creates this path, so there is no file to start.
    l.agents.setClient(QString::fromStdString((l.dir.path() / "missing").string()));
    l.agents.setGrants({grant_of("Work")});
    EXPECT_FALSE(l.agents.available());
    wait(l.agents.refresh());
    wait(l.agents.locked());
    wait(l.agents.revoke(std::nullopt));
    // Neither a refresh nor a lock nor a revoke may empty the list when no client could be run:
    // the grant set above is still there.
    EXPECT_EQ(l.agents.grants().size(), 1);
    // A file that may not be run is not there either.
    l.agents.setClient(QString::fromStdString(tb::testing::source_dir() + "/README.md"));
    EXPECT_FALSE(l.agents.available());
    // The grant runs it all the same and shows why it could not.
    l.agents.setClient(QString::fromStdString((l.dir.path() / "missing").string()));
    wait(l.agents.grant("Work", 8, {}));
    // The text is the system's own for ENOENT, so the failure to start is passed on instead of a
    // general message.
    EXPECT_TRUE(l.agents.problemText().contains("No such file or directory")) << l.agents.problemText().toStdString();
    EXPECT_FALSE(l.agents.granting());
    // Covers the whole test, the failed grant included: the fake client was never started.
    EXPECT_TRUE(l.cli.runs().isEmpty());
}

TEST(AgentAccessReads, TheStatusIsReadOnlyWhenItIsAnArrayOfObjects) {
    Local l;
    l.cli.reply("log", "[]");
    const QList<AgentGrant> before{grant_of("Work"), grant_of("Home")};
    // kept tells whether the grants set before the read must survive it. Otherwise the list is
    // replaced by what was read.
    struct Case {
        std::string out;
        int exit;
        bool kept;
    };
    const Case cases[] = {
        {"[]", 3, false},  // read whatever the exit status
        {"", 0, true},
        {"not json", 0, true},
        {"[1]", 0, true},
        {"{\"vault\": \"Work\"}", 0, true},
        {"[{}, 2]", 0, true},
    };
    for (const auto& c : cases) {
        // Both lists are put back for each case, so that a result left by the one before can't
        // pass for this one's.
        l.agents.setGrants(before);
        l.agents.setRuns({});
        l.cli.reply("status", c.out, "", c.exit);
        l.cli.reply("log", R"([{"event": "run", "command": "make"}])");
        // The count runs on over all cases, so the check below is for one more than before, not
        // for a fixed number.
        const int logs = l.cli.count("log");
        wait(l.agents.refresh());
        // One element that is no object rejects the whole array: "[{}, 2]" keeps Work and Home and
        // does not yield a single default grant. An empty array is a proper answer and does clear
        // the list.
        EXPECT_EQ(l.agents.grants(), c.kept ? before : QList<AgentGrant>{}) << c.out;
        // The log is read all the same.
        EXPECT_EQ(l.cli.count("log"), logs + 1) << c.out;
        EXPECT_EQ(l.agents.runs().size(), 1) << c.out;
    }
}

TEST(AgentAccessReads, GrantsTakeTheirFieldsOrTheDefaults) {
    Local l;
    l.cli.reply("log", "[]");
    // The rows are a full one, one with an end alone, an empty one, one with a wrong type or form
    // in each field, and one whose end has no time of day.
    l.cli.reply("status", R"([
        {"vault": "Work", "names": ["A", "B"], "limited": true, "expires_at": "2026-05-01T10:00:00.250Z", "runs": 3.7},
        {"vault": "Home", "expires_at": "2026-05-01T10:00:00Z"},
        {},
        {"vault": 5, "names": "A", "limited": "yes", "expires_at": "2026-05-01T10:00:00", "runs": "3"},
        {"vault": "Day", "expires_at": "2026-05-01"}
    ])");
    wait(l.agents.refresh());
    const auto& g = l.agents.grants();
    ASSERT_EQ(g.size(), 5);
    EXPECT_EQ(g[0].vault, "Work");
    EXPECT_EQ(g[0].names, (QStringList{"A", "B"}));
    EXPECT_TRUE(g[0].limited);
    // A fractional count is cut, not rounded: 3.7 gives 3.
    EXPECT_EQ(g[0].runs, 3);
    // With and without a fraction: the same second.
    EXPECT_EQ(g[0].expires.toSecsSinceEpoch(), QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());
    // Compared in seconds because the first end carries 250 milliseconds that the second lacks.
    EXPECT_EQ(g[1].expires.toSecsSinceEpoch(), g[0].expires.toSecsSinceEpoch());
    // Missing, mistyped, zoneless or a day alone: the defaults.
    const AgentGrant defaults;
    EXPECT_EQ(defaults.expires, AgentGrant::distantPast());
    // The default end lies before 1970, so a grant whose end can't be read does not look as if it
    // still had time left.
    EXPECT_LT(AgentGrant::distantPast(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(g[2], defaults);
    // Wrong types are not converted: the text "3" does not become 3 runs, and the text "A" does
    // not become a list of one name.
    EXPECT_EQ(g[3], defaults);
    // Only the end is compared here, since this row keeps its vault "Day" and so differs from the
    // defaults as a whole.
    EXPECT_EQ(g[4].expires, AgentGrant::distantPast());
}

TEST(AgentAccessReads, TheLogKeepsRunsAndRefusalsNewestFirstWithTheirPlaces) {
    Local l;
    l.cli.reply("status", "[]");
    l.cli.reply("log", R"([
        {"event": "run", "at": "10:00", "client": "claude", "command": "make test", "envs": ["dev", "ci"], "exit": 0},
        {"event": "granted", "command": "never shown"},
        {"event": "refused", "command": "cat .env", "exit": 2},
        {"command": "no event"},
        {"event": "run", "envs": "dev", "exit": "1"}
    ])");
    wait(l.agents.refresh());
    const auto& r = l.agents.runs();
    ASSERT_EQ(r.size(), 3);
    // The id is the entry's index in the array as read, not in the kept list. Entries 1 and 3 are
    // dropped, so 0, 2 and 4 remain and turn round to 4, 2, 0.
    EXPECT_EQ(r[0].id, 4);
    EXPECT_EQ(r[0].place, "");
    // An exit given as the text "1" counts as none, just as an envs that is a text and not an
    // array gave the empty place above.
    EXPECT_EQ(r[0].exit, std::nullopt);
    EXPECT_EQ(r[1].id, 2);
    EXPECT_EQ(r[1].event, "refused");
    EXPECT_EQ(r[1].exit, 2);
    EXPECT_EQ(r[2].id, 0);
    EXPECT_EQ(r[2].at, "10:00");
    EXPECT_EQ(r[2].client, "claude");
    EXPECT_EQ(r[2].command, "make test");
    EXPECT_EQ(r[2].place, "dev, ci");
    EXPECT_EQ(r[2].exit, 0);

    // The Part's three entries: ids 2, then 0.
    l.cli.reply("log", R"([{"event": "run"}, {"event": "other"}, {"event": "refused"}])");
    wait(l.agents.refresh());
    ASSERT_EQ(l.agents.runs().size(), 2);
    EXPECT_EQ(l.agents.runs()[0].id, 2);
    EXPECT_EQ(l.agents.runs()[1].id, 0);
}

TEST(AgentAccessReads, AnEqualReadSignalsNothing) {
    Local l;
    l.cli.reply("status", R"([{"vault": "Work", "names": ["A"]}])");
    l.cli.reply("log", R"([{"event": "run", "command": "ls"}])");
    // The spies are attached before the first refresh. That one changes both lists from empty and
    // signals once each; the second reads the same values and must stay silent.
    QSignalSpy grants(&l.agents, &AgentAccess::grantsChanged), runs(&l.agents, &AgentAccess::runsChanged);
    wait(l.agents.refresh());
    wait(l.agents.refresh());
    EXPECT_EQ(grants.count(), 1);
    EXPECT_EQ(runs.count(), 1);
    // One field of one element differs: a change.
    l.cli.reply("status", R"([{"vault": "Work", "names": ["B"]}])");
    wait(l.agents.refresh());
    EXPECT_EQ(grants.count(), 2);
}

TEST(AgentAccessGrant, AFailedGrantShowsTheFirstLineOfItsErrorOutput) {
    struct Case {
        std::string err;
        int exit;
        std::optional<QString> problem;
    };
    // Leading blank lines are passed over, the line is trimmed, then "Error: " is taken off. In
    // the first case the empty line goes, "  Error: boom" becomes "Error: boom" and then "boom".
    // The mark counts only with this capital and with a blank after it.
    const Case cases[] = {
        {"\n  Error: boom\nmore\n", 1, "boom"},
        {"Error:boom", 1, "Error:boom"},
        {"\t Error: boom \t\n", 2, "boom"},
        {"error: boom", 1, "error: boom"},
        {"", 1, "Agents weren't allowed."},
        {" \n\t\n", 1, "Agents weren't allowed."},
        // Success shows nothing, whatever it wrote.
        {"Error: ignored", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh model and client for each case, so that the signals and the count of status
        // reads start from nothing.
        Local l;
        l.cli.reply("status", "[]");
        l.cli.reply("log", "[]");
        l.cli.reply("grant", "", c.err, c.exit);
        // Set before the signals are connected, so it is not recorded itself. Clearing it is then
        // a real change and gives the first entry in the list.
        l.agents.setProblem(QString("an earlier one"));
        QList<bool> granting;
        QObject::connect(&l.agents, &AgentAccess::grantingChanged, [&] { granting << l.agents.granting(); });
        QList<std::optional<QString>> problems;
        // The value is read inside the signal, so the list holds what the model showed at each
        // change, in order.
        QObject::connect(&l.agents, &AgentAccess::problemChanged, [&] { problems << l.agents.problem(); });
        wait(l.agents.grant("Work", 8, {}));
        EXPECT_EQ(l.agents.problem(), c.problem) << c.err;
        // Cleared at the start; busy from the start until after the refresh.
        ASSERT_FALSE(problems.isEmpty());
        EXPECT_EQ(problems.first(), std::nullopt) << c.err;
        EXPECT_EQ(granting, (QList<bool>{true, false})) << c.err;
        // The refresh follows a failed grant as well as one that worked.
        EXPECT_EQ(l.cli.count("status"), 1);
    }
}

TEST(AgentAccessGrant, FirstLineTrimsBlanksAndOneErrorMark) {
    EXPECT_EQ(AgentAccess::firstLine(""), std::nullopt);
    EXPECT_EQ(AgentAccess::firstLine("\n\n"), std::nullopt);
    // One mark goes with its blanks; a line of only the mark is passed over.
    EXPECT_EQ(AgentAccess::firstLine("Error: "), std::nullopt);
    // The bare mark counts as empty without a blank behind it too, while "Error:x" further down
    // stays whole because text follows the colon at once.
    EXPECT_EQ(AgentAccess::firstLine("Error:"), std::nullopt);
    EXPECT_EQ(AgentAccess::firstLine("Error:  x"), "x");
    EXPECT_EQ(AgentAccess::firstLine("Error:\tx"), "x");
    EXPECT_EQ(AgentAccess::firstLine("Error: \nthe reason\nmore"), "the reason");
    EXPECT_EQ(AgentAccess::firstLine("Error: Error: x"), "Error: x");
    EXPECT_EQ(AgentAccess::firstLine("Error:x"), "Error:x");
    EXPECT_EQ(AgentAccess::firstLine("error: x"), "error: x");
    EXPECT_EQ(AgentAccess::firstLine("  a b  \nc"), "a b");
}

// runs tells whether the client is started at all, emptied whether the shown grants are cleared
// afterwards. The two differ when the revoke itself fails.
TEST(AgentAccessLock, LockingEndsGrantsOnlyWhenAskedAndOnlyOnceTheClientHas) {
    struct Case {
        const char* name;
        QJsonValue stored;
        int exit;
        bool runs;
        bool emptied;
    };
    const Case cases[] = {
        {"stored false", false, 0, false, false},
        {"never written", QJsonValue::Undefined, 0, true, true},
        {"stored true", true, 0, true, true},
        {"not a flag", "no", 0, true, true},
        {"revoke failed", QJsonValue::Undefined, 1, true, false},
    };
    for (const auto& c : cases) {
        Local l;
        // Undefined stands for a setting that was never stored, so nothing is written and the
        // model's default applies.
        if (!c.stored.isUndefined()) l.settings.set("agentEndOnLock", c.stored);
        l.cli.reply("revoke", "", "", c.exit);
        l.agents.setGrants({grant_of("Work")});
        l.agents.setRuns({AgentRun{}});
        l.agents.setProblem(QString("kept"));
        wait(l.agents.locked());
        const QList<QStringList> revoke{{"agent", "revoke"}};
        // The whole list of runs is compared, so a status or log read after the revoke would fail
        // here as well.
        EXPECT_EQ(l.cli.runs(), c.runs ? revoke : QList<QStringList>()) << c.name;
        EXPECT_EQ(l.agents.grants().isEmpty(), c.emptied) << c.name;
        // Nothing else: no refresh, the runs and the problem stay.
        EXPECT_EQ(l.agents.runs().size(), 1) << c.name;
        EXPECT_EQ(l.agents.problemText(), "kept") << c.name;
    }
}

// The application's lock awaits the shared model's revoke; a client that
// hangs is killed once the clock passes the limit, and only then does the
// core lock.
TEST(AgentAccessLock, AHungClientHoldsTheLockForTwoSecondsOnTheClock) {
    Harness h;
    FakeTambrelCli cli;
    // The revoke never ends by itself, so the lock can finish only through the limit on the clock.
    cli.hang("revoke");
    AgentAccess& shared = AgentAccess::shared();
    // The application's lock goes through the shared model, not one made by the test, so that one
    // gets the fake client and a grant to lose.
    shared.setClient(FakeTambrelCli::path());
    shared.setGrants({grant_of("Work")});
    h.reach(status(true, true));
    h.fake.reply("lock", Reply::ok());
    h.fake.reply("status", Reply::ok(status(true, false)));

    // The task is kept and not awaited yet, so the test can look at the lock while it is held up.
    auto locking = h.model->lock();
    // Waits for the real process first. The clock must not move before the client is running, and
    // its pid is needed for the check at the end.
    ASSERT_TRUE(tb::testing::until([&] { return cli.pid("revoke").has_value(); }));
    const qint64 pid = *cli.pid("revoke");
    tb::testing::test_clock().advance(std::chrono::milliseconds(1999));
    // The clock is manual but the event loop is not: this gives anything woken at 1999 ms real
    // time to act before the checks.
    QTest::qWait(20);
    EXPECT_EQ(h.sent("lock"), 0);
    EXPECT_FALSE(locking.isReady());
    // 1999 + 1 makes the full 2000 ms.
    tb::testing::test_clock().advance(std::chrono::milliseconds(1));
    tb::testing::waitFor(locking);
    EXPECT_EQ(h.sent("lock"), 1);
    EXPECT_EQ(h.model->phase(), tb::app::AppModel::Phase::Locked);
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it is gone
    // and also reaped, since a zombie would still be found.
    EXPECT_TRUE(::kill(pid_t(pid), 0) == -1 && errno == ESRCH);
    // Cut short, the revoke may not have ended them: the grant stays shown.
    EXPECT_EQ(shared.grants().size(), 1);
    // The killed revoke is neither tried again nor followed by a refresh.
    EXPECT_EQ(cli.runs(), (QList<QStringList>{{"agent", "revoke"}}));
    EXPECT_EQ(CallLog::shared().entries.count("Services.locked"), 1);
}

}  // namespace agent_access_test
