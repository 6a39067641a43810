#include "pairing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "b64.hpp"
#include "record_codec.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::pairing {
namespace {

crypto::BytesView bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

PublicKey filled(std::uint8_t b) {
    PublicKey k;
    k.fill(b);
    return k;
}

// A new computer: its request and the secrets behind it.
struct Joiner {
    Key32 secret;
    keys::DeviceKey device = keys::DeviceKey::generate();
    LinkRequest request;

    explicit Joiner(std::string name = "phone") {
        auto [s, pub] = seal::ephemeral_keypair();
        secret = s;
        request = LinkRequest{pub, device.id(), device.pub(), std::move(name), std::nullopt};
    }
};

Result<LinkGrant> accept_text(const Joiner& j, std::string_view grant_json) {
    auto sealed = seal::seal_to(j.request.ephemeral, bytes_of(grant_label), bytes_of(grant_json)).value();
    return accept(j.request, j.secret, sealed);
}

std::string text_of(const LinkGrant& g) { return json::to_text(g); }

TEST(PairingCodes, OfferReadsAbsentOptionalsAndWritesThemAsNull) {
    const std::string zeros = b64::enc(filled(0));
    const std::string json = R"({"ephemeral":")" + zeros + R"(","session":"abcdefghijklmnop","extra":[1]})";
    std::string code = "tbjoin1:" + b64::enc(bytes_of(json));
    auto offer = SetupOffer::from_code(" \t\n" + code + "\r\n\u00a0").value();
    EXPECT_EQ(offer.ephemeral, filled(0));
    EXPECT_EQ(offer.session, "abcdefghijklmnop");
    EXPECT_FALSE(offer.addr);
    EXPECT_FALSE(offer.user);
    EXPECT_EQ(json::to_text(offer), R"({"ephemeral":")" + zeros + R"(","session":"abcdefghijklmnop","addr":null,"user":null})");
    // An explicit null reads as absent too.
    auto again = SetupOffer::from_code(offer.to_code()).value();
    EXPECT_EQ(again, offer);
}

TEST(PairingCodes, NewOfferDrawsALowerCaseSession) {
    auto a = SetupOffer::create(filled(7), "10.0.0.2:4000", "u1");
    auto b = SetupOffer::create(filled(7), std::nullopt, std::nullopt);
    EXPECT_EQ(a.session.size(), 16u);
    EXPECT_EQ(a.session.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos) << a.session;
    EXPECT_NE(a.session, b.session);
    EXPECT_EQ(a.addr, "10.0.0.2:4000");
    EXPECT_EQ(a.user, "u1");
    auto code = a.to_code();
    EXPECT_TRUE(code.starts_with("tbjoin1:"));
    EXPECT_EQ(code.find('='), std::string::npos);
    EXPECT_EQ(SetupOffer::from_code(code).value(), a);
}

TEST(PairingCodes, RequestRoundTripsByteForByte) {
    Joiner j("laptop");
    j.request.addr = "192.168.1.9:51000";
    auto text = json::to_text(j.request);
    auto back = LinkRequest::from_code(j.request.to_code()).value();
    EXPECT_EQ(back, j.request);
    EXPECT_EQ(json::to_text(back), text);
    EXPECT_LT(text.find("\"ephemeral\""), text.find("\"device_id\""));
    EXPECT_LT(text.find("\"device_id\""), text.find("\"device_pub\""));
    EXPECT_LT(text.find("\"device_pub\""), text.find("\"name\""));
    EXPECT_LT(text.find("\"name\""), text.find("\"addr\""));
    j.request.addr.reset();
    EXPECT_TRUE(json::to_text(j.request).ends_with(R"("name":"laptop","addr":null})"));
}

TEST(PairingCodes, ReadersRefuseWhatIsNotTheirCode) {
    Joiner j;
    const std::string link = j.request.to_code();
    const std::string setup = SetupOffer::create(filled(1), std::nullopt, std::nullopt).to_code();
    struct Case {
        std::string text;
        bool setup;  // which reader
        const char* error;
    };
    const Case cases[] = {
        {link, true, "invalid format: not a tambrel setup code"},
        {setup, false, "invalid format: not a tambrel link code"},
        {"TBJOIN1:" + setup.substr(8), true, "invalid format: not a tambrel setup code"},
        {"tbjoin1", true, "invalid format: not a tambrel setup code"},
        {"tblink1", false, "invalid format: not a tambrel link code"},
        {" tbjoin", true, "invalid format: not a tambrel setup code"},
        {"xtbjoin1:" + setup.substr(8), true, "invalid format: not a tambrel setup code"},
    };
    for (const auto& c : cases) {
        auto err = c.setup ? error_in(SetupOffer::from_code(c.text)) : error_in(LinkRequest::from_code(c.text));
        EXPECT_EQ(err.text(), c.error) << c.text;
    }
    EXPECT_TRUE(error_in(SetupOffer::from_code(setup + "=")).text().starts_with("invalid format: base64: "));
    EXPECT_EQ(error_in(LinkRequest::from_code("tblink1:" + b64::enc(bytes_of("{}")))).text(),
              "json error: missing field `ephemeral`");
}

TEST(PairingCodes, BarePrefixIsACodeButNoOffer) {
    EXPECT_TRUE(SetupOffer::is_code("tbjoin1:"));
    EXPECT_TRUE(SetupOffer::is_code("\n  tbjoin1:anything  "));
    EXPECT_FALSE(SetupOffer::is_code("tbjoin1"));
    EXPECT_FALSE(SetupOffer::is_code("TBJOIN1:abc"));
    EXPECT_FALSE(SetupOffer::is_code("tblink1:abc"));
    auto bare = SetupOffer::from_code("tbjoin1:");
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().kind(), Error::Kind::Json) << bare.error().text();
}

