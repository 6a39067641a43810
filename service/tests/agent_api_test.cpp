/*
 * Exercises the push-token and agent_ commands of the service end to end, with a Computer playing
 * the owner's device against a TestServer that records requests, and also calls the agent_api
 * helpers directly. The agent path runs in a fixed order: an agent posts its one-time key and
 * share, the owner types a number or a code, which stores a binding in agent_api::checked(), and
 * approval seals the chosen items to that binding. That set is one instance for the whole process,
 * so entries outlive the test that added them unless removed. Since the request log also
 * accumulates, tests clear it before checking that nothing was sent.
 */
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

using tb::testing::error_in;
using tb::testing::last_of;

namespace tb::service {
namespace {

using test::Computer;
using tb::testing::TestServer;

// Starts from a signed-in device whose vault carries the name "Desk", which the tests expect back
// as the default device_name.
struct PushTokens : ::testing::Test {
    TestServer server;
    Computer c;
    void SetUp() override {
        c.must("login_dev", {{"server", server.base()}, {"email", "pt@example.com"}});
        c.create_vault({{"device_name", "Desk"}});
        // Sign-in and vault creation talk to the server too; dropping those requests lets Refusals
        // expect a count of exactly zero.
        server.clear_requests();
    }
    json::Value sent_body() { return json::Value::parse(server.last().body); }
};

TEST_F(PushTokens, RegisterAndUnregister) {
    // The token has outer whitespace, separators and non-hex letters on purpose, because
    // registering and unregistering treat it differently: the first trims the ends, the second
    // filters the characters.
    const std::string token = "  ab:CD-12 zz \t";
    EXPECT_TRUE(c.must("push_register", {{"token", token}, {"platform", ""}, {"topic", "t"}}).is_null());
    auto r = server.last();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "/v1/push-tokens");
    // Compared as text, so the member order of the body is fixed as well. The token lost its outer
    // whitespace but kept the colon, dash, inner space and "zz", and an empty platform goes
    // through as given.
    EXPECT_EQ(r.body, R"({"platform":"","topic":"t","token":"ab:CD-12 zz","device_name":"Desk"})");

    // A device_name of nothing but spaces counts as not given and falls back to the vault's name.
    // A name with real text, like " Office " below, is sent with its spaces intact.
    c.must("push_register", {{"token", "a"}, {"platform", "p"}, {"topic", "t"}, {"device_name", "  "}});
    EXPECT_EQ(sent_body().at("device_name"), "Desk");
    c.must("push_register", {{"token", "a"}, {"platform", "p"}, {"topic", "t"}, {"device_name", " Office "}});
    EXPECT_EQ(sent_body().at("device_name"), " Office ");

    // The path keeps just the hexadecimal digits: of "ab:CD-12 zz" the colon, dash, space and both
    // z fall away and "abCD12" remains, with its case preserved.
    EXPECT_TRUE(c.must("push_unregister", {{"token", token}}).is_null());
    EXPECT_EQ(server.last().method, "DELETE");
    EXPECT_EQ(server.last().target, "/v1/push-tokens/abCD12");
}

// Parameters are read in the order token, platform, topic, and the first unusable one names the
// error. A wrong type is reported in the same words as a missing value.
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
    // With the device unlocked these same parameters give "missing platform", so "locked" here
    // shows which check comes first.
    auto locked = c.call("push_register", {{"token", "a"}});
    EXPECT_EQ(locked.code(), "locked");
}


namespace ar = tb::agent_request;

