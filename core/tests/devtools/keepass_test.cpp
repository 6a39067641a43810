#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../item_ops_fixture.hpp"
#include "autofill/passkey.hpp"
#include "b64.hpp"
#include "book.hpp"
#include "devtools/export.hpp"
#include "devtools/import.hpp"
#include "devtools/import_more.hpp"
#include "devtools/kdbx.hpp"
#include "item_fields.hpp"
#include "peers.hpp"
#include "record_codec.hpp"
#include "testing.hpp"
#include "text.hpp"
#include "totp.hpp"

namespace tb::devtools::keepass_tests {
namespace {

namespace fs = std::filesystem;
namespace kx = devtools::kdbx;
using crypto::SecretString;
using import::ImportSet;
using import::Imported;
using import::Source;
using import_more::FieldMap;
using import_more::kdbx;
using import_more::keepass_csv;
using import_more::keepass_otp;
using exports::collect;
using exports::ExportFormat;
using exports::ExportProject;
using exports::render;
using exports::VaultExport;
using secrets::CustomField;
using secrets::FieldKind;
using secrets::ItemKind;
using secrets::SecretItem;
using testing::have_program;
using testing::run_output;

constexpr std::string_view pw = "fixture password";
constexpr kx::Argon2Settings quick{64 * 1024, 1, 2, 0x13};
const Time t0 = Time::parse("2026-03-01T00:00:01Z").value();
const FixedClock clock0(t0);
const Time t1 = Time::parse("2024-05-06T07:08:09Z").value();

std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

fs::path fixtures() {
    const char* root = std::getenv("TB_SOURCE_DIR");
    return fs::path(root ? root : ".") / "core/tests/fixtures/kdbx";
}

crypto::Bytes read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return crypto::Bytes(std::istreambuf_iterator<char>(in), {});
}

struct F {
    std::string name;
    std::string value;
    bool protect = false;
};

kx::Entry& add(kx::Group& g, std::initializer_list<F> fields) {
    kx::Entry& e = g.add_entry();
    for (const auto& f : fields) e.set(f.name, f.value, f.protect);
    e.last_modified = t1;
    return e;
}

crypto::Bytes file_of(const kx::Database& db) { return kx::write(db, pw, quick).value(); }

// The reader alone, before the post-pass.
ImportSet read_db(const kx::Database& db) {
    ImportSet set;
    auto r = kdbx(file_of(db), pw, set, clock0);
    EXPECT_TRUE(r) << err(r);
    return set;
}

const Imported* find(const ImportSet& set, std::string_view name) {
    for (const auto& i : set.items)
        if (i.name == name) return &i;
    return nullptr;
}

std::vector<std::string> group_of_each(const ImportSet& set) {
    std::vector<std::string> out;
    for (const auto& i : set.items) out.push_back(fmt::format("{}|{}|{}", i.group, i.subgroup.value_or("-"), i.name));
    return out;
}

// A fresh PKCS#8 private key of the curve in PEM text.
std::string new_pem(const char* curve) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen(curve), &EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* text = nullptr;
    long len = BIO_get_mem_data(bio.get(), &text);
    return std::string(text, static_cast<std::size_t>(len));
}

// Whether an assertion signed by the passkey verifies against its SPKI.
bool signs_and_verifies(const autofill::Passkey& pk) {
    const std::string auth = "authenticator data", client = R"({"type":"webauthn.get"})";
    auto sig = autofill::sign_assertion(pk, crypto::BytesView(auth), crypto::BytesView(client));
    auto spki = pk.public_key_spki();
    if (!sig || !spki) return false;
    const unsigned char* p = spki->data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pub(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki->size())),
                                                            &EVP_PKEY_free);
    crypto::Bytes message(auth.begin(), auth.end());
    auto digest = crypto::sha256(crypto::BytesView(client));
    message.insert(message.end(), digest.begin(), digest.end());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return pub && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), message.data(), message.size()) == 1;
}

// ---- one-time codes ----

TEST(KeepassOtp, ValuesAndFieldConventions) {
    const std::string b = "otpauth://totp/?secret=";
    struct Case {
        std::string what;
        std::string value;
        FieldMap fields;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"an address in any case, trimmed", "  OTPAuth://totp/X?secret=AB  ", {}, "OTPAuth://totp/X?secret=AB"},
        {"eight characters are enough", "otpauth:", {}, "otpauth:"},
        {"key, step and size", "key=JBSW&step=30&size=8", {}, b + "JBSW&period=30&digits=8"},
        {"size before step keeps its place", "size=6&key=K&step=60", {}, b + "K&digits=6&period=60"},
        {"step alone", "step=30", {}, std::nullopt},
        {"percent-decoded, the last key wins", "key=A%2BB&key=C%20D&otpHashMode=SHA256", {},
         b + "C D&algorithm=SHA256"},
        {"a bare secret enters uncleaned", "JBSW Y3DP", {}, b + "JBSW Y3DP"},
        {"no value and no fields", "", {}, std::nullopt},
        {"base32 field, spaces removed", "", {{"TimeOtp-Secret-Base32", "JBSW Y3DP"}}, b + "JBSWY3DP"},
        {"hex field", "", {{"TimeOtp-Secret-Hex", "31 32 33 34 35 36 37 38 39 30"}}, b + "GEZDGNBVGY3TQOJQ"},
        {"text field, the same key", "", {{"TimeOtp-Secret", "1234567890"}}, b + "GEZDGNBVGY3TQOJQ"},
        {"bad hex gives nothing though a seed is there", "",
         {{"TimeOtp-Secret-Hex", "3g"}, {"TOTP Seed", "JBSWY3DP"}}, std::nullopt},
        {"base64 field", "", {{"TimeOtp-Secret-Base64", " SGVsbG8h "}}, b + "JBSWY3DPEE"},
        {"base64 without its padding", "", {{"TimeOtp-Secret-Base64", "SGVsbG8"}}, std::nullopt},
        {"plug-in seed, Steam settings", "", {{"TOTP Seed", "JBSWY3DP"}, {"TOTP Settings", "30;S"}}, std::nullopt},
        {"plug-in seed and settings", "", {{"TOTP Seed", "JBSW Y3DP"}, {"TOTP Settings", "30;6"}},
         b + "JBSWY3DP&period=30&digits=6"},
        {"plug-in seed, settings without a separator", "", {{"TOTP Seed", "JBSWY3DP"}, {"TOTP Settings", "30"}},
         b + "JBSWY3DP"},
        {"length, period and algorithm in that order", "",
         {{"TimeOtp-Secret-Base32", "JBSWY3DP"},
          {"TimeOtp-Algorithm", "HMAC-SHA-256"},
          {"TimeOtp-Period", "60"},
          {"TimeOtp-Length", "8"}},
         b + "JBSWY3DP&digits=8&period=60&algorithm=SHA256"},
        {"the value wins over the fields", "key=K", {{"TimeOtp-Secret-Base32", "JBSWY3DP"}}, b + "K"},
    };
    for (const auto& c : cases) EXPECT_EQ(keepass_otp(c.value, c.fields), c.want) << c.what;
}

// ---- databases ----

