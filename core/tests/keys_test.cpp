/*
 * Checks key derivation, signatures and signed device records against published vectors, fixed
 * texts and altered inputs. A MasterKey yields labelled keys and an Identity; the Identity signs
 * certificates and revocations, which are then verified with its public Ed25519 key. Verifying
 * rebuilds the signed text from the parsed fields, so the tests change a field, a spelling or the
 * signature and expect a particular error. The certificate tests share a fixture that gtest builds
 * afresh for each test, with random keys and ids but a fixed clock.
 */
#include "keys.hpp"

#include <gtest/gtest.h>

#include <set>

#include "hex.hpp"
#include "record_codec.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::keys {
namespace {

using testing::hex;
using testing::unhex;

// Dereferences the result without a check, so the argument has to spell a whole key; the callers
// pass 64 hex digits.
Key32 key_of(std::string_view hex_text) { return *Key32::from_slice(unhex(hex_text)); }

PublicKey pub_of(std::string_view hex_text) {
    PublicKey p{};
    auto b = unhex(hex_text);
    std::copy(b.begin(), b.end(), p.begin());
    return p;
}

// Gives a public key whose base64url spelling and hash can be worked out by hand. The bytes need
// not be a usable curve point, so it fits tests about text and comparison.
PublicKey filled(std::uint8_t b) {
    PublicKey p;
    p.fill(b);
    return p;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The nanoseconds end in three zeros, so the time is written with six decimals and not nine.
const Time march4 = Time::from_unix(1741064767, 123'456'000);  // 2025-03-04T05:06:07.123456Z

TEST(MasterKey, DerivesTheSameKeysEveryTimeAndUnrelatedOnesPerLabel) {
    auto mk = MasterKey::generate();
    // Rebuilt from the raw key alone, so equal results show that nothing else, such as fresh
    // randomness, enters the derivation.
    auto again = MasterKey(mk.key());
    EXPECT_EQ(mk.secrets_key(), again.secrets_key());
    EXPECT_EQ(mk.bucket_wrap_key(), again.bucket_wrap_key());
    EXPECT_EQ(mk.vault_key(), again.vault_key());
    EXPECT_EQ(mk.identity().pub(), again.identity().pub());

    // A set drops equal entries, so a size of 5 proves that no two of these keys coincide, the
    // master key itself included.
    std::set<std::string> distinct{hex(mk.secrets_key().bytes()), hex(mk.bucket_wrap_key().bytes()),
                                   hex(mk.vault_key().bytes()), hex(mk.identity().x25519_secret().bytes()),
                                   hex(mk.key().bytes())};
    EXPECT_EQ(distinct.size(), 5u);
    EXPECT_NE(MasterKey::generate().identity().pub(), mk.identity().pub());
}

TEST(MasterKey, LabelsAreHkdfWithTheSystemSalt) {
    auto mk = MasterKey::generate();
    // Spells out the salt and label for each key. Changing either in the implementation would
    // silently give different keys for an existing master key, and the test above would still pass
    // because both sides would change together.
    EXPECT_EQ(mk.vault_key(), Key32::derive(mk.key(), "tambrel", "tb/vault"));
    EXPECT_EQ(mk.secrets_key(), Key32::derive(mk.key(), "tambrel", "tb/secrets"));
    EXPECT_EQ(mk.bucket_wrap_key(), Key32::derive(mk.key(), "tambrel", "tb/bucket-wrap"));
    auto id = mk.identity();
    EXPECT_EQ(id.x25519_secret(), Key32::derive(mk.key(), "tambrel", "tb/identity/x25519"));
    // The signing seed is compared through the public key it produces: a device key built from the
    // same seed must have the same public half.
    auto seed = Key32::derive(mk.key(), "tambrel", "tb/identity/ed25519");
    EXPECT_EQ(id.ed25519_pub(), DeviceKey::from_parts(DeviceId{}, seed).pub());
}

// RFC 8032 section 7.1 tests 1 and 2; RFC 7748 section 6.1 (Alice).
TEST(Identity, MatchesPublishedVectors) {
    // The X25519 secret comes first and the Ed25519 seed second. Both have the same type, so
    // swapping them would compile and show up just in the values below.
    Identity id(key_of("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"),
                key_of("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    EXPECT_EQ(hex(id.pub().x25519), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex(id.pub().ed25519), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // Ed25519 signatures involve no random input, so the signature of the empty message can be
    // compared byte for byte.
    EXPECT_EQ(hex(id.sign({})),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25b"
              "f5f0595bbe24655141438e7a100b");

    auto dev = DeviceKey::from_parts(DeviceId{}, key_of("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
    EXPECT_EQ(hex(dev.pub()), "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    auto sig = dev.sign(unhex("72"));
    EXPECT_EQ(hex(sig),
              "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2e"
              "aeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(verify_ed25519(dev.pub(), unhex("72"), sig));
}

TEST(Identity, SignsDeterministicallyAndVerifiesThroughItsPublicHalf) {
    auto id = MasterKey::generate().identity();
    auto msg = bytes_of("hello");
    auto sig = id.sign(msg);
    EXPECT_EQ(sig.size(), 64u);
    EXPECT_EQ(sig, id.sign(msg));
    EXPECT_TRUE(id.pub().verify(msg, sig));
    // One changed letter is enough to fail. text() puts the category in front of the reason, while
    // the later tests compare message(), which is the reason alone.
    EXPECT_EQ(error_in(id.pub().verify(bytes_of("hellO"), sig)).text(), "signature verification failed: bad signature");
}

TEST(VerifyEd25519, ReportsEachFault) {
    auto dev = DeviceKey::generate();
    auto msg = bytes_of("message");
    auto sig = dev.sign(msg);
    // The key is stored with its lowest byte first, so setting byte 0 gives a y coordinate of 2.
    PublicKey not_a_point{};
    not_a_point[0] = 2;  // y = 2 has no x on the curve
    PublicKey small_order{};
    small_order[0] = 1;  // the neutral element
    auto flipped = sig;
    // Byte 40 lies in the second half of the 64-byte signature, the scalar S. The signature keeps
    // its length and its first half but no longer satisfies the equation.
    flipped[40] ^= 1;

    struct Case {
        const char* what;
        PublicKey pub;
        Bytes sig;
        Bytes msg;
        const char* err;
    };
    // Two reasons are told apart. Input that cannot be a signature or a key, through a wrong
    // length or a point off the curve, gives "signature error"; input of the right form that does
    // not match gives "bad signature".
    const Case cases[] = {
        {"valid", dev.pub(), sig, msg, nullptr},
        {"63 bytes", dev.pub(), Bytes(sig.begin(), sig.end() - 1), msg, "signature error"},
        {"65 bytes", dev.pub(), [&] { auto s = sig; s.push_back(0); return s; }(), msg, "signature error"},
        {"not a point", not_a_point, sig, msg, "signature error"},
        {"other message", dev.pub(), sig, bytes_of("messagE"), "bad signature"},
        {"changed signature", dev.pub(), flipped, msg, "bad signature"},
        {"other key", DeviceKey::generate().pub(), sig, msg, "bad signature"},
        // libsodium refuses small-order keys outright, which plain RFC 8032 would let through.
        {"small-order key", small_order, Bytes(64, 0), msg, "bad signature"},
    };
    for (const auto& c : cases) {
        auto r = verify_ed25519(c.pub, c.msg, c.sig);
        if (!c.err) {
            EXPECT_TRUE(r) << c.what;
            continue;
        }
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind(), Error::Kind::Signature) << c.what;
        EXPECT_EQ(r.error().message(), c.err) << c.what;
    }
}

TEST(IdentityPublic, SafetyNumberIsTwelvePaddedGroups) {
    IdentityPublic p{filled(1), filled(2)};
    // SHA-256("tambrel/safety/v1" ‖ 01×32 ‖ 02×32), computed independently.
    EXPECT_EQ(p.safety_number(), "55442 01821 29680 62805 18274 54647 55093 90382 67534 25016 87837 07123");

    auto other_x = p, other_ed = p;
    // Changes the last byte of the first key and the first byte of the second. These are
    // neighbours in the hashed text, so both sides of the seam between the keys are shown to
    // count.
    other_x.x25519[31] ^= 1;
    other_ed.ed25519[0] ^= 1;
    EXPECT_NE(other_x.safety_number(), p.safety_number());
    EXPECT_NE(other_ed.safety_number(), p.safety_number());
    auto n = MasterKey::generate().identity().pub().safety_number();
    // Twelve groups of five digits and eleven spaces make 71 characters. The spaces fall on
    // indexes 5, 11 and so on up to 65, which is i % 6 == 5. A group that lost its leading zero,
    // such as 01821, would shift them.
    ASSERT_EQ(n.size(), 71u);
    for (std::size_t i = 0; i < n.size(); ++i) EXPECT_EQ(n[i] == ' ', i % 6 == 5) << n;
}

TEST(IdentityPublic, JsonHasBothKeysAsBase64Url) {
    // The byte 0xfb repeated encodes as "-_v7", so both characters in which base64url differs from
    // plain base64 occur.
    IdentityPublic p{filled(1), filled(0xfb)};
    EXPECT_EQ(json::to_text(p), R"({"x25519":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE",)"
                                R"("ed25519":"-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_s"})");
    // The members come in reverse order and next to an unknown one; neither may matter.
    auto back = json::from_text<IdentityPublic>(
        R"({"extra":1,"ed25519":"-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_s","x25519":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE"})");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, p);

    // 32 bytes are 256 bits, which take 43 base64 characters without padding.
    const std::string k43 = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE";
    struct Case {
        std::string text;
        std::string err;
    };
    // The first text is one character short and decodes to 31 bytes; the second is one longer and
    // decodes to 33. So the length is refused on both sides of 32.
    const Case cases[] = {
        {R"({"x25519":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ","ed25519":")" + k43 + "\"}", "expected 32 bytes"},
        {R"({"x25519":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB","ed25519":")" + k43 + "\"}", "expected 32 bytes"},
        {R"({"x25519":")" + k43 + "\"}", "missing field `ed25519`"},
        {R"({"x25519":")" + k43 + R"(","ed25519":")" + k43 + R"(","ed25519":")" + k43 + "\"}",
         "duplicate field `ed25519`"},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<IdentityPublic>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind(), Error::Kind::Json);
        // Searches for the reason inside the message and does not compare the whole text.
        EXPECT_NE(r.error().message().find(c.err), std::string::npos) << r.error().message();
    }
}

// Holds one owner, one device and two buckets. The clock stands at march4, so each issued
// certificate and revocation carries a time known in advance.
struct CertFixture : ::testing::Test {
    FixedClock clock{march4};
    Identity owner = MasterKey::generate().identity();
    DeviceKey device = DeviceKey::generate();
    BucketId a = BucketId::random(), b = BucketId::random();

    // A scope of std::nullopt stands for the whole vault, whereas an empty list admits no bucket
    // at all. The two must not be confused.
    DeviceCert issue(std::optional<std::vector<BucketId>> scope, std::string name = "laptop") {
        return owner.issue_device_cert(device.id(), device.pub(), std::move(name), std::move(scope), clock);
    }
};

TEST_F(CertFixture, ScopeDecidesWhichBucketsPass) {
    struct Case {
        const char* what;
        std::optional<std::vector<BucketId>> scope;
        bool a_ok, b_ok;
    };
    // The last case lists b before a, so membership in the scope counts and not its order.
    const Case cases[] = {
        {"whole vault", std::nullopt, true, true},
        {"empty list", std::vector<BucketId>{}, false, false},
        {"only a", std::vector<BucketId>{a}, true, false},
        {"both", std::vector<BucketId>{b, a}, true, true},
    };
    for (const auto& c : cases) {
        auto cert = issue(c.scope);
        auto ra = cert.verify_for(owner.ed25519_pub(), a);
        auto rb = cert.verify_for(owner.ed25519_pub(), b);
        EXPECT_EQ(bool(ra), c.a_ok) << c.what;
        EXPECT_EQ(bool(rb), c.b_ok) << c.what;
        // The signature is valid here, so the refusal is a Permission error that names the device
        // and the bucket, not a Signature error.
        if (!rb) {
            EXPECT_EQ(rb.error().kind(), Error::Kind::Permission);
            EXPECT_EQ(error_in(rb).message(),
                      "device " + device.id().to_string() + " not authorized for bucket " + b.to_string());
        }
    }
}

TEST_F(CertFixture, OwnerIsCheckedBeforeTheSignature) {
    auto cert = issue(std::nullopt);
    auto stranger = MasterKey::generate().identity();
    // The certificate is intact, and checking its signature with the stranger's key would fail
    // too. The message shows that the owner comparison comes first and gives the more precise
    // reason.
    auto r = cert.verify_for(stranger.ed25519_pub(), a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "device certificate issued by a different owner");

    // A certificate re-signed by a stranger but still naming the owner fails on the signature.
    cert.sig = stranger.sign(cert.signing_bytes());
    EXPECT_EQ(error_in(cert.verify_for(owner.ed25519_pub(), a)).message(), "bad signature");
}

TEST_F(CertFixture, EveryFieldIsCovered) {
    auto base = issue(std::vector<BucketId>{a});
    // Starts with six copies of the valid certificate, and each entry then gets one change. The
    // owner is not among them, because a changed owner is already refused before the signature is
    // looked at.
    std::vector<std::pair<const char*, DeviceCert>> changed(6, {"", base});
    changed[0] = {"device_id", base};
    changed[0].second.device_id = DeviceId::random();
    changed[1] = {"device_pub", base};
    changed[1].second.device_pub[3] ^= 1;
    changed[2] = {"name", base};
    changed[2].second.name = "laptoP";
    changed[3] = {"scope", base};
    // Adding a bucket, like removing the scope further down, would widen what the device may
    // reach, so the signature must cover the scope. The bucket tested, a, stays permitted, so the
    // scope check cannot be what refuses.
    changed[3].second.scope->push_back(b);
    changed[4] = {"issued_at", base};
    // Turns 123456000 nanoseconds into 123456001. If the signed text stopped at microseconds, both
    // would read .123456 and the altered certificate would still verify.
    changed[4].second.issued_at.nanos += 1;
    changed[5] = {"scope null", base};
    changed[5].second.scope.reset();
    for (const auto& [what, cert] : changed)
        EXPECT_EQ(error_in(cert.verify_for(owner.ed25519_pub(), a)).message(), "bad signature") << what;
}

TEST_F(CertFixture, SigningBytesAreTheCanonicalText) {
    // The name mixes what must be escaped (tab, 0x01, quote, backslash) with what must stay as it
    // is (UTF-8, slash, 0x7f). One different choice would change the signed bytes and invalidate
    // signatures made earlier.
    DeviceCert cert{DeviceId{}, PublicKey{}, "B\xC3\xBCro\t/\x01\"\\\x7f", std::nullopt, march4, filled(1), Bytes(64, 7)};
    auto text = cert.signing_bytes();
    EXPECT_EQ(std::string(text.begin(), text.end()),
              R"(tambrel/device-cert/v1{"device_id":"aaaaaaaaaaaaaaaaaaaaaaaaaa",)"
              R"("device_pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","name":"B)"
              "\xC3\xBC"
              R"(ro\t/\u0001\"\\)"
              "\x7f"
              R"(","scope":null,"issued_at":"2025-03-04T05:06:07.123456Z",)"
              R"("owner":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE","sig":""})");

    // An empty list is signed as [], apart from the null of an unlimited scope, so one cannot be
    // swapped for the other under the same signature.
    cert.scope = std::vector<BucketId>{};
    text = cert.signing_bytes();
    EXPECT_NE(std::string(text.begin(), text.end()).find(R"("scope":[],)"), std::string::npos);
}