// Has the fields of both a waiting and an answered request filled in, so a test can erase or
// change what it is about. The grant end is written with a +02:00 offset: 10:00 there is 08:00
// UTC, which the answered-request test relies on.
json::Value full_request() {
    return {{"id", "r-1"},
            {"client", "terminal"},
            {"machine", "ci-3"},
            {"ip_country", "NL"},
            {"ip_city", "Delft"},
            {"vault_hint", "Dev"},
            {"ephemeral", "AAAA"},
            {"pake", "BBBB"},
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

// Goes through the same JSON conversion as a server reply would, so erased keys reach the helpers
// as absent fields. The value() call fails the test if the JSON does not convert.
ar::RequestInfo request(json::Value j = full_request()) { return json::from_value<ar::RequestInfo>(j).value(); }

TEST(AgentJson, WaitingRequest) {
    // The whole object is compared, so fields that belong to an answered request, such as status,
    // reason and keys, must not show up here. A client of "terminal" gets the general name "AI
    // agent", and needs_number is true because no binding exists for "r-1".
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
    // Absent optional fields must come out as null members rather than vanish, which is why the
    // size is still 10 at the end.
    for (const char* key : {"machine", "ip_country", "ip_city", "vault_hint"}) bare.erase(key);
    bare["via_address"] = false;
    bare["client"] = "Codex";
    auto j = agent_api::pending_json(request(bare));
    for (const char* key : {"machine", "ip_country", "ip_city", "vault_hint"}) EXPECT_TRUE(j.at(key).is_null()) << key;
    // what the service says of the way in binds no key
    EXPECT_EQ(j["needs_number"], true);
    // The binding matches when both its key and its share equal those in the request, here "AAAA"
    // and "BBBB". Then no number is needed any more; the next steps change one half at a time and
    // expect it to be needed again.
    agent_api::checked().add("r-1", {"AAAA", "BBBB", crypto::SecretString("042913")});
    EXPECT_EQ(agent_api::pending_json(request(bare))["needs_number"], false);
    // Another key or another share than the one confirmed is not bound.
    agent_api::checked().add("r-1", {"AAAB", "BBBB", crypto::SecretString("042913")});
    EXPECT_EQ(agent_api::pending_json(request(bare))["needs_number"], true);
    agent_api::checked().add("r-1", {"AAAA", "BBBC", crypto::SecretString("042913")});
    EXPECT_EQ(agent_api::pending_json(request(bare))["needs_number"], true);
    // A request without a share must not match a binding whose share is empty. Treating the absent
    // value as an empty string would make the two equal and wrongly report the request as
    // confirmed.
    agent_api::checked().add("r-1", {"AAAA", "", crypto::SecretString("042913")});
    auto no_share = bare;
    no_share.erase("pake");
    EXPECT_EQ(agent_api::pending_json(request(no_share))["needs_number"], true);
    // The set is shared by the whole process, so the entry for "r-1" is taken out again before
    // other tests look at that id.
    agent_api::checked().remove("r-1");
    EXPECT_EQ(j["client_name"], "Codex");
    EXPECT_EQ(j.size(), 10u);
}

TEST(AgentJson, AnsweredRequest) {
    // One second before the grant ends. The offset time 10:00+02:00 is expected back normalised as
    // 08:00:00Z, and the grant still counts as active.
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
    // The end is exclusive: at exactly 08:00:00Z the grant is no longer active.
    FixedClock after(Time::parse("2030-01-01T08:00:00Z").value());
    EXPECT_EQ(agent_api::recent_json(request(), after)["active"], false);

    auto bare = full_request();
    for (const char* key : {"machine", "ip_country", "ip_city", "vault", "keys", "grant_expires_at", "answered_at",
                            "device_name"})
        bare.erase(key);
    // Without a grant end the request is inactive even though its status is still "approved". The
    // missing key list turns into an empty array, while the other missing fields turn into null.
    auto j = agent_api::recent_json(request(bare), before);
    EXPECT_EQ(j["keys"], json::Value::array());
    for (const char* key : {"machine", "ip_country", "ip_city", "vault", "grant_expires_at", "answered_at", "device_name"})
        EXPECT_TRUE(j.at(key).is_null()) << key;
    EXPECT_EQ(j["active"], false);
    // An explicit null for keys has to read the same as an absent one.
    bare["keys"] = nullptr;
    EXPECT_EQ(agent_api::recent_json(request(bare), before)["keys"], json::Value::array());
}

TEST(AgentJson, ListsKeepTheServicesOrder) {
    std::vector<ar::RequestInfo> list;
    // The ids are deliberately out of alphabetical order, so a helper that sorted them would fail
    // the index-by-index comparison below.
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
    // An empty list must be an empty array and not null, which a default-constructed JSON value
    // would be.
    EXPECT_EQ(agent_api::pending_list({}), json::Value::array());
}

TEST(AgentSetup, BuildsTheBlockForTheAgentsMachine) {
    const agent_api::Settings defaults;
    const std::string address = "tba_" + std::string(26, 'q');
    struct Case {
        std::string server;
        const char* domain;
        // No value means that the env block has no TAMBREL_SERVER line, because the server is the
        // default one.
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
    // Here the configured default ends in a slash and the server passed in does not, so both sides
    // have to be trimmed for them to match and the server line to be left out.
    agent_api::Settings own{"https://self.example/", "https://self.example/cli/install.sh"};
    auto j = agent_api::setup_json(address, "https://self.example", own);
    EXPECT_EQ(j["setup"]["env"], "TAMBREL_ACCOUNT=" + address);
    EXPECT_EQ(j["setup"]["script"], "curl -fsSL https://self.example/cli/install.sh | sh && tambrel agent setup claude-code");
    // The default is whatever the settings say: under these settings the built-in base is a
    // foreign server and gets its line.
    EXPECT_EQ(agent_api::setup_json(address, defaults.default_base, own)["setup"]["env"],
              "TAMBREL_ACCOUNT=" + address + "\nTAMBREL_SERVER=" + defaults.default_base);
}

TEST(AgentId, IsATrimmedNonEmptyText) {
    // Trimming covers Unicode spaces too, such as U+00A0 and U+3000 in the next case, and leaves
    // the space inside "a b" alone.
    EXPECT_EQ(agent_api::id({{"id", "  r-1 \t"}}).value(), "r-1");
    EXPECT_EQ(agent_api::id({{"id", "\u00a0a b\u3000"}}).value(), "a b");
    // Parameters that are null or an array are refused with the same "missing id" as an object
    // lacking the member, so the lookup has to check the outer type before it searches.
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
    set.add("r-1", {"key-a", "share-a", crypto::SecretString("111111")});
    set.add("r-2", {"key-b", "share-b", crypto::SecretString("222222")});
    EXPECT_EQ(set.key_of("r-1"), "key-a");
    // Adding under an id that is already present replaces key, share and shown text together. A
    // mix of the old and new parts would describe an exchange that never took place.
    set.add("r-1", {"key-c", "share-c", crypto::SecretString("333333")});
    EXPECT_EQ(set.key_of("r-1"), "key-c");
    ASSERT_TRUE(set.of("r-1"));
    EXPECT_EQ(set.of("r-1")->pake, "share-c");
    EXPECT_EQ(set.of("r-1")->shown.view(), "333333");
    set.remove("r-1");
    // Removing an id that was not added does nothing, so callers need no check beforehand.
    set.remove("r-9");
    EXPECT_FALSE(set.key_of("r-1"));
    EXPECT_EQ(set.key_of("r-2"), "key-b");
    // Lookups compare the id exactly and do no trimming. The commands trim the id they are given
    // before they come here.
    EXPECT_FALSE(set.key_of("r-2 "));

    EXPECT_EQ(&agent_api::checked(), &agent_api::checked());
    // Several commands at once: every change lands.
    std::vector<std::thread> threads;
    // Each thread works on ids of its own, such as "t3-17", so the outcome does not depend on how
    // the threads interleave. A lost or torn update would show as a wrong presence below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                auto id = "t" + std::to_string(t) + "-" + std::to_string(i);
                agent_api::checked().add(id, {"k", "s", {}});
                // Odd indexes are removed again, so 100 of the 200 ids per thread stay, 800
                // altogether. They remain in the shared set afterwards, under names the other
                // tests do not use.
                if (i % 2) agent_api::checked().remove(id);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(agent_api::checked().key_of("t" + std::to_string(t) + "-" + std::to_string(i)).has_value(),
                      i % 2 == 0);
}

// Walks through the conditions one by one: no vault, a vault without an account, both together,
// then locked, unlocked, and finally holding just a part of the vault.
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
    // A scoped secret stands for a device that holds part of a vault. The device is still signed
    // in and unlocked here, so this condition alone turns the answer to false.
    ASSERT_TRUE(c.service().update_cfg([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{vault::Secret::Type::scoped, {}}; }));
    EXPECT_FALSE(c.service().can_answer());
}

// ---- the agent_ commands, played against the test server ----

// What an agent's machine sends of its request: its one-time key and share.
json::Value keys_of(const ar::Asking& agent) {
    return {{"ephemeral", b64::enc(agent.ephemeral)}, {"pake", b64::enc(agent.share)}};
}

// Looks through the requests recorded since the last clear_requests() and matches the target by
// substring, so "/deny" finds any request's denial. A stale log would give a false hit.
bool sent(const TestServer& server, std::string_view method, std::string_view target_part) {
    for (const auto& r : server.requests())
        if (r.method == method && r.target.find(target_part) != std::string::npos) return true;
    return false;
}

// Plays both sides: c is the owner's device, while ask(), by_address() and claimed() post what an
// agent would send. Each of these posts creates a new request with a new id, even for the same
// agent, so one Asking can serve several cases.
struct AgentCommands : ::testing::Test {
    TestServer server;
    Computer c;
    // Time stands still at the moment the fixture is built, which lets tests compute grant ends
    // exactly instead of allowing for a tolerance.
    FixedClock clock{Time::from_sys(std::chrono::system_clock::now())};
    // Has to fit the email used in SetUp: the server knows the account as "u-" followed by that
    // address.
    const std::string user = "u-ag@example.com";

    void SetUp() override {
        // The service keeps a pointer to the fixture's clock, so the expiry it computes and the
        // one a test computes come from the same instant.
        c.service().clock = &clock;
        c.must("login_dev", {{"server", server.base()}, {"email", "ag@example.com"}});
        c.create_vault({{"device_name", "Desk"}});
        server.agents().set_hold(std::chrono::milliseconds(20));
        server.clear_requests();
    }

    // What an agent's machine sends, posted to the test server's agent route
    // like any agent would: {"id", "code"}.
    json::Value ask(json::Value request) {
        // The agent gets an API client of its own, separate from the owner's session in c. If the
        // post fails, the expectation is recorded and null is returned.
        auto agent = api::ApiClient::make(server.base());
        auto reply = block_here(agent.send(api::Method::Post, "/v1/agent/requests", std::nullopt, request.dump()));
        EXPECT_TRUE(reply) << reply.error().chain();
        return reply ? json::Value::parse(*reply) : json::Value();
    }
    // A request through the account's agent address: it needs the number.
    std::string by_address(const ar::Asking& agent) {
        // The number the agent shows is not part of what it posts. The owner has to read it off
        // the agent's screen and type it, which is what ties the key to that agent.
        json::Value request{{"client", "claude-code"}, {"machine", "ci-7"}, {"address", server.agents().address_of(user)}};
        request.update(keys_of(agent));
        return ask(request)["id"];
    }
    // A request with a code: the agent sends the lookup part, and the owner
    // types the whole code here (or `typed`).
    std::string claimed(const ar::Asking& agent, std::optional<std::string> typed = std::nullopt) {
        json::Value request{{"client", "codex"}, {"code", ar::code_lookup(agent.shown).value_or("")}};
        request.update(keys_of(agent));
        ask(request);
        // Claiming also stores the binding, so approve() may follow without a number check. It
        // returns normally even when the last part of the typed code is wrong, because that part
        // is not compared here.
        return c.must("agent_request_claim", {{"code", typed.value_or(ar::format_code(agent.shown))}})["id"];
    }
    // Opens the approval as the agent would, from its own exchange state. An error here is how a
    // wrongly typed number or code comes to light.
    Result<ar::GrantPackage> opened(const ar::Asking& agent, const std::string& id) {
        return server.agents().open_approval(agent, id);
    }

    // Puts an item into the personal vault, written at the fixed time.
    void put(const std::string& name, std::string value) {
        auto r = c.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
            // TRY leaves the lambda with the error, which then arrives in r. Putting a name that
            // exists replaces its value, and the size test depends on that.
            auto [v, env] = TRY(bk.default_vault(clock));
            return bk.set_item(v, env, name, secrets::SecretItem::make(std::move(value), clock), clock);
        });
        ASSERT_TRUE(r) << r.error().chained();
    }
    // The assertion below ends this helper alone and not the calling test, which carries on with a
    // recorded failure.
    void remove(const std::string& name) {
        auto r = c.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.default_vault(clock));
            return bk.delete_item(v, env, name, clock);
        });
        ASSERT_TRUE(r) << r.error().chained();
    }
    // Approval names the vault, so this looks the name up rather than assuming one. Tests that
    // approve call put() first, which makes sure that a personal vault is there; without one, a
    // failure is recorded and the name is empty.
    std::string vault_name() {
        auto bk = c.service().book();
        EXPECT_TRUE(bk && bk->personal()) << "no personal vault yet";
        return bk && bk->personal() ? bk->personal()->manifest.name : std::string();
    }
    // Starts from a valid two-hour approval and lets extra replace single parameters, the id
    // included. The answer is returned unchecked so that refusals can be examined.
    test::Answer approve(const std::string& id, json::Value extra = json::Value::object()) {
        json::Value params{{"id", id}, {"vault", vault_name()}, {"hours", 2}};
        params.update(extra);
        return c.call("agent_request_approve", params);
    }
    // Returns the first approval in the log, not the latest, and null if there is none. A second
    // approval without a clear in between has to be read from the last request instead.
    json::Value approval_body() const {
        for (const auto& r : server.requests())
            if (r.target.ends_with("/approve")) return json::Value::parse(r.body);
        return nullptr;
    }
};

