#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../item_ops_fixture.hpp"
#include "autofill/save.hpp"
#include "autofill/snapshot.hpp"
#include "b64.hpp"
#include "hex.hpp"
#include "record_codec.hpp"
#include "totp.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::autofill::snapshot_test {
namespace {

using items_test::iid;
using items_test::t0;
using secrets::ItemKind;
using secrets::SecretItem;
using testing::hex;
using testing::unhex;

// The RFC 6979 sample key of the passkey tests.
constexpr std::string_view scalar_hex = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";

SecretItem login(const char* url, const char* password, const char* user = nullptr,
                 std::optional<ItemId> id = std::nullopt) {
    SecretItem it = items_test::item(password, t0, id);
    it.kind = ItemKind::password;
    if (url) it.url = url;
    if (user) it.username = user;
    return it;
}

Passkey passkey(std::string_view cred, std::string_view rp, Time created = t0) {
    Passkey p;
    p.credential_id = b64::enc(std::string_view(cred));
    p.rp_id = rp;
    p.rp_name = "Example";
    p.user_handle = b64::enc(std::string_view("user-1"));
    p.user_name = "ann@example.com";
    p.user_display_name = "Ann";
    p.private_key = b64::enc_secret(unhex(scalar_hex));
    p.created_at = created;
    return p;
}

SecretItem passkey_item(const Passkey& p) {
    SecretItem it = items_test::item("", t0);
    it.kind = ItemKind::passkey;
    json::write_text(it.value, p);
    return it;
}

struct Book : items_test::ThreeVaults {
    std::string ref(const ProjectId& v, const std::string& name) const { return ItemRef{name, v, env(v)}.encode(); }
};

std::string text_of(const AutofillSnapshot& s) {
    json::Out out;
    json::write_text(out, s);
    return std::string(out.view());
}

std::string sha256_hex(std::string_view text) { return hex(crypto::sha256(text)); }

TEST(Snapshot, ListsEveryCopyWithItsSitesAndCodes) {
    Book f;
    f.put(f.home, "Mail", login("https://mail.example.org/inbox, https://www.example.org", "pw1", "ann", iid(5)));
    f.put(f.work, "Mail", login("https://mail.example.org/inbox, https://www.example.org", "pw1", "ann", iid(5)));
    // Another domain between two addresses of one: that key twice.
    f.put(f.home, "Shop", login("https://a.shop.co.uk https://b.example.net,https://c.shop.co.uk", "pw2"));
    SecretItem unreadable = login("https://bank.example", "pw3");
    unreadable.totp = crypto::SecretString("otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP");
    f.put(f.home, "Bank", unreadable);
    SecretItem bare = login("androidapp://com.Example.App, ftp://files.example", "pw4");
    bare.totp = crypto::SecretString("jbsw y3dp ehpk 3pxp");
    f.put(f.home, "App", bare);
    SecretItem provider_only = login("https://github.com", "", "ann");
    provider_only.details.emplace("sign_in_with", "github");
    f.put(f.home, "GitHub", provider_only);
    SecretItem with_password = login("https://gitlab.com", "pw5");
    with_password.details.emplace("sign_in_with", "gitlab");
    f.put(f.home, "GitLab", with_password);
    f.put(f.home, "Empty", login("https://empty.example", ""));  // no provider: stays
    f.put(f.home, "No address", login(nullptr, "pw6"));
    SecretItem gone = login("https://gone.example", "pw7");
    gone.deleted = true;
    f.put(f.home, "Gone", gone);
    f.put(f.home, "Note", items_test::item("just text"));
    f.put(f.work, "passkey example.com", passkey_item(passkey("cred-1", "example.com")));
    SecretItem broken = passkey_item(passkey("cred-2", "example.com"));
    broken.value = crypto::SecretString("{\"rp_id\":\"x\"}");
    f.put(f.work, "passkey broken", broken);

    const FixedClock clock(Time::from_unix(1'714'550'400, 250'000'000));
    const AutofillSnapshot s = snapshot(f.book, clock);

    auto totp = totp::Totp::parse("JBSWY3DPEHPK3PXP").value();
    ASSERT_EQ(b64::enc(totp.secret), "SGVsbG8h3q2-7w");
    ASSERT_EQ(totp.algorithm, totp::Algorithm::SHA1);
    ASSERT_EQ(totp.digits, 6u);
    ASSERT_EQ(totp.period, 30u);

    const std::string expected = fmt::format(
        R"({{"version":1,"generated_at":"2024-05-01T08:00:00.250Z","logins":[)"
        R"({{"id":"{}","title":"App","username":"","password":"pw4","urls":["androidapp://com.Example.App","ftp://files.example"],)"
        R"("sites":["androidapp://com.example.app"],"totp":{{"secret":"SGVsbG8h3q2-7w","algorithm":"SHA1","digits":6,"period":30}}}},)"
        R"({{"id":"{}","title":"Bank","username":"","password":"pw3","urls":["https://bank.example"],"sites":["bank.example"]}},)"
        R"({{"id":"{}","title":"Empty","username":"","password":"","urls":["https://empty.example"],"sites":["empty.example"]}},)"
        R"({{"id":"{}","title":"GitLab","username":"","password":"pw5","urls":["https://gitlab.com"],"sites":["gitlab.com"]}},)"
        R"({{"id":"{}","title":"Mail","username":"ann","password":"pw1",)"
        R"("urls":["https://mail.example.org/inbox","https://www.example.org"],"sites":["example.org"]}},)"
        R"({{"id":"{}","title":"Shop","username":"","password":"pw2",)"
        R"("urls":["https://a.shop.co.uk","https://b.example.net","https://c.shop.co.uk"],)"
        R"("sites":["shop.co.uk","example.net","shop.co.uk"]}},)"
        R"({{"id":"{}","title":"Mail","username":"ann","password":"pw1",)"
        R"("urls":["https://mail.example.org/inbox","https://www.example.org"],"sites":["example.org"]}}],)"
        R"("passkeys":[{{"credential_id":"Y3JlZC0x","rp_id":"example.com","user_handle":"dXNlci0x",)"
        R"("user_name":"ann@example.com","user_display_name":"Ann","private_key":"{}"}}]}})",
        f.ref(f.home, "App"), f.ref(f.home, "Bank"), f.ref(f.home, "Empty"), f.ref(f.home, "GitLab"),
        f.ref(f.home, "Mail"), f.ref(f.home, "Shop"), f.ref(f.work, "Mail"), b64::enc(unhex(scalar_hex)));
    EXPECT_EQ(text_of(s), expected);

    // The two copies of one item keep their own location ids, never the item id.
    ASSERT_EQ(s.logins.size(), 7u);
    EXPECT_NE(s.logins[4].id, s.logins[6].id);
    EXPECT_EQ(s.logins[4].id.find(iid(5).to_string()), std::string::npos);
}

TEST(Snapshot, EmptyBookAndItsStableDigest) {
    secrets::SecretsBook empty;
    FixedClock clock(Time::from_unix(1'714'550'400));
    const AutofillSnapshot s = snapshot(empty, clock);
    EXPECT_EQ(text_of(s), R"({"version":1,"generated_at":"2024-05-01T08:00:00Z","logins":[],"passkeys":[]})");

    const std::string digest = snapshot_digest(empty);
    EXPECT_EQ(digest, sha256_hex(R"({"version":1,"generated_at":"1970-01-01T00:00:00Z","logins":[],"passkeys":[]})"));
    EXPECT_EQ(digest.size(), 64u);
    clock.advance(1);
    EXPECT_NE(snapshot(empty, clock).generated_at, s.generated_at);
    EXPECT_EQ(snapshot_digest(empty), digest);
}

TEST(SnapshotDigest, IsTheHashOfTheCompactTextAtTheEpoch) {
    Book f;
    SecretItem mail = login("https://mail.example.org", "p\"w\\1\xc3\xa9", "ann");
    mail.totp = crypto::SecretString("otpauth://totp/Ex:ann?secret=JBSWY3DPEHPK3PXP&algorithm=SHA256&digits=8&period=60");
    f.put(f.home, "Mail", mail);
    f.put(f.home, "passkey", passkey_item(passkey("c", "example.org")));
    const std::string text = fmt::format(
        R"({{"version":1,"generated_at":"1970-01-01T00:00:00Z","logins":[{{"id":"{}","title":"Mail",)"
        R"("username":"ann","password":"p\"w\\1)"
        "\xc3\xa9"
        R"(","urls":["https://mail.example.org"],"sites":["example.org"],)"
        R"("totp":{{"secret":"SGVsbG8h3q2-7w","algorithm":"SHA256","digits":8,"period":60}}}}],)"
        R"("passkeys":[{{"credential_id":"Yw","rp_id":"example.org","user_handle":"dXNlci0x","user_name":"ann@example.com",)"
        R"("user_display_name":"Ann","private_key":"{}"}}]}})",
        f.ref(f.home, "Mail"), b64::enc(unhex(scalar_hex)));
    EXPECT_EQ(snapshot_digest(f.book), sha256_hex(text));
}

TEST(SnapshotDigest, ChangesWithTheContentOnly) {
    auto fill = [](Book& f) {
        f.put(f.home, "Mail", login("https://mail.example.org", "pw1", "ann", iid(5)));
        f.put(f.home, "Shop", login("https://shop.example", "pw2", "ann", iid(6)));
    };
    Book f;
    fill(f);
    const std::string before = snapshot_digest(f.book);
    EXPECT_EQ(snapshot_digest(f.book), before);

    struct Case {
        const char* what;
        void (*change)(Book&);
    };
    const Case cases[] = {
        {"a password changed",
         [](Book& f) {
             SecretItem it = *f.at(f.home, "Mail");
             it.value = crypto::SecretString("pw1!");
             ASSERT_TRUE(f.book.set_item(f.home, f.env(f.home), "Mail", it, f.clock));
         }},
        {"a passkey added",
         [](Book& f) { ASSERT_TRUE(save_passkey(f.book, passkey("c", "example.org"), t0.plus_secs(5))); }},
        {"a login deleted",
         [](Book& f) { ASSERT_TRUE(f.book.delete_copy(f.home, f.env(f.home), "Shop", std::nullopt, f.clock)); }},
    };
    for (const auto& c : cases) {
        Book changed;
        fill(changed);
        ASSERT_EQ(snapshot_digest(changed.book), before);
        c.change(changed);
        EXPECT_NE(snapshot_digest(changed.book), before) << c.what;
    }
}

TEST(SnapshotRecords, DebugFormsHideSecrets) {
    SnapshotLogin l;
    l.id = "p/e/Mail";
    l.password = crypto::SecretString("hunter2-secret");
    l.totp = SnapshotTotp::from_uri("JBSWY3DPEHPK3PXP");
    ASSERT_TRUE(l.totp);
    SnapshotPasskey p;
    p.rp_id = "example.com";
    p.private_key = crypto::SecretString("private-scalar-text");
    const std::string shown = ::testing::PrintToString(l) + ::testing::PrintToString(p);
    EXPECT_NE(shown.find("p/e/Mail"), std::string::npos) << shown;
    EXPECT_NE(shown.find("example.com"), std::string::npos) << shown;
    for (const char* secret : {"hunter2-secret", "private-scalar-text", "SGVsbG8h3q2-7w"})
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
}

// ---- the outbox ----

Result<std::vector<OutboxOp>> read_ops(std::string_view text) { return json::from_text<std::vector<OutboxOp>>(text); }

std::string passkey_json(std::string_view key) {
    return fmt::format(R"({{"credential_id":"Y3JlZC0x","rp_id":"example.com","user_handle":"dXNlci0x",)"
                       R"("private_key":"{}","created_at":"2024-05-01T08:00:00Z"}})",
                       key);
}

TEST(Outbox, EachOperationOnItsOwn) {
    Book f;
    auto ops = read_ops(fmt::format(
        R"([{{"op":"save_login","url":"https://example.com/login","username":"ann","password":"pw1","at":"2024-05-01T12:00:00+02:00"}},)"
        R"({{"op":"save_login","url":"https://example.com","username":"bob","password":"","at":"2024-05-01T10:00:00Z"}},)"
        R"({{"op":"save_passkey","passkey":{},"at":"2024-05-01T10:00:00Z"}}])",
        passkey_json("not base64!")));
    ASSERT_TRUE(ops) << ops.error().text();
    const auto report = apply_outbox(f.book, *ops, f.clock);
    EXPECT_EQ(report.applied, 1u);
    ASSERT_EQ(report.skipped.size(), 2u);
    EXPECT_EQ(report.skipped[0], "invalid format: empty password");
    EXPECT_TRUE(report.skipped[1].starts_with("invalid format: base64: ")) << report.skipped[1];
    EXPECT_EQ(json::dump(json::to_value(report)), json::dump(json::Value{{"applied", 1}, {"skipped", report.skipped}}));

    std::vector<std::string> names;
    for (const auto& [vault, p] : f.book.projects)
        for (const auto& [env, data] : p.envs)
            for (const auto& [name, item] : data.items) names.push_back(name);
    EXPECT_EQ(names, std::vector<std::string>{"example.com"});
    const SecretItem* saved = f.at(f.home, "example.com");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value.view(), "pw1");
    EXPECT_EQ(saved->updated_at, Time::parse("2024-05-01T10:00:00Z").value());
}

TEST(Outbox, SavesPasskeysAndTakesTheClockWithoutATime) {
    Book f;
    const std::string zero_key = b64::enc(std::vector<std::uint8_t>(32, 0));
    auto ops = read_ops(fmt::format(R"([{{"op":"save_passkey","passkey":{}}},{{"op":"save_passkey","passkey":{},"at":null}},)"
                                    R"({{"op":"save_login","url":"https://example.com","username":"ann","password":"pw"}}])",
                                    passkey_json(zero_key), passkey_json(b64::enc(unhex(scalar_hex)))));
    ASSERT_TRUE(ops) << ops.error().text();
    const auto report = apply_outbox(f.book, *ops, f.clock);
    EXPECT_EQ(report.applied, 2u);
    EXPECT_EQ(report.skipped, std::vector<std::string>{"invalid format: bad passkey private key"});
    const auto stored = all_passkeys(f.book);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].passkey.credential_id, "Y3JlZC0x");
    EXPECT_EQ(f.at(f.home, stored[0].ref.name)->updated_at, f.clock.now());
    EXPECT_EQ(f.at(f.home, "example.com")->updated_at, f.clock.now());
}

TEST(Outbox, ASaveThatChangesNothingCountsAndWritesNothing) {
    Book f;
    f.put(f.work, "Example", login("https://example.com", "pw1", "ann", iid(7)));
    const auto before = f.book.projects;
    auto ops = read_ops(R"([{"op":"save_login","url":"https://www.example.com/a","username":"ann","password":"pw1"}])");
    ASSERT_TRUE(ops) << ops.error().text();
    const auto report = apply_outbox(f.book, *ops, f.clock);
    EXPECT_EQ(report, (OutboxReport{1, {}}));
    EXPECT_EQ(f.book.projects, before);

    EXPECT_EQ(apply_outbox(f.book, {}, f.clock), (OutboxReport{0, {}}));
    EXPECT_EQ(f.book.projects, before);
}

TEST(Outbox, AnUnreadableOperationFailsTheWholeList) {
    const std::string login = R"("url":"https://e.com","username":"u","password":"p")";
    struct Case {
        std::string text;
        const char* err;  // nullptr: reads
    };
    const Case cases[] = {
        {"[]", nullptr},
        {"[{" + login + R"(,"op":"save_login","extra":[1]}])", nullptr},
        {"[{\"op\":\"save_login\"," + login + R"(,"at":"2024-05-01T08:00:00-05:30"}])", nullptr},
        {R"([{"op":"save_card","number":"4111"}])",
         "json error: unknown variant `save_card`, expected `save_login` or `save_passkey`"},
        {R"([{"op":"Save_login",)" + login + "}]",
         "json error: unknown variant `Save_login`, expected `save_login` or `save_passkey`"},
        {"[{" + login + "}]", "json error: missing field `op`"},
        {"[{\"op\":\"save_login\",\"op\":\"save_login\"," + login + "}]", "json error: duplicate field `op`"},
        {R"([{"op":"save_login","url":"https://e.com","password":"p"}])", "json error: missing field `username`"},
        {R"([{"op":"save_login","url":"https://e.com","username":"u","password":7}])",
         "json error: invalid type: integer, expected a string"},
        {"[{\"op\":\"save_login\"," + login + R"(,"at":"yesterday"}])",
         "json error: invalid RFC 3339 time \"yesterday\""},
        {R"([{"op":"save_passkey"}])", "json error: missing field `passkey`"},
        {R"([{"op":"save_passkey","passkey":{"credential_id":"Y3JlZC0x","rp_id":"e.com","user_handle":"AA","private_key":"x"}}])",
         "json error: missing field `created_at`"},
        {R"([{"op":7}])", "json error: invalid type: integer `7`, expected a string"},
        {R"([["save_login"]])", "json error: invalid type: sequence, expected internally tagged enum OutboxOp"},
        {R"({"op":"save_login"})", "json error: invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto r = read_ops(c.text);
        if (!c.err) EXPECT_TRUE(r) << c.text << ": " << error_in(r).text();
        else EXPECT_EQ(r ? std::string("read") : r.error().text(), c.err) << c.text;
    }
    auto r = read_ops("[{\"op\":\"save_login\"," + login + R"(,"at":"2024-05-01T08:00:00-05:30"}])");
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<SaveLoginOp>(element_at((*r), 0).v).at, Time::parse("2024-05-01T13:30:00Z").value());
}

}  // namespace
}  // namespace tb::autofill::snapshot_test
