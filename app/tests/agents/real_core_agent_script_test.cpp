// Agent requests through tbscript, the core in a process of its own: an
// agent asking through the address and one showing a code are approved with
// what they showed and open their packages; a request the server lists with
// a key and share of its own, approved with the agent's number, gives the
// server nothing it can open.
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "agent_request.hpp"
#include "agent_server.hpp"
#include "b64.hpp"
#include "lying_server.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"

namespace real_core_agent_script_test {

namespace ar = tb::agent_request;
using tb::testing::tbscript_request;
using tb::testing::text;

// The vault and the hours are fixed here, so the three approvals below differ only in the request
// they name.
QJsonObject approval(const std::string& id) {
    return {{"id", QString::fromStdString(id)}, {"vault", "Personal"}, {"hours", 1}};
}

// The first run stores the key that the packages must later contain. The three requests then go
// straight to the server, and a second run answers them all.
TEST(RealCoreAgentScript, WhatTheAgentShowedBindsItsKey) {
    tb::testing::TestServer server;
    tb::testing::LyingServer liar{server};
    tb::testing::TbscriptAccount ann(text(server.base()), "ann@example.com", tb::testing::key_a);
    ann.run({tbscript_request("secrets_set", {{"name", "STRIPE_KEY"}, {"kind", "api_key"}, {"value", "sk-1"}})});

    auto& agents = server.agents();
    const auto by_number = ar::ask_by_address();
    const auto by_code = ar::ask_by_code();
    const auto fooled = ar::ask_by_address();
    // The argument carries what differs between requests, an address or a code, and the rest is
    // merged in. A refused put is recorded but does not stop the test.
    auto put = [&](const ar::Asking& a, nlohmann::json way) {
        way.update({{"client", "claude-code"}, {"ephemeral", tb::b64::enc(a.ephemeral)}, {"pake", tb::b64::enc(a.share)}});
        auto made = agents.put(way);
        EXPECT_EQ(made.status, 200) << made.body.dump();
        return made.body.value("id", std::string());
    };
    const nlohmann::json address{{"address", agents.address_of("u-ann@example.com")}};
    const std::string numbered = put(by_number, address);
    const std::string coded = put(by_code, {{"code", ar::code_lookup(by_code.shown).value_or("")}});
    const std::string taken = put(fooled, address);
    // The takeover needs the id from the put, and it has to come before the run below, so that the
    // approval is made against the replaced key and share.
    liar.take_over_request(taken, "000000");

    // Replies are read by position: index 0 is the first number check and index 2 is the claim.
    // The approvals at 1, 3 and 5 are judged by what the agents can open.
    const auto replies = ann.run({
        tbscript_request("agent_request_check_number",
                         {{"id", QString::fromStdString(numbered)}, {"number", QString::fromStdString(by_number.shown)}}),
        tbscript_request("agent_request_approve", approval(numbered)),
        tbscript_request("agent_request_claim", {{"code", QString::fromStdString(ar::format_code(by_code.shown))}}),
        tbscript_request("agent_request_approve", approval(coded)),
        tbscript_request("agent_request_check_number",
                         {{"id", QString::fromStdString(taken)}, {"number", QString::fromStdString(fooled.shown)}}),
        tbscript_request("agent_request_approve", approval(taken)),
    });
    ASSERT_EQ(replies.size(), 6);
    EXPECT_EQ(ann.ok(replies[0]).toObject().value("ok"), QJsonValue(true));
    EXPECT_EQ(ann.ok(replies[2]).toObject().value("id").toString().toStdString(), coded);

    // The pairs point to the original Asking objects, because a package is opened with the same
    // object whose share and ephemeral key were sent.
    for (const auto& [agent, id] : {std::pair{&by_number, numbered}, std::pair{&by_code, coded}}) {
        auto package = agents.open_approval(*agent, id);
        ASSERT_TRUE(package) << id << ": " << package.error().text();
        ASSERT_EQ(package->data.items.count("STRIPE_KEY"), 1u) << id;
        EXPECT_EQ(package->data.items.at("STRIPE_KEY").value.view(), "sk-1") << id;
    }
    // A sealed package must exist for this request. Without this check, the failed opening below
    // could just mean that nothing had been approved.
    EXPECT_TRUE(agents.sealed_of(taken));
    EXPECT_FALSE(agents.open_approval(fooled, taken));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

}  // namespace real_core_agent_script_test