// Checks the sealed package with a second HPKE implementation, so that sealing and opening cannot
// agree merely because they share code.
TEST_F(AgentCommands, AnAgentOpensWhatWasApproved) {
    put("a", "alpha");
    put("b", "beta");
    put("gone", "old");
    remove("gone");
    // The agent's machine makes its one-time key with the npm HPKE modules.
    auto node = tb::testing::hpke_keygen();
    // Using the Node key's secret half makes the agent's one-time public key equal to the Node
    // one, which lets the Node side open the package later.
    const auto agent = ar::ask_showing(ar::new_number(), node.secret);
    ASSERT_EQ(b64::enc(agent.ephemeral), node.public_key);
    auto id = by_address(agent);

    auto listed = c.must("agent_requests");
    ASSERT_EQ(listed["pending"].size(), 1u) << listed;
    EXPECT_EQ(listed["pending"][0]["id"], id);
    EXPECT_EQ(listed["pending"][0]["needs_number"], true);
    EXPECT_EQ(listed["pending"][0]["client_name"], "Claude Code");
    EXPECT_EQ(listed["recent"], json::Value::array());

    // The id is padded with spaces because the command trims it; the binding has to end up under
    // the trimmed id, as the next check shows.
    EXPECT_EQ(c.must("agent_request_check_number", {{"id", " " + id + " "}, {"number", agent.shown}}),
              (json::Value{{"ok", true}}));
    EXPECT_EQ(agent_api::checked().key_of(id), node.public_key);

    // approval_body() returns the first approval it finds, so the log must start empty here.
    server.clear_requests();
    // The list mixes a live item, a value that is not a string, an unknown name and a deleted
    // item. The 3 is dropped, and the approval goes through because one name is still live.
    auto reply = approve(id, {{"keys", {"a", 3, "zz", "gone"}}});
    ASSERT_TRUE(reply.ok()) << reply;
    const auto until = clock.now().plus_secs(2 * 3600).rfc3339();
    EXPECT_EQ(reply.value(), (json::Value{{"expires_at", until}}));
    // A successful approval uses up the binding, so the same confirmation cannot serve a second
    // one.
    EXPECT_FALSE(agent_api::checked().key_of(id));

    auto body = approval_body();
    EXPECT_EQ(body["vault"], vault_name());
    // The server is told just the names that were really handed over. The sealed package checked
    // further down lists what was asked for, including "zz" and "gone".
    EXPECT_EQ(body["keys"], (json::Value{"a"}));
    EXPECT_EQ(body["grant_expires_at"], until);
    EXPECT_EQ(body["device_id"], c.service().cfg().value()->device_id.to_string());
    EXPECT_EQ(body["device_name"], "Desk");
    EXPECT_EQ(last_of(server.requests()).target, "/v1/agent-requests/" + id + "/approve");
    // The number itself never leaves this device.
    for (const auto& r : server.requests()) EXPECT_EQ(r.body.find(agent.shown), std::string::npos) << r.target;

    // Node opens it with the agent's key and the exchange's key.
    auto sealed = b64::dec(*server.agents().sealed_of(id)).value();
    // The owner's half of the number exchange. The agent needs it, together with its own state and
    // the request id, to arrive at the same key.
    auto answer = b64::dec(server.agents().answer_of(id).value_or("")).value();
    auto label = std::string(ar::info_label);
    auto pake_label = std::string(ar::pake_label);
    // The exchange key goes into HPKE as a pre-shared key, with the label as its id. Holding the
    // one-time secret is therefore not enough to open the package: the typed number has to match
    // as well.
    const tb::testing::HpkePsk psk{
        ar::grant_key(agent, id, answer).value(),
        {reinterpret_cast<const std::uint8_t*>(pake_label.data()), pake_label.size()}};
    // The request id is an authenticated input of the opening, so a package sealed for one request
    // does not open under the id of another.
    auto plain = tb::testing::hpke_open(node.secret, {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()},
                                        {reinterpret_cast<const std::uint8_t*>(id.data()), id.size()}, sealed, &psk);
    ASSERT_TRUE(plain) << plain.error().text();
    auto package = json::Value::parse(*plain);
    EXPECT_EQ(package["request_id"], id);
    EXPECT_EQ(package["vault"], vault_name());
    EXPECT_EQ(package["is_default"], true);
    // The names asked for survive in the package even where no item exists, so the agent can tell
    // "asked for but not there" from "not asked for". The data itself holds "a" alone.
    EXPECT_EQ(package["keys"], (json::Value{"a", "zz", "gone"}));
    EXPECT_EQ(package["expires_at"], until);
    ASSERT_EQ(package["data"]["items"].size(), 1u) << package["data"];
    EXPECT_EQ(package["data"]["items"]["a"]["value"], "alpha");
    EXPECT_EQ(package["data"]["project_name"], vault_name());

    // The whole vault: every live item, and "keys" null in the package.
    auto whole = by_address(agent);
    c.must("agent_request_check_number", {{"id", whole}, {"number", agent.shown}});
    // An explicit null asks for the whole vault. The package then carries no key list, while the
    // data holds the live items "a" and "b" and leaves out the deleted one.
    ASSERT_TRUE(approve(whole, {{"keys", nullptr}}).ok());
    auto all = opened(agent, whole);
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_FALSE(all->keys);
    std::vector<std::string> names;
    for (const auto& [name, item] : all->data.items) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(approval_body()["keys"], (json::Value{"a"}));  // the first approval's body
    // For a whole-vault approval the server still receives a concrete list of names, not the null
    // that the command was given.
    EXPECT_EQ(json::Value::parse(last_of(server.requests()).body)["keys"], (json::Value{"a", "b"}));

    auto recent = c.must("agent_requests")["recent"];
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0]["status"], "approved");
    EXPECT_EQ(recent[0]["active"], true);
    EXPECT_EQ(recent[0]["keys"], (json::Value{"a"}));
}

