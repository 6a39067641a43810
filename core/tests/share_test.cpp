#include <gtest/gtest.h>

#include "b64.hpp"
#include "json.hpp"
#include "seal.hpp"
#include "share.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

using namespace tb;
using crypto::Bytes;
using share::Access;
using share::Grant;

namespace {

keys::Identity identity() { return keys::MasterKey::generate().identity(); }

store::S3Config s3_settings() {
    store::S3Config c;
    c.endpoint = "http://127.0.0.1:9000";
    c.region = "eu-1";
    c.bucket = "photos";
    c.prefix = "p/";
    c.access_key = "READ";
    c.secret_key = crypto::SecretString("read-secret");
    c.path_style = true;
    return c;
}

struct Grants : ::testing::Test {
    FixedClock clock{Time::from_unix(1'700'000'000, 250'000'000)};
    keys::Identity owner = identity();
    keys::Identity recipient = identity();
    vault::BucketRecord bucket;
    std::map<std::uint32_t, Key32> ring{{0, Key32::random()}, {1, Key32::random()}, {10, Key32::random()}};

    void SetUp() override {
        bucket.id = BucketId::random();
        bucket.name = "holiday";
    }
    Grant make(Access access = {}) {
        return Grant::make(bucket, ring, owner.pub(), recipient.pub(), std::move(access), clock);
    }
    // A signed grant sealed to `to`, whatever it names inside.
    Bytes seal_raw(const share::SignedGrant& sg, const keys::Identity& to) {
        json::Out text;
        json::write_text(text, sg);
        return seal::seal_to(to.pub().x25519, share::grant_label, text).value();
    }
};

TEST_F(Grants, SealedGrantOpensOnlyForItsRecipient) {
    auto g = make(Access{Access::Type::s3, s3_settings()});
    auto sealed = g.seal(owner).value();
    auto opened = Grant::open(sealed, recipient);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, g);
    EXPECT_EQ(opened->access.config.secret_key.view(), "read-secret");

    auto other = Grant::open(sealed, identity());
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind(), Error::Kind::Crypto);

    // Any byte of the sealed form changed fails in the HPKE step.
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, sealed.size() - 1}) {
        auto bent = sealed;
        bent[at] ^= 0x01;
        auto r = Grant::open(bent, recipient);
        ASSERT_FALSE(r) << at;
        EXPECT_EQ(r.error().kind(), Error::Kind::Crypto) << at;
    }
}

TEST_F(Grants, OpeningChecksRecipientAndSignature) {
    auto g = make();
    share::SignedGrant sg{g, owner.sign(share::signing_bytes(g))};

    // Names someone else but was sealed to this identity.
    auto elsewhere = sg;
    elsewhere.grant.recipient = identity().pub();
    elsewhere.sig = owner.sign(share::signing_bytes(elsewhere.grant));
    auto r1 = Grant::open(seal_raw(elsewhere, recipient), recipient);
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error().text(), "signature verification failed: grant is addressed to someone else");

    // Only one of the two keys differs: still someone else.
    auto half = sg;
    half.grant.recipient.ed25519 = identity().pub().ed25519;
    auto r2 = Grant::open(seal_raw(half, recipient), recipient);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().text(), "signature verification failed: grant is addressed to someone else");

    // Changed after signing.
    auto renamed = sg;
    renamed.grant.bucket_name = "holiday2";
    auto r3 = Grant::open(seal_raw(renamed, recipient), recipient);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().text(), "signature verification failed: bad signature");

    // Signed by a key other than the owner the grant names.
    auto forged = sg;
    forged.sig = identity().sign(share::signing_bytes(g));
    auto r4 = Grant::open(seal_raw(forged, recipient), recipient);
    ASSERT_FALSE(r4);
    EXPECT_EQ(r4.error().text(), "signature verification failed: bad signature");

    // Untouched, the same bytes open.
    EXPECT_TRUE(Grant::open(seal_raw(sg, recipient), recipient));
}

TEST_F(Grants, SealRefusesAnIdentityOtherThanTheOwner) {
    auto g = make();
    auto r = g.seal(recipient);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Other);
    EXPECT_EQ(r.error().text(), "grant owner mismatch");
    // One key of the pair matching is not enough.
    g.owner.x25519 = recipient.pub().x25519;
    EXPECT_EQ(error_in(g.seal(owner)).text(), "grant owner mismatch");
}