TEST(PairingVectors, ConfirmationAndTag) {
    const DeviceId device = DeviceId::from_bytes([] {
        ids::Raw raw;
        raw.fill(2);
        return raw;
    }());
    const LinkRequest base{filled(0), device, filled(1), "phone", std::nullopt};
    // Worked out apart from this code: SHA-256 of the label, the keys, the
    // id and the length-prefixed name; four groups of five digits.
    const std::string expected = "80254174177186247631";
    EXPECT_EQ(base.confirmation(), expected);

    // Every field a grant is issued for changes the digits; where the
    // grant is delivered does not.
    struct Case {
        const char* name;
        void (*change)(LinkRequest&);
        bool changes;
    };
    const Case cases[] = {
        {"last bit of the one-time key", [](LinkRequest& r) { r.ephemeral[31] ^= 1; }, true},
        {"first bit of the device id", [](LinkRequest& r) { r.device_id.bytes[0] ^= 0x80; }, true},
        {"last bit of the device key", [](LinkRequest& r) { r.device_pub[31] ^= 1; }, true},
        {"a letter of the name", [](LinkRequest& r) { r.name = "phonf"; }, true},
        {"a longer name", [](LinkRequest& r) { r.name += ' '; }, true},
        {"an empty name", [](LinkRequest& r) { r.name.clear(); }, true},
        {"the address", [](LinkRequest& r) { r.addr = "10.0.0.2:4000"; }, false},
    };
    for (const auto& c : cases) {
        LinkRequest r = base;
        c.change(r);
        const std::string digits = r.confirmation();
        EXPECT_EQ(digits != expected, c.changes) << c.name;
        ASSERT_EQ(digits.size(), confirmation_digits) << c.name;
        EXPECT_TRUE(std::ranges::all_of(digits, [](char d) { return d >= '0' && d <= '9'; }))
            << c.name << ": " << digits;
    }

    EXPECT_EQ(key_tag(filled(0x11)), "02d449a31fbb267c");
    EXPECT_EQ(key_tag(filled(0x00)), "66687aadf862bd77");
    SetupOffer offer{filled(0x11), "s", std::nullopt, std::nullopt};
    EXPECT_EQ(offer.tag(), "02d449a31fbb267c");
}

