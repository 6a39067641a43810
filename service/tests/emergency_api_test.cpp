/*
 * Tests sealing of emergency kits, the reply JSON and the emergency commands against a TestServer
 * that records requests. The Emergency fixture calls the emergency_api functions directly on one
 * signed-in service with a made-up grantee identity, while EmergencyContacts drives whole commands
 * between two computers. Most checks have one shape: put the server and the vault config in a
 * known state, clear the request log, act, then count or read what was sent. LAST_SEAL, opened()
 * and cabi::SERVICE are shared by the whole process, so a test that depends on one of them has to
 * set it or put it back.
 */
#include "emergency_api.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "calls.hpp"
#include "cabi.hpp"
#include "deadline.hpp"
#include "emergency.hpp"
#include "bucket.hpp"
#include "book.hpp"
#include "bucket_fixture.hpp"
#include "keys.hpp"
#include "s3.hpp"
#include "s3rver.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service {
namespace {

using test::Computer;
using tb::testing::TestServer;

// Matches by prefix, so "/v1/emergency" also counts deeper paths, while "/v1/emergency/" with the
// slash leaves out the contact list itself.
std::size_t count_requests(const TestServer& server, std::string_view method, std::string_view prefix) {
    auto all = server.requests();
    return std::ranges::count_if(all, [&](const auto& r) { return r.method == method && r.target.starts_with(prefix); });
}

// Builds a record as the service would list it. The grantee models whether the contact has an
// account and the identity whether they have published keys; each can be absent on its own.
json::Value contact_record(std::string id, std::string grantor, std::optional<std::string> grantee,
                           std::optional<keys::IdentityPublic> identity, bool sealed) {
    json::Value c = {{"id", id},        {"grantor_user_id", grantor}, {"email", "b@example.com"},
                     {"wait_days", 2},  {"status", "ready"},          {"sealed", sealed},
                     {"created_at", "2024-01-01T00:00:00Z"}};
    // An absent value leaves the key out of the object instead of writing null.
    if (grantee) c["grantee_user_id"] = *grantee;
    if (identity) c["identity"] = json::to_value(*identity);
    return c;
}

// block_here needs a value.
Task<int> seal_soon(Service& s, bool force) {
    co_await emergency_api::seal_soon(s, force);
    co_return 0;
}

// Ana is a full computer with a vault and a login. The grantee is a bare identity with no computer
// behind it, which is enough to pin it and to open the kits sealed to it.
struct Emergency : ::testing::Test {
    TestServer server;
    Computer c;
    keys::Identity grantee = keys::MasterKey::generate().identity();
    // The test server forms user ids as "u-" plus the email. This must match the login in SetUp,
    // since a contact whose grantor is some other id gets no kit from this service.
    const std::string me = "u-ana@example.com";

    // LAST_SEAL outlives a test, so a value left by an earlier one could hold back an unforced run
    // here. The log is cleared last, so that the login's own requests stay out of the counts.
    void SetUp() override {
        c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        c.create_vault();
        emergency_api::LAST_SEAL = 0;
        server.clear_requests();
    }
    // Asks the server on every call, so each seal() below costs one GET of the list even when no
    // kit is sent.
    std::vector<emergency::ContactInfo> trusted() {
        auto api = c.service().api().value();
        return block_here(api.emergency_contacts()).value().trusted;
    }
    // Gives the number of kits sealed in this run, or the first upload error. It goes past the
    // ten-minute wait, which belongs to seal_soon.
    Outcome<std::size_t> seal() { return block_here(emergency_api::emergency_seal(c.service(), trusted())); }
    // The digest of the bucket names that the last complete run sealed, empty until there was one.
    // A difference from the current digest is what makes already sealed contacts due again.
    std::optional<std::string> stored_names() { return c.service().cfg().value()->emergency_names; }
    // Adds the record to the local config only; no bucket is created on the server. The default
    // type is the one whose names go into the kits.
    BucketId add_bucket(std::string name, vault::Backend::Type type = vault::Backend::Type::platform) {
        BucketId id = BucketId::random();
        c.service().update_cfg([&](vault::VaultConfig& cfg) {
            vault::BucketRecord rec;
            rec.id = id;
            rec.name = std::move(name);
            // Owned by this vault's identity, so the bucket counts as the user's own when the
            // names are collected.
            rec.owner = cfg.owner;
            rec.backend.type = type;
            cfg.buckets.push_back(rec);
        }).value();
        return id;
    }
    void add_platform_bucket(std::string name) { add_bucket(std::move(name)); }
    // Finds the bucket by id; an id that is not in the config changes nothing and still succeeds.
    void rename_bucket(const BucketId& id, std::string name) {
        c.service().update_cfg([&](vault::VaultConfig& cfg) {
            for (auto& b : cfg.buckets)
                if (b.id == id) b.name = name;
        }).value();
    }
    std::size_t kit_uploads() const { return count_requests(server, "PUT", "/v1/emergency/"); }
    // As the owner's confirmation leaves it: that account and the grantee's identity pinned.
    void pin(const std::string& id, const std::string& user) {
        // The pinned identity is the fixture's grantee, so the contact's record must carry the
        // same one. Pinning an id again replaces its entry.
        c.service().update_cfg([&](vault::VaultConfig& cfg) {
            cfg.emergency_pins.insert_or_assign(id, vault::Grantee{user, grantee.pub()});
        }).value();
    }
};

TEST_F(Emergency, SealsEachContactThatCanReceiveAKitOnce) {
    server.add_contact(contact_record("r1", me, "u-b", grantee.pub(), false));
    server.add_contact(contact_record("no-account", me, std::nullopt, std::nullopt, false));
    server.add_contact(contact_record("no-identity", me, "u-c", std::nullopt, false));
    server.add_contact(contact_record("theirs", "u-zed", me, grantee.pub(), false));
    pin("r1", "u-b");
    // Pinned like r1 and with an identity too, so the foreign grantor is what keeps a kit from
    // this record.
    pin("theirs", me);
    EXPECT_EQ(seal().value(), 1u);
    EXPECT_TRUE(server.kit_of("r1"));
    for (const char* never : {"no-account", "no-identity", "theirs"}) EXPECT_FALSE(server.kit_of(never)) << never;
    auto cfg = c.service().cfg().value();
    // The second part of bucket_names is the digest, so a complete run leaves the config in step
    // with the current buckets.
    EXPECT_EQ(stored_names(), emergency::bucket_names(*cfg).second);
    // the kit opens for the grantee with the grantor's identity
    EXPECT_TRUE(emergency::open_kit(*server.kit_of("r1"), me, "u-b", grantee, cfg->owner).has_value());

    // nothing changed: only the list is fetched
    server.clear_requests();
    // Forced, so the ten-minute wait cannot be the reason that no kit goes out.
    block_here(seal_soon(c.service(), true));
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.last().target, "/v1/emergency");

