#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>

#include "autofill/passkey.hpp"
#include "b64.hpp"
#include "devtools/import_more.hpp"
#include "import_want.hpp"
#include "item_fields.hpp"

namespace tb::devtools::import::bitwarden_test {
namespace {

using crypto::SecretString;
using secrets::CustomField;
using secrets::FieldKind;
using secrets::ItemKind;
using want::clock;
using want::now;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PKey p256_key() {
    PKey key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    EXPECT_TRUE(key);
    return key;
}

// The key as base64url of its PKCS#8 DER form.
std::string pkcs8(EVP_PKEY* key) {
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(key),
                                                                                  &PKCS8_PRIV_KEY_INFO_free);
    unsigned char* der = nullptr;
    int len = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
    EXPECT_GT(len, 0);
    std::string out = b64::enc(crypto::BytesView(std::span<const std::uint8_t>(der, static_cast<std::size_t>(len))));
    OPENSSL_free(der);
    return out;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Signs an assertion with the imported passkey and checks it with OpenSSL
// against the public key the passkey reports and the key it was made from.
void expect_signs(const autofill::Passkey& pk, EVP_PKEY* original) {
    auto spki = pk.public_key_spki();
    ASSERT_TRUE(spki);
    const unsigned char* p = spki->data();
    PKey pub(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki->size())), &EVP_PKEY_free);
    ASSERT_TRUE(pub);
    EXPECT_EQ(EVP_PKEY_eq(pub.get(), original), 1);

    auto auth = autofill::authenticator_data(pk.rp_id, true, std::nullopt);
    std::string client = autofill::client_data_json("webauthn.get", "Y2hhbGxlbmdl", "https://" + pk.rp_id, false);
    auto sig = autofill::sign_assertion(pk, auth, bytes(client));
    ASSERT_TRUE(sig);
    crypto::Bytes signed_data(auth.begin(), auth.end());
    unsigned char hash[32];
    unsigned int hash_len = 0;
    ASSERT_EQ(EVP_Digest(client.data(), client.size(), hash, &hash_len, EVP_sha256(), nullptr), 1);
    signed_data.insert(signed_data.end(), hash, hash + hash_len);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), signed_data.data(), signed_data.size()), 1);
    signed_data.back() ^= 1;
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), signed_data.data(), signed_data.size()), 0);
}

struct Fixture {
    PKey one = p256_key();
    PKey two = p256_key();
    std::string text;

    Fixture() : text(want::fixture("bitwarden.json")) {
        replace_all(text, "KEY_ONE", pkcs8(one.get()));
        replace_all(text, "KEY_TWO", pkcs8(two.get()));
    }
};

const Time revised = *Time::parse("2024-03-01T08:00:00Z");

ImportSet pick(const ImportSet& set, std::initializer_list<std::size_t> at) {
    ImportSet out;
    for (std::size_t i : at) out.items.push_back(set.items.at(i));
    return out;
}

const std::vector<std::string> fixture_skipped = {
    "Old: in the trash",
    "Empty creds: login without a password",
    "Big curve: passkey not imported (invalid format: only P-256 (ES256) passkeys can be imported)",
    "Big curve: passkey not imported (invalid format: the passkey's private key isn't readable)",
    "Big curve: passkey not imported (invalid format: the passkey has no website)",
    "Hidden empty: login without a password",
    "Nothing: empty note",
    "No key: SSH key without a private key",
    "Future: unsupported item type",
    "Fraction: unsupported item type",
    "Typeless: unsupported item type",
};

