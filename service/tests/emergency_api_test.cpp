#include "emergency_api.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "calls.hpp"
#include "cabi.hpp"
#include "emergency.hpp"
#include "bucket.hpp"
#include "bucket_fixture.hpp"
#include "keys.hpp"
#include "s3.hpp"
#include "s3rver.hpp"
#include "test_server.hpp"
#include "vault.hpp"

namespace tb::service {
namespace {

using test::Computer;
using tb::testing::TestServer;

std::size_t count_requests(const TestServer& server, std::string_view method, std::string_view prefix) {
    auto all = server.requests();
    return std::ranges::count_if(all, [&](const auto& r) { return r.method == method && r.target.starts_with(prefix); });
}

json::Value contact_record(std::string id, std::string grantor, std::optional<std::string> grantee,
                           std::optional<keys::IdentityPublic> identity, bool sealed) {
    json::Value c = {{"id", id},        {"grantor_user_id", grantor}, {"email", "b@example.com"},
                     {"wait_days", 2},  {"status", "ready"},          {"sealed", sealed},
                     {"created_at", "2024-01-01T00:00:00Z"}};
    if (grantee) c["grantee_user_id"] = *grantee;
    if (identity) c["identity"] = json::to_value(*identity);
    return c;
}

// block_here needs a value.
Task<int> seal_soon(Service& s, bool force) {
    co_await emergency_api::seal_soon(s, force);
    co_return 0;
}

struct Emergency : ::testing::Test {
    TestServer server;
    Computer c;
    keys::Identity grantee = keys::MasterKey::generate().identity();
    const std::string me = "u-ana@example.com";

    void SetUp() override {
        c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        c.create_vault();
        emergency_api::LAST_SEAL = 0;
        server.clear_requests();
    }
    std::vector<emergency::ContactInfo> trusted() {
        auto api = c.service().api().value();
        return block_here(api.emergency_contacts()).value().trusted;
    }
    Outcome<std::size_t> seal() { return block_here(emergency_api::emergency_seal(c.service(), trusted())); }
    std::optional<std::string> stored_names() { return c.service().cfg().value()->emergency_names; }
    void add_platform_bucket(std::string name) {
        c.service().update_cfg([&](vault::VaultConfig& cfg) {
            vault::BucketRecord rec;
            rec.id = BucketId::random();
            rec.name = std::move(name);
            rec.owner = cfg.owner;
            rec.backend.type = vault::Backend::Type::platform;
            cfg.buckets.push_back(rec);
        }).value();
    }
};

TEST_F(Emergency, SealsEachContactThatCanReceiveAKitOnce) {
    server.add_contact(contact_record("r1", me, "u-b", grantee.pub(), false));
    server.add_contact(contact_record("no-account", me, std::nullopt, std::nullopt, false));
    server.add_contact(contact_record("no-identity", me, "u-c", std::nullopt, false));
    server.add_contact(contact_record("theirs", "u-zed", me, grantee.pub(), false));
    EXPECT_EQ(seal().value(), 1u);
    EXPECT_TRUE(server.kit_of("r1"));
    for (const char* never : {"no-account", "no-identity", "theirs"}) EXPECT_FALSE(server.kit_of(never)) << never;
    auto cfg = c.service().cfg().value();
    EXPECT_EQ(stored_names(), emergency::bucket_names(*cfg).second);
    // the kit opens for the grantee with the grantor's identity
    EXPECT_TRUE(emergency::open_kit(*server.kit_of("r1"), me, "u-b", grantee, cfg->owner).has_value());

    // nothing changed: only the list is fetched
    server.clear_requests();
    block_here(seal_soon(c.service(), true));
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.last().target, "/v1/emergency");

