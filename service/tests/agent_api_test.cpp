#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "agent_api.hpp"
#include "agent_request.hpp"
#include "agent_server.hpp"
#include "api.hpp"
#include "book.hpp"
#include "calls.hpp"
#include "hpke_peer.hpp"
#include "seal.hpp"
#include "test_server.hpp"
#include "checked.hpp"

using tb::testing::last_of;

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
    // what the service says of the way in binds no key
    EXPECT_EQ(j["needs_number"], true);
    agent_api::checked().add("r-1", "AAAA");
    EXPECT_EQ(agent_api::pending_json(request(bare))["needs_number"], false);
    agent_api::checked().add("r-1", "AAAB");
    EXPECT_EQ(agent_api::pending_json(request(bare))["needs_number"], true);
    agent_api::checked().remove("r-1");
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

// ---- the agent_ commands, played against the test server ----

// An agent's one-time key pair.
struct AgentKey {
    Key32 secret;
    seal::PublicKey key;
    std::string pub;  // base64url, as the request carries it
};

AgentKey agent_key() {
    auto [secret, pub] = seal::ephemeral_keypair();
    return {std::move(secret), pub, b64::enc(pub)};
}

// A key whose check number is `number`.
AgentKey key_numbered(std::string_view number) {
    for (;;) {
        auto k = agent_key();
        if (ar::number(k.key) == number) return k;
    }
}

bool sent(const TestServer& server, std::string_view method, std::string_view target_part) {
    for (const auto& r : server.requests())
        if (r.method == method && r.target.find(target_part) != std::string::npos) return true;
    return false;
}

struct AgentCommands : ::testing::Test {
    TestServer server;
    Computer c;
    FixedClock clock{Time::from_sys(std::chrono::system_clock::now())};
    const std::string user = "u-ag@example.com";

    void SetUp() override {
        c.service().clock = &clock;
        c.must("login_dev", {{"server", server.base()}, {"email", "ag@example.com"}});
        c.create_vault({{"device_name", "Desk"}});
        server.agents().set_hold(std::chrono::milliseconds(20));
        server.clear_requests();
    }

    // What an agent's machine sends, posted to the test server's agent route
    // like any agent would: {"id", "code"}.
    json::Value ask(json::Value request) {
        auto agent = api::ApiClient::make(server.base());
        auto reply = block_here(agent.send(api::Method::Post, "/v1/agent/requests", std::nullopt, request.dump()));
        EXPECT_TRUE(reply) << reply.error().chain();
        return reply ? json::Value::parse(*reply) : json::Value();
    }
    // A request through the account's agent address: it needs the number.
    std::string by_address(const std::string& pub) {
        return ask({{"client", "claude-code"}, {"machine", "ci-7"}, {"ephemeral", pub},
                    {"address", server.agents().address_of(user)}})["id"];
    }
    // A request with a code, claimed by this device.
    std::string claimed(const std::string& pub) {
        auto made = ask({{"client", "codex"}, {"ephemeral", pub}});
        return c.must("agent_request_claim", {{"code", made["code"]}})["id"];
    }

    // Puts an item into the personal vault, written at the fixed time.
    void put(const std::string& name, std::string value) {
        auto r = c.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.default_vault(clock));
            return bk.set_item(v, env, name, secrets::SecretItem::make(std::move(value), clock), clock);
        });
        ASSERT_TRUE(r) << r.error().chained();
    }
    void remove(const std::string& name) {
        auto r = c.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.default_vault(clock));
            return bk.delete_item(v, env, name, clock);
        });
        ASSERT_TRUE(r) << r.error().chained();
    }
    std::string vault_name() {
        auto bk = c.service().book().value();
        return bk.personal()->manifest.name;
    }
    test::Answer approve(const std::string& id, json::Value extra = json::Value::object()) {
        json::Value params{{"id", id}, {"vault", vault_name()}, {"hours", 2}};
        params.update(extra);
        return c.call("agent_request_approve", params);
    }
    json::Value approval_body() const {
        for (const auto& r : server.requests())
            if (r.target.ends_with("/approve")) return json::Value::parse(r.body);
        return nullptr;
    }
};