    // a new owned service bucket reseals every contact with an identity
    std::string first_kit = *server.kit_of("r1");
    // The names go from none to one, the digest no longer matches, and r1 is due again although
    // the server has it as sealed.
    add_platform_bucket("Photos");
    EXPECT_EQ(seal().value(), 1u);
    EXPECT_NE(*server.kit_of("r1"), first_kit);
    EXPECT_EQ(emergency::open_kit_full(*server.kit_of("r1"), me, "u-b", grantee, cfg->owner).value().bucket_names.size(),
              1u);
    // The run before stored the new digest, so the same state gives nothing to do.
    EXPECT_EQ(seal().value(), 0u);
}

// Kits go out in list order and the run stops at the first failure: r1 is uploaded, r2 is refused,
// r3 is not tried. The digest is written after the last upload, so a broken run leaves it alone
// and the next one starts over.
TEST_F(Emergency, AFailedUploadKeepsTheOldDigest) {
    for (const char* id : {"r1", "r2", "r3"}) {
        server.add_contact(contact_record(id, me, "u-b", grantee.pub(), false));
        pin(id, "u-b");
    }
    // This reply stays in place until unscript, so the second seal() below fails in the same way.
    server.script("PUT", "/v1/emergency/r2/kit", {503, R"({"error":"busy","code":"busy"})"});
    auto r = seal();
    EXPECT_EQ(error_in(r).chained(), "api error (503): busy");
    EXPECT_TRUE(server.kit_of("r1"));
    EXPECT_FALSE(server.kit_of("r3"));
    // No kit at r3 could also mean a refused upload; the request count shows that none was
    // attempted.
    EXPECT_EQ(count_requests(server, "PUT", "/v1/emergency/r3/"), 0u);
    EXPECT_FALSE(stored_names());
    // an earlier digest stays as it was
    c.service().update_cfg([](vault::VaultConfig& cfg) { cfg.emergency_names = "earlier"; }).value();
    EXPECT_FALSE(seal());
    // Neither the new digest nor an empty one took its place, so the next run still sees a
    // mismatch and seals everyone.
    EXPECT_EQ(stored_names(), "earlier");
    server.unscript("PUT", "/v1/emergency/r2/kit");
    // the names were never stored, so r1, now sealed, is sealed again too
    EXPECT_EQ(seal().value(), 3u);
    EXPECT_TRUE(stored_names());
}

TEST_F(Emergency, RenamingAnOwnedServiceBucketResealsEveryContactWithAnIdentity) {
    BucketId photos = add_bucket("Photos");
    BucketId local = add_bucket("Local", vault::Backend::Type::local);
    BucketId own_s3 = add_bucket("Own S3", vault::Backend::Type::s3);
    server.add_contact(contact_record("r1", me, "u-b", grantee.pub(), false));
    pin("r1", "u-b");
    EXPECT_EQ(seal().value(), 1u);
    server.add_contact(contact_record("r2", me, "u-c", grantee.pub(), false));
    pin("r2", "u-c");
    server.add_contact(contact_record("no-identity", me, "u-d", std::nullopt, false));
    // r1 is sealed and the names are the same, no-identity has no key to seal to, so r2 alone
    // makes up the count.
    EXPECT_EQ(seal().value(), 1u);
    // The records were added with sealed false and the server sets it on upload. Without this
    // check, a count of 2 further down could come from unsealed contacts and not from the rename.
    ASSERT_TRUE(server.contact("r1")["sealed"].get<bool>() && server.contact("r2")["sealed"].get<bool>());

    // local and own-S3 buckets are out of the kits: their names change nothing
    rename_bucket(local, "Elsewhere");
    rename_bucket(own_s3, "Mine");
    server.clear_requests();
    EXPECT_EQ(seal().value(), 0u);
    // the contact list only
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.last().target, "/v1/emergency");

    rename_bucket(photos, "Pictures");
    server.clear_requests();
    // Both r1 and r2 were already sealed, so the changed name alone makes the two kits due.
    EXPECT_EQ(seal().value(), 2u);
    EXPECT_EQ(kit_uploads(), 2u);
    EXPECT_FALSE(server.kit_of("no-identity"));
    auto owner = c.service().cfg().value()->owner;
    auto kit = emergency::open_kit_full(*server.kit_of("r2"), me, "u-c", grantee, owner).value();
    // Keyed by bucket id with the new name. The local and the S3 bucket are missing, although both
    // are owned and were renamed too.
    EXPECT_EQ(kit.bucket_names, (emergency::BucketNames{{photos.to_string(), "Pictures"}}));
    EXPECT_EQ(stored_names(), emergency::bucket_names(*c.service().cfg().value()).second);
    server.clear_requests();
    EXPECT_EQ(seal().value(), 0u);
    EXPECT_EQ(kit_uploads(), 0u);
}

