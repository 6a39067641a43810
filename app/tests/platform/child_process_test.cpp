// The child runner with the fake command-line client: what the child gets
// (arguments, environment, a null standard input), what comes back (both
// outputs in full, decoded, the exit status), and how it fails or is cut
// short.
#include <QStringList>
#include <csignal>
#include <cerrno>
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "clock.hpp"
#include "fake_tambrel_cli.hpp"
#include "task_wait.hpp"

namespace child_process_test {

using tb::app::ChildLimit;
using tb::app::ChildOutcome;
using tb::app::run_child;
using tb::testing::FakeTambrelCli;

namespace {

const QStringList status_args{"agent", "status", "--json"};

// Sets the variables for the life of the object.
struct ScopedEnv {
    QList<QByteArray> names;
    explicit ScopedEnv(const QList<std::pair<QByteArray, QByteArray>>& vars) {
        for (const auto& [name, value] : vars) {
            qputenv(name.constData(), value);
            names << name;
        }
    }
    ~ScopedEnv() {
        for (const auto& name : names) qunsetenv(name.constData());
    }
};

bool gone(qint64 pid) { return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH; }

}  // namespace

TEST(ChildProcess, TheChildGetsItsArgumentsTheFilteredEnvironmentAndANullInput) {
    FakeTambrelCli cli;
    cli.reply("grant", "", "", 0);
    const QList<QByteArray> marks{"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "TAMBREL_AGENT", "CODEX_SANDBOX",
                                  "CURSOR_AGENT", "GEMINI_CLI", "OPENCODE", "AIDER_MODEL"};
    QList<std::pair<QByteArray, QByteArray>> vars;
    for (const auto& name : marks) vars.append(std::pair(name, QByteArray("1")));
    // Near misses of the marks pass, as does any other variable, unchanged.
    vars.append(std::pair(QByteArray("CLAUDECODE_X"), QByteArray("kept")));
    vars.append(std::pair(QByteArray("TB_UNLISTED"), QByteArray("a b=c ü")));
    const ScopedEnv env(vars);

    const QStringList args{"agent", "grant", "-p", "Work Stuff", "--ttl", "8h", "--keys", "a,b"};
    auto ran = tb::testing::waitFor(run_child(cli.path(), args));
    ASSERT_TRUE(ran) << ran.error().toStdString();
    EXPECT_EQ(ran->status, 0);
    EXPECT_FALSE(ran->timedOut);
    ASSERT_EQ(cli.runs(), (QList<QStringList>{args}));
    EXPECT_EQ(cli.stdinStates(), QStringList{"end"});
    const QStringList seen = cli.environment("grant");
    for (const auto& name : marks)
        EXPECT_FALSE(seen.filter(QRegularExpression("^" + QString::fromLatin1(name) + "=")).size()) << name.constData();
    EXPECT_TRUE(seen.contains("CLAUDECODE_X=kept"));
    EXPECT_TRUE(seen.contains("TB_UNLISTED=a b=c ü"));
    EXPECT_TRUE(seen.contains("FAKE_TAMBREL_DIR=" + qEnvironmentVariable("FAKE_TAMBREL_DIR")));
}

// A child that fills both pipes before it ends: neither stops it, and
// nothing is lost.
TEST(ChildProcess, BothOutputsAreReadWhileTheChildRuns) {
    FakeTambrelCli cli;
    cli.big("status");
    cli.reply("status", "[]", "done", 4);
    auto ran = tb::testing::waitFor(run_child(cli.path(), status_args));
    ASSERT_TRUE(ran) << ran.error().toStdString();
    EXPECT_EQ(ran->status, 4);
    EXPECT_EQ(ran->out, QString(1 << 20, u'o') + "[]");
    EXPECT_EQ(ran->err, QString(1 << 20, u'e') + "done");
}

TEST(ChildProcess, OutputIsUtf8WithReplacementCharacters) {
    FakeTambrelCli cli;
    cli.reply("status", "caf\xc3\xa9 \xff!", "\xe2\x82", 0);
    auto ran = tb::testing::waitFor(run_child(cli.path(), status_args));
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->out, QString::fromUtf8("café \xef\xbf\xbd!"));
    // A sequence cut off at the end is replaced too, not dropped.
    EXPECT_FALSE(ran->err.isEmpty());
    EXPECT_EQ(ran->err, QString(ran->err.size(), QChar(0xfffd)));
}

TEST(ChildProcess, AStartFailureFailsWithTheSystemsText) {
    tb::testing::TempDir dir;
    const QString missing = QString::fromStdString((dir.path() / "tambrel").string());
    auto ran = tb::testing::waitFor(run_child(missing, status_args));
    ASSERT_FALSE(ran);
    // The system's own words, as QProcess reports them.
    EXPECT_TRUE(ran.error().contains("No such file or directory")) << ran.error().toStdString();
    // A file that is there but may not be run fails the same way.
    auto plain = tb::testing::waitFor(run_child(QString::fromStdString(tb::testing::source_dir() + "/README.md"), status_args));
    EXPECT_FALSE(plain);
}

TEST(ChildProcess, AChildEndedByASignalHasANonZeroStatus) {
    auto ran = tb::testing::waitFor(run_child("/bin/sh", {"-c", "kill -TERM $$"}));
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status, 128 + SIGTERM);
    EXPECT_FALSE(ran->succeeded());
    EXPECT_FALSE(ran->timedOut);
}

// The limit counts on the given clock: a hung child runs on until that
// clock passes it, and is then killed.
TEST(ChildProcess, TheTimeLimitKillsAHungChildOnTheClock) {
    FakeTambrelCli cli;
    cli.hang("revoke");
    tb::app::ManualClock clock;
    const QStringList args{"agent", "revoke"};
    auto running = run_child(cli.path(), args, ChildLimit{clock, std::chrono::seconds(2)});
    ASSERT_TRUE(tb::testing::until([&] { return cli.pid("revoke").has_value(); }));
    const qint64 pid = *cli.pid("revoke");
    clock.advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(running.isReady());
    EXPECT_FALSE(gone(pid));
    clock.advance(std::chrono::milliseconds(1));
    auto ran = tb::testing::waitFor(running);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->timedOut);
    EXPECT_NE(ran->status, 0);
    EXPECT_FALSE(ran->succeeded());
    EXPECT_TRUE(gone(pid));

    // One that ends in time is not touched when the clock passes later.
    cli.reply("status", "[]");
    auto quick = tb::testing::waitFor(run_child(cli.path(), status_args, ChildLimit{clock, std::chrono::seconds(2)}));
    clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick->succeeded());
    EXPECT_EQ(quick->out, "[]");
}

}  // namespace child_process_test
