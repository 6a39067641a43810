// SIGTERM and SIGINT reach the main thread as a Qt signal, and the process
// lives on until it chooses to end.
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

#include "end_signals.hpp"

namespace end_signals_test {

using tb::app::EndSignals;

TEST(EndSignals, EachSignalArrivesOnTheMainThread) {
    EndSignals signals_seen;
    // Raising without the handlers would end the test program.
    ASSERT_TRUE(signals_seen.installed());
    QSignalSpy received(&signals_seen, &EndSignals::received);
    for (int signal : {SIGTERM, SIGINT, SIGTERM}) ::raise(signal);
    ASSERT_TRUE(received.wait(5000) || received.size() == 3);
    for (int i = 0; i < 50 && received.size() < 3; ++i) QTest::qWait(20);
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(received.at(1).at(0).toInt(), SIGINT);
    EXPECT_EQ(received.at(2).at(0).toInt(), SIGTERM);
}

}  // namespace end_signals_test
