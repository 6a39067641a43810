#include "record_codec.hpp"
#include "vault.hpp"

#include <gtest/gtest.h>

#include "b64.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::vault {
namespace {

constexpr std::string_view config_aad = "tambrel/vault-config/v1";

const Time t0 = Time::from_unix(1741064767, 500'000'000);

std::string text_of(const crypto::SecretBytes& b) { return std::string(b.begin(), b.end()); }

// The JSON inside a sealed vault.bin, opened with the label it must carry.
json::Value plaintext_of(const Key32& key, const Bytes& sealed) {
    auto plain = crypto::open(key, sealed, config_aad);
    EXPECT_TRUE(plain);
    return json::parse(text_of(*plain)).value();
}

Bytes seal_text(const Key32& key, std::string_view text) { return crypto::seal(key, text, config_aad); }

keys::IdentityPublic someone() { return keys::MasterKey::generate().identity().pub(); }

BucketRecord record(std::string name, Role role, keys::IdentityPublic owner, BucketId id = BucketId::random()) {
    BucketRecord r;
    r.id = id;
    r.name = std::move(name);
    r.role = role;
    r.owner = owner;
    r.backend = {Backend::Type::local, "/data/b", {}};
    r.added_at = t0;
    return r;
}

struct VaultFixture : ::testing::Test {
    FixedClock clock{t0};
    Key32 master = Key32::random();
    Key32 device_key = Key32::random();
    VaultConfig cfg = VaultConfig::from_master(master, "laptop", clock);

