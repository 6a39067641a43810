// The cloud-agent model over the real libtambrel, signed in on the
// loopback service with a vault holding the whole key: the test plays an
// agent on another machine, whose request reaches the model through the
// core's long poll and, with the program inactive, one desktop
// notification on python3-dbusmock's daemon. The core starts once per
// process, so the case runs in a process of its own.
#include <QJsonObject>
#include <gtest/gtest.h>

#include "agent_server.hpp"
#include "b64.hpp"
#include "cloud_agents.hpp"
#include "notification_daemon.hpp"
#include "notifier.hpp"
#include "private_bus.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "seal.hpp"
#include "test_server.hpp"

namespace real_core_agents_test {

using tb::app::CloudAgentNotifications;
using tb::app::CloudAgents;
using tb::testing::Harness;

TEST(RealCoreCloudAgents, AnAgentsRequestArrivesThroughTheLongPollAndNotifiesOnce) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::PrivateBus bus{"tb agents end to end"};
    ASSERT_TRUE(bus.up() && tb::testing::start_notification_daemon(bus))
        << "dbus-daemon or python3-dbusmock is missing: run scripts/deps";
    tb::app::DesktopNotifier notifier(bus.bus(), nullptr);
    tb::testing::TestServer server;
    tb::testing::CoreCalls::count();
    tb::testing::RealDesk d;
    d.signIn(tb::testing::text(server.base()), "ann@example.com");

    CloudAgents agents(nullptr);
    agents.bind(&d.model, &d.presence);
    auto notes = std::make_unique<CloudAgentNotifications>(nullptr);
    notes->bind(&agents, &notifier);
    d.desk.activity.setActive(false);
    notes->start();

    // The agent's one-time key, and its request to the account's address.
    const auto [secret, ephemeral] = tb::seal::ephemeral_keypair();
    const auto put = server.agents().put({{"client", "claude-code"},
                                          {"machine", "ci-3"},
                                          {"ip_country", "DE"},
                                          {"ip_city", "Berlin"},
                                          {"ephemeral", tb::b64::enc(ephemeral)},
                                          {"address", server.agents().address_of("u-ann@example.com")}});
    ASSERT_EQ(put.status, 200) << put.body.dump();
    const QString id = QString::fromStdString(put.body.value("id", ""));

    ASSERT_TRUE(Harness::settle([&] { return agents.shown().contains(id); }));
    ASSERT_EQ(agents.pending().size(), 1);
    const CloudAgents::Request& r = agents.pending().first();
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.clientName, "Claude Code");
    EXPECT_EQ(r.machine, "ci-3");
    EXPECT_TRUE(r.needsNumber);
    EXPECT_EQ(CloudAgents::place(r.city, r.country), "Berlin · Germany");
    EXPECT_EQ(agents.waiting().size(), 1);
    EXPECT_GT(agents.since(), 0);
    EXPECT_FALSE(agents.presenting());

    ASSERT_TRUE(Harness::settle([&] { return tb::testing::notify_calls(bus).size() == 1; }));
    const auto sent = tb::testing::notify_calls(bus).first();
    EXPECT_EQ(sent.title, "Claude Code (cloud) wants to use your keys");
    EXPECT_EQ(sent.body, "Open Tambrel to approve.");

    // Later rounds of the poll: no second notification.
    for (int round = 0; round < 2; ++round) {
        const auto waited = server.request_count();
        ASSERT_TRUE(Harness::settle([&] { return server.request_count() > waited; }));
    }
    EXPECT_EQ(tb::testing::notify_calls(bus).size(), 1);

    // The poll stops at its next check; the held long poll is let go.
    notes.reset();
    server.agents().stop();
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_agents_test