// A device that cannot answer gets empty results instead of an error and makes no request, so a
// client may keep polling in such a state at no cost.
TEST_F(AgentCommands, ListingNeedsADeviceThatCanAnswer) {
    // One request is really waiting, which gives the empty lists below a meaning: they come from
    // the state of the device and not from an empty server.
    auto id = by_address(ar::ask_by_address());
    ASSERT_EQ(c.must("agent_requests")["pending"].size(), 1u);

    auto check_quiet = [&](Computer& device, const std::string& what) {
        server.clear_requests();
        EXPECT_EQ(device.must("agent_requests"), (json::Value{{"pending", json::Value::array()},
                                                               {"recent", json::Value::array()}}))
            << what;
        // The idle flag lets the caller tell "did not ask" from "asked and nothing came". The
        // cursor is handed back unchanged, even when negative.
        EXPECT_EQ(device.must("agent_requests_wait", {{"since", -5}}),
                  (json::Value{{"idle", true}, {"pending", json::Value::array()}, {"since", -5}}))
            << what;
        // A fractional cursor is not an integer and falls back to 0, on the idle path just as on
        // the real one.
        EXPECT_EQ(device.must("agent_requests_wait", {{"since", 1.5}})["since"], 0) << what;
        EXPECT_EQ(server.request_count(), 0u) << what;
    };
    c.must("lock");
    check_quiet(c, "locked");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    // Nothing turns the scoped secret back into a whole one, so this is the last state tried on c;
    // the later ones use fresh Computers.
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
    // Integers in the signed 64-bit range are passed on as they are, both limits included.
    // Fractions, text, booleans and 9223372036854775808, one above the maximum, all become 0
    // instead of wrapping or being rounded.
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
        // The null row tests a parameter that is left out, not one that is sent as null.
        if (!k.since.is_null()) params["since"] = k.since;
        auto r = c.must("agent_requests_wait", params);
        EXPECT_EQ(server.last().target, std::string("/v1/agent-requests/wait?since=") + k.sent) << k.since;
        EXPECT_EQ(r, (json::Value{{"pending", json::Value::array()}, {"since", std::stoll(k.sent)}})) << k.since;
    }

    auto id = by_address(ar::ask_by_address());
    // The cursor moves to the creation time of the request in Unix milliseconds, so the next poll
    // can ask for what came after it.
    auto created = Time::parse(server.agents().request(id)["created_at"].get<std::string>()).value().unix_ms();
    auto r = c.must("agent_requests_wait", {{"since", 0}});
    ASSERT_EQ(r["pending"].size(), 1u);
    EXPECT_EQ(r["pending"][0]["id"], id);
    EXPECT_EQ(r["since"], created);
    EXPECT_FALSE(r.contains("idle"));

    // Requests older than the cursor keep it where it was.
    auto older = server.agents().request(id);
    // The cursor is placed a minute after the request, and the scripted reply returns that older
    // request anyway. Taking its creation time would move the cursor back by 60,000 ms and bring
    // up the same requests again.
    const std::int64_t later = created + 60'000;
    server.script_once("GET", "/v1/agent-requests/wait?since=" + std::to_string(later),
                       {200, json::Value{{"pending", {older}}}.dump()});
    r = c.must("agent_requests_wait", {{"since", later}});
    EXPECT_EQ(r["pending"].size(), 1u);
    EXPECT_EQ(r["since"], later);
}