    // The configuration's JSON, changed by `edit`, sealed and opened again.
    Result<VaultConfig> reopen(const std::function<void(json::Value&)>& edit) {
        auto v = plaintext_of(device_key, cfg.seal(device_key).value());
        edit(v);
        return VaultConfig::open(device_key, seal_text(device_key, v.dump()));
    }
};

TEST_F(VaultFixture, NewConfigurationSealsTwelveMembersAndOpensEqual) {
    auto sealed = cfg.seal(device_key).value();
    auto v = plaintext_of(device_key, sealed);
    auto plain = crypto::open(device_key, sealed, config_aad).value();
    EXPECT_EQ(sealed.size(), plain.size() + 40);

    std::vector<std::string> keys;
    auto text = text_of(plain);
    for (const auto& [k, _] : v.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 12u);
    // Declared order in the stored text.
    std::size_t at = 0;
    for (auto k : {"version", "secret", "owner", "device_id", "device_secret", "device_cert", "buckets", "account",
                   "seen", "secrets", "teams", "breach_watch"}) {
        auto found = text.find("\"" + std::string(k) + "\":", at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found;
    }
    EXPECT_TRUE(text.starts_with(R"({"version":1,"secret":{"type":"master","mk":")"));
    EXPECT_EQ(v["account"], nullptr);
    EXPECT_EQ(v["buckets"], json::Value::array());
    EXPECT_EQ(v["seen"], json::Value::object());
    EXPECT_EQ(v["teams"], json::Value::object());
    EXPECT_EQ(v["secrets"], json::parse(R"({"projects":{}})").value());
    EXPECT_EQ(v["breach_watch"], json::parse(R"({"enabled":true,"notified":[],"unseen":[]})").value());
    EXPECT_EQ(text.find(' '), std::string::npos);

    auto back = VaultConfig::open(device_key, sealed);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, cfg);
}

TEST_F(VaultFixture, NewConfigurationHoldsAWorkingIdentityAndDevice) {
    EXPECT_EQ(cfg.master_key(), master);
    EXPECT_EQ(cfg.owner, keys::MasterKey(master).identity().pub());
    auto dev = cfg.device_key();
    ASSERT_TRUE(dev) << dev.error().text();
    EXPECT_EQ(dev->id(), cfg.device_id);
    EXPECT_EQ(dev->pub(), cfg.device_cert.device_pub);
    EXPECT_EQ(cfg.device_cert.name, "laptop");
    EXPECT_EQ(cfg.device_cert.issued_at, t0);
    EXPECT_FALSE(cfg.device_cert.scope);
    EXPECT_TRUE(cfg.device_cert.verify_for(cfg.owner.ed25519, BucketId::random()));

    auto [made, mk] = VaultConfig::create("desk", clock);
    EXPECT_EQ(made.master_key(), mk);
    EXPECT_NE(mk, master);
    EXPECT_NE(made.device_id, cfg.device_id);
}

TEST_F(VaultFixture, OnlyTheRightKeyAndUntouchedBytesOpen) {
    auto sealed = cfg.seal(device_key).value();
    // Opened from a view of the bytes and inside bytes handed over alike.
    auto refused = [](const Key32& key, crypto::BytesView bytes) {
        const bool viewed = error_in(VaultConfig::open(key, bytes)).kind() == Error::Kind::Crypto;
        const bool owned = error_in(VaultConfig::open(key, Bytes(bytes.begin(), bytes.end()))).kind() == Error::Kind::Crypto;
        return viewed && owned;
    };
    EXPECT_TRUE(refused(Key32::random(), sealed));
    for (std::size_t n : {std::size_t{0}, std::size_t{39}, std::size_t{40}, sealed.size() - 1})
        EXPECT_TRUE(refused(device_key, std::span(sealed).first(n))) << n;
    for (std::size_t at : {std::size_t{0}, std::size_t{24}, sealed.size() / 2, sealed.size() - 1}) {
        auto s = sealed;
        s[at] ^= 1;
        EXPECT_TRUE(refused(device_key, s)) << at;
    }
    // Same key, the synced record's label.
    auto plain = crypto::open(device_key, sealed, config_aad).value();
    auto other = crypto::seal(device_key, plain, "tambrel/synced-vault/v1");
    EXPECT_TRUE(refused(device_key, other));
    // Plaintext that is no configuration.
    EXPECT_EQ(error_in(VaultConfig::open(device_key, crypto::seal(device_key, "[1]", config_aad))).kind(),
              Error::Kind::Json);

    auto owned = VaultConfig::open(device_key, Bytes(sealed)).value();
    EXPECT_EQ(json::to_text(owned), json::to_text(VaultConfig::open(device_key, sealed).value()));
}

TEST_F(VaultFixture, AbsentMembersTakeTheirDefaults) {
    auto r = reopen([](json::Value& v) {
        for (auto k : {"seen", "secrets", "teams", "breach_watch", "account"}) v.erase(k);
    });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, cfg);
    EXPECT_TRUE(r->breach_watch.enabled);
    EXPECT_FALSE(r->breach_watch.last_checked);
}

TEST_F(VaultFixture, AWatchObjectWithoutEnabledIsOff) {
    // Absent member: on (above); an object that does not say: off.
    auto r = reopen([](json::Value& v) { v["breach_watch"] = json::Value::object(); });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(r->breach_watch.enabled);
    EXPECT_TRUE(r->breach_watch.notified.empty());
    auto on = reopen([](json::Value& v) { v["breach_watch"] = {{"enabled", true}}; });
    ASSERT_TRUE(on) << on.error().text();
    EXPECT_TRUE(on->breach_watch.enabled);
    EXPECT_FALSE(reopen([](json::Value& v) { v["breach_watch"] = nullptr; }));
}

TEST_F(VaultFixture, ReadingFailuresNameTheMember) {
    struct Case {
        const char* what;
        std::function<void(json::Value&)> edit;
        std::string err;
    };
    const Case cases[] = {
        {"no buckets", [](json::Value& v) { v.erase("buckets"); }, "json error: missing field `buckets`"},
        {"no version", [](json::Value& v) { v.erase("version"); }, "json error: missing field `version`"},
        {"unknown secret", [](json::Value& v) { v["secret"] = {{"type", "half"}}; },
         "json error: unknown variant `half`, expected `master` or `scoped`"},
        {"master without mk", [](json::Value& v) { v["secret"] = {{"type", "master"}}; },
         "json error: missing field `mk`"},
        {"null seen", [](json::Value& v) { v["seen"] = nullptr; }, "json error: invalid type: null"},
        {"bad device id", [](json::Value& v) { v["device_id"] = "x"; }, "json error: invalid format"},
    };
    for (const auto& c : cases) {
        auto r = reopen(c.edit);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind(), Error::Kind::Json) << c.what;
        EXPECT_TRUE(r.error().text().starts_with(c.err)) << c.what << ": " << r.error().text();
    }

    auto plain = text_of(crypto::open(device_key, cfg.seal(device_key).value(), config_aad).value());
    auto twice = plain;
    twice.insert(twice.find(R"("buckets")"), R"("buckets":[],)");
    EXPECT_EQ(error_in(VaultConfig::open(device_key, seal_text(device_key, twice))).text(),
              "json error: duplicate field `buckets`");
    EXPECT_EQ(error_in(VaultConfig::open(device_key, seal_text(device_key, plain + " x"))).kind(), Error::Kind::Json);
    EXPECT_TRUE(VaultConfig::open(device_key, seal_text(device_key, plain + " \n")));
    EXPECT_EQ(error_in(VaultConfig::open(device_key, seal_text(device_key, "[1]"))).kind(), Error::Kind::Json);
}

