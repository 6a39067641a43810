#include <gtest/gtest.h>

#include <algorithm>

#include "calls.hpp"
#include "test_server.hpp"

namespace tb::service {
namespace {

using test::Computer;
using tb::testing::TestServer;

struct PushTokens : ::testing::Test {
    TestServer server;
    Computer c;
    void SetUp() override {
        c.must("login_dev", {{"server", server.base()}, {"email", "pt@example.com"}});
        c.create_vault({{"device_name", "Desk"}});
        server.clear_requests();
    }
    json::Value sent_body() { return json::Value::parse(server.last().body); }
};

TEST_F(PushTokens, RegisterAndUnregister) {
    const std::string token = "  ab:CD-12 zz \t";
    EXPECT_TRUE(c.must("push_register", {{"token", token}, {"platform", ""}, {"topic", "t"}}).is_null());
    auto r = server.last();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "/v1/push-tokens");
    EXPECT_EQ(r.body, R"({"platform":"","topic":"t","token":"ab:CD-12 zz","device_name":"Desk"})");

    c.must("push_register", {{"token", "a"}, {"platform", "p"}, {"topic", "t"}, {"device_name", "  "}});
    EXPECT_EQ(sent_body().at("device_name"), "Desk");
    c.must("push_register", {{"token", "a"}, {"platform", "p"}, {"topic", "t"}, {"device_name", " Office "}});
    EXPECT_EQ(sent_body().at("device_name"), " Office ");

    EXPECT_TRUE(c.must("push_unregister", {{"token", token}}).is_null());
    EXPECT_EQ(server.last().method, "DELETE");
    EXPECT_EQ(server.last().target, "/v1/push-tokens/abCD12");
}

TEST_F(PushTokens, Refusals) {
    struct Case {
        const char* method;
        json::Value params;
        const char* error;
    };
    const Case cases[] = {
        {"push_register", json::Value::object(), "missing token"},
        {"push_register", {{"token", "   "}}, "missing token"},
        {"push_unregister", {{"token", "   "}}, "missing token"},
        {"push_unregister", {{"token", 5}}, "missing token"},
        {"push_register", {{"token", "a"}}, "missing platform"},
        {"push_register", {{"token", "a"}, {"platform", "p"}, {"topic", 1}}, "missing topic"},
    };
    for (const auto& k : cases) EXPECT_EQ(c.call(k.method, k.params).error(), k.error) << k.params;
    EXPECT_EQ(server.request_count(), 0u);

    // The sign-in is checked before "platform".
    c.must("lock");
    auto locked = c.call("push_register", {{"token", "a"}});
    EXPECT_EQ(locked.code(), "locked");
}

}  // namespace
}  // namespace tb::service
