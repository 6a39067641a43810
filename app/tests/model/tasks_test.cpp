/*
 * Checks the helpers that run and guard asynchronous work: change-only assignment, deferred calls,
 * keyed, shared and coalesced tasks, and the clocks they sleep on. Tests with a ManualClock move
 * time by hand: a sleeping coroutine resumes inside advance(), so its effects can be checked on
 * the next line without an event loop. The spawn test turns the loop itself, and the system clock
 * test waits in real time.
 */
#include "task_wait.hpp"
#include "tasks.hpp"

#include <QCoroTask>
#include <QEventLoop>
#include <gtest/gtest.h>

#include "clock.hpp"
#include "notify.hpp"

namespace tasks_test {

using namespace std::chrono_literals;
using tb::app::CancelToken;
using tb::app::ManualClock;

namespace {

class Counter : public QObject {
    Q_OBJECT
public:
    int value = 0;
signals:
    void changed();
};

}  // namespace

TEST(Assign, EmitsOnlyOnChange) {
    Counter c;
    int emitted = 0;
    QObject::connect(&c, &Counter::changed, [&] { ++emitted; });
    // The value goes from 0 to 1, which emits; the second call finds 1 already there, returns
    // false and emits nothing.
    EXPECT_TRUE(tb::app::assign(c.value, 1, &c, &Counter::changed));
    EXPECT_FALSE(tb::app::assign(c.value, 1, &c, &Counter::changed));
    EXPECT_EQ(c.value, 1);
    EXPECT_EQ(emitted, 1);
}

TEST(Spawn, RunsOnTheNextLoopTurnWhileTheContextLives) {
    int ran = 0;
    // On the heap, so that the test can delete it between queuing a call and the loop turn that
    // would run it.
    auto* context = new QObject;
    tb::app::spawn(context, [&] { ++ran; });
    EXPECT_EQ(ran, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    tb::app::spawn(context, [&] { ++ran; });
    // The second call is already queued here; deleting its context drops it, and the count stays
    // at 1.
    delete context;
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

TEST(KeyedTask, ANewKeyCancelsTheOldTask) {
    ManualClock clock;
    tb::app::KeyedTask keyed;
    std::vector<std::pair<QString, bool>> ended;  // key, cancelled
    auto work = [&](QString key) {
        return [&, key](CancelToken token) -> QCoro::Task<> {
            // The inner lambda captures nothing and takes all it needs as parameters, because a
            // coroutine keeps its parameters in its own frame, while captures die with the lambda
            // object, perhaps before the sleep ends.
            return [](ManualClock& clock, auto& ended, QString key, CancelToken token) -> QCoro::Task<> {
                co_await clock.sleep(10ms);
                ended.emplace_back(key, token.cancelled());
            }(clock, ended, key, token);
        };
    };
    EXPECT_TRUE(keyed.start("a", work("a")));
    EXPECT_FALSE(keyed.start("a", work("a")));  // the same key keeps the running task
    EXPECT_TRUE(keyed.start("b", work("b")));
    EXPECT_EQ(keyed.key(), "b");
    // Cancelling only sets the token. The task for "a" still wakes after 10 ms and runs to its
    // end, so both tasks are recorded, "a" as cancelled.
    clock.advance(10ms);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0], std::pair(QString("a"), true));
    EXPECT_EQ(ended[1], std::pair(QString("b"), false));
    EXPECT_FALSE(keyed.running());
    EXPECT_TRUE(keyed.start("a", work("a")));  // a finished key may start again
    // Lets the restarted task finish while the clock and the list it refers to still exist.
    clock.advance(10ms);
}

TEST(Generation, OnlyTheNewestIsCurrent) {
    tb::app::Generation g;
    auto first = g.next();
    auto second = g.next();
    // Taking a second number is enough to make the first one stale.
    EXPECT_FALSE(g.current(first));
    EXPECT_TRUE(g.current(second));
}

TEST(Clock, ManualSleepersWakeInDeadlineOrder) {
    ManualClock clock;
    std::vector<int> woke;
    auto sleeper = [](ManualClock& clock, std::vector<int>& woke, int id, std::chrono::milliseconds d) -> QCoro::Task<> {
        co_await clock.sleep(d);
        woke.push_back(id);
    };
    auto a = sleeper(clock, woke, 1, 30ms);
    auto b = sleeper(clock, woke, 2, 10ms);
    auto c = sleeper(clock, woke, 3, 0ms);  // already due: no wait
    EXPECT_EQ(woke, std::vector<int>{3});
    clock.advance(9ms);
    EXPECT_EQ(woke, std::vector<int>{3});
    // Time is now 9 + 25 = 34 ms, past both deadlines. One advance wakes both sleepers, the 10 ms
    // one before the 30 ms one, although that one was started first.
    clock.advance(25ms);
    EXPECT_EQ(woke, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(clock.sleepers(), 0u);
    EXPECT_EQ(clock.wall(), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC).addMSecs(34));
}

TEST(Clock, SystemSleepResumesOnTheEventLoop) {
    auto& clock = tb::app::Clock::system();
    auto before = clock.monotonic();
    tb::testing::waitFor(clock.sleep(20ms));
    // Only a lower bound, since a busy machine may wake the sleeper later.
    EXPECT_GE(clock.monotonic() - before, 20ms);
}

#include "tasks_test.moc"

// Every caller of one run gets its whole result, not only the first.
TEST(SingleFlight, EveryWaiterGetsTheResult) {
    ManualClock clock;
    tb::app::SingleFlight<QString> flight;
    QStringList got;
    auto run = [&]() -> QCoro::Task<QString> {
        co_await clock.sleep(10ms);
        co_return QStringLiteral("thumbnail bytes");
    };
    // All three join before time moves, so they wait on the same unfinished run.
    for (int i = 0; i < 3; ++i)
        [](tb::app::SingleFlight<QString>& f, decltype(run)& r, QStringList& out) -> QCoro::Task<> {
            auto joined = f.join(r);
            out << co_await joined;
        }(flight, run, got);
    clock.advance(10ms);
    EXPECT_EQ(got, (QStringList{"thumbnail bytes", "thumbnail bytes", "thumbnail bytes"}));
}

// Calls during a run wait for one more run, however many came; each run
// starts afresh, and every caller resumes only when the last has ended.
TEST(Coalesced, CallsDuringARunGetOneMoreRunAfterIt) {
    ManualClock clock;
    tb::app::Coalesced runs;
    int started = 0, ended = 0;
    QStringList resumed;
    auto run = [&]() -> QCoro::Task<> {
        ++started;
        co_await clock.sleep(10ms);
        ++ended;
    };
    auto call = [](tb::app::Coalesced& c, decltype(run)& r, QStringList& out, QString name) -> QCoro::Task<> {
        auto joined = c.run(r);
        co_await joined;
        out << name;
    };
    call(runs, run, resumed, "first");
    EXPECT_TRUE(runs.running());
    for (const char* name : {"a", "b", "c"}) call(runs, run, resumed, name);
    EXPECT_EQ(started, 1);
    clock.advance(10ms);
    // The first run's end starts the second within the same advance, so two have started and one
    // has ended. Even "first" still waits, although the run it began is over.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(resumed.isEmpty());
    clock.advance(10ms);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(ended, 2);
    EXPECT_FALSE(runs.running());
    // The order in which callers resume is not part of the promise, so the names are sorted before
    // comparing.
    resumed.sort();
    EXPECT_EQ(resumed, (QStringList{"a", "b", "c", "first"}));
    // Nothing runs: the next call runs at once, alone.
    call(runs, run, resumed, "later");
    EXPECT_EQ(started, 3);
    clock.advance(10ms);
    EXPECT_EQ(resumed.last(), "later");
    EXPECT_EQ(started, 3);
}

}  // namespace tasks_test