TEST(KeepassImport, EntriesBecomeItemsNotesOrSkipLines) {
    kx::Database db = kx::Database::create("Root");
    kx::Group& g = db.root.add_group("Mail");
    add(g, {{"Title", "Only title"}});
    add(g, {{"Title", ""}, {"Notes", ""}});
    add(g, {{"Title", "Notes only"}, {"Notes", "some notes"}});
    add(g, {{"Title", "Both"}, {"Notes", "some notes"}, {"Password", "pw", true}, {"UserName", "me"}});
    add(g, {{"Title", "Key"}, {"Password", "k1", true}, {"tambrel-kind", "api_key"}});
    add(g, {{"Title", "Bad kind"}, {"Password", "k2", true}, {"tambrel-kind", "gadget"}});
    add(g, {{"Title", "Own note"}, {"Notes", "text"}, {"tambrel-note", "about it"}, {"tambrel-kind", "note"}});
    add(g, {{"Title", "Code"}, {"otp", "OTPAUTH://totp/X?secret=JBSWY3DPEHPK3PXP", true}, {"Notes", "n"}});
    add(g, {{"Title", "Step only"}, {"otp", "step=30"}, {"Notes", "n"}});
    add(g, {{"Title", "Both codes"}, {"Password", "p"}, {"otp", "key=AAAA"}, {"TimeOtp-Secret-Base32", "BBBB"}});
    add(g, {{"Title", "Fields"}, {"b", "two", true}, {"a", "one"}, {"KPEX_OTHER", "x"}, {"TimeOtp-Length", "6"}});
    add(g, {{"Title", ""}, {"URL", "https://www.site.example/login"}, {"Password", "p"}});
    add(g, {{"Title", "Signs in"}, {"tambrel-kind", "password"}, {"Sign in with", "github"}});
    add(g, {{"Title", "Wifi"}, {"tambrel-kind", "wifi"}, {"Network name", "home"}, {"Security", "wpa2"},
            {"Hidden network", "maybe"}});
    add(g, {{"Title", "Person"}, {"tambrel-kind", "identity"}, {"First name", " Ann "}, {"Country", "fr"},
            {"Email", "ann@example.com"}});
    add(g, {{"Title", "Card"}, {"tambrel-kind", "card"}, {"Password", "4111111111111111", true},
            {"Cardholder", "Ann"}, {"Expiry", "03/27"}, {"Security code", "123", true}});
    add(g, {{"Title", "Card year"}, {"tambrel-kind", "card"}, {"Expiry", "2027"}});

    ImportSet set = read_db(db);
    EXPECT_EQ(set.skipped, (std::vector<std::string>{"Only title: nothing to import", ": nothing to import"}));

    auto at = [&](std::string_view name) -> const SecretItem& {
        const Imported* i = find(set, name);
        if (!i) ADD_FAILURE() << name;
        static const SecretItem none;
        return i ? i->item : none;
    };
    EXPECT_EQ(at("Notes only").kind, ItemKind::note);
    EXPECT_EQ(at("Notes only").value, "some notes");
    EXPECT_EQ(at("Notes only").note, std::nullopt);
    EXPECT_EQ(at("Both").kind, ItemKind::password);
    EXPECT_EQ(at("Both").value, "pw");
    EXPECT_EQ(at("Both").note, "some notes");
    EXPECT_EQ(at("Both").username, "me");
    EXPECT_EQ(at("Both").updated_at, t1);
    EXPECT_EQ(at("Both").value_changed_at, t1);
    EXPECT_EQ(at("Key").kind, ItemKind::api_key);
    EXPECT_EQ(at("Bad kind").kind, ItemKind::password);
    EXPECT_EQ(at("Own note").kind, ItemKind::note);
    EXPECT_EQ(at("Own note").value, "text");
    EXPECT_EQ(at("Own note").note, "about it");
    EXPECT_EQ(at("Code").kind, ItemKind::password);
    EXPECT_EQ(at("Code").value, "");
    EXPECT_EQ(at("Code").note, "n\nOne-time password: OTPAUTH://totp/X?secret=JBSWY3DPEHPK3PXP");
    EXPECT_EQ(at("Step only").kind, ItemKind::note);
    EXPECT_EQ(at("Step only").value, "n");
    EXPECT_EQ(at("Both codes").note, "One-time password: otpauth://totp/?secret=AAAA");
    EXPECT_TRUE(at("Both codes").fields.empty());
    EXPECT_EQ(at("Fields").kind, ItemKind::note);
    EXPECT_EQ(at("Fields").fields, (std::vector<CustomField>{{"a", "one", FieldKind::text},
                                                             {"b", "two", FieldKind::hidden}}));
    EXPECT_EQ(at("site.example").value, "p");
    // Details are read only for the five detail kinds.
    EXPECT_EQ(at("Signs in").kind, ItemKind::password);
    EXPECT_EQ(at("Signs in").value, "");
    EXPECT_TRUE(at("Signs in").details.empty());
    EXPECT_EQ(at("Signs in").fields, (std::vector<CustomField>{{"Sign in with", "github", FieldKind::text}}));
    // A detail the item would refuse stays with the entry as a custom field.
    EXPECT_EQ(at("Wifi").kind, ItemKind::wifi);
    EXPECT_EQ(at("Wifi").details, (std::map<std::string, std::string>{{"security", "wpa2"}, {"ssid", "home"}}));
    EXPECT_EQ(at("Wifi").fields, (std::vector<CustomField>{{"Hidden network", "maybe", FieldKind::text}}));
    ASSERT_TRUE(at("Person").identity);
    EXPECT_EQ(at("Person").identity->first_name, "Ann");
    EXPECT_EQ(at("Person").identity->email, "ann@example.com");
    EXPECT_EQ(at("Person").kind, ItemKind::identity);
    EXPECT_TRUE(at("Person").fields.empty());
    ASSERT_TRUE(at("Card").card);
    EXPECT_EQ(at("Card").card->holder, "Ann");
    EXPECT_EQ(at("Card").card->exp_month, 3);
    EXPECT_EQ(at("Card").card->exp_year, 2027);
    EXPECT_EQ(at("Card").card->cvv, "123");
    EXPECT_EQ(at("Card").value, "4111111111111111");
    EXPECT_EQ(at("Card year").kind, ItemKind::card);
    ASSERT_TRUE(at("Card year").card);
    EXPECT_EQ(at("Card year").card->exp_year, std::nullopt);
    EXPECT_TRUE(at("Card year").fields.empty());
}

TEST(KeepassImport, GroupsRecycleBinAndRootName) {
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "own export" : "other database");
        kx::Database db = kx::Database::create(" \t ");
        if (own) db.meta.generator = "tambrel";
        add(db.root, {{"Title", "At root"}, {"Password", "p"}});
        kx::Group& top = db.root.add_group("Top");
        add(top, {{"Title", "In top"}, {"Password", "p"}});
        kx::Group& mid = top.add_group("Mid");
        add(mid, {{"Title", "In mid"}, {"Password", "p"}});
        add(mid.add_group("Deep"), {{"Title", "In deep"}, {"Password", "p"}});
        kx::Group& bin = db.root.add_group("Trash can");
        db.meta.recycle_bin = bin.uuid;
        for (int i = 0; i < 3; ++i) add(bin, {{"Title", fmt::format("gone {}", i)}, {"Password", "p"}});
        kx::Group& under = bin.add_group("Under");
        for (int i = 0; i < 5; ++i) add(under, {{"Title", fmt::format("under {}", i)}, {"Password", "p"}});
        add(db.root.add_group("After"), {{"Title", "After bin"}, {"Password", "p"}});

        ImportSet set = read_db(db);
        const std::string sub = own ? "Mid" : "-";
        EXPECT_EQ(group_of_each(set), (std::vector<std::string>{"KeePass|-|At root", "Top|-|In top",
                                                                "Top|" + sub + "|In mid", "Top|" + sub + "|In deep",
                                                                "After|-|After bin"}));
        EXPECT_EQ(set.skipped, std::vector<std::string>{"Trash can: recycle bin (3 entries)"});
    }
    // A root name with a character other than white space is kept as it is.
    kx::Database named = kx::Database::create(" My db ");
    add(named.root, {{"Title", "x"}, {"Password", "p"}});
    EXPECT_EQ(read_db(named).items.at(0).group, " My db ");
}

