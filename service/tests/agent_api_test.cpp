#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "agent_api.hpp"
#include "agent_request.hpp"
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


namespace ar = tb::agent_request;

json::Value full_request() {
    return {{"id", "r-1"},
            {"client", "terminal"},
            {"machine", "ci-3"},
            {"ip_country", "NL"},
            {"ip_city", "Delft"},
            {"vault_hint", "Dev"},
            {"ephemeral", "AAAA"},
            {"via_address", true},
            {"status", "approved"},
            {"reason", "kept"},
            {"vault", "Dev"},
            {"keys", {"A", "B"}},
            {"grant_expires_at", "2030-01-01T10:00:00+02:00"},
            {"device_name", "Desk"},
            {"created_at", "2030-01-01T07:00:00.120Z"},
            {"expires_at", "2030-01-01T07:10:00Z"},
            {"answered_at", "2030-01-01T07:01:00Z"}};
}

ar::RequestInfo request(json::Value j = full_request()) { return json::from_value<ar::RequestInfo>(j).value(); }

TEST(AgentJson, WaitingRequest) {
    EXPECT_EQ(agent_api::pending_json(request()), (json::Value{{"id", "r-1"},
                                                               {"client", "terminal"},
                                                               {"client_name", "AI agent"},
                                                               {"machine", "ci-3"},
                                                               {"ip_country", "NL"},
                                                               {"ip_city", "Delft"},
                                                               {"vault_hint", "Dev"},
                                                               {"needs_number", true},
                                                               {"created_at", "2030-01-01T07:00:00.120Z"},
                                                               {"expires_at", "2030-01-01T07:10:00Z"}}));
    auto bare = full_request();
    for (const char* key : {"machine", "ip_country", "ip_city", "vault_hint"}) bare.erase(key);
    bare["via_address"] = false;
    bare["client"] = "Codex";
    auto j = agent_api::pending_json(request(bare));
    for (const char* key : {"machine", "ip_country", "ip_city", "vault_hint"}) EXPECT_TRUE(j.at(key).is_null()) << key;
    EXPECT_EQ(j["needs_number"], false);
    EXPECT_EQ(j["client_name"], "Codex");
    EXPECT_EQ(j.size(), 10u);
}

TEST(AgentJson, AnsweredRequest) {
    FixedClock before(Time::parse("2030-01-01T07:59:59Z").value());
    EXPECT_EQ(agent_api::recent_json(request(), before), (json::Value{{"id", "r-1"},
                                                                      {"client", "terminal"},
                                                                      {"client_name", "AI agent"},
                                                                      {"machine", "ci-3"},
                                                                      {"ip_country", "NL"},
                                                                      {"ip_city", "Delft"},
                                                                      {"vault", "Dev"},
                                                                      {"keys", {"A", "B"}},
                                                                      {"status", "approved"},
                                                                      {"grant_expires_at", "2030-01-01T08:00:00Z"},
                                                                      {"answered_at", "2030-01-01T07:01:00Z"},
                                                                      {"device_name", "Desk"},
                                                                      {"active", true}}));
    FixedClock after(Time::parse("2030-01-01T08:00:00Z").value());
    EXPECT_EQ(agent_api::recent_json(request(), after)["active"], false);

    auto bare = full_request();
    for (const char* key : {"machine", "ip_country", "ip_city", "vault", "keys", "grant_expires_at", "answered_at",
                            "device_name"})
        bare.erase(key);
    auto j = agent_api::recent_json(request(bare), before);
    EXPECT_EQ(j["keys"], json::Value::array());
    for (const char* key : {"machine", "ip_country", "ip_city", "vault", "grant_expires_at", "answered_at", "device_name"})
        EXPECT_TRUE(j.at(key).is_null()) << key;
    EXPECT_EQ(j["active"], false);
    bare["keys"] = nullptr;
    EXPECT_EQ(agent_api::recent_json(request(bare), before)["keys"], json::Value::array());
}

TEST(AgentJson, ListsKeepTheServicesOrder) {
    std::vector<ar::RequestInfo> list;
    for (const char* id : {"b", "a", "c"}) {
        auto j = full_request();
        j["id"] = id;
        list.push_back(request(j));
    }
    FixedClock clock(Time::from_unix(0));
    auto pending = agent_api::pending_list(list);
    auto recent = agent_api::recent_list(list, clock);
    ASSERT_EQ(pending.size(), 3u);
    ASSERT_EQ(recent.size(), 3u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(pending[i], agent_api::pending_json(list[i]));
        EXPECT_EQ(recent[i], agent_api::recent_json(list[i], clock));
    }
    EXPECT_EQ(agent_api::pending_list({}), json::Value::array());
}

