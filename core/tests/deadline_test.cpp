// A test's wait past its deadline ends the program with a failure that names
// what it waited for; a wait that ends in time gives its value.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "deadline.hpp"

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

}  // namespace