// A KeePass file may hold any bytes in a name; JSON holds only UTF-8. Names
// that differ only in ill-formed bytes, or one beside the U+FFFD it would be
// written as, must stay apart once written and read back.
TEST(KeepassImport, NamesThatAreNotUtf8StayApartWhenWritten) {
    struct Row {
        std::string stored;
        std::string imported;
    };
    // In the byte order the entry's fields come in.
    const Row fields[] = {
        {"Alpha", "Alpha"},                           // valid names one byte apart are kept as they are
        {"Alphb", "Alphb"},
        {"x\xfe", "x\xEF\xBF\xBD"},                   // ill-formed names one byte apart
        {"x\xff", "x\xEF\xBF\xBD (2)"},
        {"y\xEF\xBF\xBD", "y\xEF\xBF\xBD"},           // a U+FFFD beside the ill-formed name written as it
        {"y\xff", "y\xEF\xBF\xBD (2)"},
        {"\xc3", "\xEF\xBF\xBD"},                     // a sequence cut short beside the whole one
        {"\xc3\xa9", "\xc3\xa9"},
    };
    kx::Database db = kx::Database::create("Root");
    kx::Entry& e = add(db.root.add_group("Fields"), {{"Title", "Fielded"}, {"Password", "p"}});
    for (std::size_t i = 0; i < std::size(fields); ++i) e.set(fields[i].stored, fmt::format("v{}", i));
    for (const char* group : {"g\xff", "g\xfe", "g\xEF\xBF\xBD"}) add(db.root.add_group(group), {{"Title", "same"}, {"Password", "p"}});

    auto set = import::parse_with(Source::kdbx, file_of(db), SecretString(pw));
    ASSERT_TRUE(set) << err(set);
    EXPECT_EQ(group_of_each(*set),
              (std::vector<std::string>{"Fields|-|Fielded", "g\xEF\xBF\xBD|-|same", "g\xEF\xBF\xBD|-|same (2)",
                                        "g\xEF\xBF\xBD|-|same (3)"}));
    const Imported* fielded = find(*set, "Fielded");
    ASSERT_NE(fielded, nullptr);
    ASSERT_EQ(fielded->item.fields.size(), std::size(fields));
    std::map<std::string, std::string> by_name;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const CustomField& f = fielded->item.fields[i];
        EXPECT_EQ(f.name, fields[i].imported) << i;
        EXPECT_EQ(f.value, fmt::format("v{}", i)) << i;
        by_name.emplace(f.name, f.value);
    }

    // Written and read back, each map and item is what it was.
    auto same_when_read = [](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        const std::string written = json::to_text(value);
        EXPECT_TRUE(text::is_utf8(written)) << written;
        auto back = json::from_text<T>(written);
        ASSERT_TRUE(back) << err(back);
        EXPECT_TRUE(*back == value) << written;
    };
    same_when_read(by_name);
    same_when_read(set->groups());
    for (const auto& imp : set->items) same_when_read(imp.item);
}

TEST(KeepassImport, KeepassxcPasskeys) {
    const std::string p256 = new_pem("P-256");
    kx::Database db = kx::Database::create("Root");
    kx::Group& g = db.root.add_group("Keys");
    // An 18-character credential id once normalised, written in standard base64.
    add(g, {{"Title", "Site key"}, {"UserName", "login-user"}, {"URL", "https://example.com/"}, {"Notes", "nn"},
            {"KPEX_PASSKEY_CREDENTIAL_ID", " ab+/cd_-efghijklmw== "}, {"KPEX_PASSKEY_PRIVATE_KEY_PEM", "\n" + p256, true},
            {"KPEX_PASSKEY_RELYING_PARTY", "example.com"}, {"KPEX_PASSKEY_USERNAME", "alice"},
            {"KPEX_PASSKEY_USER_HANDLE", "dXNlcg==", true}, {"Password", "ignored"}, {"extra", "ignored"}});
    add(g, {{"Title", "No handle"}, {"UserName", "bob"}, {"KPEX_PASSKEY_CREDENTIAL_ID", "Y3JlZA"},
            {"KPEX_PASSKEY_PRIVATE_KEY_PEM", p256, true}, {"KPEX_PASSKEY_RELYING_PARTY", "b.example"}});
    add(g, {{"Title", "Big curve"}, {"KPEX_PASSKEY_CREDENTIAL_ID", "Y3JlZA"},
            {"KPEX_PASSKEY_PRIVATE_KEY_PEM", new_pem("P-384"), true}, {"KPEX_PASSKEY_RELYING_PARTY", "c.example"}});
    add(g, {{"Title", "Not PEM"}, {"KPEX_PASSKEY_CREDENTIAL_ID", "Y3JlZA"},
            {"KPEX_PASSKEY_PRIVATE_KEY_PEM", "garbage", true}, {"KPEX_PASSKEY_RELYING_PARTY", "c.example"}});
    add(g, {{"Title", "Bad id"}, {"KPEX_PASSKEY_CREDENTIAL_ID", "a*b"}, {"KPEX_PASSKEY_PRIVATE_KEY_PEM", p256, true},
            {"KPEX_PASSKEY_RELYING_PARTY", "c.example"}});
    add(g, {{"Title", "Half"}, {"KPEX_PASSKEY_CREDENTIAL_ID", "Y3JlZA"}, {"KPEX_PASSKEY_RELYING_PARTY", "d.example"},
            {"Password", "pw"}});

    ImportSet set = read_db(db);
    const std::string not_p256 = "invalid format: only P-256 (ES256) passkeys can be imported";
    ASSERT_EQ(set.skipped.size(), 3u) << fmt::format("{}", fmt::join(set.skipped, "; "));
    EXPECT_EQ(set.skipped[0], "Big curve: passkey not readable (" + not_p256 + ")");
    EXPECT_EQ(set.skipped[1], "Not PEM: passkey not readable (" + not_p256 + ")");
    EXPECT_TRUE(set.skipped[2].starts_with("Bad id: passkey not readable (invalid format: base64: ")) << set.skipped[2];

    const Imported* site = find(set, "passkey example.com ab-_cd_-ef");
    ASSERT_TRUE(site) << fmt::format("{}", fmt::join(group_of_each(set), ", "));
    EXPECT_EQ(site->item.kind, ItemKind::passkey);
    EXPECT_EQ(site->item.username, "login-user");
    EXPECT_EQ(site->item.url, "https://example.com/");
    EXPECT_EQ(site->item.note, "nn");
    EXPECT_TRUE(site->item.fields.empty());
    auto pk = json::from_text<autofill::Passkey>(site->item.value.view()).value();
    EXPECT_EQ(pk.credential_id, "ab-_cd_-efghijklmw");
    EXPECT_EQ(pk.user_handle, "dXNlcg");
    EXPECT_EQ(pk.rp_id, "example.com");
    EXPECT_EQ(pk.rp_name, "example.com");
    EXPECT_EQ(pk.user_name, "alice");
    EXPECT_EQ(pk.user_display_name, "alice");
    EXPECT_EQ(pk.alg, -7);
    EXPECT_EQ(pk.created_at, t1);
    EXPECT_TRUE(signs_and_verifies(pk));

    const Imported* bare = find(set, "passkey b.example Y3JlZA");
    ASSERT_TRUE(bare);
    auto pk2 = json::from_text<autofill::Passkey>(bare->item.value.view()).value();
    EXPECT_EQ(pk2.user_handle, "");
    EXPECT_EQ(pk2.user_name, "bob");
    // Without the key the entry is an ordinary login.
    ASSERT_TRUE(find(set, "Half"));
    EXPECT_EQ(find(set, "Half")->item.kind, ItemKind::password);
}

