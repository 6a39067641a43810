// A test's wait past its deadline ends the program with a failure that names
// what it waited for; a wait that ends in time gives its value.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "block_on.hpp"
#include "deadline.hpp"
#include "runtime.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Deadline, AWaitThatNeverEndsFailsNamingWhatItWaitedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::promise<void> never;
            tb::testing::within("the promise that is never kept", [&] { never.get_future().wait(); }, 1s);
        },
        ::testing::ExitedWithCode(1), "timed out after 1 s waiting for the promise that is never kept");
}

TEST(Deadline, AWaitThatEndsInTimeGivesItsValue) {
    std::promise<int> kept;
    kept.set_value(7);
    auto later = kept.get_future();
    EXPECT_EQ(tb::testing::within("a kept promise", [&] { return later.get(); }, 1s), 7);
}

// A task on the runtime that never ends fails naming the line that waited;
// one that ends gives its value.
TEST(Deadline, ATaskThatNeverEndsFailsNamingTheLineThatWaited) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tb::runtime::Runtime rt;
            tb::runtime::Signal never(rt.executor());
            tb::testing::block_on(rt, never.wait(), 1s);
        },
        ::testing::ExitedWithCode(1), "timed out after 1 s waiting for the task awaited at deadline_test.cpp:[0-9]+");
    tb::runtime::Runtime rt;
    EXPECT_EQ(tb::testing::block_on(rt, []() -> tb::Task<int> { co_return 7; }(), 1s), 7);
}

}  // namespace