TEST_F(AgentCommands, Claims) {
    put("a", "alpha");
    // A code has 13 symbols: the first eight, "KX4F9QPT", are for finding the request, and the
    // last five, "M7R2X", are known just to the agent and to the person typing.
    const auto agent = ar::ask_showing("KX4F9QPTM7R2X");
    json::Value request{{"client", "codex"}, {"code", "KX4F9QPT"}};
    request.update(keys_of(agent));
    auto made = ask(request);
    EXPECT_EQ(made["code"], "KX4F-9QPT");
    // Lower case and spaces instead of dashes are accepted; the binding below holds the code in
    // upper case without separators.
    auto claimed = c.must("agent_request_claim", {{"code", "kx4f 9qpt m7r2x"}});
    EXPECT_EQ(claimed["id"], made["id"]);
    EXPECT_EQ(claimed["needs_number"], false);
    EXPECT_EQ(claimed["client_name"], "Codex");
    // Only the lookup part reaches the server.
    EXPECT_EQ(server.last().body, R"({"code":"KX4F-9QPT"})");
    // The binding combines what the server reported, key and share, with what was typed here.
    // Approval later needs all three.
    auto binding = agent_api::checked().of(made["id"].get<std::string>());
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->key, b64::enc(agent.ephemeral));
    EXPECT_EQ(binding->pake, b64::enc(agent.share));
    EXPECT_EQ(binding->shown.view(), "KX4F9QPTM7R2X");

    // Gone once claimed.
    auto again = c.call("agent_request_claim", {{"code", "KX4F-9QPT-M7R2X"}});
    EXPECT_EQ(again.code(), "unknown_code");
    EXPECT_EQ(again.error(),
              "no request with that code is waiting; it may have expired (10 minutes): ask the agent to send a new one");

    // Anything but a whole code is refused before the server hears of it.
    server.clear_requests();
    // Among these are codes of 8, 12 and 14 symbols and one with a non-ASCII letter. The
    // eight-symbol one would be enough for the server's lookup, yet it is refused because the
    // secret part is missing.
    for (const char* partial : {"", "KX4F-9QPT", "KX4F-9QPT-M7R2", "KX4F-9QPT-M7R2XY", "KX4F-9QPT-M7R2X\xc3\xa9Y"}) {
        auto r = c.call("agent_request_claim", {{"code", partial}});
        EXPECT_EQ(r.code(), "unknown_code") << partial;
        EXPECT_EQ(r.error(), "a code has 13 letters and digits, as the agent shows it: type all of them") << partial;
    }
    EXPECT_EQ(server.request_count(), 0u);

    // An error code in the server's reply is passed through. The 403 reply below has none, and
    // there the code "forbidden" is derived from the status.
    server.script_once("POST", "/v1/agent-requests/claim", {500, R"({"error":"store down","code":"internal"})"});
    auto broken = c.call("agent_request_claim", {{"code", "ABCD-EFGH-JKMNP"}});
    EXPECT_EQ(broken.error(), "api error (500): store down");
    EXPECT_EQ(broken.code(), "internal");
    server.script_once("POST", "/v1/agent-requests/claim", {403, R"({"error":"no"})"});
    EXPECT_EQ(c.call("agent_request_claim", {{"code", "ABCD-EFGH-JKMNP"}}).code(), "forbidden");

    // A claimed request without a usable share is not confirmed.
    for (json::Value share : {json::Value(nullptr), json::Value("AAAA"), json::Value(b64::enc(crypto::Bytes(33, 1)))}) {
        auto bare = ar::ask_by_code();
        json::Value shareless{{"client", "codex"}, {"code", *ar::code_lookup(bare.shown)}};
        shareless.update(keys_of(bare));
        // Set after keys_of() has filled in a valid share, so the broken one wins. The three tried
        // are null, three decoded bytes, and 33 bytes of value 1.
        shareless["pake"] = share;
        auto id = ask(shareless)["id"].get<std::string>();
        auto r = c.call("agent_request_claim", {{"code", bare.shown}});
        EXPECT_EQ(r.error(), "invalid format: bad exchange share") << share;
        EXPECT_FALSE(agent_api::checked().key_of(id)) << share;
        // The server has marked the request as claimed, but no binding was stored, so approval
        // still asks for a number.
        EXPECT_EQ(approve(id).code(), "number_needed") << share;
    }

    server.clear_requests();
    for (json::Value bad : {json::Value::object(), json::Value{{"code", 5}}, json::Value{{"code", nullptr}}})
        EXPECT_EQ(c.call("agent_request_claim", bad).error(), "missing code") << bad;
    EXPECT_EQ(server.request_count(), 0u);
}

