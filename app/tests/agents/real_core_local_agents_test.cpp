// Locking on the real libtambrel while the command-line client hangs on
// its revoke: the vault still locks, about two seconds later, and the
// client is gone. The core starts once per process, so the case runs in a
// process of its own.
#include <QElapsedTimer>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "agent_access.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "fake_tambrel_cli.hpp"
#include "qt_testing.hpp"
#include "real_desk.hpp"

namespace real_core_local_agents_test {

using tb::app::AgentAccess;
using tb::app::AppModel;

TEST(RealCoreLocalAgents, AHungClientHoldsTheLockAboutTwoSecondsAndIsKilled) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::FakeTambrelCli cli;
    cli.hang("revoke");
    tb::testing::RealDesk d;
    AgentAccess& agents = AgentAccess::shared();
    agents.setClient(tb::testing::FakeTambrelCli::path());
    agents.setClock(tb::app::Clock::system());
    tb::testing::waitFor(d.model.refresh());
    ASSERT_EQ(d.model.phase(), AppModel::Phase::Unlocked);

    QElapsedTimer took;
    took.start();
    tb::testing::waitFor(d.model.lock());
    const qint64 ms = took.elapsed();
    EXPECT_GE(ms, 1500);
    EXPECT_LE(ms, 4000);
    EXPECT_EQ(d.model.phase(), AppModel::Phase::Locked);
    auto status = tb::testing::waitFor(tb::app::Core::call("status"));
    ASSERT_TRUE(status) << status.error().message.toStdString();
    EXPECT_EQ(status->toObject().value("unlocked"), QJsonValue(false));
    EXPECT_EQ(status->toObject().value("has_vault"), QJsonValue(true));

    ASSERT_EQ(cli.runs(), (QList<QStringList>{{"agent", "revoke"}}));
    const auto pid = cli.pid("revoke");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(::kill(pid_t(*pid), 0) == -1 && errno == ESRCH);
}

}  // namespace real_core_local_agents_test