    // a new owned service bucket reseals every contact with an identity
    std::string first_kit = *server.kit_of("r1");
    add_platform_bucket("Photos");
    EXPECT_EQ(seal().value(), 1u);
    EXPECT_NE(*server.kit_of("r1"), first_kit);
    EXPECT_EQ(emergency::open_kit_full(*server.kit_of("r1"), me, "u-b", grantee, cfg->owner).value().bucket_names.size(),
              1u);
    EXPECT_EQ(seal().value(), 0u);
}

TEST_F(Emergency, AFailedUploadKeepsTheOldDigest) {
    for (const char* id : {"r1", "r2", "r3"}) server.add_contact(contact_record(id, me, "u-b", grantee.pub(), false));
    server.script("PUT", "/v1/emergency/r2/kit", {503, R"({"error":"busy","code":"busy"})"});
    auto r = seal();
    EXPECT_EQ(r.error().chained(), "api error (503): busy");
    EXPECT_TRUE(server.kit_of("r1"));
    EXPECT_FALSE(server.kit_of("r3"));
    EXPECT_FALSE(stored_names());
    server.unscript("PUT", "/v1/emergency/r2/kit");
    // the names were never stored, so r1, now sealed, is sealed again too
    EXPECT_EQ(seal().value(), 3u);
    EXPECT_TRUE(stored_names());
}

TEST_F(Emergency, WithoutOwnContactsNothingIsSentOrStored) {
    server.add_contact(contact_record("theirs", "u-zed", me, grantee.pub(), false));
    auto contacts = trusted();
    server.clear_requests();
    EXPECT_EQ(block_here(emergency_api::emergency_seal(c.service(), contacts)).value(), 0u);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(stored_names());
}

TEST_F(Emergency, UnforcedRunsWaitTenMinutesOnTheServiceClock) {
    FixedClock clock(Time::from_unix(1'800'000'000));
    c.service().clock = &clock;
    auto runs = [&] { return count_requests(server, "GET", "/v1/emergency"); };
    auto soon = [&](bool force) { block_here(seal_soon(c.service(), force)); };
    soon(false);
    EXPECT_EQ(runs(), 1u);
    clock.advance(599);
    soon(false);
    EXPECT_EQ(runs(), 1u);
    clock.advance(1);
    soon(false);
    EXPECT_EQ(runs(), 2u);
    // set back: nothing until the stored time + 600 s
    clock.advance(-1000);
    soon(false);
    clock.advance(1599);
    soon(false);
    EXPECT_EQ(runs(), 2u);
    clock.advance(1);
    soon(false);
    EXPECT_EQ(runs(), 3u);
    clock.advance(1);
    soon(true);
    EXPECT_EQ(runs(), 4u);
    EXPECT_EQ(emergency_api::LAST_SEAL.load(), clock.now().secs);
    // commands that change the keys seal at once
    c.must("recovery_code_new");
    EXPECT_EQ(runs(), 5u);
    c.service().clock = &Clock::system();
}

TEST(EmergencyParams, TextParametersAreTrimmedAndRequired) {
    struct Case {
        json::Value params;
        const char* out;  // null: "missing id"
    };
    const Case cases[] = {
        {{{"id", " r1\t"}}, "r1"}, {{{"id", "\u00a0r1\u2003"}}, "r1"}, {{{"id", ""}}, nullptr},
        {{{"id", "  "}}, nullptr}, {{{"id", 5}}, nullptr},             {{{"id", nullptr}}, nullptr},
        {json::Value::object(), nullptr}, {json::Value(nullptr), nullptr},
    };
    for (const auto& c : cases) {
        auto r = emergency_api::s(c.params, "id");
        if (c.out) EXPECT_EQ(r.value(), c.out) << c.params.dump();
        else EXPECT_EQ(r.error().chained(), "missing id") << c.params.dump();
    }
}

TEST_F(Emergency, OpenedBucketsAreForgottenAtLock) {
    BucketId bucket = BucketId::random();
    json::Value params = {{"id", "r1"}, {"bucket", bucket.to_string()}};
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), params).error().chained(), "list the files first");
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), {{"id", "r1"}}).error().chained(), "missing bucket");
    EXPECT_TRUE(emergency_api::emergency_bucket(c.service(), {{"id", "r1"}, {"bucket", "nope"}})
                    .error()
                    .chained()
                    .starts_with("invalid format: bad id"));
    {
        std::lock_guard lock(emergency_api::opened().mutex);
        emergency_api::opened().buckets[{"r1", bucket}] = nullptr;
    }
    EXPECT_TRUE(emergency_api::emergency_bucket(c.service(), params).has_value());
    c.must("lock");
    EXPECT_TRUE(emergency_api::opened().buckets.empty());
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), params).error().chained(), "list the files first");
}

TEST_F(Emergency, OpeningAGrantorsBucketFillsTheCache) {
    server.presign_with(tb::testing::S3rver::shared().config("emergency-" + BucketId::random().to_string() + "/"));
    tb::testing::BucketFixture fx;
    auto grantor_api = api::ApiClient::make(server.base(), crypto::SecretString(server.add_account("gus@example.com")));
    fx.lay_out(*store::platform_store(grantor_api, fx.id));
    server.add_contact(contact_record("r2", "u-gus@example.com", me, grantee.pub(), true));
    server.update_contact("r2", {{"status", "granted"}});
    auto api = c.service().api().value();
    auto grantor = fx.identity().pub();
    json::Value params = {{"id", " r2 "}, {"bucket", fx.id.to_string()}};

    // a files key that unwraps nothing caches nothing
    EXPECT_FALSE(block_here(emergency_api::open_bucket(api, "r2", fx.id, grantor, crypto::Key32::random())));
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), params).error().chained(), "list the files first");

    auto b = block_here(emergency_api::open_bucket(api, "r2", fx.id, grantor, fx.master.bucket_wrap_key())).value();
    EXPECT_EQ(b->keys(), (bucket::Keyring{{0, fx.key0}}));
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), params).value(), b);
    // once cached, opening again sends nothing and gives the same bucket
    server.clear_requests();
    EXPECT_EQ(block_here(emergency_api::open_bucket(api, "r2", fx.id, grantor, crypto::Key32::random())).value(), b);
    EXPECT_EQ(server.request_count(), 0u);
    // keyed by relationship too
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), {{"id", "r1"}, {"bucket", fx.id.to_string()}})
                  .error()
                  .chained(),
              "list the files first");
    c.must("lock");
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), params).error().chained(), "list the files first");
}

TEST(EmergencyReplies, ContactJsonLeavesOutIdsAndIdentity) {
    auto id = keys::MasterKey::generate().identity().pub();
    auto contact = json::from_value<emergency::ContactInfo>(contact_record("r1", "u-a", "u-b", id, true)).value();
    contact.approves_at = Time::from_unix(1'700'000'000);
    EXPECT_EQ(emergency_api::contact_json(contact),
              json::Value({{"id", "r1"},
                           {"email", "b@example.com"},
                           {"grantor_email", nullptr},
                           {"wait_days", 2},
                           {"status", "ready"},
                           {"sealed", true},
                           {"has_account", true},
                           {"has_identity", true},
                           {"requested_at", nullptr},
                           {"approves_at", "2023-11-14T22:13:20Z"},
                           {"created_at", "2024-01-01T00:00:00Z"},
                           {"grantor_last_active", nullptr},
                           {"safety_number", id.safety_number()}}));
    contact.identity.reset();
    contact.grantee_user_id.reset();
    auto bare = emergency_api::contact_json(contact);
    EXPECT_EQ(bare["safety_number"], nullptr);
    EXPECT_EQ(bare["has_account"], false);
    EXPECT_EQ(bare["has_identity"], false);
}

}  // namespace
}  // namespace tb::service