// A check verifies the form of the number, not that it is the one the agent shows; the device
// cannot know that. A well-formed number binds the key and share reported at that time, and a
// malformed one denies the request on the server.
TEST_F(AgentCommands, CheckingTheNumber) {
    const auto agent = ar::ask_showing("042913");
    struct Case {
        json::Value number;
        bool ok;
    };
    // Text must be exactly six digits once outer spaces are gone, so "42913" fails. An integer has
    // lost its leading zeros and is padded back: 42913 becomes "042913". A float, a negative
    // number or the seven-digit 1042913 cannot be padded into a valid number.
    const Case cases[] = {
        {"042913", true},    {" 042913 ", true},  {42913, true},       {"42913", false},   {"+042913", false},
        {"0429130", false},  {"042 913", false},  {"04291a", false},   {42913.0, false},   {-42913, false},
        {1042913, false},    {"", false},         {"07", false},
    };
    for (const auto& k : cases) {
        // A wrong number denies its request for good, so each case needs a fresh one.
        auto id = by_address(agent);
        // A number checked right before a wrong one does not outlive it.
        if (!k.ok) c.must("agent_request_check_number", {{"id", id}, {"number", "042913"}});
        server.clear_requests();
        auto r = c.must("agent_request_check_number", {{"id", id}, {"number", k.number}});
        EXPECT_EQ(r, (json::Value{{"ok", k.ok}})) << k.number;
        EXPECT_EQ(agent_api::checked().key_of(id).has_value(), k.ok) << k.number;
        auto status = server.agents().request(id);
        if (k.ok) {
            EXPECT_EQ(status["status"], "pending") << k.number;
            EXPECT_FALSE(sent(server, "POST", "/deny")) << k.number;
            EXPECT_EQ(agent_api::checked().of(id)->shown.view(), "042913") << k.number;
        } else {
            EXPECT_EQ(status["status"], "denied") << k.number;
            EXPECT_EQ(status["reason"], "wrong_number") << k.number;
            EXPECT_EQ(server.last().body, R"({"reason":"wrong_number"})");
            // Denied for good.
            EXPECT_EQ(c.call("agent_request_check_number", {{"id", id}, {"number", "042913"}}).code(), "not_pending");
        }
    }

    // A request claimed elsewhere (or before a restart) is checked like any
    // other: a number binds its key, anything else denies it.
    auto code_agent = ar::ask_by_code();
    auto claimed_id = claimed(code_agent);
    // Dropping the binding leaves the state of a device that did not do the claiming: the server
    // says claimed, but nothing is confirmed here.
    agent_api::checked().remove(claimed_id);
    EXPECT_EQ(c.must("agent_request_check_number", {{"id", claimed_id}, {"number", "nonsense"}}),
              (json::Value{{"ok", false}}));
    EXPECT_FALSE(agent_api::checked().key_of(claimed_id));
    EXPECT_EQ(server.agents().request(claimed_id)["status"], "denied");
    auto again_id = claimed(code_agent);
    agent_api::checked().remove(again_id);
    // The agent shows a 13-symbol code, not "123456", and still the answer is ok. The mismatch
    // would surface when the agent tries to open the approval.
    EXPECT_EQ(c.must("agent_request_check_number", {{"id", again_id}, {"number", "123456"}}),
              (json::Value{{"ok", true}}));
    EXPECT_EQ(agent_api::checked().key_of(again_id), b64::enc(code_agent.ephemeral));

    // A request whose share can't be used is neither confirmed nor denied.
    json::Value shareless{{"client", "codex"}, {"address", server.agents().address_of(user)}};
    shareless.update(keys_of(agent));
    // Erased after the update, which would otherwise put the share back.
    shareless.erase("pake");
    auto bare = ask(shareless)["id"].get<std::string>();
    EXPECT_EQ(c.call("agent_request_check_number", {{"id", bare}, {"number", "042913"}}).error(),
              "invalid format: bad exchange share");
    EXPECT_FALSE(agent_api::checked().key_of(bare));
    EXPECT_EQ(server.agents().request(bare)["status"], "pending");

    // A denial that fails leaves the confirmation as it was.
    auto id = by_address(agent);
    c.must("agent_request_check_number", {{"id", id}, {"number", "042913"}});
    server.script_once("POST", "/v1/agent-requests/" + id + "/deny", {500, R"({"error":"later"})"});
    // The "8" is malformed and leads to a denial, which the server refuses here. The local binding
    // is dropped after a successful denial and not before, so it stays in step with the request,
    // which is still pending.
    auto failed = c.call("agent_request_check_number", {{"id", id}, {"number", "8"}});
    EXPECT_EQ(failed.error(), "api error (500): later");
    EXPECT_EQ(agent_api::checked().key_of(id), b64::enc(agent.ephemeral));

    EXPECT_EQ(c.call("agent_request_check_number", {{"id", id}}).error(), "missing number");
    // A missing number or one of an unusable type is an error of the caller and does not deny the
    // request, unlike a number that was typed wrongly.
    EXPECT_EQ(c.call("agent_request_check_number", {{"id", id}, {"number", true}}).error(), "missing number");
    EXPECT_EQ(c.call("agent_request_check_number", {{"id", " "}, {"number", "042913"}}).error(), "missing id");
    auto stale = c.call("agent_request_check_number", {{"id", "ar-nobody"}, {"number", "042913"}});
    EXPECT_EQ(stale.code(), "not_pending");
    EXPECT_EQ(stale.error(), "the request is no longer waiting for an answer");
}