TEST(BitwardenJson, FixtureItemsInOrder) {
    Fixture fx;
    ImportSet set;
    ASSERT_TRUE(bitwarden_json(fx.text, set, clock));
    EXPECT_EQ(set.skipped, fixture_skipped);
    ASSERT_EQ(set.items.size(), 12u);

    want::expect_items(pick(set, {0, 3, 4, 5, 6, 7, 11}),
                       {
                           {"Home", "GitHub", ItemKind::password, "gh-pass", "octo", "https://github.com/login",
                            "main account\nOne-time password: JBSWY3DPEHPK3PXP",
                            {{"PIN", "1234", FieldKind::hidden},
                             {"field", "blank name", FieldKind::text},
                             {"Count", "7", FieldKind::text}},
                            revised, revised},
                           {"Bitwarden", "Big curve", ItemKind::password, "pw", std::nullopt, std::nullopt,
                            std::nullopt, {}, now, now},
                           // The first hidden field is the key and leaves the fields; its copy stays.
                           {"Bitwarden", "API", ItemKind::api_key, "abc", "svc", std::nullopt, std::nullopt,
                            {{"Note", "visible", FieldKind::text}, {"Copy", "abc", FieldKind::hidden}}, now, now},
                           {"Bitwarden", "Code only", ItemKind::password, "", std::nullopt, std::nullopt,
                            "One-time password: JBSWY3DPEHPK3PXP", {}, now, now},
                           {"Bitwarden", "Recipe", ItemKind::note, "flour\nwater", std::nullopt, std::nullopt,
                            std::nullopt, {}, now, now},
                           {"Bitwarden", "Door", ItemKind::note, "", std::nullopt, std::nullopt, std::nullopt,
                            {{"code", "4321", FieldKind::text}}, now, now},
                           {"Bitwarden", "Server key", ItemKind::ssh_key,
                            "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA==\n-----END OPENSSH PRIVATE KEY-----\n",
                            std::nullopt, std::nullopt, "deploy", {}, now, now},
                       });

    // Cards: the Bitwarden brand only where the number names none.
    const auto& visa = set.items[8].item;
    EXPECT_EQ(visa.kind, ItemKind::card);
    EXPECT_EQ(visa.value, "4111 1111 1111 1111");
    EXPECT_EQ(visa.note, "travel");
    EXPECT_TRUE(visa.fields.empty());
    ASSERT_TRUE(visa.card);
    EXPECT_EQ(visa.card->holder, "Ann Lee");
    EXPECT_EQ(visa.card->exp_month, 7);
    EXPECT_EQ(visa.card->exp_year, 2030);
    EXPECT_EQ(visa.card->cvv, "123");
    EXPECT_EQ(visa.card->pin, "");
    const auto& store = set.items[9].item;
    EXPECT_EQ(store.value, "");
    EXPECT_EQ(store.fields, (std::vector<CustomField>{{"Brand", "Visa", FieldKind::text},
                                                      {"Store", "Acme", FieldKind::text}}));
    ASSERT_TRUE(store.card);
    EXPECT_EQ(store.card->exp_month, std::nullopt);
    EXPECT_EQ(store.card->exp_year, std::nullopt);  // 99999 does not fit

    const auto& me = set.items[10].item;
    EXPECT_EQ(me.kind, ItemKind::identity);
    EXPECT_EQ(me.value, "");
    ASSERT_TRUE(me.identity);
    secrets::IdentityInfo id;
    id.title = "Dr";
    id.first_name = "Ann";
    id.last_name = "Lee";
    id.email = "ann@example.com";
    id.phone = "+31 20 555 0100";
    id.address1 = "1 Main St";
    id.address2 = "Flat 2, Back door";
    id.city = "Town";
    id.state = "NH";
    id.postal_code = "12345";
    id.country = "NL";
    EXPECT_EQ(*me.identity, id);
    EXPECT_EQ(me.fields, (std::vector<CustomField>{{"Username", "annl", FieldKind::text},
                                                   {"Social security number", "123-45-6789", FieldKind::hidden},
                                                   {"License number", "D123", FieldKind::hidden},
                                                   {"Own", "x", FieldKind::text}}));
}

