/*
 * Tests the coroutine runtime and its async mutex from an ordinary test thread. Coroutines reach a
 * Runtime in one of two ways: block_on waits for the task and gives back its value or exception,
 * while spawn returns at once, so those tests move a promise into the task and wait on its future.
 * What the tasks saw, such as thread ids, counters and flags, is then checked on the test thread.
 * Tasks hold locals by reference, so a test must wait for them before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>

#include "block_on.hpp"
#include "error.hpp"
#include "runtime.hpp"
#include "checked.hpp"

using tb::testing::error_in;

using namespace tb;
using runtime::AsyncMutex;
using runtime::Runtime;

namespace {

Task<int> answer() { co_return 42; }

Task<Result<std::string>> failing() { co_return fail(Error::Kind::Other, "no"); }

Task<int> thrower() {
    throw std::runtime_error("boom");
    // Never reached, but the co_return is what makes this function a coroutine; without it the
    // throw would happen in the call itself and not through the awaited task.
    co_return 0;
}

}  // namespace

TEST(Runtime, BlockOnReturnsTheTaskResult) {
    Runtime rt;
    EXPECT_EQ(tb::testing::block_on(rt, answer()), 42);
    auto r = tb::testing::block_on(rt, failing());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no");
    EXPECT_THROW(tb::testing::block_on(rt, thrower()), std::runtime_error);
}

TEST(Runtime, TasksRunOnTheWorkersNotTheCaller) {
    Runtime rt;
    auto caller = std::this_thread::get_id();
    auto id = tb::testing::block_on(rt, []() -> Task<std::thread::id> { co_return std::this_thread::get_id(); }());
    EXPECT_NE(id, caller);
    EXPECT_FALSE(Runtime::on_worker());
    EXPECT_TRUE(tb::testing::block_on(rt, []() -> Task<bool> { co_return Runtime::on_worker(); }()));
}

TEST(Runtime, BlockingWorkRunsOnThePoolAndResumesOnAWorker) {
    Runtime rt;
    struct Seen {
        std::thread::id before, inside, after;
        int value;
    };
    auto seen = tb::testing::block_on(rt, [](Runtime& rt) -> Task<Seen> {
        Seen s{};
        s.before = std::this_thread::get_id();
        // work writes to s from another thread. s stays alive because it sits in the coroutine
        // frame, and the co_await keeps the coroutine from touching it until work has returned.
        const auto work = [&s] {
            s.inside = std::this_thread::get_id();
            return 7;
        };
        s.value = co_await rt.blocking(work);
        s.after = std::this_thread::get_id();
        co_return s;
    }(rt));
    EXPECT_EQ(seen.value, 7);
    EXPECT_NE(seen.inside, seen.before);
    EXPECT_NE(seen.inside, seen.after);

    // Results that are not default-constructible, void work, and exceptions.
    auto r = tb::testing::block_on(rt, [](Runtime& rt) -> Task<Result<std::string>> {
        const auto work = []() -> Result<std::string> { return fail(Error::Kind::Io, "disk"); };
        co_return co_await rt.blocking(work);
    }(rt));
    EXPECT_EQ(error_in(r).text(), "io error: disk");
    std::atomic<bool> ran = false;
    tb::testing::block_on(rt, [](Runtime& rt, std::atomic<bool>& ran) -> Task<void> {
        const auto work = [&] { ran = true; };
        co_await rt.blocking(work);
    }(rt, ran));
    EXPECT_TRUE(ran);
    auto threw = tb::testing::block_on(rt, [](Runtime& rt) -> Task<bool> {
        try {
            const auto work = []() -> int { throw std::runtime_error("x"); };
            co_await rt.blocking(work);
        } catch (const std::runtime_error&) {
            co_return true;
        }
        co_return false;
    }(rt));
    EXPECT_TRUE(threw);
}

// The two run at once, each waiting to meet the other; an exception of one
// reaches the task only once the other has ended.
TEST(Runtime, BlockingBothRunsTheTwoAtOnce) {
    Runtime rt;
    auto met = tb::testing::block_on(rt, [](Runtime& rt) -> Task<std::pair<bool, bool>> {
        std::latch arrived(2);
        const auto meet = [&arrived] {
            arrived.count_down();
            // Polls instead of calling wait(), for at least about five seconds (5000 turns of 1
            // ms). Were the two run one after the other, the first would give up and return false,
            // and the test would fail instead of hanging.
            for (int i = 0; i < 5000 && !arrived.try_wait(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return arrived.try_wait();
        };
        co_return co_await rt.blocking_both(meet, meet);
    }(rt));
    EXPECT_TRUE(met.first);
    EXPECT_TRUE(met.second);
    std::atomic<bool> ended = false;
    auto threw = tb::testing::block_on(rt, [](Runtime& rt, std::atomic<bool>& ended) -> Task<bool> {
        const auto boom = []() -> int { throw std::runtime_error("x"); };
        const auto slow = [&ended] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = true;
            return 1;
        };
        try {
            co_await rt.blocking_both(boom, slow);
        } catch (const std::runtime_error&) {
            // boom throws at once while slow sleeps its 20 ms, so ended is true here only if the
            // exception was held back until slow was done.
            co_return ended.load();
        }
        co_return false;
    }(rt, ended));
    EXPECT_TRUE(threw);
}

TEST(Runtime, SpawnedTasksRunInTheBackground) {
    Runtime rt;
    std::promise<int> p;
    auto f = p.get_future();
    // The promise is a parameter and not a capture: parameters are moved into the coroutine frame,
    // while captures stay in the lambda object, which is gone at the end of this statement with
    // the task possibly still running.
    rt.spawn([](std::promise<int> p) -> Task<void> {
        co_await runtime::sleep(std::chrono::milliseconds(1));
        p.set_value(5);
    }(std::move(p)));
    EXPECT_EQ(tb::testing::within("the spawned task", [&] { return f.get(); }), 5);
}

TEST(Runtime, FourWorkersRunTasksInParallel) {
    // Four tasks that each wait for all four to have started can only finish
    // when four workers run them at once.
    Runtime rt;
    std::atomic<int> started = 0;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 4; ++i) {
        std::promise<void> p;
        done.push_back(p.get_future());
        rt.spawn([](std::atomic<int>& started, std::promise<void> p) -> Task<void> {
            started.fetch_add(1);
            while (started.load() < 4) std::this_thread::yield();
            // Set after the last read of started, so once all four futures are ready no task still
            // uses that local.
            p.set_value();
            co_return;
        }(started, std::move(p)));
    }
    tb::testing::within("four tasks at once", [&] {
        for (auto& f : done) f.get();
    });
}

TEST(AsyncMutex, SerialisesTasksHoldingItAcrossSuspension) {
    Runtime rt;
    AsyncMutex m;
    // Plain ints, since tasks change them only while m is held. Eight tasks of 50 turns each give
    // a total of 400.
    int inside = 0, max_inside = 0, total = 0;
    auto worker = [](AsyncMutex& m, int& inside, int& max_inside, int& total) -> Task<void> {
        for (int i = 0; i < 50; ++i) {
            auto g = co_await m.lock();
            ++inside;
            max_inside = std::max(max_inside, inside);
            // Going back through the executor lets other tasks run and reach lock() while g is
            // held; a mutex that let them in would raise inside above 1.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // suspend while held
            ++total;
            --inside;
        }
    };
    std::vector<std::future<void>> done;
    for (int k = 0; k < 8; ++k) {
        std::promise<void> p;
        done.push_back(p.get_future());
        rt.spawn([](auto worker, AsyncMutex& m, int& inside, int& max_inside, int& total,
                    std::promise<void> p) -> Task<void> {
            co_await worker(m, inside, max_inside, total);
            p.set_value();
        }(worker, m, inside, max_inside, total, std::move(p)));
    }
    tb::testing::within("eight tasks taking turns", [&] {
        for (auto& f : done) f.get();
    });
    EXPECT_EQ(max_inside, 1);
    EXPECT_EQ(total, 400);
}

TEST(AsyncMutex, TryLockAndGuardRelease) {
    Runtime rt;
    AsyncMutex m;
    {
        auto g = m.try_lock();
        ASSERT_TRUE(g.owns_lock());
        EXPECT_FALSE(m.try_lock().owns_lock());
        g.unlock();
        EXPECT_FALSE(g.owns_lock());
    }
    auto g = tb::testing::block_on(rt, m.lock());
    EXPECT_TRUE(g.owns_lock());
    // A waiter queued behind the holder gets the lock when the guard goes.
    std::promise<void> got;
    auto f = got.get_future();
    rt.spawn([](AsyncMutex& m, std::promise<void> got) -> Task<void> {
        {
            // The inner scope drops g2 before the promise is set; otherwise the try_lock() at the
            // end could find the lock still taken.
            auto g2 = co_await m.lock();
        }
        got.set_value();
    }(m, std::move(got)));
    // Assigning an empty guard releases the lock. The spawned task may not have reached lock()
    // yet; it gets the lock in either case.
    g = {};
    tb::testing::within("the queued waiter's lock", [&] { f.get(); });
    EXPECT_TRUE(m.try_lock().owns_lock());
}