TEST_F(VaultFixture, UnknownMembersAreDroppedAndOwnedOnesKeptWhole) {
    const auto book = json::parse(R"({"projects":{"aeaqcaibaeaqcaibaeaqcaibae":{"manifest":{"id":"aeaqcaibaeaqcaibaeaqcaibae","name":"A","name_updated_at":"2025-01-01T00:00:00Z","created_at":"2025-01-01T00:00:00Z","envs":{},"tokens":{}},"envs":{},"remote_version":3}}})").value();
    const auto team = json::parse(R"({"roster":{"body":"{}","sig":"c2ln"},"keys":{"3":"a2V5"}})").value();
    const auto watch = json::parse(R"({"enabled":false,"last_checked":"2025-01-01T00:00:00Z","notified":["f"],"unseen":[]})").value();
    const auto s3 = json::parse(R"({"endpoint":"http://127.0.0.1:9","region":"r","bucket":"b","prefix":"","access_key":"k","secret_key":"s","path_style":true})").value();
    auto team_id = TeamId::random();
    auto r = reopen([&](json::Value& v) {
        v["from_the_future"] = {{"a", 1}};
        v["version"] = 7;
        v["secrets"] = book;
        v["teams"] = {{team_id.to_string(), team}};
        v["breach_watch"] = watch;
        v["own_workspace"] = "w1";
        v["emergency_names"] = "abcd";
        v["buckets"] = json::Value::array({json::Value{{"id", BucketId::random().to_string()},
                                                       {"name", "photos"},
                                                       {"role", "owner"},
                                                       {"owner", json::to_value(cfg.owner)},
                                                       {"backend", {{"type", "s3"}, {"config", s3}}},
                                                       {"added_at", "2025-03-04T06:06:07+01:00"},
                                                       {"surprise", true}}});
    });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->version, 7u);
    EXPECT_EQ(json::to_value(r->secrets), book);
    EXPECT_EQ(json::to_value(r->teams.at(team_id)), team);
    EXPECT_EQ(json::to_value(r->breach_watch), watch);
    EXPECT_EQ(r->own_workspace, "w1");
    EXPECT_EQ(json::to_value(r->buckets.at(0).backend.config), s3);
    EXPECT_EQ(r->buckets.at(0).added_at, Time::from_unix(1741064767));

    auto v = plaintext_of(device_key, r->seal(device_key).value());
    EXPECT_FALSE(v.contains("from_the_future"));
    EXPECT_FALSE(v["buckets"][0].contains("surprise"));
    EXPECT_EQ(v["buckets"][0]["added_at"], "2025-03-04T05:06:07Z");
    EXPECT_EQ(v["version"], 7);
    EXPECT_EQ(v["secrets"], book);
    EXPECT_EQ(v["teams"][team_id.to_string()], team);
    EXPECT_EQ(v["breach_watch"], watch);
    EXPECT_EQ(v["own_workspace"], "w1");
    EXPECT_EQ(v["emergency_names"], "abcd");
    EXPECT_FALSE(v.contains("current_workspace"));
}