TEST_F(CertFixture, RoundTripsThroughJsonAndSurvivesRespelledTimes) {
    auto cert = issue(std::nullopt, "Büro\tüber\x01");
    auto text = json::to_text(cert);
    auto back = json::from_text<DeviceCert>(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, cert);
    EXPECT_TRUE(back->verify_for(owner.ed25519_pub(), a));

    // The signed text is rebuilt from the parsed fields, so the same instant
    // spelled otherwise in transit still verifies.
    const std::string canonical = "2025-03-04T05:06:07.123456Z";
    // Both spellings mean the same instant: the first writes the zero offset in digits, the second
    // moves the clock and the offset by one hour.
    for (std::string other : {"2025-03-04T05:06:07.123456+00:00", "2025-03-04T06:06:07.123456+01:00"}) {
        auto t = text;
        t.replace(t.find(canonical), canonical.size(), other);
        auto r = json::from_text<DeviceCert>(t);
        ASSERT_TRUE(r) << other;
        EXPECT_EQ(r->issued_at, cert.issued_at) << other;
        EXPECT_TRUE(r->verify_for(owner.ed25519_pub(), a)) << other;
    }
}

TEST_F(CertFixture, TextSignedInAnotherSpellingFailsToVerify) {
    // What another writer might have signed: the right fields in a different spelling.
    auto cert = issue(std::nullopt, "B\xC3\xBCro/1");
    // 120 milliseconds are written as .120, which leaves room for the spellings .12 and .1200
    // below. The time is changed after issuing, so the certificate has to be signed again.
    cert.issued_at = Time::from_unix(1741064767, 120'000'000);
    auto canonical = cert.signing_bytes();
    const std::string good(canonical.begin(), canonical.end());
    // canonical was built while sig still held the first signature, yet verification passes after
    // sig is replaced. The signed text therefore does not depend on sig.
    cert.sig = owner.sign(canonical);
    ASSERT_TRUE(cert.verify_for(owner.ed25519_pub(), a));
    struct Case {
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"07.120Z", "07.120+00:00"}, {"07.120Z", "07.12Z"},  {"07.120Z", "07.1200Z"},
        {"B\xC3\xBC", "B\\u00fc"},   {"ro/1", "ro\\/1"},     {"\"name\":", "\"name\": "},
    };
    for (const auto& c : cases) {
        auto odd = good;
        // Without a match the replacement below would start at npos and throw, so a case that does
        // not apply stops the test here.
        ASSERT_NE(odd.find(c.from), std::string::npos) << c.from;
        odd.replace(odd.find(c.from), std::string_view(c.from).size(), c.to);
        auto signed_odd = cert;
        // The signature is genuine but made over the altered text. The fields stay the same, so
        // verification rebuilds the canonical spelling and the two no longer match.
        signed_odd.sig = owner.sign(bytes_of(odd));
        auto read = json::from_text<DeviceCert>(json::to_text(signed_odd));
        ASSERT_TRUE(read);
        EXPECT_EQ(error_in(read->verify_for(owner.ed25519_pub(), a)).message(), "bad signature") << c.to;
    }
}