TEST_F(AgentCommands, AnAgentOpensWhatWasApproved) {
    put("a", "alpha");
    put("b", "beta");
    put("gone", "old");
    remove("gone");
    // The agent's machine makes its one-time key with the npm HPKE modules.
    auto agent = tb::testing::hpke_keygen();
    auto id = by_address(agent.public_key);

    auto listed = c.must("agent_requests");
    ASSERT_EQ(listed["pending"].size(), 1u) << listed;
    EXPECT_EQ(listed["pending"][0]["id"], id);
    EXPECT_EQ(listed["pending"][0]["needs_number"], true);
    EXPECT_EQ(listed["pending"][0]["client_name"], "Claude Code");
    EXPECT_EQ(listed["recent"], json::Value::array());

    auto pub = b64::dec(agent.public_key).value();
    seal::PublicKey key;
    std::copy(pub.begin(), pub.end(), key.begin());
    EXPECT_EQ(c.must("agent_request_check_number", {{"id", " " + id + " "}, {"number", ar::number(key)}}),
              (json::Value{{"ok", true}}));
    EXPECT_EQ(agent_api::checked().key_of(id), agent.public_key);

    server.clear_requests();
    auto reply = approve(id, {{"keys", {"a", 3, "zz", "gone"}}});
    ASSERT_TRUE(reply.ok()) << reply;
    const auto until = clock.now().plus_secs(2 * 3600).rfc3339();
    EXPECT_EQ(reply.value(), (json::Value{{"expires_at", until}}));
    EXPECT_FALSE(agent_api::checked().key_of(id));

    auto body = approval_body();
    EXPECT_EQ(body["vault"], vault_name());
    EXPECT_EQ(body["keys"], (json::Value{"a"}));
    EXPECT_EQ(body["grant_expires_at"], until);
    EXPECT_EQ(body["device_id"], c.service().cfg().value()->device_id.to_string());
    EXPECT_EQ(body["device_name"], "Desk");
    EXPECT_EQ(last_of(server.requests()).target, "/v1/agent-requests/" + id + "/approve");

    auto sealed = b64::dec(*server.agents().sealed_of(id)).value();
    auto label = std::string(ar::info_label);
    auto plain = tb::testing::hpke_open(agent.secret, {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()},
                                        {reinterpret_cast<const std::uint8_t*>(id.data()), id.size()}, sealed);
    ASSERT_TRUE(plain) << plain.error().text();
    auto package = json::Value::parse(*plain);
    EXPECT_EQ(package["request_id"], id);
    EXPECT_EQ(package["vault"], vault_name());
    EXPECT_EQ(package["is_default"], true);
    EXPECT_EQ(package["keys"], (json::Value{"a", "zz", "gone"}));
    EXPECT_EQ(package["expires_at"], until);
    ASSERT_EQ(package["data"]["items"].size(), 1u) << package["data"];
    EXPECT_EQ(package["data"]["items"]["a"]["value"], "alpha");
    EXPECT_EQ(package["data"]["project_name"], vault_name());

    // The whole vault: every live item, and "keys" null in the package.
    auto whole = by_address(agent.public_key);
    c.must("agent_request_check_number", {{"id", whole}, {"number", ar::number(key)}});
    ASSERT_TRUE(approve(whole, {{"keys", nullptr}}).ok());
    auto opened = ar::open_grant(agent.secret, whole, b64::dec(*server.agents().sealed_of(whole)).value()).value();
    EXPECT_FALSE(opened.keys);
    std::vector<std::string> names;
    for (const auto& [name, item] : opened.data.items) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(approval_body()["keys"], (json::Value{"a"}));  // the first approval's body
    EXPECT_EQ(json::Value::parse(last_of(server.requests()).body)["keys"], (json::Value{"a", "b"}));

    auto recent = c.must("agent_requests")["recent"];
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0]["status"], "approved");
    EXPECT_EQ(recent[0]["active"], true);
    EXPECT_EQ(recent[0]["keys"], (json::Value{"a"}));
}

TEST_F(AgentCommands, ListingNeedsADeviceThatCanAnswer) {
    auto id = by_address(agent_key().pub);
    ASSERT_EQ(c.must("agent_requests")["pending"].size(), 1u);

    auto check_quiet = [&](Computer& device, const std::string& what) {
        server.clear_requests();
        EXPECT_EQ(device.must("agent_requests"), (json::Value{{"pending", json::Value::array()},
                                                               {"recent", json::Value::array()}}))
            << what;
        EXPECT_EQ(device.must("agent_requests_wait", {{"since", -5}}),
                  (json::Value{{"idle", true}, {"pending", json::Value::array()}, {"since", -5}}))
            << what;
        EXPECT_EQ(device.must("agent_requests_wait", {{"since", 1.5}})["since"], 0) << what;
        EXPECT_EQ(server.request_count(), 0u) << what;
    };
    c.must("lock");
    check_quiet(c, "locked");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    ASSERT_TRUE(c.service().update_cfg(
        [](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{vault::Secret::Type::scoped, {}}; }));
    check_quiet(c, "part of the vault");
    Computer alone;
    alone.create_vault();
    check_quiet(alone, "signed out");
    Computer none;
    check_quiet(none, "no vault");
    EXPECT_FALSE(id.empty());
}