TEST_F(VaultFixture, RecordsWriteTheirTaggedForms) {
    auto b = record("docs", Role::reader, cfg.owner, BucketId{});
    b.workspace = "team-ws";
    b.set_keyring({{2, Key32::random()}, {0, Key32::random()}});
    auto text = json::to_text(b);
    EXPECT_TRUE(text.starts_with(R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaa","name":"docs","role":"reader","owner":{"x25519":)"))
        << text;
    EXPECT_NE(text.find(R"("backend":{"type":"local","path":"/data/b"},"keys":{"0":")"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(R"(,"added_at":"2025-03-04T05:06:07.500Z","workspace":"team-ws"})")) << text;
    EXPECT_EQ(json::from_text<BucketRecord>(text).value(), b);

    // Grantees are written only when there are some, after the workspace.
    auto shared = b;
    shared.grantees.push_back({"u-bo", cfg.owner});
    auto shared_text = json::to_text(shared);
    EXPECT_TRUE(shared_text.ends_with(R"(,"workspace":"team-ws","grantees":[{"user_id":"u-bo","identity":)" +
                                      json::to_text(cfg.owner) + "}]}"))
        << shared_text;
    EXPECT_EQ(json::from_text<BucketRecord>(shared_text).value(), shared);

    EXPECT_EQ(json::to_text(Backend{Backend::Type::platform, {}, {}}), R"({"type":"platform"})");
    EXPECT_EQ(json::to_text(Secret{Secret::Type::scoped, {}}), R"({"type":"scoped"})");
    Account acct{"https://api.example", "u1", std::nullopt, crypto::SecretString("tok")};
    EXPECT_EQ(json::to_text(acct), R"({"server":"https://api.example","user_id":"u1","email":null,"token":"tok"})");

    struct Case {
        std::string backend;
        std::string err;
    };
    const Case bad[] = {
        {R"({"type":"ftp"})", "unknown variant `ftp`, expected one of `local`, `platform`, `s3`"},
        {R"({"type":"local"})", "missing field `path`"},
        {R"({"type":"s3"})", "missing field `config`"},
        {R"({"path":"/x"})", "missing field `type`"},
        {R"({"type":"local","type":"local","path":"/x"})", "duplicate field `type`"},
    };
    auto v = json::to_value(b);
    for (const auto& c : bad) {
        auto t = text;
        auto from = t.find(R"({"type":"local","path":"/data/b"})");
        t.replace(from, std::string_view(R"({"type":"local","path":"/data/b"})").size(), c.backend);
        auto r = json::from_text<BucketRecord>(t);
        ASSERT_FALSE(r) << c.backend;
        EXPECT_EQ(r.error().message(), c.err);
    }
    v["role"] = "admin";
    EXPECT_EQ(error_in(json::from_value<BucketRecord>(v)).message(),
              "unknown variant `admin`, expected `owner` or `reader`");
}

TEST_F(VaultFixture, KeyringsDecodeStrictly) {
    auto b = record("a", Role::owner, cfg.owner);
    EXPECT_TRUE(b.keyring().value().empty());

    auto k0 = Key32::random(), k7 = Key32::random();
    b.set_keyring({{7, k7}, {0, k0}});
    auto ring = b.keyring().value();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring.at(0), k0);
    EXPECT_EQ(ring.at(7), k7);

    b.keys[1] = crypto::SecretString(b64::enc(Bytes(31, 1)));
    EXPECT_EQ(error_in(b.keyring()).text(), "invalid format: bad bucket key");
    b.keys[1] = crypto::SecretString("AQ=");
    EXPECT_TRUE(error_in(b.keyring()).text().starts_with("invalid format: base64: "));

    auto v = json::to_value(record("a", Role::owner, cfg.owner));
    for (std::string epoch : {"-1", "x", "4294967296", "", "+1"}) {
        v["keys"] = {{epoch, b64::enc(k0.bytes())}};
        EXPECT_FALSE(json::from_value<BucketRecord>(v)) << epoch;
    }
    v["keys"] = {{"4294967295", b64::enc(k0.bytes())}};
    EXPECT_EQ(json::from_value<BucketRecord>(v).value().keyring().value().at(4294967295u), k0);
}

TEST_F(VaultFixture, MasterAndDeviceKeysComeOnlyFromWellFormedTexts) {
    auto scoped = cfg;
    scoped.secret = {Secret::Type::scoped, {}};
    EXPECT_FALSE(scoped.master_key());
    auto short_mk = cfg;
    short_mk.secret.mk = crypto::SecretString(b64::enc(Bytes(31, 2)));
    EXPECT_FALSE(short_mk.master_key());
    short_mk.secret.mk = crypto::SecretString("not base64!");
    EXPECT_FALSE(short_mk.master_key());

    auto bad = cfg;
    bad.device_secret = crypto::SecretString(b64::enc(Bytes(33, 2)));
    EXPECT_EQ(error_in(bad.device_key()).text(), "invalid format: bad device key");
    bad.device_secret = crypto::SecretString("a+b");
    EXPECT_TRUE(error_in(bad.device_key()).text().starts_with("invalid format: base64: "));
}

TEST_F(VaultFixture, BucketLookupByNameOrExactIdText) {
    auto a = record("photos", Role::owner, cfg.owner), b = record("photos", Role::owner, cfg.owner),
         c = record("docs", Role::owner, cfg.owner);
    cfg.buckets = {a, b, c};
    EXPECT_EQ(cfg.bucket("docs").value()->id, c.id);
    EXPECT_EQ(cfg.bucket(a.id.to_string()).value()->id, a.id);
    EXPECT_EQ(cfg.bucket(b.id.to_string()).value()->id, b.id);
    auto several = cfg.bucket("photos");
    EXPECT_EQ(error_in(several).kind(), Error::Kind::Other);
    EXPECT_EQ(error_in(several).text(), "several buckets are named photos; use the id");
    std::string upper = c.id.to_string();
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(error_in(cfg.bucket(upper)).text(), "not found: bucket " + upper);
    EXPECT_EQ(error_in(cfg.bucket("")).kind(), Error::Kind::NotFound);

    cfg.buckets.push_back(b);
    ASSERT_EQ(cfg.bucket_mut(b.id), &cfg.buckets[1]);
    EXPECT_EQ(cfg.bucket_mut(BucketId::random()), nullptr);
}