TEST(BitwardenJson, PasskeysOfALoginWithNothingElse) {
    Fixture fx;
    ImportSet set;
    ASSERT_TRUE(bitwarden_json(fx.text, set, clock));
    const Time revision = *Time::parse("2024-05-06T07:08:09Z");
    struct Want {
        std::string name;
        std::string credential_id, rp_id, rp_name, user_handle, user_name, display;
        Time created;
        EVP_PKEY* key;
    };
    const Want wants[] = {
        {"passkey shop.example bxwqO01eT2", "bxwqO01eT2CKmwwdLj9KWw", "shop.example", "Shop", "dXNlci00Mv_-",
         "alice@shop.example", "Alice", *Time::parse("2023-11-14T22:13:20Z"), fx.one.get()},
        // Names fall back to the login's user name, the site to its id.
        {"passkey login.example --__AQ", "--__AQ", "login.example", "login.example", "", "pk-user", "pk-user", now,
         fx.two.get()},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const Imported& got = set.items[1 + i];
        const Want& w = wants[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(got.group, "Ops");
        EXPECT_EQ(got.name, w.name);
        EXPECT_EQ(got.item.kind, ItemKind::passkey);
        EXPECT_EQ(got.item.username, "pk-user");
        EXPECT_EQ(got.item.url, "https://shop.example/");
        EXPECT_EQ(got.item.note, std::nullopt);
        EXPECT_TRUE(got.item.fields.empty());
        EXPECT_EQ(got.item.updated_at, revision);
        EXPECT_EQ(got.item.value_changed_at, revision);
        auto pk = json::from_text<autofill::Passkey>(got.item.value.view());
        ASSERT_TRUE(pk) << pk.error().text();
        EXPECT_EQ(pk->credential_id, w.credential_id);
        EXPECT_EQ(pk->rp_id, w.rp_id);
        EXPECT_EQ(pk->rp_name, w.rp_name);
        EXPECT_EQ(pk->user_handle, w.user_handle);
        EXPECT_EQ(pk->user_name, w.user_name);
        EXPECT_EQ(pk->user_display_name, w.display);
        EXPECT_EQ(pk->created_at, w.created);
        EXPECT_EQ(pk->alg, -7);
        EXPECT_EQ(pk->private_key.size(), 43u);
        EXPECT_EQ(pk->item_name(), w.name);
        expect_signs(*pk, w.key);
    }
}

TEST(BitwardenJson, ThroughTheDispatcher) {
    Fixture fx;
    auto got = parse_with(Source::bitwarden_json, bytes(fx.text), std::nullopt);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->skipped, fixture_skipped);
    ASSERT_EQ(got->items.size(), 12u);
    // The one-time-code lines became codes.
    EXPECT_TRUE(got->items[0].item.totp);
    EXPECT_EQ(got->items[0].item.note, "main account");
    EXPECT_TRUE(got->items[5].item.totp);
    EXPECT_EQ(got->items[5].item.note, std::nullopt);
    EXPECT_EQ(got->items[8].item.kind, ItemKind::card);
    EXPECT_EQ(got->groups(), (std::map<std::string, std::size_t>{{"Bitwarden", 9}, {"Home", 1}, {"Ops", 2}}));
}

TEST(BitwardenJson, DocumentRules) {
    struct Case {
        std::string text;
        std::string error;  // empty: succeeds
        std::vector<std::string> skipped = {};
        std::size_t items = 0;
    };
    const std::string note = R"({"type":2,"name":"n","notes":"x"})";
    const Case cases[] = {
        {R"({"encrypted":true,"items":[]})",
         "invalid format: this is an encrypted Bitwarden export; export again choosing the plain \".json\" format"},
        {R"({"encrypted":"true","items":[)" + note + "]}", "", {}, 1},
        {R"({"encrypted":1,"items":[]})", ""},
        {R"({"items":[]})", ""},
        {R"({"items":{}})", R"(invalid format: not a Bitwarden JSON export (no "items"))"},
        {R"({"items":null})", R"(invalid format: not a Bitwarden JSON export (no "items"))"},
        {R"({"folders":[]})", R"(invalid format: not a Bitwarden JSON export (no "items"))"},
        {R"([])", R"(invalid format: not a Bitwarden JSON export (no "items"))"},
        {R"({"items":[null, 3, {"type":2,"notes":"x","deletedDate":false}]})", "",
         {": unsupported item type", ": unsupported item type", ": in the trash"}},
        {R"({"items":[)" + note + R"(],"folders":"x","collections":{}})", "", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ImportSet set;
        auto got = bitwarden_json(c.text, set, clock);
        if (!c.error.empty()) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().text(), c.error);
            EXPECT_TRUE(set.items.empty());
            continue;
        }
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(set.skipped, c.skipped);
        EXPECT_EQ(set.items.size(), c.items);
    }
}

