#include "race.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <future>
#include <vector>
#include <thread>

#include "block_on.hpp"
#include "clock_wait.hpp"
#include "runtime.hpp"

namespace tb::runtime {
namespace {

using namespace std::chrono_literals;

Task<int> after(std::chrono::milliseconds d, int v) {
    co_await sleep(d);
    co_return v;
}

TEST(Race, FirstToFinishWinsAndTheRestAreCancelled) {
    Runtime rt(2);
    auto r = testing::block_on(rt, []() -> Task<std::size_t> {
        auto slow = after(60s, 1);
        auto fast = after(10ms, 2);
        auto won = co_await race(std::move(slow), std::move(fast));
        EXPECT_EQ(std::get<1>(won), 2);
        co_return won.index();
    }());
    // The 60 s branch did not hold the race up.
    EXPECT_EQ(r, 1u);
}

TEST(Race, ThreeBranchesFlatten) {
    Runtime rt(2);
    Signal s(rt.executor());
    auto idx = testing::block_on(rt, [&]() -> Task<std::size_t> {
        auto a = after(60s, 1);
        auto b = s.wait();
        auto c = sleep(20ms);
        auto won = co_await race(std::move(a), std::move(b), std::move(c));
        co_return won.index();
    }());
    EXPECT_EQ(idx, 2u);
}

TEST(Signal, KeepsOneWakeUpForTheNextWaiter) {
    Runtime rt(2);
    Signal s(rt.executor());
    s.notify();
    s.notify();
    EXPECT_TRUE(testing::block_on(rt, s.wait()));
    // The second notify was not counted: this wait needs a new one.
    auto second = testing::block_on(rt, [&]() -> Task<std::size_t> {
        auto w = s.wait();
        auto t = sleep(30ms);
        auto won = co_await race(std::move(w), std::move(t));
        co_return won.index();
    }());
    EXPECT_EQ(second, 1u);

    // A notify from another thread wakes a waiting task.
    std::thread later([&] {
        std::this_thread::sleep_for(30ms);
        s.notify();
    });
    EXPECT_TRUE(testing::block_on(rt, s.wait()));
    later.join();
}

// A wait a race gave up on leaves the signal as it was: the next notify
// with nobody waiting is kept all the same.
TEST(Signal, AWaitThatLostItsRaceLeavesTheNextWakeUpKept) {
    Runtime rt(2);
    Signal s(rt.executor());
    auto woken_first = [&]() -> Task<bool> {
        auto won = co_await race(s.wait(), sleep(50ms));
        co_return won.index() == 0;
    };
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(testing::block_on(rt, woken_first())) << "round " << round << ": woken with nothing sent";
        s.notify();
        EXPECT_TRUE(testing::block_on(rt, woken_first())) << "round " << round << ": the kept wake-up was lost";
    }
    // Two waiting at once: one notify wakes one of them, the next the other.
    std::atomic<int> woke = 0;
    auto waiter = [&]() -> Task<void> {
        if (co_await s.wait()) woke.fetch_add(1);
    };
    rt.spawn(waiter());
    rt.spawn(waiter());
    std::this_thread::sleep_for(50ms);
    s.notify();
    testing::within("one waiter to wake", [&] { while (woke.load() < 1) std::this_thread::sleep_for(1ms); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woke.load(), 1);
    s.notify();
    testing::within("the other waiter to wake", [&] { while (woke.load() < 2) std::this_thread::sleep_for(1ms); });
}

TEST(SleepUntil, AHandMovedClockWakesTheSleeperOnlyOnceItPassesTheInstant) {
    Runtime rt(2);
    ManualMonoClock clock;
    const Instant at = clock.now() + 5s;
    std::promise<void> woke;
    auto woken = woke.get_future();
    rt.spawn([](const ManualMonoClock& c, Instant at, std::promise<void>& woke) -> Task<void> {
        co_await sleep_until(c, at);
        woke.set_value();
    }(clock, at, woke));
    testing::wait_watched(clock, 1);
    EXPECT_EQ(clock.watched(), std::vector<Instant>{at});
    clock.advance(5s - 1ns);
    EXPECT_EQ(woken.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(clock.watched(), std::vector<Instant>{at});
    clock.advance(1ns);
    testing::within("the sleeper to wake", [&] { woken.get(); });
    EXPECT_TRUE(clock.watched().empty());
}

TEST(SleepUntil, APassedInstantReturnsAtOnceAndALostRaceEndsTheWatch) {
    Runtime rt(2);
    ManualMonoClock clock;
    clock.advance(1h);
    testing::block_on(rt, sleep_until(clock, clock.now() - 1s));
    testing::block_on(rt, sleep_until(clock, clock.now()));
    Signal s(rt.executor());
    s.notify();
    auto won = testing::block_on(rt, [&]() -> Task<std::size_t> {
        auto sleeping = sleep_until(clock, clock.now() + 1h);
        auto waiting = s.wait();
        auto w = co_await race(std::move(sleeping), std::move(waiting));
        co_return w.index();
    }());
    EXPECT_EQ(won, 1u);
    EXPECT_TRUE(clock.watched().empty());
}

// A clock that keeps every wake-up it was handed, as one moved on another
// thread holds them while it runs them.
class KeepingClock final : public MonoClock {
public:
    Instant now() const override { return {}; }
    std::optional<std::uint64_t> watch(Instant, std::function<void()> wake) const override {
        kept.push_back(std::move(wake));
        return kept.size();
    }
    void unwatch(std::uint64_t) const override {}
    mutable std::vector<std::function<void()>> kept;
};

TEST(SleepUntil, AWakeUpThatOutlivesTheSleepersExecutorIsHarmless) {
    KeepingClock clock;
    {
        asio::io_context io;
        asio::co_spawn(io, sleep_until(clock, Instant{} + 1s), asio::detached);
        io.run_one();
        ASSERT_EQ(clock.kept.size(), 1u);
    }
    // The sleeper went with its context; running and dropping its wake-up
    // must touch neither.
    clock.kept.front()();
    clock.kept.clear();
}

TEST(SleepUntil, TheSteadyClockSleepsOnATimer) {
    Runtime rt(2);
    const auto& steady = MonoClock::system();
    EXPECT_FALSE(steady.watch(steady.now(), [] {}));
    const Instant at = steady.now() + 2ms;
    testing::block_on(rt, sleep_until(steady, at));
    EXPECT_GE(steady.now(), at);
}

}  // namespace
}  // namespace tb::runtime