TEST_F(VaultFixture, AddSharedKeepsOneRecordPerIdAndAvoidsNameClashes) {
    auto sender = someone();
    auto own = record("photos", Role::owner, cfg.owner);
    cfg.buckets = {own};

    auto share = record("photos", Role::reader, sender);
    EXPECT_EQ(cfg.add_shared(share, "ann").value(), "photos (ann)");
    // Renamed once only: when the combined name is taken too, the two share it.
    auto again = record("photos", Role::reader, sender);
    EXPECT_EQ(cfg.add_shared(again, "ann").value(), "photos (ann)");
    ASSERT_EQ(cfg.buckets.size(), 3u);
    EXPECT_EQ(error_in(cfg.bucket("photos (ann)")).kind(), Error::Kind::Other);

    // The same share again keeps the shown name and moves to the end.
    auto other = record("misc", Role::reader, sender);
    EXPECT_EQ(cfg.add_shared(other, "bob").value(), "misc");
    auto resent = share;
    resent.name = "renamed by sender";
    EXPECT_EQ(cfg.add_shared(resent, "ann").value(), "photos (ann)");
    ASSERT_EQ(cfg.buckets.size(), 4u);
    EXPECT_EQ(cfg.buckets.back().id, share.id);
    EXPECT_EQ(std::count_if(cfg.buckets.begin(), cfg.buckets.end(), [&](auto& b) { return b.id == share.id; }), 1);
}

TEST_F(VaultFixture, AddSharedRefusesWhatIsNotAForeignReadOnlyShare) {
    auto sender = someone();
    auto own = record("photos", Role::owner, cfg.owner);
    auto theirs = record("theirs", Role::reader, sender);
    cfg.buckets = {own, theirs};
    const auto before = cfg.buckets;

    struct Case {
        const char* what;
        BucketRecord rec;
        std::string err;
    };
    auto stranger_copy = theirs;
    stranger_copy.owner = someone();
    const Case cases[] = {
        {"owner role", record("x", Role::owner, sender), "only read-only shares can be added this way"},
        {"own bucket", record("x", Role::reader, cfg.owner), "bucket {} is your own; ignoring a share of it"},
        {"id of own bucket", record("x", Role::reader, sender, own.id),
         "a share names bucket id {} that already belongs to a different bucket in this vault; ignoring it"},
        {"id of another owner's share", stranger_copy,
         "a share names bucket id {} that already belongs to a different bucket in this vault; ignoring it"},
    };
    for (const auto& c : cases) {
        auto r = cfg.add_shared(c.rec, "ann");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind(), Error::Kind::Permission);
        auto want = c.err;
        if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, c.rec.id.to_string());
        EXPECT_EQ(r.error().message(), want) << c.what;
        EXPECT_EQ(cfg.buckets, before) << c.what;
    }
}

TEST(SyncedVault, OpensOnlyWithItsOwnMasterKey) {
    auto mk = Key32::random();
    SyncedVault empty;
    auto blob = empty.seal(mk).value();
    auto plain = crypto::open(keys::MasterKey(mk).vault_key(), blob, "tambrel/synced-vault/v1");
    ASSERT_TRUE(plain);
    EXPECT_EQ(text_of(*plain), R"({"buckets":[]})");
    EXPECT_EQ(SyncedVault::open(mk, blob).value(), empty);
    EXPECT_EQ(error_in(SyncedVault::open(Key32::random(), blob)).kind(), Error::Kind::Crypto);
    // The master key itself is not the sealing key.
    EXPECT_FALSE(crypto::open(mk, blob, "tambrel/synced-vault/v1"));

    SyncedVault full{{record("a", Role::owner, someone()), record("b", Role::reader, someone())}};
    full.buckets[0].set_keyring({{1, Key32::random()}});
    auto back = SyncedVault::open(mk, full.seal(mk).value());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, full);
    auto missing = crypto::seal(keys::MasterKey(mk).vault_key(), "{}", "tambrel/synced-vault/v1");
    EXPECT_EQ(error_in(SyncedVault::open(mk, missing)).text(), "json error: missing field `buckets`");
}

}  // namespace
}  // namespace tb::vault