TEST(KeepassImport, FailuresNameTheOutcomeAndImportNothing) {
    kx::Database db = kx::Database::create("Root");
    add(db.root, {{"Title", "x"}, {"Password", "p"}});
    const crypto::Bytes good = file_of(db);
    crypto::Bytes newer = good;
    newer[10] = 5;  // major version 5
    crypto::Bytes damaged = good;
    damaged.resize(200);
    const std::string wrong_key = "invalid format: wrong password for the KeePass database (databases that also "
                                  "need a key file aren't supported)";
    struct Case {
        std::string what;
        crypto::Bytes file;
        std::string password;
        std::string error;  // a prefix
    };
    const Case cases[] = {
        {"wrong password", good, "fixture passworD", wrong_key},
        {"key file needed", read(fixtures() / "keepassxc-keyfile.kdbx"), std::string(pw), wrong_key},
        {"newer version", newer, std::string(pw),
         "invalid format: this KeePass database version isn't supported; save it as KDBX 4 in KeePassXC or "
         "KeePass first"},
        {"damaged", damaged, std::string(pw), "invalid format: can't open the KeePass database: "},
        {"not KeePass at all", crypto::Bytes(40, 'x'), std::string(pw),
         "invalid format: can't open the KeePass database: not a KeePass database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = import::parse_with(Source::kdbx, c.file, SecretString(c.password));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
        if (c.error.ends_with(": ")) {
            EXPECT_GT(r.error().text().size(), c.error.size()) << "no reader's message";
        }
    }
}

TEST(KeepassImport, FixturesOfOtherWriters) {
    struct Case {
        std::string file;
        std::vector<std::string> items;
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        {"fk40-argon2id-aes.kdbx", {"Root|-|Top", "Web|-|Deep entry"}, {"\u00dcn\u00efc\u00f8d\u00e9 \u2713: nothing to import"}},
        {"fk31-aeskdf-aes-gz.kdbx", {"Root|-|Top", "Web|-|Deep entry"}, {"\u00dcn\u00efc\u00f8d\u00e9 \u2713: nothing to import"}},
        {"keepassxc.kdbx", {"Passwords|-|Root entry", "Mail|-|Kx entry"}, {}},
        {"keepass1.kdb", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto set = import::parse_with(Source::kdbx, read(fixtures() / c.file), SecretString(std::string(pw)));
        ASSERT_TRUE(set) << err(set);
        if (c.file == "keepass1.kdb") continue;  // opened at all: its layout is the reader's test
        EXPECT_EQ(group_of_each(*set), c.items);
        EXPECT_EQ(set->skipped, c.skipped);
    }
    auto set = import::parse_with(Source::kdbx, read(fixtures() / "fk40-argon2id-aes.kdbx"), SecretString(std::string(pw)));
    const SecretItem& top = find(*set, "Top")->item;
    EXPECT_EQ(top.value, "top password");
    EXPECT_EQ(top.note, "line one\nline two & <three>");
    EXPECT_EQ(top.fields, (std::vector<CustomField>{{"Plain field", "shown custom", FieldKind::text},
                                                    {"Secret field", "hidden custom", FieldKind::hidden}}));
    EXPECT_EQ(top.updated_at, Time::parse("2023-04-05T06:07:08Z").value());

    auto py = import::parse_with(Source::kdbx, read(fixtures() / "pykeepass40-argon2id.kdbx"), SecretString(std::string(pw)));
    ASSERT_TRUE(py) << err(py);
    ASSERT_TRUE(find(*py, "Py entry"));
    EXPECT_EQ(find(*py, "Py entry")->group, "Py group");
    EXPECT_EQ(find(*py, "Py entry")->item.fields,
              (std::vector<CustomField>{{"Py plain", "py plain value", FieldKind::text},
                                        {"Py secret", "py protected value", FieldKind::hidden}}));
    EXPECT_FALSE(find(*py, "Doomed"));
    EXPECT_EQ(py->skipped, (std::vector<std::string>{"\u00dcn\u00efc\u00f8d\u00e9 \u2713: nothing to import",
                                                     "Recycle Bin: recycle bin (1 entries)"}));
}

// ---- CSV ----

TEST(KeepassCsv, GroupsRecycleBinColumnsCodesAndTimes) {
    const std::string csv =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\"\n"
        "Root/Email/Work,a,u,p,,,,0,2024-01-02T03:04:05+01:00\n"
        "Root,b,,p,,,,0,2024-01-02\n"
        ",c,,p,,,,0,\n"
        "/Email,d,,p,,,,0,\n"
        "Root//Email,e,,p,,,,0,\n"
        "Root/Recycle Bin/Old,f,,p,,,,0,\n"
        "root/RECYCLE BIN,g,,p,,,,0,\n"
        "Recycle Bin,h,,p,,,,0,\n"
        "Root,code,,,,,otpauth://totp/x?secret=JBSWY3DPEHPK3PXP,0,\n"
        "Root,params,,,,,key=JBSWY3DPEHPK3PXP&step=30&size=6,0,\n"
        "Root,step,,,,,step=30,0,\n"
        "Root,nothing,,,,,,0,\n";
    ImportSet set;
    ASSERT_TRUE(keepass_csv(csv, set, clock0));
    EXPECT_EQ(group_of_each(set),
              (std::vector<std::string>{"Email|-|a", "Root|-|b", "KeePass|-|c", "Email|-|d", "Email|-|e",
                                        "Recycle Bin|-|h", "Root|-|code", "Root|-|params", "Root|-|step"}));
    EXPECT_EQ(set.skipped, (std::vector<std::string>{"f: in the recycle bin", "g: in the recycle bin",
                                                     "nothing: no password"}));
    const Time changed = Time::parse("2024-01-02T02:04:05Z").value();
    EXPECT_EQ(find(set, "a")->item.updated_at, changed);
    EXPECT_EQ(find(set, "a")->item.value_changed_at, changed);
    EXPECT_EQ(find(set, "a")->item.username, "u");
    EXPECT_EQ(find(set, "b")->item.updated_at, t0);
    EXPECT_EQ(find(set, "b")->item.value_changed_at, std::nullopt);
    EXPECT_EQ(find(set, "code")->item.note, "One-time password: otpauth://totp/x?secret=JBSWY3DPEHPK3PXP");
    EXPECT_EQ(find(set, "params")->item.note,
              "One-time password: otpauth://totp/?secret=JBSWY3DPEHPK3PXP&period=30&digits=6");
    EXPECT_EQ(find(set, "step")->item.note, "One-time password: step=30");
}

TEST(KeepassCsv, KeepassxColumnNamesAndDetection) {
    const std::string csv = "Account,Login Name,Password,Web Site,Comments\n"
                            "Mail,me,secret,https://mail.example/,a note\n"
                            ",,pw2,https://www.other.example/x,\n";
    auto source = import::detect("keepassx.csv", crypto::BytesView(csv));
    ASSERT_TRUE(source) << err(source);
    ASSERT_EQ(*source, Source::kee_pass_csv);
    auto set = import::parse_with(*source, crypto::BytesView(csv), std::nullopt);
    ASSERT_TRUE(set) << err(set);
    ASSERT_EQ(set->items.size(), 2u);
    const SecretItem& mail = set->items[0].item;
    EXPECT_EQ(set->items[0].group, "KeePass");
    EXPECT_EQ(set->items[0].name, "Mail");
    EXPECT_EQ(mail.username, "me");
    EXPECT_EQ(mail.value, "secret");
    EXPECT_EQ(mail.url, "https://mail.example/");
    EXPECT_EQ(mail.note, "a note");
    EXPECT_EQ(set->items[1].name, "other.example");
}

using secrets::SecretsBook;

const std::string export_pw = "export password";

SecretItem item(ItemKind kind, std::string value) {
    SecretItem it = SecretItem::make(std::move(value), clock0);
    it.kind = kind;
    return it;
}

struct Book {
    SecretsBook book;
    std::uint8_t next = 1;
    ProjectId vault(const std::string& name) {
        ProjectId id = items_test::pid(next);
        book.insert_vault(id, items_test::eid(static_cast<std::uint8_t>(0x80 + next)), name, next == 1, clock0);
        ++next;
        return id;
    }
    void put(const ProjectId& v, const std::string& name, SecretItem it) {
        auto r = book.set_item(v, book.store_of(v).value(), name, std::move(it), clock0);
        ASSERT_TRUE(r) << name << ": " << err(r);
    }
    const secrets::Items& items(std::string_view vault) const {
        return book.project(vault).value()->data()->items;
    }
};

const autofill::Passkey& sample_passkey() {
    static const std::uint8_t handle[] = {1, 2, 3, 4};
    static const autofill::Passkey made =
        autofill::new_passkey("example.com", "Example Inc", handle, "alice", "Alice A", clock0);
    return made;
}

SecretItem passkey_item(const autofill::Passkey& pk) {
    json::Out text;
    json::write_text(text, pk);
    SecretItem it = item(ItemKind::passkey, "");
    it.value = std::move(text);
    return it;
}

// One of every kind, with the parts the KeePass layout has fields for.
void fill(Book& b) {
    auto vb = b.vault("B");
    auto va = b.vault("A");
    b.put(vb, "in b", item(ItemKind::password, "bpw"));

    SecretItem login = item(ItemKind::password, "pw1");
    login.username = "me";
    login.url = "https://login.example/";
    login.note = "login note";
    login.totp = SecretString("otpauth://totp/login:me?secret=JBSWY3DPEHPK3PXP&issuer=login");
    login.fields = {{"Title", "not the title", FieldKind::text},
                    {"Zeta", "z", FieldKind::hidden},
                    {"Alpha", "a", FieldKind::text},
                    {"URL", "not the url", FieldKind::text}};
    b.put(va, "login", login);
    SecretItem signs_in = item(ItemKind::password, "");
    signs_in.details = {{"sign_in_with", "github"}};
    b.put(va, "signs in", signs_in);
    b.put(va, "api", item(ItemKind::api_key, "key123"));
    SecretItem text = item(ItemKind::text, "t");
    text.fields = {{"URL", "custom url", FieldKind::text}};
    b.put(va, "text", text);
    SecretItem note = item(ItemKind::note, "note text");
    note.note = "about the note";
    b.put(va, "note", note);
    b.put(va, "note bare", item(ItemKind::note, "only text"));
    b.put(va, "passkey", passkey_item(sample_passkey()));

    auto card = [&](std::string name, std::string number, std::optional<std::uint8_t> m,
                    std::optional<std::uint16_t> y) {
        SecretItem c = item(ItemKind::card, std::move(number));
        item_fields::CardInfo info;
        info.holder = "A. Person";
        info.exp_month = m;
        info.exp_year = y;
        info.cvv = SecretString("123");
        info.pin = SecretString("9876");
        c.card = info;
        b.put(va, name, c);
    };
    card("card month year", "4111111111111111", 3, 2027);
    card("card year", "5555555555554444", std::nullopt, 2027);
    card("card none", "", std::nullopt, std::nullopt);

    SecretItem id = item(ItemKind::identity, "");
    item_fields::IdentityInfo info;
    info.first_name = "Ann";
    info.last_name = "Lee";
    info.email = "ann@example.com";
    info.country = "FR";
    info.birthday = "1990-01-02";
    id.identity = info;
    b.put(va, "identity", id);

    auto details = [&](std::string name, ItemKind kind, std::string value, std::map<std::string, std::string> d) {
        SecretItem it = item(kind, std::move(value));
        it.details = std::move(d);
        b.put(va, name, it);
    };
    details("wifi", ItemKind::wifi, "wifipass", {{"ssid", "home"}, {"security", "wpa2"}, {"hidden", "true"}});
    details("bank", ItemKind::bank_account, "12345678",
            {{"bank_name", "Bank"}, {"iban", "DE89370400440532013000"}, {"pin", "4321"}});
    details("passport", ItemKind::id_document, "",
            {{"doc_type", "passport"}, {"number", "X123"}, {"expires", "2030-01-02"}});
    details("license", ItemKind::software_license, "LIC-KEY", {{"product", "Tool"}, {"version", "2"}});
    details("server", ItemKind::server, "srvpw", {{"server_kind", "ssh"}, {"host", "h.example"}, {"port", "22"}});
}

const kx::Entry* entry(const kx::Group& g, std::string_view title) {
    for (const auto& e : g.entries)
        if (auto t = e.field("Title"); t && t->value.view() == title) return &e;
    return nullptr;
}

std::string field(const kx::Entry* e, std::string_view name) {
    if (!e) return "<no entry>";
    auto f = e->field(name);
    return f ? fmt::format("{}{}", f->protect ? "*" : "", f->value.view()) : "<absent>";
}

struct PeerFile {
    testing::TempDir dir;
    fs::path db = dir.path() / "export.kdbx";
    fs::path pw = dir.path() / "pw";
    explicit PeerFile(std::span<const std::uint8_t> bytes) {
        std::ofstream(db, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(pw) << export_pw << "\n";
    }
    std::string cli(std::string_view command, std::string_view args = "") const {
        return run_output(fmt::format("keepassxc-cli {} -q '{}' {} < '{}' 2>&1", command, db.string(), args,
                                      pw.string()));
    }
};

// Control characters a plain value cannot carry into the file are named
// per field; hidden values keep theirs, and so do tabs and
// line breaks.
TEST(KeepassExport, FieldsThatLoseControlCharactersAreNamed) {
    Book b;
    auto v = b.vault("V");
    SecretItem login = item(ItemKind::password, "pw\x01" "kept");
    login.username = "me\x1b";
    login.note = "tab\tand\r\nbreaks";
    login.fields = {{"Plain", "x\x02y", FieldKind::text}, {"Hidden", "x\x03y", FieldKind::hidden}};
    b.put(v, "login", login);
    b.put(v, "clean", item(ItemKind::password, "ok"));
    auto doc = collect(b.book, {}, clock0).value();
    auto file = render(doc, ExportFormat::Kdbx, SecretString(export_pw));
    ASSERT_TRUE(file) << err(file);
    EXPECT_EQ(file->left_out, (std::vector<std::string>{
                                  "control characters removed from UserName of login",
                                  "control characters removed from Plain of login",
                              }));
    auto db = kx::open(file->bytes, export_pw);
    ASSERT_TRUE(db) << db.error().message;
    const kx::Entry* e = nullptr;
    for (const auto& x : db->root.groups.at(0).entries)
        if (field(&x, "UserName") == "me") e = &x;
    ASSERT_TRUE(e);
    EXPECT_EQ(field(e, "Password"), "*pw\x01" "kept");
    EXPECT_EQ(field(e, "Plain"), "xy");
    EXPECT_EQ(field(e, "Hidden"), "*x\x03y");
    EXPECT_EQ(field(e, "Notes"), "tab\tand\r\nbreaks");
}

TEST(KeepassExport, LayoutFieldsAndSettings) {
    Book b;
    fill(b);
    auto doc = collect(b.book, {}, clock0).value();
    auto file = render(doc, ExportFormat::Kdbx, SecretString(export_pw));
    ASSERT_TRUE(file) << err(file);
    EXPECT_EQ(file->file_name, "tambrel-export-2026-03-01.kdbx");
    EXPECT_TRUE(file->left_out.empty());
    EXPECT_EQ(file->counts, doc.counts());
    auto db = kx::open(file->bytes, export_pw);
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(db->meta.generator, "tambrel");
    EXPECT_EQ(db->meta.name, "tambrel");
    EXPECT_EQ(db->root.name, "tambrel");
    EXPECT_TRUE(db->root.entries.empty());
    ASSERT_EQ(db->root.groups.size(), 2u);
    const kx::Group &a = db->root.groups[0], &bg = db->root.groups[1];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(bg.name, "B");
    EXPECT_TRUE(a.groups.empty());
    std::vector<std::string> titles;
    for (const auto& e : a.entries) titles.push_back(field(&e, "Title"));
    EXPECT_EQ(titles, (std::vector<std::string>{"api", "bank", "card month year", "card none", "card year",
                                                "identity", "license", "login", "note", "note bare", "passkey",
                                                "passport", "server", "signs in", "text", "wifi"}));

    struct Row {
        std::string title, name, want;
    };
    const Row rows[] = {
        {"login", "tambrel-kind", "password"},
        {"login", "Password", "*pw1"},
        {"login", "UserName", "me"},
        {"login", "URL", "https://login.example/"},
        {"login", "Notes", "login note"},
        {"login", "otp", "*otpauth://totp/login:me?secret=JBSWY3DPEHPK3PXP&issuer=login"},
        {"login", "Zeta", "*z"},
        {"login", "Alpha", "a"},
        {"text", "URL", "custom url"},
        {"text", "UserName", "<absent>"},
        {"signs in", "Password", "*"},
        {"signs in", "Sign in with", "github"},
        {"note", "Notes", "note text"},
        {"note", "tambrel-note", "about the note"},
        {"note", "Password", "<absent>"},
        {"note bare", "Notes", "only text"},
        {"note bare", "tambrel-note", "<absent>"},
        {"passkey", "tambrel-kind", "passkey"},
        {"passkey", "Password", "<absent>"},
        {"passkey", "UserName", "alice"},
        {"passkey", "URL", "https://example.com"},
        {"passkey", "KPEX_PASSKEY_RELYING_PARTY", "example.com"},
        {"passkey", "KPEX_PASSKEY_USERNAME", "alice"},
        {"passkey", "KPEX_PASSKEY_USER_HANDLE", "*AQIDBA"},
        {"passkey", "KPEX_PASSKEY_CREDENTIAL_ID", sample_passkey().credential_id},
        {"card month year", "Expiry", "03/27"},
        {"card month year", "Password", "*4111111111111111"},
        {"card month year", "Cardholder", "A. Person"},
        {"card month year", "Security code", "*123"},
        {"card month year", "PIN", "*9876"},
        {"card year", "Expiry", "2027"},
        {"card none", "Expiry", "<absent>"},
        {"identity", "First name", "Ann"},
        {"identity", "Country", "FR"},
        {"identity", "Birthday", "1990-01-02"},
        {"identity", "Middle name", "<absent>"},
        {"wifi", "Network name", "home"},
        {"wifi", "Hidden network", "true"},
        {"bank", "PIN", "*4321"},
        {"bank", "IBAN", "DE89370400440532013000"},
        {"passport", "Document type", "passport"},
        {"passport", "Expiry date", "2030-01-02"},
        {"license", "Product", "Tool"},
        {"server", "Kind", "ssh"},
        {"server", "Port", "22"},
    };
    for (const auto& r : rows) EXPECT_EQ(field(entry(a, r.title), r.name), r.want) << r.title << " / " << r.name;

    const kx::Entry* login = entry(a, "login");
    ASSERT_TRUE(login);
    std::vector<std::string> names;
    for (const auto& f : login->fields) names.push_back(f.name);
    // The custom "Title" and "URL" would replace the entry's own.
    EXPECT_EQ(names, (std::vector<std::string>{"Title", "tambrel-kind", "UserName", "URL", "otp", "Password", "Notes",
                                               "Zeta", "Alpha"}));
    EXPECT_EQ(login->last_modified, t0);
    const kx::Entry* pk = entry(a, "passkey");
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->tags, std::vector<std::string>{"Passkey"});
    const std::string pem(pk->field("KPEX_PASSKEY_PRIVATE_KEY_PEM")->value.view());
    EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << pem.substr(0, 40);
    EXPECT_TRUE(pem.ends_with("\n-----END PRIVATE KEY-----\n"));
    EXPECT_EQ(pem.find('\r'), std::string::npos);

    // The key derivation settings, from the header's parameter dictionary.
    const auto& f = file->bytes;
    auto le = [&](std::size_t at, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = n; i-- > 0;) v = v << 8 | f.at(at + i);
        return v;
    };
    EXPECT_EQ(le(8, 4), 0x00040000u);
    std::map<std::string, std::uint64_t> kdf;
    for (std::size_t at = 12;;) {
        const int id = f.at(at);
        const std::size_t size = le(at + 1, 4);
        if (id == 11)
            for (std::size_t p = at + 7; f.at(p) != 0;) {
                const std::size_t klen = le(p + 1, 4), vlen = le(p + 5 + klen, 4);
                const std::string key(f.begin() + static_cast<long>(p + 5), f.begin() + static_cast<long>(p + 5 + klen));
                if (vlen <= 8) kdf[key] = le(p + 9 + klen, vlen);
                p += 9 + klen + vlen;
            }
        if (id == 0) break;
        at += 5 + size;
    }
    EXPECT_EQ(kdf["M"], 67108864u);
    EXPECT_EQ(kdf["I"], 3u);
    EXPECT_EQ(kdf["P"], 2u);
    EXPECT_EQ(kdf["V"], 0x13u);
}

TEST(KeepassExport, EveryKindOpensInKeepassxcAndImportsBack) {
    Book from;
    fill(from);
    auto doc = collect(from.book, {}, clock0).value();
    auto file = render(doc, ExportFormat::Kdbx, SecretString(export_pw));
    ASSERT_TRUE(file) << err(file);

    const std::vector<std::uint8_t> content(file->bytes.begin(), file->bytes.end());
    auto source = import::detect(file->file_name, content);
    ASSERT_TRUE(source) << err(source);
    ASSERT_EQ(*source, Source::kdbx);
    auto set = import::parse_with(*source, content, SecretString(export_pw));
    ASSERT_TRUE(set) << err(set);
    EXPECT_TRUE(set->skipped.empty()) << fmt::format("{}", fmt::join(set->skipped, "; "));
    EXPECT_TRUE(set->as_note.empty()) << fmt::format("{}", fmt::join(set->as_note, "; "));
    Book to;
    auto report = import::apply(to.book, *set, {}, false, clock0);
    ASSERT_TRUE(report) << err(report);
    EXPECT_EQ(report->vaults_created, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(to.items("B").contains("in b"));

    const auto& before = from.items("A");
    const auto& after = to.items("A");
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, was] : before) {
        SCOPED_TRACE(name);
        const std::string back_name = was.kind == ItemKind::passkey
                                          ? json::from_text<autofill::Passkey>(was.value.view())->item_name()
                                          : name;
        auto it = after.find(back_name);
        ASSERT_NE(it, after.end()) << back_name;
        const SecretItem& got = it->second;
        EXPECT_EQ(got.kind, was.kind);
        EXPECT_EQ(got.note, was.note);
        EXPECT_EQ(got.identity, was.identity);
        if (name == "card year") {
            ASSERT_TRUE(got.card);
            EXPECT_EQ(got.card->exp_year, std::nullopt);
            EXPECT_EQ(got.card->holder, was.card->holder);
            EXPECT_EQ(got.card->pin, was.card->pin);
        } else {
            EXPECT_EQ(got.card, was.card);
        }
        if (was.kind == ItemKind::password) EXPECT_TRUE(got.details.empty());
        else EXPECT_EQ(got.details, was.details);
        if (was.totp) {
            ASSERT_TRUE(got.totp);
            EXPECT_TRUE(totp::Totp::parse(*got.totp)->same_key(totp::Totp::parse(*was.totp).value()));
        } else {
            EXPECT_EQ(got.totp, std::nullopt);
        }
        if (was.kind == ItemKind::passkey) {
            auto w = json::from_text<autofill::Passkey>(was.value.view()).value();
            auto g = json::from_text<autofill::Passkey>(got.value.view()).value();
            EXPECT_EQ(g.credential_id, w.credential_id);
            EXPECT_EQ(g.user_handle, w.user_handle);
            EXPECT_EQ(g.private_key, w.private_key);
            EXPECT_EQ(g.rp_id, w.rp_id);
            EXPECT_EQ(g.rp_name, w.rp_id);
            EXPECT_EQ(g.user_name, w.user_name);
            EXPECT_EQ(g.user_display_name, w.user_name);
            EXPECT_EQ(g.created_at, was.updated_at);
            EXPECT_EQ(got.username, w.user_name);
            EXPECT_EQ(got.url, "https://" + w.rp_id);
            EXPECT_TRUE(signs_and_verifies(g));
        } else {
            EXPECT_EQ(got.value, was.value);
            EXPECT_EQ(got.username, was.username);
            // A custom "URL" of an item without a web address became the entry's own.
            EXPECT_EQ(got.url, name == "text" ? std::optional<std::string>("custom url") : was.url);
        }
    }
    EXPECT_EQ(after.at("login").fields, (std::vector<CustomField>{{"Alpha", "a", FieldKind::text},
                                                                  {"Zeta", "z", FieldKind::hidden}}));
    EXPECT_EQ(after.at("signs in").fields, (std::vector<CustomField>{{"Sign in with", "github", FieldKind::text}}));
    for (const auto& name : {"card none", "wifi", "note", "text"}) EXPECT_TRUE(after.at(name).fields.empty()) << name;
}