// Follows one secret the whole way: written to the grantor's book, synced to the server, unlocked
// by the kit and shown in the grantee's JSON.
TEST_F(Emergency, AGranteeOpensTheVaultsTheGrantorSynced) {
    auto put = c.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
        auto [v, env] = TRY(bk.default_vault());
        return bk.set_item(v, env, "mail", secrets::SecretItem::make("hunter2"));
    });
    ASSERT_TRUE(put) << put.error().chained();
    // Must come before the access call, because the grantee receives what the server holds and not
    // the grantor's local book.
    ASSERT_TRUE(block_here(c.service().secrets_sync()));
    auto grantee_api =
        api::ApiClient::make(server.base(), crypto::SecretString(server.add_account("bo@example.com")));
    auto record = contact_record("r1", me, "u-bo@example.com", grantee.pub(), false);
    // Granted from the start, which spares the test the request and the waiting period.
    record["status"] = "granted";
    server.add_contact(record);
    pin("r1", "u-bo@example.com");
    EXPECT_EQ(seal().value(), 1u);

    auto access = block_here(grantee_api.emergency_access("r1")).value();
    ASSERT_FALSE(access.projects.empty());
    auto book = emergency::open_access(access, "u-bo@example.com", grantee).value();
    auto vaults = emergency_api::vaults_json(std::move(book));
    ASSERT_EQ(vaults.size(), 1u) << vaults.dump();
    EXPECT_EQ(vaults[0]["name"], "Personal");
    EXPECT_EQ(vaults[0]["default"], true);
    ASSERT_EQ(vaults[0]["items"].size(), 1u);
    EXPECT_EQ(vaults[0]["items"][0]["value"], "hunter2");
    // a kit for someone else's identity does not open it
    auto stranger = keys::MasterKey::generate().identity();
    // The same access data with another identity. The kit is bound to the grantee's keys, so the
    // right user id alone does not help.
    EXPECT_EQ(error_in(emergency::open_access(access, "u-bo@example.com", stranger)).text(),
              "decryption failed or data was tampered with");
}

// Being named in someone else's record is no reason to seal. The run ends before the first request
// and stores no digest, unlike a run with own contacts.
TEST_F(Emergency, WithoutOwnContactsNothingIsSentOrStored) {
    server.add_contact(contact_record("theirs", "u-zed", me, grantee.pub(), false));
    auto contacts = trusted();
    // Cleared after the list was fetched, so the count covers emergency_seal alone.
    server.clear_requests();
    EXPECT_EQ(block_here(emergency_api::emergency_seal(c.service(), contacts)).value(), 0u);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(stored_names());
}

// There are no contacts, so each run is exactly one GET of the list and the GETs count the runs.
// SetUp left LAST_SEAL at 0, which lets the first run through.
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
    // 599 + 1 = 600 seconds since the stored time: the limit itself already allows a run.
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
    // One second after the last run, so force alone lets this one through.
    soon(true);
    EXPECT_EQ(runs(), 4u);
    // A forced run stores its time as well, so the next unforced one waits from here.
    EXPECT_EQ(emergency_api::LAST_SEAL.load(), clock.now().secs);
    // commands that change the keys seal at once
    c.must("recovery_code_new");
    EXPECT_EQ(runs(), 5u);
    c.must("passkey_remove", {{"credential_id", "cred-A"}});
    EXPECT_EQ(runs(), 6u);
    // The service outlives this test body but the clock is a local, so the pointer must be put
    // back before the body ends.
    c.service().clock = &Clock::system();
}

