#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <sstream>

#include "autofill/passkey.hpp"
#include "b64.hpp"
#include "hex.hpp"
#include "record_codec.hpp"
#include "webauthn_rp.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace tb::autofill::passkey_test {
namespace {

using crypto::Bytes;
using testing::hex;
using testing::unhex;

const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();

// RFC 6979 A.2.5: the P-256 key pair.
constexpr std::string_view rfc_x = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
constexpr std::string_view rfc_ux = "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6";
constexpr std::string_view rfc_uy = "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";
// The group order n.
constexpr std::string_view order = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

Passkey with_key(std::string_view scalar_hex) {
    Passkey p;
    p.credential_id = b64::enc(unhex("00112233445566778899aabbccddeeff"));
    p.rp_id = "example.com";
    p.user_handle = b64::enc(std::string_view("user-1"));
    p.user_name = "ann@example.com";
    p.private_key = b64::enc_secret(unhex(scalar_hex));
    p.created_at = t0;
    return p;
}

std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

// r and s of a DER signature, in hex.
std::pair<std::string, std::string> r_s(const Bytes& der) {
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    if (!sig) return {"not DER", ""};
    auto bn_hex = [](const BIGNUM* b) {
        std::array<std::uint8_t, 32> out{};
        BN_bn2binpad(b, out.data(), 32);
        return hex(out);
    };
    std::pair<std::string, std::string> out{bn_hex(ECDSA_SIG_get0_r(sig)), bn_hex(ECDSA_SIG_get0_s(sig))};
    ECDSA_SIG_free(sig);
    return out;
}

// OpenSSL's own check of an ECDSA-SHA256 signature against a
// SubjectPublicKeyInfo.
bool openssl_verifies(const Bytes& spki, crypto::BytesView message, const Bytes& der) {
    const unsigned char* p = spki.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, der.data(), der.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

TEST(Es256, GivesThePublishedDeterministicSignatures) {
    struct Case {
        const char* message;
        const char* k;
        const char* r;
        const char* s;
    };
    const Case cases[] = {
        {"sample", "A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60",
         "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
         "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
        {"test", "D16B6AE827F17175E040871A1C7EC3500192C4C92677336EC2537ACAEE0008E0",
         "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
         "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
    };
    auto key = SigningKey::from_scalar(unhex(rfc_x));
    ASSERT_TRUE(key) << err(key);
    auto xy = key->public_xy();
    ASSERT_TRUE(xy) << err(xy);
    EXPECT_EQ(hex(xy->x), lower(rfc_ux));
    EXPECT_EQ(hex(xy->y), lower(rfc_uy));
    auto spki = with_key(rfc_x).public_key_spki();
    ASSERT_TRUE(spki) << err(spki);

    for (const auto& c : cases) {
        std::string_view message = c.message;
        EXPECT_EQ(hex(key->nonce(crypto::sha256(message)).bytes()), lower(c.k)) << c.message;
        auto sig = key->sign(message);
        ASSERT_TRUE(sig) << err(sig);
        EXPECT_EQ(r_s(*sig), std::pair(lower(c.r), lower(c.s))) << c.message;
        EXPECT_LE(sig->size(), 72u);
        auto again = key->sign(message);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *sig) << c.message;
        EXPECT_TRUE(openssl_verifies(*spki, message, *sig)) << c.message;
        // One byte changed in the message: OpenSSL refuses the signature.
        std::string other(message);
        other[0] ^= 1;
        EXPECT_FALSE(openssl_verifies(*spki, other, *sig)) << c.message;
    }
}

TEST(Es256, ReducesADigestAboveTheOrderForTheNonce) {
    auto key = SigningKey::from_scalar(unhex(rfc_x)).value();
    crypto::Digest high, rest, n;
    high.fill(0xff);
    auto copy = [](crypto::Digest& to, const Bytes& from) { std::copy(from.begin(), from.end(), to.begin()); };
    copy(rest, unhex("00000000ffffffff00000000000000004319055258e8617b0c46353d039cdaae"));
    copy(n, unhex(order));
    crypto::Digest zero{};
    EXPECT_EQ(hex(key.nonce(high).bytes()), hex(key.nonce(rest).bytes()));
    EXPECT_EQ(hex(key.nonce(n).bytes()), hex(key.nonce(zero).bytes()));
    EXPECT_NE(hex(key.nonce(high).bytes()), hex(key.nonce(n).bytes()));
}

TEST(Es256, RefusesPrivateKeysThatAreNotScalars) {
    const std::string n_minus_1 = std::string(order.substr(0, 63)) + "0";
    struct Case {
        std::string text;  // the stored private_key text
        const char* want;  // an error's start, or nullptr
    };
    const std::string valid = b64::enc(unhex(rfc_x));
    const Case cases[] = {
        {valid, nullptr},
        {valid + "=", "invalid format: base64: "},
        {valid.substr(0, 42) + "*", "invalid format: base64: "},
        {valid.substr(0, 42) + "+", "invalid format: base64: "},
        {b64::enc(Bytes(31, 0x11)), "invalid format: bad passkey private key"},
        {b64::enc(Bytes(33, 0x11)), "invalid format: bad passkey private key"},
        {b64::enc(Bytes(32, 0x00)), "invalid format: bad passkey private key"},
        {b64::enc(unhex(order)), "invalid format: bad passkey private key"},
        {b64::enc(Bytes(32, 0xff)), "invalid format: bad passkey private key"},
        {b64::enc(unhex(n_minus_1)), nullptr},
        {b64::enc(unhex(std::string(62, '0') + "01")), nullptr},
    };
    for (const auto& c : cases) {
        Passkey p = with_key(rfc_x);
        p.private_key = crypto::SecretString(c.text);
        auto spki = p.public_key_spki();
        auto cose = p.cose_key();
        auto sig = sign_assertion(p, Bytes(37, 0), std::string_view("{}"));
        if (!c.want) {
            EXPECT_TRUE(spki && cose && sig) << c.text << ": " << err(spki);
            continue;
        }
        for (const std::string& got : {err(p.signing_key()), err(spki), err(cose), err(sig)})
            EXPECT_TRUE(got.starts_with(c.want)) << c.text << ": " << got;
    }
}

TEST(PasskeyRecord, NewPasskeysReadBackWithTheirKey) {
    FixedClock clock(t0);
    const Passkey p = new_passkey("example.com", "Example", Bytes{1, 2, 3}, "ann", "Ann", clock);
    EXPECT_EQ(p.credential_id.size(), 22u);
    EXPECT_EQ(p.private_key.size(), 43u);
    EXPECT_EQ(p.user_handle, "AQID");
    EXPECT_EQ(p.alg, -7);
    EXPECT_EQ(p.created_at, t0);
    EXPECT_NE(new_passkey("example.com", "Example", Bytes{1, 2, 3}, "ann", "Ann", clock).credential_id,
              p.credential_id);

    json::Out text;
    json::write_text(text, p);
    auto back = json::from_text<Passkey>(text.view());
    ASSERT_TRUE(back) << err(back);
    EXPECT_EQ(*back, p);
    auto spki = back->public_key_spki();
    ASSERT_TRUE(spki) << err(spki);
    ASSERT_EQ(spki->size(), spki_len);
    EXPECT_EQ(hex(std::span(*spki).first(27)), "3059301306072a8648ce3d020106082a8648ce3d03010703420004");
    auto xy = back->public_xy();
    ASSERT_TRUE(xy);
    EXPECT_EQ(hex(std::span(*spki).subspan(27)), hex(xy->x) + hex(xy->y));
}

TEST(PasskeyRecord, WritesNineKeysInOrderAndReadsDefaults) {
    Passkey p = with_key(rfc_x);
    p.rp_name = "Example";
    json::Out text;
    json::write_text(text, p);
    const std::string key = b64::enc(unhex(rfc_x));
    EXPECT_EQ(text.view(), R"({"credential_id":"ABEiM0RVZneImaq7zN3u_w","rp_id":"example.com","rp_name":"Example",)"
                           R"("user_handle":"dXNlci0x","user_name":"ann@example.com","user_display_name":"",)"
                           R"("private_key":")" + key + R"(","alg":-7,"created_at":"2024-05-01T08:00:00Z"})");

    // Optional keys fall back; unknown ones are skipped.
    auto bare = json::from_text<Passkey>(
        R"({"credential_id":"AA","rp_id":"a.com","user_handle":"AQ","private_key":"x","created_at":"2024-05-01T08:00:00Z","extra":1})");
    ASSERT_TRUE(bare) << err(bare);
    EXPECT_EQ(bare->alg, -7);
    EXPECT_EQ(bare->rp_name, "");
    EXPECT_EQ(bare->user_name, "");
    EXPECT_EQ(bare->user_display_name, "");

    // Missing required keys are reported in the record's order.
    struct Case {
        std::vector<const char*> present;
        const char* missing;
    };
    const Case cases[] = {
        {{}, "credential_id"},
        {{"credential_id"}, "rp_id"},
        {{"credential_id", "rp_id", "private_key", "created_at"}, "user_handle"},
        {{"credential_id", "rp_id", "user_handle", "created_at"}, "private_key"},
        {{"created_at", "private_key", "user_handle", "rp_id"}, "credential_id"},
        {{"credential_id", "rp_id", "user_handle", "private_key"}, "created_at"},
    };
    const std::map<std::string, std::string> values = {{"credential_id", "\"AA\""},
                                                       {"rp_id", "\"a.com\""},
                                                       {"user_handle", "\"AQ\""},
                                                       {"private_key", "\"x\""},
                                                       {"created_at", "\"2024-05-01T08:00:00Z\""}};
    for (const auto& c : cases) {
        std::string doc = "{";
        for (const char* k : c.present) doc += fmt::format("{}\"{}\":{}", doc.size() > 1 ? "," : "", k, values.at(k));
        doc += "}";
        auto r = json::from_text<Passkey>(doc);
        EXPECT_EQ(err(r), fmt::format("json error: missing field `{}`", c.missing)) << doc;
    }
}

TEST(PasskeyRecord, DebugFormHidesTheKey) {
    const Passkey p = with_key(rfc_x);
    std::ostringstream os;
    os << p;
    EXPECT_EQ(os.str(), R"(Passkey { credential_id: "ABEiM0RVZneImaq7zN3u_w", rp_id: "example.com", user_name: "ann@example.com" })");
    EXPECT_EQ(::testing::PrintToString(p), os.str());
    EXPECT_EQ(p.debug(), os.str());

    EXPECT_EQ(p.item_name(), "passkey example.com ABEiM0RVZn");
    Passkey shorter = p;
    shorter.credential_id = "AbC";
    EXPECT_EQ(shorter.item_name(), "passkey example.com AbC");
}

TEST(AuthenticatorData, HasTheWebAuthnLayout) {
    const Passkey p = with_key(rfc_x);
    auto cose = p.cose_key();
    ASSERT_TRUE(cose) << err(cose);
    ASSERT_EQ(cose->size(), cose_key_len);
    auto xy = p.public_xy().value();
    EXPECT_EQ(hex(*cose), "a5010203262001215820" + hex(xy.x) + "225820" + hex(xy.y));
    EXPECT_EQ(cose_es256(xy.x, xy.y), *cose);

    const Bytes id = unhex("00112233445566778899aabbccddeeff");
    const Bytes reg = authenticator_data("example.com", true, AttestedCredential{id, *cose});
    ASSERT_EQ(reg.size(), 148u);
    const auto rp_hash = crypto::sha256(std::string_view("example.com"));
    EXPECT_EQ(hex(std::span(reg).first(32)), hex(rp_hash));
    EXPECT_EQ(reg[32], 0x5D);
    EXPECT_EQ(hex(std::span(reg).subspan(33, 4)), "00000000");
    EXPECT_EQ(hex(std::span(reg).subspan(37, 16)), hex(aaguid));
    EXPECT_EQ(hex(std::span(reg).subspan(53, 2)), "0010");
    EXPECT_EQ(hex(std::span(reg).subspan(55, 16)), hex(id));
    EXPECT_EQ(hex(std::span(reg).subspan(71)), hex(*cose));

    const Bytes get = authenticator_data("example.com", true, std::nullopt);
    ASSERT_EQ(get.size(), 37u);
    EXPECT_EQ(hex(std::span(get).first(32)), hex(rp_hash));
    EXPECT_EQ(get[32], 0x1D);
    EXPECT_EQ(hex(std::span(get).subspan(33)), "00000000");
    EXPECT_EQ(element_at(authenticator_data("example.com", false, std::nullopt), 32), 0x19);

    const Bytes att = attestation_object_none(reg);
    const std::string head = "a3" "63666d74" "646e6f6e65" "6761747453746d74" "a0" "686175746844617461";
    EXPECT_EQ(hex(std::span(att).first(att.size() - reg.size())), head + "5894");
    EXPECT_EQ(hex(std::span(att).last(reg.size())), hex(reg));
}

TEST(AuthenticatorData, AttestationUsesTheShortestByteStringHead) {
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "40"},      {23, "57"},       {24, "5818"},         {255, "58ff"},
        {256, "590100"}, {65535, "59ffff"}, {65536, "5a00010000"},
    };
    for (const auto& [len, want] : cases) {
        const Bytes att = attestation_object_none(Bytes(len, 0xab));
        const std::size_t fixed = 1 + 4 + 5 + 8 + 1 + 9;  // map head, the three keys, "none", the empty map
        ASSERT_GE(att.size(), fixed + len);
        EXPECT_EQ(hex(std::span(att).subspan(fixed, att.size() - fixed - len)), want) << len;
    }
}

TEST(ClientData, IsCompactJsonInItsOrder) {
    EXPECT_EQ(client_data_json("webauthn.create", "Y2hhbGxlbmdl", "https://example.com", false),
              R"({"type":"webauthn.create","challenge":"Y2hhbGxlbmdl","origin":"https://example.com","crossOrigin":false})");
    EXPECT_EQ(client_data_json("webauthn.get", "a\"b\\c", "https://x.test\n", true),
              R"({"type":"webauthn.get","challenge":"a\"b\\c","origin":"https://x.test\n","crossOrigin":true})");
}

TEST(RpIdAllowed, HostOrARegistrableParentOnASecurePage) {
    struct Case {
        const char* rp_id;
        const char* origin;
        bool want;
    };
    const Case cases[] = {
        {"login.example.com", "https://login.example.com", true},
        {"example.com", "https://login.example.com", true},
        {"example.com", "https://a.b.example.com:8443", true},
        {"com", "https://login.example.com", false},                 // a top-level suffix
        {"github.io", "https://alice.github.io", false},             // a suffix of the private section
        {"alice.github.io", "https://alice.github.io", true},
        {"ample.com", "https://example.com", false},                 // ends with it, but not at a dot
        {"example.org", "https://example.com", false},
        {"login.example.com", "https://example.com", false},         // a child of the host
        {"example.com", "http://example.com", false},
        {"localhost", "http://localhost", true},
        {"localhost", "http://localhost:3000", true},
        {"app.localhost", "http://app.localhost", true},
        {"Example.com", "https://example.com", false},
        {" example.com", "https://example.com", false},
        {"example.com ", "https://example.com", false},
        {"", "https://example.com", false},
        {"example.com", "example.com", false},                       // no "://"
        {"example.com", "https://example.com/path", true},
        {"127.0.0.1", "https://127.0.0.1", true},
        {"0.0.1", "https://127.0.0.1", false},
        {"com.example.app", "androidapp://com.example.app", false},
        {"example.com", "ftp://example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rp_id_allowed(c.rp_id, c.origin), c.want) << c.rp_id << " on " << c.origin;
}

TEST(WebAuthnJson, RegistrationErrorsFollowTheSteps) {
    Passkey p = with_key(rfc_x);
    p.credential_id = "AB=";
    EXPECT_TRUE(err(registration_json(p, std::string_view("{}"))).starts_with("invalid format: base64: "));
    p.private_key = crypto::SecretString(b64::enc(Bytes(32, 0)));
    // The credential id is read first.
    EXPECT_TRUE(err(registration_json(p, std::string_view("{}"))).starts_with("invalid format: base64: "));
    p.credential_id = "AAEC";
    EXPECT_EQ(err(registration_json(p, std::string_view("{}"))), "invalid format: bad passkey private key");
    EXPECT_EQ(err(assertion_json(p, std::string_view("{}"))), "invalid format: bad passkey private key");
}

// The ceremonies as @simplewebauthn/server checks them as the relying party.
TEST(WebAuthnJson, ARelyingPartyAcceptsRegistrationAndAssertion) {
    const std::string origin = "https://login.example.com", rp_id = "example.com";
    const std::string reg_challenge = b64::enc(crypto::random_bytes(32));
    const std::string get_challenge = b64::enc(crypto::random_bytes(32));
    const Passkey p = new_passkey(rp_id, "Example", Bytes{9, 8, 7, 6}, "ann", "Ann");
    const std::string reg_client = client_data_json("webauthn.create", reg_challenge, origin, false);
    const std::string get_client = client_data_json("webauthn.get", get_challenge, origin, false);
    auto reg = registration_json(p, reg_client);
    ASSERT_TRUE(reg) << err(reg);
    auto get = assertion_json(p, get_client);
    ASSERT_TRUE(get) << err(get);
    EXPECT_EQ((*reg)["response"]["transports"], json::Value::parse(R"(["hybrid","internal"])"));
    EXPECT_EQ((*reg)["clientExtensionResults"], json::Value::parse(R"({"credProps":{"rk":true}})"));
    EXPECT_EQ((*get)["response"]["userHandle"], p.user_handle);
    EXPECT_EQ((*get)["clientExtensionResults"], json::Value::object());

    const std::string cose = b64::enc(p.cose_key().value());
    const json::Value credential = {{"id", p.credential_id}, {"public_key", cose}, {"counter", 0}};
    auto check = [&](const char* kind, const json::Value& response, const std::string& challenge,
                     const std::string& at, const std::string& rp) {
        json::Value c = {{"kind", kind}, {"response", response}, {"challenge", challenge}, {"origin", at}, {"rp_id", rp}};
        if (std::string_view(kind) == "authentication") c["credential"] = credential;
        return c;
    };
    json::Value tampered = *get;
    tampered["response"]["signature"] = b64::enc(crypto::random_bytes(70));
    json::Value other_client = *get;
    other_client["response"]["clientDataJSON"] =
        b64::enc(client_data_json("webauthn.get", get_challenge, "https://evil.example.net", false));
    const json::Value checks = json::Value::array({
        check("registration", *reg, reg_challenge, origin, rp_id),
        check("authentication", *get, get_challenge, origin, rp_id),
        // Near misses, each refused.
        check("registration", *reg, get_challenge, origin, rp_id),
        check("registration", *reg, reg_challenge, "https://example.com", rp_id),
        check("registration", *reg, reg_challenge, origin, "login.example.com"),
        check("authentication", *get, reg_challenge, origin, rp_id),
        check("authentication", tampered, get_challenge, origin, rp_id),
        check("authentication", other_client, get_challenge, origin, rp_id),
        check("authentication", *reg, get_challenge, origin, rp_id),
    });
    json::Value results;
    try {
        results = testing::webauthn_rp(checks);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    ASSERT_EQ(results.size(), checks.size()) << results.dump();
    const json::Value& r = results[0];
    ASSERT_EQ(r["verified"], true) << r.dump();
    EXPECT_EQ(r["fmt"], "none");
    std::string uuid = hex(aaguid);
    for (std::size_t at : {8u, 13u, 18u, 23u}) uuid.insert(at, "-");
    EXPECT_EQ(r["aaguid"], uuid);
    EXPECT_EQ(r["user_verified"], true);
    EXPECT_EQ(r["backed_up"], true);
    EXPECT_EQ(r["device_type"], "multiDevice");
    EXPECT_EQ(r["credential"]["id"], p.credential_id);
    EXPECT_EQ(r["credential"]["public_key"], cose);
    EXPECT_EQ(r["credential"]["counter"], 0);
    EXPECT_EQ(results[1]["verified"], true) << results[1].dump();
    EXPECT_EQ(results[1]["user_verified"], true);
    EXPECT_EQ(results[1]["new_counter"], 0);
    for (std::size_t i = 2; i < results.size(); ++i)
        EXPECT_EQ(results[i]["verified"], false) << i << ": " << results[i].dump();
}

}  // namespace
}  // namespace tb::autofill::passkey_test