// ---- keepassxc-cli as the peer ----

TEST(KeepassPeers, KeepassxcOpensTheExport) {
    if (!have_program("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    Book from;
    fill(from);
    auto file = render(collect(from.book, {}, clock0).value(), ExportFormat::Kdbx, SecretString(export_pw));
    ASSERT_TRUE(file) << err(file);
    PeerFile p(file->bytes);
    EXPECT_EQ(p.cli("ls"), "A/\nB/\n");
    EXPECT_EQ(p.cli("show", "-s -a tambrel-kind -a Password -a Zeta A/login"), "password\npw1\nz\n");
    EXPECT_EQ(p.cli("show", "-s -a tambrel-kind A/wifi"), "wifi\n");
    EXPECT_EQ(p.cli("show", "-a Expiry 'A/card month year'"), "03/27\n");
    EXPECT_EQ(p.cli("show", "-a Expiry 'A/card year'"), "2027\n");
    EXPECT_EQ(p.cli("show", "-a Title 'B/in b'"), "in b\n");
    const std::string xml = p.cli("export", "-f xml");
    EXPECT_NE(xml.find("<Root>\n\t\t<Group>\n\t\t\t<UUID>"), std::string::npos);
    EXPECT_NE(xml.find("<Name>tambrel</Name>"), std::string::npos);
    // Custom fields keep their protection.
    for (auto [key, value] : {std::pair{"Zeta", "<Value ProtectInMemory=\"True\">z</Value>"},
                              std::pair{"Alpha", "<Value>a</Value>"}}) {
        const auto at = xml.find(fmt::format("<Key>{}</Key>", key));
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_EQ(xml.substr(xml.find("<Value", at), std::string_view(value).size()), value) << key;
    }
    const std::string info = p.cli("db-info");
    EXPECT_NE(info.find("Name: tambrel\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Argon2id"), std::string::npos) << info;
}

TEST(KeepassPeers, KeepassxcWrittenDatabaseImports) {
    if (!have_program("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    const std::string pem = new_pem("P-256");
    auto uuid = [](int n) { return fmt::format("AAAAAAAAAAAAAAAAAAAA{}A==", "ABCDEFGHIJKLMNOP"[n]); };
    auto str = [](std::string_view key, std::string_view value, bool protect = false) {
        return fmt::format("<String><Key>{}</Key><Value{}>{}</Value></String>", key,
                           protect ? " ProtectInMemory=\"True\"" : "", value);
    };
    auto entry_xml = [&](int n, std::string fields) {
        return fmt::format("<Entry><UUID>{}</UUID><Times><LastModificationTime>2024-05-06T07:08:09Z"
                           "</LastModificationTime></Times>{}</Entry>", uuid(n), fields);
    };
    const std::string xml = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeePassFile><Meta><Generator>KeePassXC</Generator>"
        "<RecycleBinEnabled>True</RecycleBinEnabled><RecycleBinUUID>{}</RecycleBinUUID></Meta><Root>"
        "<Group><UUID>{}</UUID><Name>Base</Name>{}{}"
        "<Group><UUID>{}</UUID><Name>Work</Name>{}<Group><UUID>{}</UUID><Name>Deep</Name>{}</Group></Group>"
        "<Group><UUID>{}</UUID><Name>Recycle Bin</Name>{}</Group>"
        "</Group></Root></KeePassFile>\n",
        uuid(5), uuid(1),
        entry_xml(8, str("Title", "Mail") + str("UserName", "me") + str("Password", "mail pw", true) +
                         str("otp", "otpauth://totp/Mail:me?secret=JBSWY3DPEHPK3PXP&amp;issuer=Mail", true) +
                         str("Pin", "1234", true) + str("Plain", "shown")),
        entry_xml(9, str("Title", "Codes") + str("TimeOtp-Secret-Base32", "KRSXG5CTMVRXEZLU") +
                         str("TimeOtp-Length", "8")),
        uuid(3),
        entry_xml(10, str("Title", "Site key") + str("UserName", "bob") + str("KPEX_PASSKEY_CREDENTIAL_ID", "Y3JlZGVudGlhbA") +
                          str("KPEX_PASSKEY_PRIVATE_KEY_PEM", pem, true) +
                          str("KPEX_PASSKEY_RELYING_PARTY", "example.org") +
                          str("KPEX_PASSKEY_USER_HANDLE", "aGFuZGxl", true)),
        uuid(4), entry_xml(11, str("Title", "Deep entry") + str("Password", "deep pw", true)), uuid(5),
        entry_xml(12, str("Title", "Gone") + str("Password", "gone pw", true)));
    testing::TempDir dir;
    const fs::path xml_path = dir.path() / "db.xml", db_path = dir.path() / "db.kdbx", pw_path = dir.path() / "pw";
    std::ofstream(xml_path) << xml;
    std::ofstream(pw_path) << export_pw << "\n" << export_pw << "\n";
    int status = 0;
    const std::string out = run_output(fmt::format("keepassxc-cli import -q -p -t 100 '{}' '{}' < '{}' 2>&1",
                                                   xml_path.string(), db_path.string(), pw_path.string()),
                                       &status);
    ASSERT_EQ(status, 0) << out;

    auto set = import::parse_with(Source::kdbx, read(db_path), SecretString(export_pw));
    ASSERT_TRUE(set) << err(set);
    // Not an own export: the deep group's entry lands in its top-level group.
    EXPECT_EQ(group_of_each(*set), (std::vector<std::string>{"Base|-|Mail", "Base|-|Codes",
                                                             "Work|-|passkey example.org Y3JlZGVudG", "Work|-|Deep entry"}));
    EXPECT_EQ(set->skipped, std::vector<std::string>{"Recycle Bin: recycle bin (1 entries)"});
    const SecretItem& mail = find(*set, "Mail")->item;
    EXPECT_EQ(mail.value, "mail pw");
    EXPECT_EQ(mail.username, "me");
    EXPECT_EQ(mail.note, std::nullopt);
    ASSERT_TRUE(mail.totp);
    auto mail_code = totp::Totp::parse(*mail.totp).value();
    EXPECT_TRUE(mail_code.same_key(totp::Totp::parse("otpauth://totp/?secret=JBSWY3DPEHPK3PXP").value()));
    EXPECT_EQ(mail_code.issuer, "Mail");
    EXPECT_EQ(mail_code.account, "me");
    EXPECT_EQ(mail.fields, (std::vector<CustomField>{{"Pin", "1234", FieldKind::hidden},
                                                     {"Plain", "shown", FieldKind::text}}));
    EXPECT_EQ(mail.updated_at, t1);
    const SecretItem& codes = find(*set, "Codes")->item;
    EXPECT_EQ(codes.kind, ItemKind::password);
    ASSERT_TRUE(codes.totp);
    auto code = totp::Totp::parse(*codes.totp).value();
    EXPECT_TRUE(code.same_key(totp::Totp::parse("otpauth://totp/?secret=KRSXG5CTMVRXEZLU&digits=8").value()))
        << *codes.totp;
    const SecretItem& key = find(*set, "passkey example.org Y3JlZGVudG")->item;
    auto pk = json::from_text<autofill::Passkey>(key.value.view()).value();
    EXPECT_EQ(pk.user_name, "bob");
    EXPECT_EQ(pk.user_handle, "aGFuZGxl");
    EXPECT_TRUE(signs_and_verifies(pk));
}

TEST(KeepassExport, OlderLayoutEnvironmentsBecomeVaults) {
    VaultExport doc;
    doc.exported_at = t0;
    ExportProject work{"Work", {}};
    work.envs.push_back({"Mail", {}});
    work.envs.push_back({"Web", {}});
    work.envs[0].items.emplace("smtp", item(ItemKind::password, "m"));
    work.envs[1].items.emplace("site", item(ItemKind::password, "w"));
    doc.projects.push_back(work);
    auto file = render(doc, ExportFormat::Kdbx, SecretString(export_pw));
    ASSERT_TRUE(file) << err(file);
    auto set = import::parse_with(Source::kdbx, file->bytes, SecretString(export_pw));
    ASSERT_TRUE(set) << err(set);
    Book to;
    auto report = import::apply(to.book, *set, {}, false, clock0);
    ASSERT_TRUE(report) << err(report);
    EXPECT_EQ(report->vaults_created, (std::vector<std::string>{"Work Mail", "Work Web"}));
    EXPECT_EQ(to.items("Work Mail").at("smtp").value, "m");
    EXPECT_EQ(to.items("Work Web").at("site").value, "w");
}

TEST(KeepassExport, PasskeyKeysThatDoNotDecodeFailTheExport) {
    struct Case {
        std::string key;
        std::string error;  // a prefix
    };
    const Case cases[] = {
        {"not base64url!", "invalid format: base64: "},
        {std::string(43, 'A'), "invalid format: bad passkey private key"},
    };
    for (const auto& c : cases) {
        autofill::Passkey pk = sample_passkey();
        pk.private_key = SecretString(c.key);
        VaultExport doc;
        doc.exported_at = t0;
        doc.vaults.push_back({"V", {}});
        doc.vaults[0].items.emplace("a fine one", item(ItemKind::password, "p"));
        doc.vaults[0].items.emplace("broken", passkey_item(pk));
        auto r = render(doc, ExportFormat::Kdbx, SecretString(export_pw));
        ASSERT_FALSE(r) << c.key;
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
    }
    // A passkey item whose value is no record is kept as a password field.
    VaultExport doc;
    doc.exported_at = t0;
    doc.vaults.push_back({"V", {}});
    doc.vaults[0].items.emplace("odd", item(ItemKind::passkey, "not a record"));
    auto r = render(doc, ExportFormat::Kdbx, SecretString(export_pw));
    ASSERT_TRUE(r) << err(r);
    auto db = kx::open(r->bytes, export_pw).value();
    EXPECT_EQ(field(entry(db.root.groups.at(0), "odd"), "Password"), "*not a record");
    EXPECT_TRUE(entry(db.root.groups.at(0), "odd")->tags.empty());
    auto set = import::parse_with(Source::kdbx, r->bytes, SecretString(export_pw));
    ASSERT_TRUE(set) << err(set);
    ASSERT_EQ(set->items.size(), 1u);
    EXPECT_EQ(set->items[0].item.kind, ItemKind::passkey);
    EXPECT_EQ(set->items[0].item.value, "not a record");
}

}  // namespace
}  // namespace tb::devtools::keepass_tests