// The owner's device accepts every row; just the agent notices the difference. What was typed
// feeds the key exchange, so a wrong entry gives the two sides different keys and the package
// stays shut.
TEST_F(AgentCommands, WhatTheAgentOpensDependsOnWhatWasTyped) {
    put("a", "alpha");
    struct Case {
        const char* what;
        ar::Asking agent;
        std::string typed;
        bool opens;
    };
    const auto number = ar::ask_showing("042913");
    const auto code = ar::ask_showing("KX4F9QPTM7R2X");
    // The wrong codes differ in the last five symbols alone, so the lookup part still finds the
    // request and the claim succeeds. A change in the first eight would fail much earlier, with
    // "unknown_code".
    const Case cases[] = {
        {"the number", number, "042913", true},
        {"a number one digit off", number, "042914", false},
        {"the digits in another order", number, "049213", false},
        {"the code", code, "kx4f-9qpt-m7r2x", true},
        {"a code one symbol off", code, "KX4F-9QPT-M7R2Y", false},
        {"a code with its last two symbols swapped", code, "KX4F-9QPT-M7RX2", false},
    };
    for (const auto& k : cases) {
        // The length of the shown text tells the two ways in apart: 13 symbols for a code, six
        // digits for a number.
        const bool by_code = k.agent.shown.size() == ar::code_len;
        std::string id;
        if (by_code) {
            id = claimed(k.agent, k.typed);
        } else {
            id = by_address(k.agent);
            EXPECT_EQ(c.must("agent_request_check_number", {{"id", id}, {"number", k.typed}})["ok"], true) << k.what;
        }
        // Approval has to succeed for the wrong entries as well; otherwise the failed opening
        // below would prove nothing about the typed text.
        ASSERT_TRUE(approve(id).ok()) << k.what;
        auto got = opened(k.agent, id);
        EXPECT_EQ(got.has_value(), k.opens) << k.what;
        if (got) {
            EXPECT_EQ(got->data.items.at("a").value.view(), "alpha") << k.what;
        } else {
            // The kind shows that decryption failed, and not that the package was absent or
            // malformed.
            EXPECT_EQ(error_in(got).kind(), Error::Kind::Crypto) << k.what;
        }
    }
}

TEST_F(AgentCommands, ApprovalRefusalsSendNothing) {
    put("a", "alpha");
    // One request serves all rows, since a refusal must leave both the pending state and the
    // binding untouched. The successful approval after the loop proves that it did.
    auto id = claimed(ar::ask_by_code());
    struct Case {
        json::Value params;
        std::string error;
        const char* code;
    };
    const std::string name = vault_name();
    // Each row replaces one parameter of a valid approval. Hours must be an integer from 1 to 24:
    // out of range gives the range message, while 8.0, "8" and a value beyond the signed 64-bit
    // range count as missing. Item names are compared without trimming, so " a" does not find "a".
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
    // The upper limit of 24 hours is allowed, and unlike an item name the vault name is trimmed
    // before it is looked up.
    EXPECT_TRUE(approve(id, {{"hours", 24}, {"vault", " " + name + " "}}).ok());

    auto later = claimed(ar::ask_by_code());
    // The request is claimed first, because claiming needs the open device; the refusal that
    // follows is then due to the lock and not to a missing binding.
    c.must("lock");
    EXPECT_EQ(c.call("agent_request_approve", {{"id", later}, {"vault", name}, {"hours", 2}}).code(), "locked");
}

TEST_F(AgentCommands, AnAddressRequestWaitsForItsNumber) {
    put("a", "alpha");
    const auto agent = ar::ask_by_address();
    auto id = by_address(agent);
    // Approving before the number was checked is refused but leaves the request pending, so
    // checking and approving afterwards still works.
    auto first = approve(id);
    EXPECT_EQ(first.code(), "number_needed");
    EXPECT_EQ(first.error(), "check the number the agent showed first");
    EXPECT_FALSE(sent(server, "POST", "/approve"));
    c.must("agent_request_check_number", {{"id", id}, {"number", agent.shown}});
    EXPECT_TRUE(approve(id).ok());
    EXPECT_TRUE(opened(agent, id));

    // A claimed request passes without a number.
    const auto coded = ar::ask_by_code();
    auto coded_id = claimed(coded);
    EXPECT_TRUE(approve(coded_id).ok());
    EXPECT_TRUE(opened(coded, coded_id));

    // A request confirmed elsewhere binds no key here: a code request
    // claimed by another device needs a number typed here too.
    auto code_agent = ar::ask_by_code();
    auto code_id = claimed(code_agent);
    agent_api::checked().remove(code_id);
    server.clear_requests();
    auto refused = approve(code_id);
    EXPECT_EQ(refused.code(), "number_needed");
    // The two earlier requests have been approved by now, so the first pending entry is the one
    // whose binding was removed.
    EXPECT_EQ(c.must("agent_requests")["pending"][0]["needs_number"], true);
    EXPECT_FALSE(sent(server, "POST", "/approve"));
}

// Approval compares the key and share the server reports now with those in the binding. If either
// differs, it asks for the number again, so items are not sealed to a key that nobody confirmed.
TEST_F(AgentCommands, AKeySwappedAfterTheCheckIsNotSealedTo) {
    put("a", "alpha");
    const auto agent = ar::ask_by_address();
    const auto other = ar::ask_by_address();
    struct Case {
        const char* what;
        json::Value changes;
    };
    const Case cases[] = {
        {"the one-time key", {{"ephemeral", b64::enc(other.ephemeral)}}},
        {"the share", {{"pake", b64::enc(other.share)}}},
        {"both", keys_of(other)},
        {"no share", {{"pake", nullptr}}},
    };
    for (const auto& k : cases) {
        auto id = by_address(agent);
        c.must("agent_request_check_number", {{"id", id}, {"number", agent.shown}});
        // The change is made in the server's own record, between the check and the approval, which
        // is the one moment when a stale comparison would go unnoticed.
        server.agents().update(id, k.changes);
        server.clear_requests();
        auto r = approve(id);
        EXPECT_EQ(r.code(), "number_needed") << k.what << ": " << r;
        EXPECT_FALSE(sent(server, "POST", "/approve")) << k.what;
        EXPECT_FALSE(server.agents().sealed_of(id)) << k.what;
    }

    // The same for a claimed request.
    const auto coded = ar::ask_by_code();
    auto claimed_id = claimed(coded);
    server.agents().update(claimed_id, keys_of(other));
    // A claim binds the key in the same way as a number does, so a later swap voids it too.
    EXPECT_EQ(approve(claimed_id).code(), "number_needed");

    // Checking the number again, against the key and share now reported,
    // confirms them: the agent they belong to opens the approval.
    auto id = by_address(agent);
    // Swapped before the check this time, so the binding takes up the new key and share from the
    // start.
    server.agents().update(id, keys_of(other));
    c.must("agent_request_check_number", {{"id", id}, {"number", other.shown}});
    ASSERT_TRUE(approve(id).ok());
    EXPECT_TRUE(opened(other, id));
    EXPECT_FALSE(opened(agent, id));
}