TEST(AgentSetup, BuildsTheBlockForTheAgentsMachine) {
    const agent_api::Settings defaults;
    const std::string address = "tba_" + std::string(26, 'q');
    struct Case {
        std::string server;
        const char* domain;
        std::optional<std::string> server_line;
    };
    const Case cases[] = {
        {defaults.default_base, "api.tambrel.io", std::nullopt},
        {defaults.default_base + "///", "api.tambrel.io", std::nullopt},
        {"https://API.tambrel.io", "API.tambrel.io", "https://API.tambrel.io"},
        {defaults.default_base + ":443", "api.tambrel.io", defaults.default_base + ":443"},
        {"https://user:pw@vault.example:8443/base/?q=a@b#frag/", "vault.example",
         "https://user:pw@vault.example:8443/base/?q=a@b#frag"},
        {"http://[::1]:8080/", "::1", "http://[::1]:8080"},
        {"http://[fe80::1%25eth0]", "fe80::1%25eth0", "http://[fe80::1%25eth0]"},
        {"vault.example:8443", "vault.example", "vault.example:8443"},
        {"https://a@b@c.example/x@y", "c.example", "https://a@b@c.example/x@y"},
        {"https://host.example?x=a/b", "host.example", "https://host.example?x=a/b"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto j = agent_api::setup_json(address, c.server);
        std::string env = "TAMBREL_ACCOUNT=" + address;
        if (c.server_line) env += "\nTAMBREL_SERVER=" + *c.server_line;
        EXPECT_EQ(j, (json::Value{{"address", address},
                                  {"setup",
                                   {{"script", "curl -fsSL https://tambrel.io/install.sh | sh && tambrel agent setup claude-code"},
                                    {"domain", c.domain},
                                    {"env", env}}}}))
            << c.server;
    }
    agent_api::Settings own{"https://self.example/", "https://self.example/cli/install.sh"};
    auto j = agent_api::setup_json(address, "https://self.example", own);
    EXPECT_EQ(j["setup"]["env"], "TAMBREL_ACCOUNT=" + address);
    EXPECT_EQ(j["setup"]["script"], "curl -fsSL https://self.example/cli/install.sh | sh && tambrel agent setup claude-code");
    EXPECT_EQ(agent_api::setup_json(address, defaults.default_base, own)["setup"]["env"],
              "TAMBREL_ACCOUNT=" + address + "\nTAMBREL_SERVER=" + defaults.default_base);
}

TEST(AgentId, IsATrimmedNonEmptyText) {
    EXPECT_EQ(agent_api::id({{"id", "  r-1 \t"}}).value(), "r-1");
    EXPECT_EQ(agent_api::id({{"id", "\u00a0a b\u3000"}}).value(), "a b");
    const json::Value refused[] = {
        {{"id", ""}},   {{"id", "   "}}, {{"id", "\u00a0\n"}}, {{"id", 5}}, {{"id", nullptr}},
        {{"id", {"r-1"}}}, {{"other", "r-1"}}, json::Value::object(), nullptr, json::Value::array({"r-1"}),
    };
    for (const auto& params : refused) {
        auto r = agent_api::id(params);
        ASSERT_FALSE(r) << params;
        EXPECT_EQ(r.error().chained(), "missing id") << params;
        EXPECT_EQ(r.error().code(), "error") << params;
    }
}

TEST(AgentChecked, KeepsTheConfirmedKeyPerRequest) {
    agent_api::Checked set;
    EXPECT_FALSE(set.key_of("r-1"));
    set.add("r-1", "key-a");
    set.add("r-2", "key-b");
    EXPECT_EQ(set.key_of("r-1"), "key-a");
    set.add("r-1", "key-c");
    EXPECT_EQ(set.key_of("r-1"), "key-c");
    set.remove("r-1");
    set.remove("r-9");
    EXPECT_FALSE(set.key_of("r-1"));
    EXPECT_EQ(set.key_of("r-2"), "key-b");
    EXPECT_FALSE(set.key_of("r-2 "));

    EXPECT_EQ(&agent_api::checked(), &agent_api::checked());
    // Several commands at once: every change lands.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                auto id = "t" + std::to_string(t) + "-" + std::to_string(i);
                agent_api::checked().add(id, "k");
                if (i % 2) agent_api::checked().remove(id);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(agent_api::checked().key_of("t" + std::to_string(t) + "-" + std::to_string(i)).has_value(),
                      i % 2 == 0);
}

TEST(AgentCanAnswer, OnlyUnlockedWholeAndSignedIn) {
    TestServer server;
    Computer none;
    EXPECT_FALSE(none.service().can_answer());

    Computer alone;
    alone.create_vault();
    EXPECT_FALSE(alone.service().can_answer());

    Computer c;
    c.must("login_dev", {{"server", server.base()}, {"email", "ca@example.com"}});
    c.create_vault();
    EXPECT_TRUE(c.service().can_answer());
    c.must("lock");
    EXPECT_FALSE(c.service().can_answer());
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_TRUE(c.service().can_answer());
    ASSERT_TRUE(c.service().update_cfg([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{vault::Secret::Type::scoped, {}}; }));
    EXPECT_FALSE(c.service().can_answer());
}
}  // namespace
}  // namespace tb::service