TEST(PairingJoin, OpensOnlyForItsOffer) {
    auto [secret, pub] = seal::ephemeral_keypair();
    auto offer = SetupOffer::create(pub, "10.1.1.1:9", "u");
    Joiner j;
    auto sealed = join(offer, j.request).value();
    EXPECT_EQ(open_join(offer, secret, sealed).value(), j.request);

    auto [other_secret, other_pub] = seal::ephemeral_keypair();
    auto other = SetupOffer::create(other_pub, std::nullopt, std::nullopt);
    EXPECT_EQ(error_in(open_join(offer, other_secret, sealed)).kind(), Error::Kind::Crypto);
    // The same key under another session: opens, then refused.
    auto same_key = SetupOffer::create(pub, std::nullopt, std::nullopt);
    EXPECT_EQ(error_in(open_join(same_key, secret, sealed)).text(),
              "signature verification failed: request for a different setup code");
    auto cut = sealed;
    cut.resize(20);
    EXPECT_EQ(error_in(open_join(offer, secret, cut)).kind(), Error::Kind::Crypto);
}

struct Owner {
    keys::MasterKey master = keys::MasterKey::generate();
    keys::Identity identity = master.identity();
};

TEST(PairingGrant, FullGrantRoundTripsAndCarriesTheBook) {
    Owner o;
    Joiner j;
    secrets::SecretsBook book;
    ASSERT_TRUE(book.create_vault("work"));
    vault::BucketRecord bucket;
    bucket.id = BucketId::random();
    bucket.name = "photos";
    bucket.owner = o.identity.pub();
    bucket.added_at = Clock::system().now();
    auto sealed = approve_with_secrets(j.request, o.master, {bucket}, std::nullopt, book).value();
    auto grant = accept(j.request, j.secret, sealed).value();
    ASSERT_TRUE(grant.full());
    const auto& full = std::get<FullGrant>(grant.v);
    EXPECT_EQ(full.mk, b64::enc(o.master.key().bytes()));
    EXPECT_EQ(full.secrets, book);
    EXPECT_EQ(full.buckets, std::vector{bucket});
    EXPECT_EQ(full.cert.device_id, j.request.device_id);
    EXPECT_EQ(full.cert.name, "phone");
    EXPECT_FALSE(full.cert.scope);
    EXPECT_EQ(full.cert.owner, o.identity.ed25519_pub());
    EXPECT_TRUE(full.cert.verify_for(o.identity.ed25519_pub(), bucket.id));

    auto text = text_of(grant);
    EXPECT_TRUE(text.starts_with(R"({"full":{"mk":")")) << text;
    EXPECT_LT(text.find("\"cert\""), text.find("\"buckets\""));
    EXPECT_LT(text.find("\"buckets\""), text.find("\"secrets\""));
    EXPECT_EQ(text_of(json::from_text<LinkGrant>(text).value()), text);

    // approve carries an empty book; a grant without "secrets" reads as one.
    auto plain = accept(j.request, j.secret, approve(j.request, o.master, {}, std::nullopt).value()).value();
    EXPECT_EQ(std::get<FullGrant>(plain.v).secrets, secrets::SecretsBook{});
    auto plain_text = text_of(plain);
    auto at = plain_text.find(R"(,"secrets":)");
    ASSERT_NE(at, std::string::npos);
    auto without = plain_text.substr(0, at) + "}}";
    EXPECT_EQ(json::from_text<LinkGrant>(without).value(), plain);
}

TEST(PairingGrant, ScopedGrantRoundTrips) {
    Owner o;
    Joiner j;
    auto granted = BucketId::random();
    auto sealed = approve_with_secrets(j.request, o.master, {}, std::vector{granted}, [] {
        secrets::SecretsBook b;
        (void)b.create_vault("dropped");
        return b;
    }()).value();
    auto grant = accept(j.request, j.secret, sealed).value();
    ASSERT_FALSE(grant.full());
    const auto& scoped = std::get<ScopedGrant>(grant.v);
    EXPECT_EQ(scoped.owner, o.identity.pub());
    EXPECT_EQ(scoped.cert.scope, std::vector{granted});
    auto text = text_of(grant);
    EXPECT_TRUE(text.starts_with(R"({"scoped":{"owner":{"x25519":")")) << text;
    EXPECT_EQ(text.find("\"mk\""), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_EQ(text_of(json::from_text<LinkGrant>(text).value()), text);
}

TEST(PairingGrant, GrantShapeIsOneTaggedMember) {
    const char* refused[] = {"{}", R"({"full":{},"scoped":{}})", R"({"partial":{}})", R"(["full"])", R"("full")"};
    for (const char* text : refused) {
        auto r = json::from_text<LinkGrant>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().kind(), Error::Kind::Json) << text;
    }
    EXPECT_EQ(error_in(json::from_text<LinkGrant>(R"({"partial":{}})")).text(),
              "json error: unknown variant `partial`, expected `full` or `scoped`");
}

// Each refusal of `accept`, from a grant that differs from a good one in one respect.
TEST(PairingGrant, AcceptFailureTable) {
    Owner o;
    Owner stranger;
    Joiner j;
    auto good = approve(j.request, o.master, {}, std::nullopt).value();
    ASSERT_TRUE(accept(j.request, j.secret, good));

    Joiner other;
    EXPECT_EQ(error_in(accept(other.request, other.secret, good)).kind(), Error::Kind::Crypto);
    // Right secret, other request key as additional data.
    LinkRequest moved = j.request;
    moved.ephemeral = other.request.ephemeral;
    EXPECT_EQ(error_in(accept(moved, j.secret, good)).kind(), Error::Kind::Crypto);

    auto cert_for = [&](const keys::Identity& id, const DeviceId& dev, const PublicKey& pub,
                        std::optional<std::vector<BucketId>> scope = std::nullopt) {
        return id.issue_device_cert(dev, pub, "phone", std::move(scope));
    };
    auto full_text = [&](std::string mk, const keys::DeviceCert& cert) {
        return text_of(LinkGrant{FullGrant{SecretString(mk), cert, {}, {}}});
    };
    auto scoped_text = [&](const keys::IdentityPublic& owner, const keys::DeviceCert& cert) {
        return text_of(LinkGrant{ScopedGrant{owner, cert, {}}});
    };
    const std::string mk = b64::enc(o.master.key().bytes());
    const auto right = cert_for(o.identity, j.request.device_id, j.request.device_pub);
    auto other_key = j.request.device_pub;
    other_key[0] ^= 1;

    struct Case {
        std::string grant;
        const char* error;
    };
    const Case cases[] = {
        {full_text(mk, right), nullptr},
        {scoped_text(o.identity.pub(), cert_for(o.identity, j.request.device_id, j.request.device_pub,
                                                std::vector{BucketId::random()})),
         nullptr},
        {full_text(mk, cert_for(o.identity, DeviceId::random(), j.request.device_pub)),
         "signature verification failed: link grant is for a different device"},
        {full_text(mk, cert_for(o.identity, j.request.device_id, other_key)),
         "signature verification failed: link grant is for a different device"},
        {full_text(b64::enc(crypto::random_bytes(31)), right), "invalid format: bad master key"},
        {full_text(b64::enc(crypto::random_bytes(33)), right), "invalid format: bad master key"},
        {full_text(b64::enc(stranger.master.key().bytes()), right),
         "signature verification failed: certificate not issued by the vault owner"},
        {scoped_text(stranger.identity.pub(), right),
         "signature verification failed: certificate not issued by the vault owner"},
        {full_text(mk + "=", right), "invalid format: base64: "},
        {R"({"full":{"mk":"x"}})", "json error: "},
        {"not json", "json error: "},
    };
    for (const auto& c : cases) {
        auto r = accept_text(j, c.grant);
        if (!c.error) {
            EXPECT_TRUE(r) << c.grant << ": " << r.error().text();
            continue;
        }
        ASSERT_FALSE(r) << c.grant;
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.grant << ": " << r.error().text();
    }
}

TEST(PairingGrant, SealingToABadKeyFails) {
    Owner o;
    Joiner j;
    j.request.ephemeral = filled(0);  // a low-order point
    EXPECT_FALSE(approve(j.request, o.master, {}, std::nullopt));
    EXPECT_FALSE(join(SetupOffer{filled(0), "s", std::nullopt, std::nullopt}, j.request));
}

}  // namespace
}  // namespace tb::pairing