// Finds the limit by calculation: "x" needs no JSON escaping and encryption does not pad, so one
// more character makes the sealed package one byte longer. The rest must keep its length, which
// the fixed clock and ids of equal length provide.
TEST_F(AgentCommands, ThePackageSizeLimitIsExact) {
    const auto agent = ar::ask_by_code();
    auto sealed_size = [&](const std::string& id) { return b64::dec(*server.agents().sealed_of(id)).value().size(); };
    put("big", std::string(1000, 'x'));
    auto first = claimed(agent);
    ASSERT_TRUE(approve(first, {{"keys", {"big"}}}).ok());
    const std::size_t base = sealed_size(first);

    // If the first package came to 1,400 bytes for 1,000 characters, the other 400 are overhead,
    // and a value of max_sealed - 400 characters fills the limit exactly. One character more,
    // below, has to be refused.
    put("big", std::string(1000 + ar::max_sealed - base, 'x'));
    auto exact = claimed(agent);
    ASSERT_TRUE(approve(exact, {{"keys", {"big"}}}).ok());
    EXPECT_EQ(sealed_size(exact), ar::max_sealed);
    EXPECT_TRUE(opened(agent, exact));

    put("big", std::string(1000 + ar::max_sealed - base + 1, 'x'));
    auto over = claimed(agent);
    server.clear_requests();
    auto r = approve(over, {{"keys", {"big"}}});
    EXPECT_EQ(r.code(), "too_large");
    EXPECT_EQ(r.error(), "that is too much to send at once: choose fewer items");
    EXPECT_FALSE(sent(server, "POST", "/approve"));
    // The refusal keeps the binding, so the owner can choose fewer items and approve again without
    // retyping the code.
    EXPECT_EQ(agent_api::checked().key_of(over), b64::enc(agent.ephemeral));
}

TEST_F(AgentCommands, DenyAndRevokeForgetTheConfirmationOnlyWhenTheServerTookIt) {
    put("a", "alpha");
    const auto agent = ar::ask_by_code();
    const std::string key = b64::enc(agent.ephemeral);
    auto id = claimed(agent);
    // The scripted failure applies to one request, so the same denial sent again right after it
    // reaches the real handler and succeeds.
    server.script_once("POST", "/v1/agent-requests/" + id + "/deny", {500, R"({"error":"later"})"});
    EXPECT_EQ(c.call("agent_request_deny", {{"id", id}}).error(), "api error (500): later");
    EXPECT_EQ(agent_api::checked().key_of(id), key);
    EXPECT_TRUE(c.must("agent_request_deny", {{"id", " " + id}}).is_null());
    // A denial by choice sends an explicit null reason, which keeps it apart from the
    // "wrong_number" that a failed check sends.
    EXPECT_EQ(server.last().body, R"({"reason":null})");
    EXPECT_FALSE(agent_api::checked().key_of(id));
    EXPECT_EQ(server.agents().request(id)["status"], "denied");

    auto granted = claimed(agent);
    ASSERT_TRUE(approve(granted).ok());
    // The approval has just used up the binding, so it is put back by hand. Without it the test
    // could not see whether revoking keeps it on failure and removes it on success.
    agent_api::checked().add(granted, {key, b64::enc(agent.share), crypto::SecretString(agent.shown)});
    server.script_once("POST", "/v1/agent-requests/" + granted + "/revoke", {500, R"({"error":"later"})"});
    EXPECT_EQ(c.call("agent_request_revoke", {{"id", granted}}).error(), "api error (500): later");
    EXPECT_EQ(agent_api::checked().key_of(granted), key);
    EXPECT_TRUE(c.must("agent_request_revoke", {{"id", granted}}).is_null());
    // Revoking has nothing to say but still sends a JSON body, the literal null, together with the
    // matching content type.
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
    // A blank id would also be an error here, so the code "locked" shows the order. Denying checks
    // the other way round and complains about the id even while locked.
    EXPECT_EQ(c.call("agent_request_revoke", {{"id", " "}}).code(), "locked");
    EXPECT_EQ(c.call("agent_request_deny", {{"id", " "}}).error(), "missing id");
}

TEST_F(AgentCommands, TheAgentAddress) {
    const std::string address = server.agents().address_of(user);
    // The extra lang parameter has no effect: the result is the same block that setup_json()
    // builds from the address and server.
    auto shown = c.must("agent_address", {{"lang", "de"}});
    EXPECT_EQ(shown, agent_api::setup_json(address, server.base()));
    EXPECT_EQ(shown["setup"]["domain"], "127.0.0.1");
    // The test server is not the default one, so the block has to name it. An agent set up without
    // that line would turn to the default server.
    EXPECT_EQ(shown["setup"]["env"], "TAMBREL_ACCOUNT=" + address + "\nTAMBREL_SERVER=" + server.base());
    EXPECT_EQ(server.last().method, "GET");
    EXPECT_FALSE(server.last().has_body);

    auto rotated = c.must("agent_address_rotate");
    EXPECT_EQ(server.last().method, "POST");
    EXPECT_EQ(server.last().target, "/v1/account/agent-address");
    // Rotating posts a JSON null as its body, whereas reading the address above sends no body at
    // all.
    EXPECT_EQ(server.last().body, "null");
    const std::string fresh = server.agents().address_of(user);
    EXPECT_NE(fresh, address);
    EXPECT_TRUE(ar::is_address(fresh));
    EXPECT_EQ(rotated, agent_api::setup_json(fresh, server.base()));

    c.must("lock");
    EXPECT_EQ(c.call("agent_address").code(), "locked");
    // This device has an open vault but no account, which gives "sign in first" instead of the
    // "locked" seen just before.
    Computer alone;
    alone.create_vault();
    EXPECT_EQ(alone.call("agent_address_rotate").error(), "sign in first");
}

// Method names are matched whole: a bare prefix, a trailing space or a longer name is unknown and
// is echoed back unchanged in the error, without contacting the server.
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