// A sync makes an unforced seal run, so frequent syncs share the wait kept in LAST_SEAL and do not
// fetch the list each time.
TEST_F(Emergency, SyncPassesAskForTheContactsOnceInTenMinutes) {
    FixedClock clock(Time::from_unix(1'800'000'000));
    c.service().clock = &clock;
    auto runs = [&] { return count_requests(server, "GET", "/v1/emergency"); };
    ASSERT_TRUE(block_here(c.service().secrets_sync()));
    EXPECT_EQ(runs(), 1u);
    clock.advance(599);
    ASSERT_TRUE(block_here(c.service().secrets_sync()));
    EXPECT_EQ(runs(), 1u);
    clock.advance(1);
    ASSERT_TRUE(block_here(c.service().secrets_sync()));
    EXPECT_EQ(runs(), 2u);
    c.service().clock = &Clock::system();
}

TEST_F(Emergency, TheExportedServiceSealsInTheBackground) {
    server.add_contact(contact_record("r1", me, "u-b", grantee.pub(), false));
    pin("r1", "u-b");
    // A scripted reply replaces the server's own list, so the body is put together here from the
    // stored record.
    json::Value list = {{"trusted", {server.contact("r1")}}, {"trusted_by", json::Value::array()}};
    // Holds the reply back until release(), which keeps the run open while the test looks at the
    // caller.
    server.script_once("GET", "/v1/emergency", {200, list.dump(), "application/json", tb::testing::Reply::Stall::Head});
    // With a service stored here, seal_soon hands the run over and returns. The other tests leave
    // it empty, and there the run is finished when the call comes back.
    cabi::SERVICE.store(&c.service());
    // A run in the caller's task would wait for the held list: let it go
    // after a while, so that such a fault fails below instead of hanging.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        // At most 500 × 10 ms = 5 seconds, or less once the call has returned.
        for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.release();
    });
    // the list is held back by the server, yet the call returns
    block_here(seal_soon(c.service(), false));
    returned = true;
    tb::testing::within("the watchdog thread to end", [&] { watchdog.join(); });
    // The time is stored when the run is started and not when it ends, so unforced calls made
    // meanwhile do not start a second one.
    EXPECT_NE(emergency_api::LAST_SEAL.load(), 0);
    EXPECT_FALSE(stored_names());
    // release only what has arrived
    auto listed = [&] { return count_requests(server, "GET", "/v1/emergency") == 1; };
    // Up to 2000 × 5 ms = 10 seconds for the request to reach the server, since a release before
    // that would not free it.
    for (int i = 0; i < 2000 && !listed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.release();
    // The digest is the last thing a run writes, so once it shows, the kit is already uploaded and
    // can be checked without a further wait.
    for (int i = 0; i < 2000 && !stored_names(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The pointer leads into this fixture's computer and must be gone before that is destroyed.
    cabi::SERVICE.store(nullptr);
    EXPECT_TRUE(stored_names());
    EXPECT_TRUE(server.kit_of("r1"));
}

TEST(EmergencyParams, TextParametersAreTrimmedAndRequired) {
    struct Case {
        json::Value params;
        const char* out;  // null: "missing id"
    };
    // Trimming covers Unicode spaces such as U+00A0 and U+2003. A blank text, a value that is not
    // a string, a missing key and params that are no object all end in the same error.
    const Case cases[] = {
        {{{"id", " r1\t"}}, "r1"}, {{{"id", "\u00a0r1\u2003"}}, "r1"}, {{{"id", ""}}, nullptr},
        {{{"id", "  "}}, nullptr}, {{{"id", 5}}, nullptr},             {{{"id", nullptr}}, nullptr},
        {json::Value::object(), nullptr}, {json::Value(nullptr), nullptr},
    };
    for (const auto& c : cases) {
        auto r = emergency_api::s(c.params, "id");
        if (c.out) EXPECT_EQ(r.value(), c.out) << c.params.dump();
        else EXPECT_EQ(error_in(r).chained(), "missing id") << c.params.dump();
    }
}

// The opened buckets hold keys in memory, keyed by relationship id and bucket id. The lookup never
// opens anything itself: it finds an entry or asks for the files to be listed first.
TEST_F(Emergency, OpenedBucketsAreForgottenAtLock) {
    BucketId bucket = BucketId::random();
    json::Value params = {{"id", "r1"}, {"bucket", bucket.to_string()}};
    EXPECT_EQ(error_in(emergency_api::emergency_bucket(c.service(), params)).chained(), "list the files first");
    EXPECT_EQ(error_in(emergency_api::emergency_bucket(c.service(), {{"id", "r1"}})).chained(), "missing bucket");
    // The id is parsed before the cache is searched, so a malformed one gives a format error and
    // not the hint to list the files.
    EXPECT_TRUE(emergency_api::emergency_bucket(c.service(), {{"id", "r1"}, {"bucket", "nope"}})
                    .error()
                    .chained()
                    .starts_with("invalid format: bad id"));
    {
        std::lock_guard lock(emergency_api::opened().mutex);
        // A null entry is enough here, because the lookup reports whether the key is present and
        // hands the pointer on without using it.
        emergency_api::opened().buckets[{"r1", bucket}] = nullptr;
    }
    EXPECT_TRUE(emergency_api::emergency_bucket(c.service(), params).has_value());
    c.must("lock");
    EXPECT_TRUE(emergency_api::opened().buckets.empty());
    EXPECT_EQ(error_in(emergency_api::emergency_bucket(c.service(), params)).chained(), "list the files first");
}

TEST_F(Emergency, OpeningAGrantorsBucketReplacesItsCacheEntry) {
    // The random prefix keeps this run's objects apart from others on the shared S3 server.
    server.presign_with(tb::testing::S3rver::shared().config("emergency-" + BucketId::random().to_string() + "/"));
    tb::testing::BucketFixture fx;
    // Here the roles are turned round: Gus owns the bucket and the signed-in Ana is the grantee
    // who opens it.
    auto grantor_api = api::ApiClient::make(server.base(), crypto::SecretString(server.add_account("gus@example.com")));
    block_here(grantor_api.create_bucket(fx.id)).value();
    fx.lay_out(*store::platform_store(grantor_api, fx.id));
    server.add_contact(contact_record("r2", "u-gus@example.com", me, grantee.pub(), true));
    server.update_contact("r2", {{"status", "granted"}});
    auto api = c.service().api().value();
    auto grantor = fx.identity().pub();
    // The id has spaces around it, yet it finds the entry stored under "r2", as parameters are
    // trimmed before the lookup.
    json::Value params = {{"id", " r2 "}, {"bucket", fx.id.to_string()}};

    // a files key that unwraps nothing caches nothing
    EXPECT_FALSE(block_here(emergency_api::open_bucket(api, "r2", fx.id, grantor, crypto::Key32::random())));
    EXPECT_EQ(error_in(emergency_api::emergency_bucket(c.service(), params)).chained(), "list the files first");

    auto b = block_here(emergency_api::open_bucket(api, "r2", fx.id, grantor, fx.master.bucket_wrap_key())).value();
    EXPECT_EQ(b->keys(), (bucket::Keyring{{0, fx.key0}}));
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), params).value(), b);
    // opening again replaces the entry; a failed opening leaves it
    auto again = block_here(emergency_api::open_bucket(api, "r2", fx.id, grantor, fx.master.bucket_wrap_key())).value();
    // A different pointer shows that opening reads the bucket anew and does not answer from the
    // cache.
    EXPECT_NE(again, b);
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), params).value(), again);
    EXPECT_FALSE(block_here(emergency_api::open_bucket(api, "r2", fx.id, grantor, crypto::Key32::random())));
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), params).value(), again);
    // keyed by relationship too
    EXPECT_EQ(emergency_api::emergency_bucket(c.service(), {{"id", "r1"}, {"bucket", fx.id.to_string()}})
                  .error()
                  .chained(),
              "list the files first");
    c.must("lock");
    EXPECT_EQ(error_in(emergency_api::emergency_bucket(c.service(), params)).chained(), "list the files first");
}