TEST_F(Grants, JsonIsFixedAndReadsBackByteForByte) {
    auto g = make();
    auto text = json::to_text(g);
    auto k = [&](std::uint32_t e) { return std::string(b64::enc(ring.at(e).bytes())); };
    std::string expected = R"({"bucket_id":")" + bucket.id.to_string() + R"(","bucket_name":"holiday","owner":)" +
                           json::to_text(owner.pub()) + R"(,"recipient":)" + json::to_text(recipient.pub()) +
                           R"(,"keys":{"0":")" + k(0) + R"(","1":")" + k(1) + R"(","10":")" + k(10) +
                           R"("},"access":{"type":"platform"},"issued_at":"2023-11-14T22:13:20.250Z"})";
    EXPECT_EQ(text, expected);
    auto sb = share::signing_bytes(g);
    EXPECT_EQ(std::string(sb.begin(), sb.end()), "tambrel/grant/v1" + expected);

    auto s3 = make(Access{Access::Type::s3, s3_settings()});
    auto back = json::from_text<Grant>(json::to_text(s3));
    ASSERT_TRUE(back);
    EXPECT_EQ(json::to_text(*back), json::to_text(s3));
}

TEST_F(Grants, AccessVariants) {
    struct Case {
        const char* text;
        std::optional<Access::Type> type;
        const char* error;  // start of the reader's message
    };
    const Case cases[] = {
        {R"({"type":"platform"})", Access::Type::platform, nullptr},
        {R"({"type":"snapshot","extra":1})", Access::Type::snapshot, nullptr},
        {R"({"type":"s3","config":{"endpoint":"http://h","region":"r","bucket":"b","prefix":"","access_key":"a","secret_key":"s"}})",
         Access::Type::s3, nullptr},
        {R"({"type":"s3"})", {}, "missing field `config`"},
        {R"({"type":"local"})", {}, "unknown variant `local`"},
        {R"({"type":"Platform"})", {}, "unknown variant `Platform`"},
        {R"({"config":{}})", {}, "missing field `type`"},
        {R"({"type":"platform","type":"s3"})", {}, "duplicate field `type`"},
        {R"("platform")", {}, "invalid type"},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<Access>(c.text);
        if (c.type) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().text();
            EXPECT_EQ(r->type, *c.type) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().kind(), Error::Kind::Json) << c.text;
            EXPECT_NE(r.error().message().find(c.error), std::string::npos) << c.text << ": " << r.error().message();
        }
    }
    EXPECT_EQ(json::to_text(Access{Access::Type::snapshot, s3_settings()}), R"({"type":"snapshot"})");
}

TEST_F(Grants, SignedGrantWithBadSignatureTextIsAJsonError) {
    auto g = make();
    std::string text = R"({"grant":)" + json::to_text(g) + R"(,"sig":"not base64!"})";
    auto sealed = seal::seal_to(recipient.pub().x25519, share::grant_label, text).value();
    auto r = Grant::open(sealed, recipient);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Json);
}

TEST_F(Grants, IntoRecordIsAReaderOfTheGrantedBucket) {
    struct Case {
        Access access;
        std::optional<std::string> folder;
        vault::Backend::Type type;
        std::string path;
    };
    const Case cases[] = {
        {Access{Access::Type::platform, {}}, "/ignored", vault::Backend::Type::platform, ""},
        {Access{Access::Type::s3, s3_settings()}, "/ignored", vault::Backend::Type::s3, ""},
        {Access{Access::Type::snapshot, {}}, std::nullopt, vault::Backend::Type::local, ""},
        {Access{Access::Type::snapshot, {}}, "/data/shared/x", vault::Backend::Type::local, "/data/shared/x"},
    };
    for (const auto& c : cases) {
        auto g = make(c.access);
        auto keys = g.keys;
        clock.set(Time::from_unix(1'800'000'000));
        auto rec = std::move(g).into_record(c.folder, clock);
        EXPECT_EQ(rec.id, bucket.id);
        EXPECT_EQ(rec.name, "holiday");
        EXPECT_EQ(rec.role, vault::Role::reader);
        EXPECT_EQ(rec.owner, owner.pub());
        EXPECT_EQ(rec.backend.type, c.type);
        EXPECT_EQ(rec.backend.path, c.path);
        if (c.type == vault::Backend::Type::s3) EXPECT_EQ(rec.backend.config, s3_settings());
        EXPECT_EQ(rec.keys, keys);
        EXPECT_EQ(rec.keyring().value().size(), 3u);
        EXPECT_EQ(rec.added_at, clock.now());
        EXPECT_FALSE(rec.workspace);
        clock.set(Time::from_unix(1'700'000'000, 250'000'000));
    }
}

}  // namespace