TEST_F(AgentCommands, TheLongPollSendsItsSinceAndAdvancesIt) {
    struct Case {
        json::Value since;
        const char* sent;
    };
    const Case cases[] = {
        {1.5, "0"},
        {-5, "-5"},
        {"7", "0"},
        {nullptr, "0"},
        {true, "0"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::uint64_t{9223372036854775808u}, "0"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& k : cases) {
        server.clear_requests();
        json::Value params = json::Value::object();
        if (!k.since.is_null()) params["since"] = k.since;
        auto r = c.must("agent_requests_wait", params);
        EXPECT_EQ(server.last().target, std::string("/v1/agent-requests/wait?since=") + k.sent) << k.since;
        EXPECT_EQ(r, (json::Value{{"pending", json::Value::array()}, {"since", std::stoll(k.sent)}})) << k.since;
    }

    auto id = by_address(agent_key().pub);
    auto created = Time::parse(server.agents().request(id)["created_at"].get<std::string>()).value().unix_ms();
    auto r = c.must("agent_requests_wait", {{"since", 0}});
    ASSERT_EQ(r["pending"].size(), 1u);
    EXPECT_EQ(r["pending"][0]["id"], id);
    EXPECT_EQ(r["since"], created);
    EXPECT_FALSE(r.contains("idle"));

    // Requests older than the cursor keep it where it was.
    auto older = server.agents().request(id);
    const std::int64_t later = created + 60'000;
    server.script_once("GET", "/v1/agent-requests/wait?since=" + std::to_string(later),
                       {200, json::Value{{"pending", {older}}}.dump()});
    r = c.must("agent_requests_wait", {{"since", later}});
    EXPECT_EQ(r["pending"].size(), 1u);
    EXPECT_EQ(r["since"], later);
}

TEST_F(AgentCommands, Claims) {
    auto key = agent_key();
    auto made = ask({{"client", "codex"}, {"ephemeral", key.pub}, {"code", "KX4F9QPT"}});
    EXPECT_EQ(made["code"], "KX4F-9QPT");
    auto claimed = c.must("agent_request_claim", {{"code", "kx4f 9qpt"}});
    EXPECT_EQ(claimed["id"], made["id"]);
    EXPECT_EQ(claimed["needs_number"], false);
    EXPECT_EQ(claimed["client_name"], "Codex");
    EXPECT_EQ(server.last().body, R"({"code":"kx4f 9qpt"})");
    EXPECT_EQ(agent_api::checked().key_of(made["id"].get<std::string>()), key.pub);

    // Gone once claimed.
    auto again = c.call("agent_request_claim", {{"code", "KX4F-9QPT"}});
    EXPECT_EQ(again.code(), "unknown_code");
    EXPECT_EQ(again.error(),
              "no request with that code is waiting; it may have expired (10 minutes): ask the agent to send a new one");
    // Sent as typed, even empty.
    EXPECT_EQ(c.call("agent_request_claim", {{"code", ""}}).code(), "unknown_code");
    EXPECT_EQ(server.last().body, R"({"code":""})");

    server.script_once("POST", "/v1/agent-requests/claim", {500, R"({"error":"store down","code":"internal"})"});
    auto broken = c.call("agent_request_claim", {{"code", "ABCD-EFGH"}});
    EXPECT_EQ(broken.error(), "api error (500): store down");
    EXPECT_EQ(broken.code(), "internal");
    server.script_once("POST", "/v1/agent-requests/claim", {403, R"({"error":"no"})"});
    EXPECT_EQ(c.call("agent_request_claim", {{"code", "ABCD-EFGH"}}).code(), "forbidden");

    server.clear_requests();
    for (json::Value bad : {json::Value::object(), json::Value{{"code", 5}}, json::Value{{"code", nullptr}}})
        EXPECT_EQ(c.call("agent_request_claim", bad).error(), "missing code") << bad;
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AgentCommands, CheckingTheNumber) {
    auto seven = key_numbered("07");
    struct Case {
        json::Value number;
        bool ok;
    };
    const Case cases[] = {
        {" 07 ", true}, {"+7", true}, {"7", true}, {7, true},  {"007", true},
        {"7.0", false}, {7.0, false}, {"", false},  {"08", false}, {"-7", false},
    };
    for (const auto& k : cases) {
        auto id = by_address(seven.pub);
        // A number checked right before a wrong one does not outlive it.
        if (!k.ok) c.must("agent_request_check_number", {{"id", id}, {"number", "7"}});
        server.clear_requests();
        auto r = c.must("agent_request_check_number", {{"id", id}, {"number", k.number}});
        EXPECT_EQ(r, (json::Value{{"ok", k.ok}})) << k.number;
        EXPECT_EQ(agent_api::checked().key_of(id).has_value(), k.ok) << k.number;
        auto status = server.agents().request(id);
        if (k.ok) {
            EXPECT_EQ(status["status"], "pending") << k.number;
            EXPECT_FALSE(sent(server, "POST", "/deny")) << k.number;
        } else {
            EXPECT_EQ(status["status"], "denied") << k.number;
            EXPECT_EQ(status["reason"], "wrong_number") << k.number;
            EXPECT_EQ(server.last().body, R"({"reason":"wrong_number"})");
            // Denied for good.
            EXPECT_EQ(c.call("agent_request_check_number", {{"id", id}, {"number", "7"}}).code(), "not_pending");
        }
    }

    // A request claimed elsewhere (or before a restart) is checked like any
    // other: the number binds its key, a wrong one denies it.
    auto code_key = agent_key();
    auto claimed_id = claimed(code_key.pub);
    agent_api::checked().remove(claimed_id);
    EXPECT_EQ(c.must("agent_request_check_number", {{"id", claimed_id}, {"number", "nonsense"}}),
              (json::Value{{"ok", false}}));
    EXPECT_FALSE(agent_api::checked().key_of(claimed_id));
    EXPECT_EQ(server.agents().request(claimed_id)["status"], "denied");
    auto again_id = claimed(code_key.pub);
    agent_api::checked().remove(again_id);
    EXPECT_EQ(c.must("agent_request_check_number", {{"id", again_id}, {"number", ar::number(code_key.key)}}),
              (json::Value{{"ok", true}}));
    EXPECT_EQ(agent_api::checked().key_of(again_id), code_key.pub);

    // A denial that fails leaves the confirmation as it was.
    auto id = by_address(seven.pub);
    c.must("agent_request_check_number", {{"id", id}, {"number", "7"}});
    server.script_once("POST", "/v1/agent-requests/" + id + "/deny", {500, R"({"error":"later"})"});
    auto failed = c.call("agent_request_check_number", {{"id", id}, {"number", "8"}});
    EXPECT_EQ(failed.error(), "api error (500): later");
    EXPECT_EQ(agent_api::checked().key_of(id), seven.pub);

    EXPECT_EQ(c.call("agent_request_check_number", {{"id", id}}).error(), "missing number");
    EXPECT_EQ(c.call("agent_request_check_number", {{"id", id}, {"number", true}}).error(), "missing number");
    EXPECT_EQ(c.call("agent_request_check_number", {{"id", " "}, {"number", "7"}}).error(), "missing id");
    auto stale = c.call("agent_request_check_number", {{"id", "ar-nobody"}, {"number", "7"}});
    EXPECT_EQ(stale.code(), "not_pending");
    EXPECT_EQ(stale.error(), "the request is no longer waiting for an answer");
}

TEST_F(AgentCommands, ApprovalRefusalsSendNothing) {
    put("a", "alpha");
    auto id = claimed(agent_key().pub);
    struct Case {
        json::Value params;
        std::string error;
        const char* code;
    };
    const std::string name = vault_name();
    const Case cases[] = {
        {{{"hours", 0}}, "hours must be between 1 and 24", "error"},
        {{{"hours", 25}}, "hours must be between 1 and 24", "error"},
        {{{"hours", -1}}, "hours must be between 1 and 24", "error"},
        {{{"hours", "8"}}, "missing hours", "error"},
        {{{"hours", 8.0}}, "missing hours", "error"},
        {{{"hours", nullptr}}, "missing hours", "error"},
        {{{"hours", std::uint64_t{9223372036854775808u}}}, "missing hours", "error"},
        {{{"vault", " "}}, "missing vault", "error"},
        {{{"vault", 1}}, "missing vault", "error"},
        {{{"keys", "a"}}, "keys is a list of names, or null for the whole vault", "error"},
        {{{"keys", {{"a", 1}}}}, "keys is a list of names, or null for the whole vault", "error"},
        {{{"keys", json::Value::array()}}, "nothing to give: " + name + " has none of those items", "error"},
        {{{"keys", {"zz", " a"}}}, "nothing to give: " + name + " has none of those items", "error"},
        {{{"id", "ar-nobody"}}, "the request is no longer waiting for an answer", "not_pending"},
        {{{"id", ""}}, "missing id", "error"},
    };
    for (const auto& k : cases) {
        server.clear_requests();
        auto r = approve(id, k.params);
        EXPECT_EQ(r.error(), k.error) << k.params;
        EXPECT_EQ(r.code(), k.code) << k.params;
        EXPECT_FALSE(sent(server, "POST", "/approve")) << k.params;
    }
    EXPECT_TRUE(approve(id, {{"hours", 24}, {"vault", " " + name + " "}}).ok());

    auto later = claimed(agent_key().pub);
    c.must("lock");
    EXPECT_EQ(c.call("agent_request_approve", {{"id", later}, {"vault", name}, {"hours", 2}}).code(), "locked");
}

TEST_F(AgentCommands, AnAddressRequestWaitsForItsNumber) {
    put("a", "alpha");
    auto key = key_numbered("42");
    auto id = by_address(key.pub);
    auto first = approve(id);
    EXPECT_EQ(first.code(), "number_needed");
    EXPECT_EQ(first.error(), "check the number the agent showed first");
    EXPECT_FALSE(sent(server, "POST", "/approve"));
    c.must("agent_request_check_number", {{"id", id}, {"number", "42"}});
    EXPECT_TRUE(approve(id).ok());

    // A claimed request passes without a number.
    EXPECT_TRUE(approve(claimed(agent_key().pub)).ok());

    // A request confirmed elsewhere binds no key here: a code request
    // claimed by another device needs its number too.
    auto code_key = agent_key();
    auto code_id = claimed(code_key.pub);
    agent_api::checked().remove(code_id);
    server.clear_requests();
    auto refused = approve(code_id);
    EXPECT_EQ(refused.code(), "number_needed");
    EXPECT_EQ(c.must("agent_requests")["pending"][0]["needs_number"], true);
    EXPECT_FALSE(sent(server, "POST", "/approve"));
    c.must("agent_request_check_number", {{"id", code_id}, {"number", ar::number(code_key.key)}});
    EXPECT_TRUE(approve(code_id).ok());
}

TEST_F(AgentCommands, AKeySwappedAfterTheCheckIsNotSealedTo) {
    put("a", "alpha");
    auto key = key_numbered("13");
    auto other = agent_key();
    auto id = by_address(key.pub);
    c.must("agent_request_check_number", {{"id", id}, {"number", "13"}});
    server.agents().update(id, {{"ephemeral", other.pub}});
    server.clear_requests();
    auto r = approve(id);
    EXPECT_EQ(r.code(), "number_needed") << r;
    EXPECT_FALSE(sent(server, "POST", "/approve"));
    EXPECT_FALSE(server.agents().sealed_of(id));

    // The same for a claimed request.
    auto claimed_id = claimed(key.pub);
    server.agents().update(claimed_id, {{"ephemeral", other.pub}});
    EXPECT_EQ(approve(claimed_id).code(), "number_needed");

    // Checking the number again, against the key now reported, confirms it.
    c.must("agent_request_check_number", {{"id", id}, {"number", ar::number(other.key)}});
    ASSERT_TRUE(approve(id).ok());
    EXPECT_TRUE(ar::open_grant(other.secret, id, b64::dec(*server.agents().sealed_of(id)).value()));
}

TEST_F(AgentCommands, ThePackageSizeLimitIsExact) {
    auto key = agent_key();
    auto sealed_size = [&](const std::string& id) { return b64::dec(*server.agents().sealed_of(id)).value().size(); };
    put("big", std::string(1000, 'x'));
    auto first = claimed(key.pub);
    ASSERT_TRUE(approve(first, {{"keys", {"big"}}}).ok());
    const std::size_t base = sealed_size(first);

    put("big", std::string(1000 + ar::max_sealed - base, 'x'));
    auto exact = claimed(key.pub);
    ASSERT_TRUE(approve(exact, {{"keys", {"big"}}}).ok());
    EXPECT_EQ(sealed_size(exact), ar::max_sealed);

    put("big", std::string(1000 + ar::max_sealed - base + 1, 'x'));
    auto over = claimed(key.pub);
    server.clear_requests();
    auto r = approve(over, {{"keys", {"big"}}});
    EXPECT_EQ(r.code(), "too_large");
    EXPECT_EQ(r.error(), "that is too much to send at once: choose fewer items");
    EXPECT_FALSE(sent(server, "POST", "/approve"));
    EXPECT_EQ(agent_api::checked().key_of(over), key.pub);
}

TEST_F(AgentCommands, DenyAndRevokeForgetTheConfirmationOnlyWhenTheServerTookIt) {
    put("a", "alpha");
    auto key = agent_key();
    auto id = claimed(key.pub);
    server.script_once("POST", "/v1/agent-requests/" + id + "/deny", {500, R"({"error":"later"})"});
    EXPECT_EQ(c.call("agent_request_deny", {{"id", id}}).error(), "api error (500): later");
    EXPECT_EQ(agent_api::checked().key_of(id), key.pub);
    EXPECT_TRUE(c.must("agent_request_deny", {{"id", " " + id}}).is_null());
    EXPECT_EQ(server.last().body, R"({"reason":null})");
    EXPECT_FALSE(agent_api::checked().key_of(id));
    EXPECT_EQ(server.agents().request(id)["status"], "denied");

    auto granted = claimed(key.pub);
    ASSERT_TRUE(approve(granted).ok());
    agent_api::checked().add(granted, key.pub);
    server.script_once("POST", "/v1/agent-requests/" + granted + "/revoke", {500, R"({"error":"later"})"});
    EXPECT_EQ(c.call("agent_request_revoke", {{"id", granted}}).error(), "api error (500): later");
    EXPECT_EQ(agent_api::checked().key_of(granted), key.pub);
    EXPECT_TRUE(c.must("agent_request_revoke", {{"id", granted}}).is_null());
    EXPECT_EQ(server.last().body, "null");
    EXPECT_EQ(server.last().header("content-type"), "application/json");
    EXPECT_FALSE(agent_api::checked().key_of(granted));
    EXPECT_EQ(server.agents().request(granted)["status"], "revoked");
    EXPECT_EQ(c.must("agent_requests")["recent"].back()["active"], false);

    // An id that would leave its path segment is escaped into it.
    EXPECT_EQ(c.call("agent_request_deny", {{"id", "../x"}}).code(), "not_found");
    EXPECT_EQ(server.last().target, "/v1/agent-requests/..%2Fx/deny");
    EXPECT_EQ(c.call("agent_request_deny", {{"id", 3}}).error(), "missing id");

    // Revoke asks for the account before it reads the id.
    c.must("lock");
    EXPECT_EQ(c.call("agent_request_revoke", {{"id", " "}}).code(), "locked");
    EXPECT_EQ(c.call("agent_request_deny", {{"id", " "}}).error(), "missing id");
}

TEST_F(AgentCommands, TheAgentAddress) {
    const std::string address = server.agents().address_of(user);
    auto shown = c.must("agent_address", {{"lang", "de"}});
    EXPECT_EQ(shown, agent_api::setup_json(address, server.base()));
    EXPECT_EQ(shown["setup"]["domain"], "127.0.0.1");
    EXPECT_EQ(shown["setup"]["env"], "TAMBREL_ACCOUNT=" + address + "\nTAMBREL_SERVER=" + server.base());
    EXPECT_EQ(server.last().method, "GET");
    EXPECT_FALSE(server.last().has_body);

    auto rotated = c.must("agent_address_rotate");
    EXPECT_EQ(server.last().method, "POST");
    EXPECT_EQ(server.last().target, "/v1/account/agent-address");
    EXPECT_EQ(server.last().body, "null");
    const std::string fresh = server.agents().address_of(user);
    EXPECT_NE(fresh, address);
    EXPECT_TRUE(ar::is_address(fresh));
    EXPECT_EQ(rotated, agent_api::setup_json(fresh, server.base()));

    c.must("lock");
    EXPECT_EQ(c.call("agent_address").code(), "locked");
    Computer alone;
    alone.create_vault();
    EXPECT_EQ(alone.call("agent_address_rotate").error(), "sign in first");
}

TEST_F(AgentCommands, OtherAgentNamesAreUnknown) {
    for (std::string name : {"agent_", "agent_request", "agent_requests ", "agent_request_approve_all"}) {
        auto r = c.call(name);
        EXPECT_EQ(r.error(), "unknown method " + name);
        EXPECT_EQ(r.code(), "error");
    }
    EXPECT_EQ(server.request_count(), 0u);
}
}  // namespace
}  // namespace tb::service