TEST(EmergencyReplies, ContactJsonLeavesOutIdsAndIdentity) {
    auto id = keys::MasterKey::generate().identity().pub();
    auto contact = json::from_value<emergency::ContactInfo>(contact_record("r1", "u-a", "u-b", id, true)).value();
    // 1,700,000,000 seconds after the epoch is 2023-11-14 22:13:20 UTC, the text expected below.
    contact.approves_at = Time::from_unix(1'700'000'000);
    // Comparing the whole object means that a key added to the reply, such as a user id, fails the
    // test. Optional values that are absent appear as null and are not dropped.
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
    // The two flags and the safety number are derived: has_account from the user id, has_identity
    // and the number from the identity.
    contact.identity.reset();
    contact.grantee_user_id.reset();
    auto bare = emergency_api::contact_json(contact);
    EXPECT_EQ(bare["safety_number"], nullptr);
    EXPECT_EQ(bare["has_account"], false);
    EXPECT_EQ(bare["has_identity"], false);
}

TEST(EmergencyReplies, VaultsJsonShowsLiveVaultsAndItemsButPasskeys) {
    secrets::SecretsBook book;
    // An empty book already yields a default vault, and it is named "Personal".
    auto [personal, personal_env] = book.default_vault().value();
    // The value is "v-" plus the name, so an item can be told by its value. It is built before the
    // name is moved into the map.
    auto add = [&](const ProjectId& vault, std::string name, secrets::ItemKind kind, bool deleted = false) {
        auto& p = book.projects.at(vault);
        auto item = secrets::SecretItem::make("v-" + name);
        item.kind = kind;
        item.deleted = deleted;
        p.env_data_mut(p.store().value()).items.insert_or_assign(std::move(name), std::move(item));
    };
    using K = secrets::ItemKind;
    add(personal, "beta", K::password);
    add(personal, "Alpha", K::note);
    add(personal, "gamma", K::text);
    add(personal, "key", K::passkey);
    // A deleted item stays in the map with its flag set, so it has to be filtered out when the
    // JSON is built.
    add(personal, "gone", K::password, true);
    {
        auto& p = book.projects.at(personal);
        auto& item = p.env_data_mut(personal_env).items.at("gamma");
        item.totp = crypto::SecretString(std::string("JBFHX9CSUMMI2IFV"));
    }
    auto zulu = book.create_vault("zulu").value();
    auto apple = book.create_vault("Apple").value();
    // Apple holds nothing that may be shown: one passkey and one deleted item. The vault must
    // still be listed, with an empty array.
    add(apple, "only-key", K::passkey);
    add(apple, "old", K::text, true);
    auto deleted = book.create_vault("Deleted").value();
    add(deleted, "x", K::text);
    book.delete_project("Deleted").value();

    auto out = emergency_api::vaults_json(book);
    ASSERT_TRUE(out.is_array());
    std::vector<std::string> names;
    for (const auto& v : out) names.push_back(v["name"]);
    // The default vault comes first, out of name order; the rest are sorted by name, as zulu was
    // created before Apple.
    EXPECT_EQ(names, (std::vector<std::string>{"Personal", "Apple", "zulu"}));
    EXPECT_EQ(out[0]["id"], personal.to_string());
    EXPECT_EQ(out[0]["default"], true);
    EXPECT_EQ(out[1]["default"], false);
    EXPECT_EQ(out[1]["id"], apple.to_string());
    EXPECT_EQ(out[2]["id"], zulu.to_string());
    EXPECT_EQ(out[1]["items"], json::Value::array());
    EXPECT_EQ(out[2]["items"], json::Value::array());
    std::vector<std::string> items;
    for (const auto& i : out[0]["items"]) items.push_back(i["name"]);
    EXPECT_EQ(items, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(out[0]["items"][2]["totp"], "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(out[0]["items"][0]["totp"], nullptr);
    EXPECT_EQ(out[0]["items"][0]["value"], "v-Alpha");
    EXPECT_EQ(out[0]["items"][0]["vault_id"], personal.to_string());
}


// Ada and Bob, each with a vault and an account on one test server.
struct EmergencyContacts : ::testing::Test {
    TestServer server;
    Computer ada, bob;

    // The pairs hold pointers so that the loop sets up the fixture's own computers. Both accounts
    // exist before a test starts, so adding Bob finds him at once.
    void SetUp() override {
        for (auto [c, email] : {std::pair{&ada, "ada@example.com"}, std::pair{&bob, "bob@example.com"}}) {
            c->create_vault();
            c->must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        }
        server.clear_requests();
    }
    // Returns copies of the matching requests with their bodies, for the tests that check content
    // and not just a count.
    std::vector<tb::testing::Recorded> sent(std::string_view method, std::string_view prefix) const {
        std::vector<tb::testing::Recorded> out;
        for (auto& r : server.requests())
            if (r.method == method && r.target.starts_with(prefix)) out.push_back(r);
        return out;
    }
};

// The checks have a fixed order: locked vault, then missing login, then the method name. Until the
// user is signed in, a wrong name gets the same answer as a real one.
TEST(EmergencyFamily, LockedThenSignInFirstThenTheExactNames) {
    TestServer server;
    Computer c;
    // Near misses of a real name: nothing after the prefix, a trailing space, a plural, a capital
    // letter. The last one is real and serves as the control.
    const char* names[] = {"emergency_nope", "emergency_", "emergency_list ", "emergency_lists", "emergency_Open",
                           "emergency_list"};
    for (const char* name : names) {
        auto r = c.call(name);
        EXPECT_EQ(r.error(), "locked") << name;
        EXPECT_EQ(r.code(), "locked") << name;
    }
    c.create_vault();
    for (const char* name : names) EXPECT_EQ(c.call(name).error(), "sign in first") << name;
    c.must("login_dev", {{"server", server.base()}, {"email", "ann@example.com"}, {"device_name", "desk"}});
    server.clear_requests();
    for (const char* name : names) {
        if (std::string_view(name) == "emergency_list") continue;
        EXPECT_EQ(c.call(name).error(), "unknown method " + std::string(name)) << name;
    }
    // Unknown names are turned down locally, without asking the server.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(c.call("emergency_list").ok());
}

TEST_F(EmergencyContacts, AddSendsTheNormalisedRequest) {
    struct Case {
        json::Value params;
        const char* body;
    };
    // Only a JSON integer counts as wait_days; text, null and even 14.0 give the default 7. -3 is
    // sent as it is. 4294967297 = 2^32 + 1 keeps 1, 2147483648 = 2^31 becomes -2147483648, and
    // 2^63 does not fit a signed 64-bit number, so it gives 7. A blank or non-text lang is left
    // out of the body.
    const Case cases[] = {
        {{{"email", "  Ann@Example.COM "}, {"wait_days", 14}}, R"({"email":"ann@example.com","wait_days":14})"},
        {{{"email", "x@example.com"}, {"wait_days", "14"}}, R"({"email":"x@example.com","wait_days":7})"},
        {{{"email", "x@example.com"}, {"wait_days", 2.5}}, R"({"email":"x@example.com","wait_days":7})"},
        {{{"email", "x@example.com"}, {"wait_days", 14.0}}, R"({"email":"x@example.com","wait_days":7})"},
        {{{"email", "x@example.com"}, {"wait_days", nullptr}}, R"({"email":"x@example.com","wait_days":7})"},
        {{{"email", "x@example.com"}}, R"({"email":"x@example.com","wait_days":7})"},
        {{{"email", "x@example.com"}, {"wait_days", -3}}, R"({"email":"x@example.com","wait_days":-3})"},
        // the low 32 bits of a 64-bit number; past 64 bits the default
        {{{"email", "x@example.com"}, {"wait_days", 4294967297LL}}, R"({"email":"x@example.com","wait_days":1})"},
        {{{"email", "x@example.com"}, {"wait_days", 2147483648LL}},
         R"({"email":"x@example.com","wait_days":-2147483648})"},
        {{{"email", "x@example.com"}, {"wait_days", 9223372036854775808ULL}},
         R"({"email":"x@example.com","wait_days":7})"},
        {{{"email", "x@example.com"}, {"lang", "  "}}, R"({"email":"x@example.com","wait_days":7})"},
        {{{"email", "x@example.com"}, {"lang", 5}}, R"({"email":"x@example.com","wait_days":7})"},
        {{{"email", "x@example.com"}, {"lang", " de "}}, R"({"email":"x@example.com","wait_days":7,"lang":"de"})"},
        // full Unicode lower-casing
        {{{"email", "\u00C5SA@\u00C9XAMPLE.COM"}}, "{\"email\":\"\u00E5sa@\u00E9xample.com\",\"wait_days\":7}"},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        auto reply = ada.must("emergency_add", c.params);
        auto posts = sent("POST", "/v1/emergency");
        ASSERT_EQ(posts.size(), 1u) << c.params.dump();
        EXPECT_EQ(posts[0].target, "/v1/emergency");
        EXPECT_EQ(posts[0].body, c.body) << c.params.dump();
        // nobody with that address has an account: nothing to seal
        EXPECT_EQ(reply.at("sealed"), false);
        EXPECT_EQ(reply.at("has_account"), false);
        EXPECT_EQ(reply.at("status"), "invited");
        EXPECT_FALSE(reply.contains("grantor_user_id"));
        EXPECT_EQ(sent("PUT", "/v1/emergency/").size(), 0u);
    }
    // Without a usable email the command fails before any request is made.
    for (json::Value bad : {json::Value::object(), json::Value{{"email", "   "}}, json::Value{{"email", 5}},
                            json::Value(nullptr)}) {
        server.clear_requests();
        EXPECT_EQ(ada.call("emergency_add", bad).error(), "missing email") << bad.dump();
        EXPECT_EQ(server.request_count(), 0u);
    }
}

// The server's word for a contact's identity is not enough to seal to it. The owner has to enter
// the safety number, which is computed from the identity, and that pins the identity and sends the
// kit in one command.
TEST_F(EmergencyContacts, AContactGetsAKitOnceTheOwnerConfirmedTheirNumber) {
    auto added = ada.must("emergency_add", {{"email", "Bob@example.com"}});
    // the service names Bob's identity; nothing is sealed to it yet
    EXPECT_EQ(added.at("sealed"), false);
    EXPECT_EQ(added.at("has_account"), true);
    EXPECT_EQ(added.at("has_identity"), true);
    EXPECT_EQ(added.at("status"), "ready");
    EXPECT_EQ(added.at("grantor_email"), "ada@example.com");
    auto bob_cfg = bob.service().cfg().value();
    // Taken from Bob's own computer, so the comparison below shows that the server passed on his
    // real identity.
    const std::string number = bob_cfg->owner.safety_number();
    EXPECT_EQ(added.at("safety_number"), number);
    std::string id = added.at("id");
    EXPECT_EQ(sent("PUT", "/v1/emergency/").size(), 0u);
    auto listed = ada.must("emergency_list");
    ASSERT_EQ(listed.at("trusted").size(), 1u);
    EXPECT_EQ(listed["trusted"][0]["confirmed"], false);
    EXPECT_EQ(listed["trusted"][0]["identity_changed"], false);
    EXPECT_EQ(sent("PUT", "/v1/emergency/").size(), 0u);

    // a number one digit off, or none, pins nothing and seals nothing
    std::string off = number;
    auto digit = off.find_first_of("0123456789");
    // Moves the first digit up by one, with 9 going to 0, so the length and the layout stay right
    // and just the value differs.
    off[digit] = off[digit] == '9' ? '0' : static_cast<char>(off[digit] + 1);
    EXPECT_EQ(ada.call("emergency_confirm", {{"id", id}, {"safety_number", off}}).error(), "safety number does not match");
    EXPECT_EQ(ada.call("emergency_confirm", {{"id", id}}).error(), "missing safety_number");
    // The number is right but the id is unknown: a number is checked against the one contact
    // named, not against all of them.
    EXPECT_EQ(ada.call("emergency_confirm", {{"id", "r-none"}, {"safety_number", number}}).error(),
              "no such emergency contact");
    EXPECT_TRUE(ada.service().cfg().value()->emergency_pins.empty());
    EXPECT_EQ(sent("PUT", "/v1/emergency/").size(), 0u);

    auto confirmed = ada.must("emergency_confirm", {{"id", " " + id + " "}, {"safety_number", number}});
    EXPECT_EQ(confirmed.at("confirmed"), true);
    EXPECT_EQ(confirmed.at("sealed"), true);
    // One upload, made by the confirmation itself; no separate seal run is needed.
    ASSERT_EQ(sent("PUT", "/v1/emergency/").size(), 1u);
    auto kit = server.kit_of(id);
    ASSERT_TRUE(kit);
    keys::MasterKey bob_key(*bob_cfg->master_key());
    auto ada_identity = ada.service().cfg().value()->owner;
    // Opened with the key from Bob's vault and both user ids, which proves that the kit was made
    // for him and by Ada.
    EXPECT_TRUE(emergency::open_kit_full(*kit, "u-ada@example.com", "u-bob@example.com", bob_key.identity(), ada_identity));
    EXPECT_EQ(ada.must("emergency_list")["trusted"][0]["confirmed"], true);
    // Bob sees the record among those naming him
    listed = bob.must("emergency_list");
    ASSERT_EQ(listed.at("trusted_by").size(), 1u);
    EXPECT_EQ(listed["trusted_by"][0]["id"], id);
    EXPECT_EQ(listed["trusted_by"][0]["grantor_email"], "ada@example.com");
    EXPECT_EQ(listed.at("trusted"), json::Value::array());
    EXPECT_EQ(listed.at("wait_days"), json::Value({1, 2, 3, 7, 14, 30}));
    EXPECT_EQ(listed.at("default_wait_days"), 7);
    EXPECT_EQ(listed.at("max_contacts"), 5);

    // removing the contact forgets the pin
    ada.must("emergency_remove", {{"id", id}});
    EXPECT_TRUE(ada.service().cfg().value()->emergency_pins.empty());
}

// Cy is added before having an account, so the record starts without an identity. After the login
// the server fills it in, and the contact must then show up as unconfirmed and not be sealed on
// its own.
TEST_F(EmergencyContacts, AContactWhoJoinedSinceIsListedUnconfirmed) {
    std::string id = ada.must("emergency_add", {{"email", "cy@example.com"}}).at("id");
    Computer cy;
    cy.create_vault();
    cy.must("login_dev", {{"server", server.base()}, {"email", "cy@example.com"}, {"device_name", "desk"}});
    server.clear_requests();
    auto listed = ada.must("emergency_list");
    ASSERT_EQ(listed.at("trusted").size(), 1u);
    EXPECT_EQ(listed["trusted"][0]["id"], id);
    EXPECT_EQ(listed["trusted"][0]["sealed"], false);
    EXPECT_EQ(listed["trusted"][0]["has_identity"], true);
    EXPECT_EQ(listed["trusted"][0]["confirmed"], false);
    // the list only
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.last().method + " " + server.last().target, "GET /v1/emergency");

    const std::string number = cy.service().cfg().value()->owner.safety_number();
    ada.must("emergency_confirm", {{"id", id}, {"safety_number", number}});
    EXPECT_TRUE(server.kit_of(id));
    // nothing left to seal: one GET
    server.clear_requests();
    listed = ada.must("emergency_list");
    EXPECT_EQ(listed["trusted"][0]["sealed"], true);
    EXPECT_EQ(listed["trusted"][0]["confirmed"], true);
    EXPECT_EQ(server.request_count(), 1u);
}

// Takes one record through its states: ready, waiting after the request, ready again after the
// rejection, waiting once more, then granted.
TEST_F(EmergencyContacts, RequestAnswerAndRemoveGoToTheRecordsPath) {
    std::string id = ada.must("emergency_add", {{"email", "bob@example.com"}}).at("id");
    auto asked = bob.must("emergency_request", {{"id", " " + id + "\n"}});
    EXPECT_EQ(asked.at("status"), "waiting");
    EXPECT_TRUE(asked.at("requested_at").is_string());
    EXPECT_TRUE(asked.at("approves_at").is_string());
    auto post = server.last();
    EXPECT_EQ(post.method + " " + post.target, "POST /v1/emergency/" + id + "/request");
    EXPECT_EQ(post.body, "");
    auto rejected = ada.must("emergency_reject", {{"id", id}});
    EXPECT_EQ(rejected.at("status"), "ready");
    // Rejecting clears the approval time, so the old waiting period does not run on and a new
    // request starts from the beginning.
    EXPECT_EQ(rejected.at("approves_at"), nullptr);
    EXPECT_EQ(server.last().target, "/v1/emergency/" + id + "/reject");
    bob.must("emergency_request", {{"id", id}});
    EXPECT_EQ(ada.must("emergency_approve", {{"id", id}}).at("status"), "granted");
    EXPECT_EQ(server.last().target, "/v1/emergency/" + id + "/approve");

    // the server decides who may do what
    auto refused = ada.call("emergency_request", {{"id", id}});
    EXPECT_EQ(refused.error(), "api error (403): not your contact");
    EXPECT_EQ(refused.code(), "forbidden");

    EXPECT_EQ(ada.must("emergency_remove", {{"id", id}}), nullptr);
    EXPECT_EQ(server.last().method + " " + server.last().target, "DELETE /v1/emergency/" + id);
    EXPECT_EQ(bob.must("emergency_list").at("trusted_by"), json::Value::array());
}

// The id goes into the URL path, so it is escaped to stay a single segment: a space becomes %20, a
// slash %2F and a question mark %3F.
TEST_F(EmergencyContacts, IdsAreOnePathSegmentAndBlankOnesSendNothing) {
    server.add_contact(contact_record("a b/c?d", "u-ada@example.com", "u-bob@example.com", std::nullopt, false));
    EXPECT_EQ(bob.must("emergency_request", {{"id", "a b/c?d"}}).at("status"), "waiting");
    EXPECT_EQ(server.last().target, "/v1/emergency/a%20b%2Fc%3Fd/request");
    for (const char* name : {"emergency_request", "emergency_approve", "emergency_reject", "emergency_remove"}) {
        for (json::Value params : {json::Value{{"id", " \t "}}, json::Value{{"id", 3}}, json::Value::object()}) {
            server.clear_requests();
            EXPECT_EQ(ada.call(name, params).error(), "missing id") << name;
            EXPECT_EQ(server.request_count(), 0u) << name;
        }
        // Escaping leaves dots as they are, so ".." would still read as the parent path. It is
        // refused as a format error instead.
        EXPECT_TRUE(ada.call(name, {{"id", ".."}}).error().starts_with("invalid format")) << name;
    }
}
}  // namespace
}  // namespace tb::service
