// Runs the service's tool and secrets commands by name on a test computer and checks replies and
// error texts. Tool tests need no vault, record tests turn plain structs straight into JSON, and
// the secrets tests work on a vault that the Extras fixture fills. Password lookups go to a local
// range server, which also records what it was sent, while settable clocks fix codes and due
// times. The Extras fixture must create its vault before it can edit the config. The define comes
// ahead of the ZXing header because a macro affects only what is read after it.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

#include <cmath>

#include "book.hpp"
#include "breach_watch.hpp"
#include "calls.hpp"
#include "extras_api.hpp"
#include "range_server.hpp"
#include "team_records.hpp"
#include "totp.hpp"

namespace tb::service::extras_test {
namespace {

using test::Computer;

// Fixed start time for the items and for the Extras clock, so written_at and last_checked can be
// compared as exact text.
const Time t0 = Time::parse("2025-03-01T10:00:00Z").value();
// "12345678901234567890": its codes are RFC 6238's.
constexpr std::string_view rfc_key = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// ---- tools ----

struct Tools : ::testing::Test {
    Computer c;
    // Stands in for the leaked-password service. Lookups reach it only when a test passes its base
    // address as pwned_url.
    testing::RangeServer range;
};

// Null parameters and an empty object must both select the default recipe, while any other value
// has to be a complete recipe with a mode.
TEST_F(Tools, PassgenDefaultsAndRecipes) {
    for (json::Value params : {json::Value(nullptr), json::Value::object()}) {
        auto r = c.must("passgen", params);
        const std::string pw = r["password"];
        ASSERT_EQ(pw.size(), 20u) << params;
        // The password is random, so the test looks for at least one character of each class
        // instead of a fixed text.
        for (std::string_view cls : {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789",
                                     "!@#$%^&*-_=+?.,:;~"})
            EXPECT_NE(pw.find_first_of(cls), std::string::npos) << pw;
        // The four classes hold 26 + 26 + 10 + 18 = 80 characters, and 20 picks from 80 give 20 *
        // log2(80), about 126.44 bits. Changing the symbol set or the default length changes this
        // number.
        EXPECT_NEAR(r["bits"].get<double>(), 126.44, 0.01);
        EXPECT_TRUE(r["strength"].contains("score"));
        EXPECT_TRUE(r["strength"]["label"].is_string());
    }
    // The words key belongs to another mode. A PIN recipe ignores it and does not fail.
    auto pin = c.must("passgen", {{"mode", "pin"}, {"length", 8}, {"words", 3}});
    EXPECT_EQ(pin["password"].get<std::string>().find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(pin["password"].get<std::string>().size(), 8u);
    // Eight digits with ten choices each give about 26.58 bits.
    EXPECT_NEAR(pin["bits"].get<double>(), 8 * std::log2(10.0), 1e-9);

    struct Case {
        json::Value params;
        std::string error;
    };
    // Each row breaks the recipe in one way: an unknown mode, no mode, an array in place of an
    // object, a PIN one digit below the minimum of 4, and a chars recipe with every class turned
    // off. The texts are compared whole, so rewording a message breaks its row.
    const Case refused[] = {
        {{{"mode", "words2"}}, "bad recipe: unknown variant `words2`, expected one of `chars`, `words`, `pin`"},
        {{{"length", 20}}, "bad recipe: missing field `mode`"},
        {json::Value::array({1}), "bad recipe: invalid type: sequence, expected internally tagged enum Recipe"},
        {{{"mode", "pin"}, {"length", 3}}, "invalid format: PIN length must be between 4 and 32"},
        {{{"mode", "chars"}, {"lower", false}, {"upper", false}, {"digits", false}, {"symbols", false}},
         "invalid format: choose at least one kind of character"},
    };
    for (const auto& r : refused) EXPECT_EQ(c.call("passgen", r.params).error(), r.error) << r.params;
}

// Malformed parameters give the reply for an empty password here, not an error.
TEST_F(Tools, StrengthNeverFailsOnItsParameters) {
    // The one reply shared by null parameters, a password that is a number, an empty password and
    // an array in place of an object.
    const json::Value empty = json::parse(R"({"score":0,"label":"empty","guesses_log10":0,"crack_time":"instant",
        "warning":null,"suggestions":[]})").value();
    for (json::Value params : {json::Value(nullptr), json::Value{{"password", 12345}}, json::Value{{"password", ""}},
                               json::Value::array({"password"})})
        EXPECT_EQ(c.must("password_strength", params), empty) << params;
    auto plain = c.must("password_strength", {{"password", "gwendolynquuxcorp"}});
    // The words in inputs are treated as known to a guesser, so a password built from them must
    // need fewer guesses. The 7 and the null in the list must not make the call fail.
    auto personal = c.must("password_strength", {{"password", "gwendolynquuxcorp"},
                                                 {"inputs", json::Value::array({7, "Gwendolyn", nullptr, "quuxcorp"})}});
    EXPECT_LT(personal["guesses_log10"].get<double>(), plain["guesses_log10"].get<double>());
    // Inputs given as a bare string and not as a list count for nothing: the reply equals the one
    // without inputs, even though the name occurs in the password.
    auto odd_inputs = c.must("password_strength", {{"password", "gwendolynquuxcorp"}, {"inputs", "Gwendolyn"}});
    EXPECT_EQ(odd_inputs, plain);
}

// Checks what leaves the computer as well as the reply: the first five hex digits of the
// password's SHA-1 may be sent, the rest may not.
TEST_F(Tools, PwnedSendsOnlyThePrefix) {
    range.add("hunter2", 17);
    auto r = c.must("password_pwned", {{"password", "hunter2"}, {"pwned_url", range.base()}});
    EXPECT_EQ(r, json::Value({{"count", 17}}));
    auto seen = range.requests();
    ASSERT_EQ(seen.size(), 1u);
    // A SHA-1 hash is 40 hex digits, so 5 go into the request path and the other 35 must not
    // appear in it.
    const std::string hash = testing::RangeServer::sha1_hex("hunter2");
    EXPECT_EQ(seen[0].target, "/range/" + hash.substr(0, 5));
    EXPECT_EQ(seen[0].user_agent, "tambrel-vault");
    EXPECT_EQ(seen[0].add_padding, "true");
    EXPECT_EQ(seen[0].target.find(hash.substr(5)), std::string::npos);

    // A password the server doesn't list is a normal answer with count 0, not an error. This is
    // also the second request, which the count further down relies on.
    EXPECT_EQ(c.must("password_pwned", {{"password", "not leaked anywhere"}, {"pwned_url", range.base()}}),
              json::Value({{"count", 0}}));

    // An empty password, a number and a missing password share one error, raised before the lookup
    // starts.
    for (json::Value params : {json::Value{{"password", ""}, {"pwned_url", range.base()}},
                               json::Value{{"password", 5}, {"pwned_url", range.base()}},
                               json::Value{{"pwned_url", range.base()}}})
        EXPECT_EQ(c.call("password_pwned", params).error(), "missing password") << params;
    // Two requests so far: hunter2 and the unlisted password. The three refused calls must not
    // have added to them.
    EXPECT_EQ(range.requests().size(), 2u) << "a refused parameter sends nothing";

    // A failing server must surface as an error. A count of 0 here would read as a password that
    // has not leaked.
    range.set_status(503);
    EXPECT_EQ(c.call("password_pwned", {{"password", "hunter2"}, {"pwned_url", range.base()}}).error(),
              "api error (503): leaked-password service");
}

// The matrix drawn as a picture, 4 pixels a module, with a light border.
std::vector<std::uint8_t> draw(const json::Value& rows, int& side) {
    // The matrix is square, so the number of rows is also the width. The border is four modules on
    // each side, which the QR standard asks for so that readers can find the symbol.
    const int n = static_cast<int>(rows.size()), scale = 4, quiet = 4;
    // For 21 modules this is (21 + 2 * 4) * 4 = 116 pixels. The side goes back through the
    // reference because the reader needs it next to the bytes.
    side = (n + 2 * quiet) * scale;
    // One byte per pixel, row after row, starting all white, so just the dark modules have to be
    // painted.
    std::vector<std::uint8_t> img(static_cast<std::size_t>(side * side), 255);
    for (int y = 0; y < n; ++y) {
        const std::string row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < n; ++x) {
            if (row[static_cast<std::size_t>(x)] != '1') continue;
            // Fills a 4 by 4 block of black. Module (0, 0) covers pixels 16 to 19 in both
            // directions, since the border takes the first 16.
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    img[static_cast<std::size_t>(((y + quiet) * scale + dy) * side + (x + quiet) * scale + dx)] = 0;
        }
    }
    return img;
}

// Checks the shape of the smallest symbol first, then has an independent reader decode drawn
// symbols back to the bytes that went in.
TEST_F(Tools, QrMatrixDecodesBackToItsData) {
    auto a = c.must("qr_matrix", {{"data", "A"}});
    // One character fits the smallest QR symbol, version 1, which is 21 modules wide.
    EXPECT_EQ(a["size"], 21);
    ASSERT_EQ(a["rows"].size(), 21u);
    for (const auto& row : a["rows"]) {
        EXPECT_EQ(row.get<std::string>().size(), 21u);
        EXPECT_EQ(row.get<std::string>().find_first_not_of("01"), std::string::npos);
    }
    // The finder pattern's top edge: seven dark modules from the corner.
    EXPECT_TRUE(a["rows"][0].get<std::string>().starts_with("11111110"));

    // Covers a single letter, a setup link, text beyond ASCII, a zero byte in the middle and a
    // long text. The length 10 is needed because a string built from the bare literal would end at
    // the zero byte, as "nul".
    for (std::string data : {std::string("A"), std::string("otpauth://totp/ACME:alice?secret=GEZDGNBV"),
                             std::string("Grüße, 東京 ✓"), std::string("nul\0inside", 10), std::string(1200, 'x')}) {
        auto r = c.must("qr_matrix", {{"data", data}});
        const std::size_t size = r["size"];
        ASSERT_EQ(r["rows"].size(), size);
        int side = 0;
        auto img = draw(r["rows"], side);
        // The view does not own its pixels, so img has to stay alive until the read is done. Lum
        // means one brightness byte per pixel, which is what draw produces.
        auto read = ZXing::ReadBarcode(ZXing::ImageView(img.data(), side, side, ZXing::ImageFormat::Lum),
                                       ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
        ASSERT_TRUE(read.isValid()) << data.substr(0, 30);
        // Compares raw bytes, not decoded text, so no guess about the character set can alter the
        // accented, Japanese or zero-byte cases.
        const auto& bytes = read.bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data) << data.substr(0, 30);
    }

    EXPECT_EQ(c.call("qr_matrix", {{"data", ""}}).error(), "missing data");
    EXPECT_EQ(c.call("qr_matrix", {{"data", 7}}).error(), "missing data");
    // Byte 1 is outside the QR digit and alphanumeric sets, so the data needs byte mode, which
    // holds at most 2953 bytes in the largest symbol. 3000 cannot fit.
    EXPECT_EQ(c.call("qr_matrix", {{"data", std::string(3000, '\x01')}}).error(), "the data is too long for a QR code");
}

TEST_F(Tools, TotpParseRepliesTheCodeAndTheCanonicalLink) {
    // Second 59 is a test time of RFC 6238. It is the last second of the period from 30 to 59,
    // which is why remaining is 1 below.
    FixedClock clock(Time::from_unix(59));
    c.service().clock = &clock;
    // A bare key with spaces around it is accepted: the spaces are dropped and the defaults of 6
    // digits and 30 seconds apply.
    auto bare = c.must("totp_parse", {{"uri", " " + std::string(rfc_key) + " "}});
    EXPECT_EQ(bare, json::Value({{"account", nullptr}, {"code", "287082"}, {"digits", 6}, {"issuer", nullptr},
                                 {"period", 30}, {"remaining", 1}, {"uri", "otpauth://totp/?secret=" + std::string(rfc_key)}}));
    // The canonical link must parse back to the same reply, so a stored link keeps its meaning
    // however often it is read again.
    auto again = c.must("totp_parse", {{"uri", bare["uri"]}});
    EXPECT_EQ(again, bare);

    // The RFC's code for this second is 94287082. With 8 digits it appears whole, and the 6-digit
    // code above is its last six digits.
    auto link = c.must("totp_parse", {{"uri", "otpauth://totp/ACME:alice?secret=" + std::string(rfc_key) +
                                                  "&digits=8&algorithm=SHA1"}});
    EXPECT_EQ(link["code"], "94287082");
    // The link has no issuer parameter, so the issuer comes from the part of the label before the
    // colon.
    EXPECT_EQ(link["issuer"], "ACME");
    EXPECT_EQ(link["account"], "alice");
    // In the canonical form the colon is percent-encoded and the issuer is written out. SHA1 is
    // left out as the default, while digits=8 stays because it is not.
    EXPECT_EQ(link["uri"], "otpauth://totp/ACME%3Aalice?secret=" + std::string(rfc_key) + "&issuer=ACME&digits=8");

    EXPECT_EQ(c.call("totp_parse", {{"uri", ""}}).error(), "missing uri");
    // Null parameters must end in the same error as an empty uri.
    EXPECT_EQ(c.call("totp_parse", nullptr).error(), "missing uri");
    EXPECT_EQ(c.call("totp_parse", {{"uri", "otpauth://hotp/x?secret=" + std::string(rfc_key)}}).error(),
              "invalid format: counter-based (HOTP) codes are not supported; only time-based codes");
}

// ---- reply records ----

TEST(ExtrasRecords, VersionTrashAndWatch) {
    // Fresh items need no vault: the record functions take the struct alone. The item's time comes
    // from the clock given to make.
    secrets::SecretItem bare = secrets::SecretItem::make("v", FixedClock(t0));
    // Compares the whole object, so a key added to or dropped from the record fails here. Unset
    // parts are null, while fields is an empty list.
    EXPECT_EQ(extras_api::version_json(bare),
              json::Value({{"card", nullptr}, {"fields", json::Value::array()}, {"has_totp", false},
                           {"identity", nullptr}, {"kind", "text"}, {"note", nullptr}, {"url", nullptr},
                           {"username", nullptr}, {"value", "v"}, {"written_at", "2025-03-01T10:00:00Z"}}));
    secrets::SecretItem full = bare;
    full.kind = secrets::ItemKind::password;
    full.username = "alice";
    full.url = "https://x.example";
    full.note = "n";
    full.totp = crypto::SecretString(std::string(rfc_key));
    full.fields.push_back({"pin", "1234", secrets::FieldKind::hidden});
    // 120 million nanoseconds must come out as .120, whereas the whole second above has no
    // fraction at all. It also shows that written_at follows updated_at.
    full.updated_at = Time{t0.secs, 120'000'000};
    auto v = extras_api::version_json(full);
    EXPECT_EQ(v["has_totp"], true);
    EXPECT_EQ(v["written_at"], "2025-03-01T10:00:00.120Z");
    EXPECT_EQ(v["fields"], json::parse(R"([{"name":"pin","value":"1234","kind":"hidden"}])").value());
    // Searches the whole serialized record, so the key would be found under any name. Callers
    // learn about the setup from has_totp alone.
    EXPECT_EQ(json::dump(v).find(rfc_key), std::string::npos) << "the setup itself is never shown";

    secrets::TrashEntry e;
    e.vault = "Home";
    e.name = "old";
    e.item = bare;
    e.vault_id = ProjectId::random();
    e.deleted_at = t0;
    // 30 * 86400 seconds after 1 March is 31 March at the same hour.
    e.purge_at = t0.plus_secs(30 * 86400);
    e.vaults.push_back({"Home", "old", e.vault_id, EnvId::random()});
    auto t = extras_api::trash_json(e);
    // No item id was set on the entry, and the reply must say so with null.
    EXPECT_EQ(t["item_id"], nullptr);
    EXPECT_EQ(t["vault_id"], e.vault_id.to_string());
    EXPECT_EQ(t["purge_at"], "2025-03-31T10:00:00Z");
    // The reply gives a place its vault id, item name and vault name. The environment id stored
    // with the place is left out.
    EXPECT_EQ(t["vaults"], json::Value::array({{{"id", e.vault_id.to_string()}, {"item_name", "old"}, {"name", "Home"}}}));
    EXPECT_EQ(t["item"], extras_api::version_json(bare));

    // A watch built with defaults is off, yet the reply still gives the interval.
    breach_watch::BreachWatch never;
    EXPECT_EQ(extras_api::watch_json(never),
              json::Value({{"enabled", false}, {"every_hours", 24}, {"last_checked", nullptr}, {"unseen", 0}}));
    // The first set has two entries and the second one. The reply's unseen is 1, so it counts the
    // second set alone.
    breach_watch::BreachWatch some{{"a", "b"}, {"b"}, t0, true};
    EXPECT_EQ(extras_api::watch_json(some),
              json::Value({{"enabled", true}, {"every_hours", 24}, {"last_checked", "2025-03-01T10:00:00Z"}, {"unseen", 1}}));
}

TEST(ExtrasRecords, TotpRemainingAndTheRangeAddress) {
    auto t = totp::Totp::parse(rfc_key).value();
    // Remaining is 30 - at % 30: second 60 opens a period and gives 30, 61 gives 29, and 59 and 89
    // are last seconds and give 1. A boundary second gives 30, not 0.
    for (auto [at, remaining] : {std::pair<std::int64_t, int>{60, 30}, {59, 1}, {89, 1}, {61, 29}}) {
        FixedClock clock(Time::from_unix(at));
        EXPECT_EQ(extras_api::totp_json(t, clock)["remaining"], remaining) << at;
    }

    EXPECT_EQ(extras_api::default_range_url.size(), 37u);
    EXPECT_TRUE(extras_api::default_range_url.starts_with("https://"));
    EXPECT_TRUE(extras_api::default_range_url.ends_with("/range/"));
    // Missing, empty and non-string addresses fall back to the default. Any other string is used
    // exactly as given, even a single space, so nothing is trimmed.
    const std::pair<json::Value, std::string> cases[] = {
        {nullptr, std::string(extras_api::default_range_url)},
        {json::Value::object(), std::string(extras_api::default_range_url)},
        {{{"pwned_url", ""}}, std::string(extras_api::default_range_url)},
        {{{"pwned_url", 7}}, std::string(extras_api::default_range_url)},
        {{{"pwned_url", " "}}, " "},
        {{{"pwned_url", "http://127.0.0.1:9/r?p="}}, "http://127.0.0.1:9/r?p="},
    };
    for (const auto& [params, want] : cases) EXPECT_EQ(extras_api::pwned_url(params), want) << params;
}

// ---- the extras commands ----

struct Extras : ::testing::Test {
    Computer c;
    FixedClock clock{t0};
    testing::RangeServer range;
    // Random ids sort differently from run to run, so a test that depends on which vault comes
    // first has to compare them.
    ProjectId home = ProjectId::random(), work = ProjectId::random();
    ItemId shared_id = ItemId::random(), gh_id = ItemId::random();