TEST(BitwardenJson, BrokenDocumentsImportNothing) {
    Fixture fx;
    for (std::string text : {fx.text.substr(0, fx.text.size() / 2), std::string("{\"items\": [}"),
                             std::string("")}) {
        SCOPED_TRACE(text.substr(0, 40));
        auto got = parse_with(Source::bitwarden_json, bytes(text), std::nullopt);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().is(Error::Kind::Format));
        EXPECT_TRUE(got.error().message().starts_with("not a Bitwarden JSON export: ")) << got.error().message();
        EXPECT_GT(got.error().message().size(), std::string_view("not a Bitwarden JSON export: ").size());
    }
    auto truncated = parse_with(Source::bitwarden_json, bytes(fx.text.substr(0, 200)), std::nullopt);
    ASSERT_FALSE(truncated);
    EXPECT_NE(truncated.error().message().find("line"), std::string::npos) << truncated.error().message();
}

TEST(BitwardenJson, GroupsDatesAndFields) {
    const std::string text = R"({
      "folders": [{"id":"f","name":"Folder"}, {"id":"f","name":"Later"}, {"id":"g","name":7}],
      "collections": [{"id":"c","name":"Coll"}, {"id":"d","name":"Second"}],
      "items": [
        {"type":2,"notes":"a","name":"1","folderId":"f","collectionIds":["c"]},
        {"type":2,"notes":"a","name":"2","folderId":"x","collectionIds":["c"]},
        {"type":2,"notes":"a","name":"3","folderId":"g","collectionIds":["x","d"]},
        {"type":2,"notes":"a","name":"4","collectionIds":[]},
        {"type":2,"notes":"a","name":"5","folderId":null,"collectionIds":"c"},
        {"type":2,"notes":"a","name":"6","revisionDate":"2024-02-30T00:00:00Z"},
        {"type":2,"notes":"a","name":"7","revisionDate":"2024-06-01T12:00:00.5-01:30"},
        {"type":2,"name":"8","fields":[{"name":"t","value":true},{"value":"no name"},{"name":"n","value":""},
                                       {"name":"h","value":"v","type":"1"},{"name":"f","value":1.5,"type":1}]}
      ]})";
    ImportSet set;
    ASSERT_TRUE(bitwarden_json(text, set, clock));
    std::vector<std::string> groups;
    for (const auto& i : set.items) groups.push_back(i.group);
    EXPECT_EQ(groups, (std::vector<std::string>{"Later", "Coll", "Bitwarden", "Bitwarden", "Bitwarden", "Bitwarden",
                                                "Bitwarden", "Bitwarden"}));
    EXPECT_EQ(set.items[5].item.updated_at, now);
    EXPECT_EQ(set.items[6].item.updated_at, *Time::parse("2024-06-01T13:30:00.5Z"));
    EXPECT_EQ(set.items[6].item.value_changed_at, *Time::parse("2024-06-01T13:30:00.5Z"));
    EXPECT_EQ(set.items[7].item.fields,
              (std::vector<CustomField>{{"t", "true", FieldKind::text}, {"h", "v", FieldKind::text},
                                        {"f", "1.5", FieldKind::hidden}}));
}