TEST_F(CertFixture, AbsentAndNullScopeReadAlikeAndWriteNull) {
    auto cert = issue(std::nullopt);
    auto text = json::to_text(cert);
    auto without = text;
    // The removed piece "scope":null, is 13 characters long, comma included, so the object stays
    // well formed.
    without.erase(without.find(R"("scope":null,)"), 13);
    auto x = json::from_text<DeviceCert>(text), y = json::from_text<DeviceCert>(without);
    ASSERT_TRUE(x);
    ASSERT_TRUE(y) << y.error().text();
    EXPECT_EQ(*x, *y);
    EXPECT_EQ(json::to_text(*y), text);
    // The rebuilt text must contain the null again although the input did not, otherwise the
    // signature would fail.
    EXPECT_TRUE(y->verify_for(owner.ed25519_pub(), a));
}

TEST_F(CertFixture, ReadingRefusesMissingOrMisSizedMembers) {
    auto v = json::to_value(issue(std::nullopt));
    struct Case {
        const char* key;
        json::Value value;  // null: remove
        const char* err;
    };
    const Case cases[] = {
        {"device_id", nullptr, "missing field `device_id`"},
        {"sig", nullptr, "missing field `sig`"},
        {"issued_at", nullptr, "missing field `issued_at`"},
        {"owner", "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ", "expected 32 bytes"},
        {"device_pub", "AQ", "expected 32 bytes"},
    };
    for (const auto& c : cases) {
        auto w = v;
        // A null value in the table removes the member, because a missing member is what those
        // cases test, not one that is present and null.
        if (c.value.is_null()) w.erase(c.key);
        else w[c.key] = c.value;
        auto r = json::from_text<DeviceCert>(w.dump());
        ASSERT_FALSE(r) << c.key;
        EXPECT_NE(r.error().message().find(c.err), std::string::npos) << r.error().message();
    }
    // Any length of sig reads; only verifying cares.
    v["sig"] = "AQ";
    // AQ decodes to a single byte. The certificate reads, and verifying then reports the wrong
    // length as "signature error".
    auto r = json::from_text<DeviceCert>(v.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(error_in(r->verify_for(owner.ed25519_pub(), a)).message(), "signature error");
}

TEST_F(CertFixture, RevocationsSignTheirTextWithANumericOffset) {
    // The fixture's clock supplies the revocation time, so the signed text can be written out in
    // full.
    auto rev = DeviceRevocation::create(owner, device.id(), clock);
    auto text = rev.signing_bytes();
    // The signed text is not JSON: a prefix, the device id and the time are joined by bars, and
    // UTC is written as +00:00 where the JSON form has Z. Both spellings must stay apart, since
    // the signature covers this one.
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "tambrel/revoke/v1|" + device.id().to_string() + "|2025-03-04T05:06:07.123456+00:00");
    EXPECT_TRUE(rev.verify(owner.ed25519_pub()));
    // The device's own key is not the owner's, so the owner comparison refuses before any
    // signature check.
    EXPECT_EQ(error_in(rev.verify(device.pub())).message(), "revocation from a different owner");

    // The owner text is 32 bytes of 0x01, the same as filled(1), so verifying with that key below
    // gets past the owner comparison.
    auto read = json::from_text<DeviceRevocation>(
        R"({"device_id":")" + device.id().to_string() +
        R"(","revoked_at":"2025-03-04T05:06:07Z","owner":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE","sig":""})");
    ASSERT_TRUE(read) << read.error().text();
    text = read->signing_bytes();
    // A time of whole seconds is written without any decimals.
    EXPECT_TRUE(std::string(text.begin(), text.end()).ends_with("|2025-03-04T05:06:07+00:00"));
    EXPECT_EQ(error_in(read->verify(filled(1))).message(), "signature error");

    auto changed = rev;
    // Moving the time by one second changes the signed text, so a revocation cannot be redated
    // under its old signature.
    changed.revoked_at = changed.revoked_at.plus_secs(1);
    EXPECT_EQ(error_in(changed.verify(owner.ed25519_pub())).message(), "bad signature");
    auto missing = json::from_text<DeviceRevocation>(R"({"device_id":")" + device.id().to_string() + "\"}");
    ASSERT_FALSE(missing);
}

}  // namespace
}  // namespace tb::keys