    // Files five entries that make four distinct items, since copy sits in both vaults under one
    // id. Two items give codes, one has a setup that can't be used and one has none.
    void SetUp() override {
        c.create_vault();
        // The service now takes its time from the fixture's clock, so a test can make a day pass
        // with advance.
        s().clock = &clock;
        s().update_cfg([&](vault::VaultConfig& cfg) {
            cfg.secrets.insert_vault(home, EnvId::random(), "Home", false, clock);
            cfg.secrets.insert_vault(work, EnvId::random(), "Work", false, clock);
        }).value();
        put(home, "gh", login("password1", gh_id, std::string("otpauth://totp/GitHub:alice?secret=") + std::string(rfc_key)));
        put(home, "copy", login("qwerty", shared_id, std::string(rfc_key)));
        // The same item filed in both vaults.
        put(work, "copy", login("qwerty", shared_id, std::string(rfc_key)));
        // A counter-based link is stored here without being checked, which lets the tests see how
        // reading such an item is handled.
        put(work, "broken", login("Zq8#Lm1!vTx3@Pw%kR7", ItemId::random(), "otpauth://hotp/x?secret=AAAA"));
        put(work, "plain", login("Zq8#Lm2!vTx3@Pw%kR7", ItemId::random(), std::nullopt));
        // Two of the four passwords are known as leaked, with different counts so that the
        // findings can be told apart.
        range.add("password1", 100);
        range.add("qwerty", 5);
    }
    Service& s() { return c.service(); }
    // The generated id is replaced by the caller's, which is how one item can be filed in two
    // vaults. Without a setup the item has no two-factor code.
    static secrets::SecretItem login(std::string value, ItemId id, std::optional<std::string> setup) {
        auto it = secrets::SecretItem::make(std::move(value), FixedClock(t0));
        it.kind = secrets::ItemKind::password;
        it.id = id;
        if (setup) it.totp = crypto::SecretString(*setup);
        return it;
    }
    // Writes the item straight into the config, not through a command. The vault must have been
    // inserted before, because at throws for an unknown id, and an item of the same name is
    // replaced.
    void put(const ProjectId& v, const std::string& name, secrets::SecretItem item) {
        s().update_cfg([&](vault::VaultConfig& cfg) {
            auto& p = cfg.secrets.projects.at(v);
            p.env_data_mut(p.store().value()).items.insert_or_assign(name, item);
        }).value();
    }
    breach_watch::BreachWatch watch() { return s().cfg().value()->breach_watch; }
    // Sends lookups to the local server. A test that left this out would use the default public
    // address.
    json::Value with_range(json::Value params = json::Value::object()) {
        params["pwned_url"] = range.base();
        return params;
    }
};

TEST_F(Extras, TotpOfOneItem) {
    auto by_id = c.must("secrets_totp", {{"id", gh_id.to_string()}});
    EXPECT_EQ(by_id["issuer"], "GitHub");
    EXPECT_EQ(by_id["account"], "alice");
    // The expected code is worked out from the bare key at the clock's time, so the link stored
    // with the item must lead to the same key.
    EXPECT_EQ(by_id["code"], totp::Totp::parse(rfc_key).value().code_at(static_cast<std::uint64_t>(t0.secs)));
    // An item is found by its id or by vault and name, and the vault may be given by name or by
    // id.
    EXPECT_EQ(c.must("secrets_totp", {{"vault", "Home"}, {"name", "gh"}}), by_id);
    EXPECT_EQ(c.must("secrets_totp", {{"vault", home.to_string()}, {"name", "gh"}}), by_id);

    struct Case {
        json::Value params;
        std::string error;
    };
    // The id is looked at first, then the vault, then the name. An empty id counts as absent and
    // leads to missing vault, but a blank one is a bad id. A well-formed id that nobody has gives
    // no such secret.
    const Case cases[] = {
        {{{"id", " "}}, "bad id"},
        {{{"id", gh_id.to_string() + "x"}}, "bad id"},
        {json::Value::object(), "missing vault"},
        {{{"id", ""}}, "missing vault"},
        {{{"id", ItemId::random().to_string()}}, "no such secret"},
        {{{"vault", "Home"}}, "missing name"},
        {{{"vault", "Home"}, {"name", "nope"}}, "no such secret"},
        {{{"vault", "Work"}, {"name", "plain"}}, "this secret has no two-factor code"},
        {{{"vault", "Work"}, {"name", "broken"}},
         "invalid format: counter-based (HOTP) codes are not supported; only time-based codes"},
    };
    for (const auto& k : cases) EXPECT_EQ(c.call("secrets_totp", k.params).error(), k.error) << k.params;
}

TEST_F(Extras, TotpOfEveryItemOnce) {
    auto all = c.must("secrets_totp_all");
    // Only gh and copy are listed. The item with the counter-based link is left out and does not
    // fail the whole call.
    ASSERT_EQ(all.size(), 2u) << all;
    // The reply is keyed by item id, which is why an item filed in two vaults appears once and
    // lists both places.
    const auto& copy = all.at(shared_id.to_string());
    EXPECT_EQ(copy["name"], "copy");
    EXPECT_EQ(copy["vaults"].size(), 2u);
    EXPECT_TRUE(all.contains(gh_id.to_string()));
    // One vault only: its items alone, each still naming every place.
    auto work_only = c.must("secrets_totp_all", {{"vault", "Work"}});
    // Work holds three items, but copy is the only one with a usable code.
    ASSERT_EQ(work_only.size(), 1u);
    EXPECT_EQ(work_only.at(shared_id.to_string())["vaults"].size(), 2u);
    // An unknown vault is an error, so a mistyped name can't pass for a vault without codes.
    EXPECT_FALSE(c.call("secrets_totp_all", {{"vault", "Nowhere"}}).ok());
}

TEST_F(Extras, AuditWithAndWithoutTheLookup) {
    // The flag must be the boolean true. The text "true" leaves the lookup off, so no request goes
    // out.
    auto plain = c.must("secrets_audit", with_range({{"breaches", "true"}}));
    EXPECT_EQ(plain["breaches_checked"], false);
    EXPECT_TRUE(range.requests().empty()) << "breaches given as text runs no lookup";
    // Five entries but four items: copy is counted once.
    EXPECT_EQ(plain["checked"], 4);

    auto checked = c.must("secrets_audit", with_range({{"breaches", true}}));
    EXPECT_EQ(checked["breaches_checked"], true);
    EXPECT_FALSE(checked.contains("breach_error"));
    std::map<std::string, json::Value> pwned;
    for (const auto& f : checked["findings"]) pwned[f["name"]] = f["pwned"];
    EXPECT_EQ(pwned["gh"], 100);
    EXPECT_EQ(pwned["copy"], 5);
    // A user's own audit sees the leaks: recorded as seen.
    auto w = watch();
    EXPECT_EQ(w.notified.size(), 2u);
    EXPECT_TRUE(w.unseen.empty());
    EXPECT_EQ(w.last_checked, t0);

    // A failed lookup does not fail the audit. The reply carries the error in breach_error, and
    // the record of the earlier check stays as it was.
    range.set_status(503);
    auto failed = c.must("secrets_audit", with_range({{"breaches", true}}));
    EXPECT_EQ(failed["breaches_checked"], false);
    EXPECT_EQ(failed["breach_error"], "api error (503): leaked-password service");
    EXPECT_EQ(watch(), w);
}

TEST_F(Extras, BreachWatchRunsDailyAndRecordsFreshLeaks) {
    // A new vault has the watch on.
    EXPECT_EQ(c.must("secrets_breach_watch"),
              json::Value({{"enabled", true}, {"every_hours", 24}, {"last_checked", nullptr}, {"unseen", 0}}));
    // A value that is not a boolean changes nothing, so the watch stays on.
    EXPECT_EQ(c.must("secrets_breach_watch", {{"enabled", "yes"}})["enabled"], true);
    EXPECT_EQ(c.must("secrets_breach_watch", {{"enabled", false}})["enabled"], false);
    // While the watch is off, a run answers with the reason and sends no request.
    EXPECT_EQ(c.must("secrets_breach_watch_run", with_range()),
              json::Value({{"checked", false}, {"new", json::Value::array()}, {"reason", "off"}, {"unseen", 0}}));
    EXPECT_TRUE(range.requests().empty());
    c.must("secrets_breach_watch", {{"enabled", true}});

    // Nothing has been checked yet, so the run is due at once, and both leaked passwords are new.
    auto first = c.must("secrets_breach_watch_run", with_range());
    EXPECT_EQ(first["checked"], true);
    EXPECT_EQ(first["unseen"], 2);
    ASSERT_EQ(first["new"].size(), 2u);
    // The shared item is reported once, under whichever of its vaults has the lower id. The ids
    // are random, so the expected vault is worked out here.
    EXPECT_EQ(first["new"][0], json::Value({{"name", "copy"},
                                            {"pwned", 5},
                                            {"vault", home < work ? "Home" : "Work"},
                                            {"vault_id", (home < work ? home : work).to_string()}}));

    // One hour is short of the 24, so the run is skipped, but the two unseen leaks are still
    // counted.
    clock.advance(3600);
    EXPECT_EQ(c.must("secrets_breach_watch_run", with_range()),
              json::Value({{"checked", false}, {"new", json::Value::array()}, {"reason", "not_due"}, {"unseen", 2}}));
    // Force skips the due check alone. Both leaks were already reported, so none is new, yet they
    // stay unseen and last_checked moves on by the hour.
    auto forced = c.must("secrets_breach_watch_run", with_range({{"force", true}}));
    EXPECT_EQ(forced["checked"], true);
    EXPECT_EQ(forced["new"], json::Value::array());
    EXPECT_EQ(forced["unseen"], 2);
    EXPECT_EQ(c.must("secrets_breach_watch")["last_checked"], t0.plus_secs(3600).rfc3339());

    EXPECT_EQ(c.must("secrets_breach_watch_seen")["unseen"], 0);
    EXPECT_TRUE(watch().unseen.empty());

    // A day later the service is down: offline, nothing recorded.
    clock.advance(86400);
    // The last check was at t0 + 3600 and the clock is now exactly 86400 seconds later, so a full
    // 24 hours already counts as due.
    range.set_status(500);
    const auto before = watch();
    EXPECT_EQ(c.must("secrets_breach_watch_run", with_range()),
              json::Value({{"checked", false}, {"new", json::Value::array()}, {"reason", "offline"}, {"unseen", 0}}));
    // Last_checked has not moved either, so the failed attempt doesn't count as that day's check.
    EXPECT_EQ(watch(), before);
}

TEST_F(Extras, AuditOfAPartOfTheBookOnlyClearsUnseen) {
    c.must("secrets_breach_watch_run", with_range());
    const auto before = watch();
    ASSERT_EQ(before.unseen.size(), 2u);
    // Show a team workspace that holds only a third vault.
    const TeamId team = TeamId::random();
    // Makes the shown workspace differ from the user's own, so the audit covers just the new,
    // empty team vault and leaves out Home and Work.
    s().update_cfg([&](vault::VaultConfig& cfg) {
        auto id = ProjectId::random();
        cfg.secrets.insert_vault(id, EnvId::random(), "Team", false, clock);
        cfg.secrets.projects.at(id).team = team;
        cfg.secrets.projects.at(id).team_role = secrets::TeamRole::write;
        cfg.own_workspace = TeamId::random().to_string();
        cfg.current_workspace = team.to_string();
        cfg.teams[team] = team::TeamState{};
    }).value();
    // Moves the time so that a wrongly updated last_checked would show as a difference.
    clock.advance(60);
    auto r = c.must("secrets_audit", with_range({{"breaches", true}}));
    // An audit that saw no item of Home or Work can't vouch for them. It clears the unseen marks
    // but must leave the reported leaks and the time of the last full check alone.
    EXPECT_EQ(r["checked"], 0);
    auto after = watch();
    EXPECT_TRUE(after.unseen.empty());
    EXPECT_EQ(after.notified, before.notified);
    EXPECT_EQ(after.last_checked, before.last_checked);
}

TEST_F(Extras, LockedAndUnknown) {
    EXPECT_EQ(c.call("secrets_breach_watch_nope").error(), "unknown method secrets_breach_watch_nope");
    // Calls the handler directly, past the dispatch by name, to check that it refuses a name it
    // doesn't know by itself.
    auto r = block_here(extras_api::secrets_extra(s(), "secrets_nope", nullptr));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unknown method secrets_nope");
    c.must("lock");
    // The parameters include a valid id, so what is refused here is the locked state and not the
    // input.
    for (auto name : {"secrets_totp", "secrets_totp_all", "secrets_audit", "secrets_breach_watch",
                      "secrets_breach_watch_run", "secrets_breach_watch_seen"})
        EXPECT_EQ(c.call(name, with_range({{"id", gh_id.to_string()}, {"force", true}})).error(), "locked") << name;
}

}  // namespace
}  // namespace tb::service::extras_test