TEST(BitwardenJson, LoginValueRules) {
    struct Case {
        std::string login;
        std::string fields;
        std::optional<ItemKind> kind;  // none: left out
        std::string value;
        std::vector<std::string> skipped = {};
    };
    const Case cases[] = {
        {R"({"password":"p"})", R"([{"name":"k","value":"key","type":1}])", ItemKind::password, "p"},
        {R"({"password":""})", R"([{"name":"k","value":"key","type":1}])", ItemKind::api_key, "key"},
        {R"({"password":5})", R"([{"name":"k","value":42,"type":1}])", ItemKind::api_key, "42"},
        // Only the first hidden field counts.
        {R"({})", R"([{"name":"k","value":null,"type":1},{"name":"l","value":"x","type":1}])", std::nullopt, "",
         {"L: login without a password"}},
        {R"({})", R"([{"name":"k","value":"x","type":0}])", std::nullopt, "", {"L: login without a password"}},
        {R"({"totp":""})", R"([])", std::nullopt, "", {"L: login without a password"}},
        {R"({"totp":"CODE","password":""})", R"([])", ItemKind::password, ""},
        {R"({"fido2Credentials":{}})", R"([])", std::nullopt, "", {"L: login without a password"}},
        // A credential that fails still stands for the login.
        {R"({"fido2Credentials":[{"keyCurve":"P-521"}]})", R"([])", std::nullopt, "",
         {"L: passkey not imported (invalid format: only P-256 (ES256) passkeys can be imported)"}},
        {R"("not an object")", R"([])", std::nullopt, "", {"L: login without a password"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login + " " + c.fields);
        std::string text = R"({"items":[{"type":1,"name":" L ","login":)" + c.login + R"(,"fields":)" + c.fields +
                           "}]}";
        ImportSet set;
        ASSERT_TRUE(bitwarden_json(text, set, clock));
        EXPECT_EQ(set.skipped, c.skipped);
        if (!c.kind) {
            EXPECT_TRUE(set.items.empty());
            continue;
        }
        ASSERT_EQ(set.items.size(), 1u);
        EXPECT_EQ(set.items[0].item.kind, *c.kind);
        EXPECT_EQ(set.items[0].item.value, c.value);
    }
}

TEST(BitwardenJson, CardNumbersAndBrands) {
    struct Case {
        std::string card;
        std::optional<std::uint8_t> month;
        std::optional<std::uint16_t> year;
        std::vector<CustomField> fields = {};
    };
    const Case cases[] = {
        {R"({"expMonth":"+7","expYear":" 2030 "})", 7, 2030},
        {R"({"expMonth":"July","expYear":"+2030"})", std::nullopt, 2030},
        {R"({"expMonth":"13","expYear":"65535"})", 13, 65535},  // ranges are checked when applied
        {R"({"expMonth":"256","expYear":"65536"})", std::nullopt, std::nullopt},
        {R"({"expMonth":"-1","expYear":"++2030"})", std::nullopt, std::nullopt},
        {R"({"expMonth":7,"expYear":2030})", std::nullopt, std::nullopt},  // numbers are not strings
        {R"({"brand":"Visa","number":"4111111111111111"})", std::nullopt, std::nullopt},
        {R"({"brand":"Visa","number":"12345"})", std::nullopt, std::nullopt, {{"Brand", "Visa", FieldKind::text}}},
        {R"({"brand":"","number":""})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        ImportSet set;
        ASSERT_TRUE(bitwarden_json(R"({"items":[{"type":3,"name":"c","card":)" + c.card + "}]}", set, clock));
        ASSERT_EQ(set.items.size(), 1u);
        const auto& item = set.items[0].item;
        ASSERT_TRUE(item.card);
        EXPECT_EQ(item.card->exp_month, c.month);
        EXPECT_EQ(item.card->exp_year, c.year);
        EXPECT_EQ(item.fields, c.fields);
    }
}

TEST(BitwardenPasskey, CredentialRules) {
    PKey key = p256_key();
    const std::string good = pkcs8(key.get());
    PKey other(EVP_EC_gen("P-384"), &EVP_PKEY_free);
    const std::string p384 = pkcs8(other.get());
    PKey ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    const std::string ed25519 = pkcs8(ed.get());
    auto padded = [](std::string s) {
        for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
        while (s.size() % 4) s += '=';
        return s;
    };
    struct Case {
        std::string entry;
        std::string error;  // empty: accepted
        std::string credential_id = "";
    };
    auto with = [&](std::string extra) {
        return R"({"rpId":"r.example","keyValue":")" + good + "\"" + (extra.empty() ? "" : "," + extra) + "}";
    };
    const Case cases[] = {
        {with(""), "", ""},
        {with(R"("keyAlgorithm":"ECDSA","keyCurve":"P-256")"), "", ""},
        {with(R"("keyAlgorithm":"ecdsa")"), "invalid format: only P-256 (ES256) passkeys can be imported"},
        {with(R"("keyCurve":"P-384")"), "invalid format: only P-256 (ES256) passkeys can be imported"},
        {with(R"("keyCurve":"P-256 ")"), "invalid format: only P-256 (ES256) passkeys can be imported"},
        {with(R"("keyAlgorithm":1,"keyCurve":null)"), "", ""},
        {with(R"("credentialId":"{6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B}")"), "", "bxwqO01eT2CKmwwdLj9KWw"},
        {with(R"("credentialId":"6f1c2a3b4d5e4f608a9b0c1d2e3f4a5b")"), "", "bxwqO01eT2CKmwwdLj9KWw"},
        // One hyphen out of place: not a UUID, so kept as base64url text.
        {with(R"("credentialId":"6f1c2a3b4-d5e-4f60-8a9b-0c1d2e3f4a5b")"), "",
         "6f1c2a3b4-d5e-4f60-8a9b-0c1d2e3f4a5b"},
        {with(R"("credentialId":"{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b")"), "invalid format: base64: "},
        {with(R"("credentialId":"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5?")"), "invalid format: base64: "},
        {with(R"("credentialId":" AQID== ")"), "", "AQID"},
        {with(R"("credentialId":"b64.")"), "", ""},
        {with(R"("credentialId":"b64")"), "", "b64"},
        {with(R"("credentialId":"b64.a")"), "invalid format: base64: "},
        {with(R"("credentialId":"AQ=D")"), "invalid format: base64: "},
        {with(R"("userHandle":"@@")"), "invalid format: base64: "},
        {R"({"rpId":"r.example","keyValue":")" + padded(good) + "\"}", "", ""},
        {R"({"rpId":"r.example","keyValue":")" + p384 + "\"}", "invalid format: the passkey's private key isn't readable"},
        {R"({"rpId":"r.example","keyValue":")" + ed25519 + "\"}",
         "invalid format: the passkey's private key isn't readable"},
        {R"({"rpId":"r.example","keyValue":")" + good.substr(0, good.size() - 4) + "\"}",
         "invalid format: the passkey's private key isn't readable"},
        {R"({"rpId":"r.example","keyValue":")" + good + "AAAA\"}",
         "invalid format: the passkey's private key isn't readable"},
        {R"({"rpId":"r.example","keyValue":"%%"})", "invalid format: base64: "},
        {R"({"rpId":"r.example"})", "invalid format: the passkey's private key isn't readable"},
        {R"({"rpId":"","keyValue":")" + good + "\"}", "invalid format: the passkey has no website"},
        {R"({"rpId":5,"keyValue":")" + good + "\"}", "invalid format: the passkey has no website"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.size() > 120 ? c.entry.substr(0, 40) + "…" + c.entry.substr(c.entry.size() - 60) : c.entry);
        auto got = import_more::bitwarden_passkey(json::Value::parse(c.entry), std::nullopt, clock);
        if (!c.error.empty()) {
            ASSERT_FALSE(got);
            EXPECT_TRUE(got.error().text().starts_with(c.error)) << got.error().text();
            continue;
        }
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->credential_id, c.credential_id);
        EXPECT_EQ(got->created_at, now);
        expect_signs(*got, key.get());
    }
}

TEST(NormaliseB64url, Rules) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"", ""},
        {"  \t", ""},
        {" ++//AQ== ", "--__AQ"},
        {"--__AQ", "--__AQ"},
        {"AQID", "AQID"},
        {"AQI=", "AQI"},
        {"AQ===", "AQ"},
        {"AQJ", std::nullopt},   // non-zero trailing bits
        {"A", std::nullopt},     // a length of 1 mod 4
        {"AQ=I", std::nullopt},  // padding inside
        {"AQ I", std::nullopt},
        {"AQ.I", std::nullopt},
    };
    for (const auto& [in, want] : cases) {
        auto got = import_more::normalise_b64url(in);
        EXPECT_EQ(got.has_value(), want.has_value()) << in;
        if (got && want) EXPECT_EQ(*got, *want) << in;
        if (!got) EXPECT_TRUE(got.error().text().starts_with("invalid format: base64: ")) << got.error().text();
    }
}

}  // namespace
}  // namespace tb::devtools::import::bitwarden_test
