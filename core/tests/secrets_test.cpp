#include <gtest/gtest.h>

#include "record_codec.hpp"
#include "secrets.hpp"

using namespace tb;
using namespace tb::secrets;
namespace j = tb::json;

namespace {

SecretItem read(std::string_view text) {
    auto r = j::from_text<SecretItem>(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
    return r ? *r : SecretItem{};
}

SecretItem at(std::string value, std::int64_t secs) {
    FixedClock clock(Time::from_unix(secs));
    return SecretItem::make(std::move(value), clock);
}

}  // namespace

TEST(SecretItemJson, CanonicalFormsRoundTripByteForByte) {
    const char* fixtures[] = {
        R"({"value":"","kind":"text","updated_at":"2024-05-01T08:00:00Z"})",
        R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaa","value":"hunter2","kind":"password","username":"ann",)"
        R"("url":"https://example.com","note":"","totp":"otpauth://totp/x?secret=JBSWY3DP",)"
        R"("updated_at":"2024-05-01T08:00:00.250Z","deleted":true,"rotate_days":0,)"
        R"("value_changed_at":"2024-04-01T00:00:00.000000001Z",)"
        R"("fields":[{"name":"PIN","value":"1234","kind":"hidden"},{"name":"site","value":"","kind":"url"}],)"
        R"("card":{},"identity":{"email":"a@b.c"},"details":{"a":"1","sign_in_with":"github"},)"
        R"("alpha":[1,2.5,null],"zeta":{"a":{"b":[true,{"c":"d"}]},"n":-3}})",
        R"({"value":"4242424242424242","kind":"card","updated_at":"2024-05-01T08:00:00Z",)"
        R"("card":{"holder":"Ann","exp_month":3,"exp_year":2027,"cvv":"123","pin":"0000"}})",
        R"({"value":"","kind":"identity","updated_at":"2024-05-01T08:00:00Z","identity":{"title":"Dr",)"
        R"("first_name":"Ann","middle_name":"B","last_name":"Cole","company":"Co","email":"e","phone":"p",)"
        R"("address1":"a1","address2":"a2","city":"c","state":"s","postal_code":"pc","country":"DE",)"
        R"("birthday":"b"}})",
    };
    for (const char* f : fixtures) EXPECT_EQ(j::to_text(read(f)), f);
}

TEST(SecretItemJson, UnknownKeysFollowTheKnownOnesInSortedOrder) {
    auto item = read(R"({"zeta":{"deep":{"x":[1,{"y":null}]}},"updated_at":"2024-05-01T08:00:00Z",)"
                     R"("alpha":"first?","value":"v","details":{}})");
    EXPECT_EQ(item.value, "v");
    EXPECT_EQ(j::to_text(item), R"({"value":"v","kind":"text","updated_at":"2024-05-01T08:00:00Z",)"
                                R"("alpha":"first?","zeta":{"deep":{"x":[1,{"y":null}]}}})");
    // The generic value holds the same keys, sorted.
    EXPECT_EQ(j::dump(j::to_value(item)), R"({"alpha":"first?","kind":"text","updated_at":"2024-05-01T08:00:00Z",)"
                                          R"("value":"v","zeta":{"deep":{"x":[1,{"y":null}]}}})");
}

TEST(SecretItemJson, DefaultsAndEmptiesAreLeftOutButAnEmptyNoteIsKept) {
    auto item = read(R"({"updated_at":"2024-05-01T10:00:00+02:00","deleted":false,"fields":[],"details":{},)"
                     R"("note":"","username":null,"card":null,"identity":null,"rotate_days":null,"id":null})");
    EXPECT_EQ(item.kind, ItemKind::text);
    EXPECT_FALSE(item.username);
    EXPECT_FALSE(item.card);
    EXPECT_FALSE(item.rotate_days);
    EXPECT_FALSE(item.id);
    EXPECT_EQ(j::to_text(item), R"({"value":"","kind":"text","note":"","updated_at":"2024-05-01T08:00:00Z"})");
}

TEST(SecretItemJson, RefusesWhatItCannotReadFaithfully) {
    struct Case {
        const char* in;
        const char* err;
    };
    const Case cases[] = {
        {R"({"value":"x"})", "json error: missing field `updated_at`"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","kind":"login"})",
         "json error: unknown variant `login`, expected one of `api_key`, `password`, `note`, `text`, `passkey`, "
         "`ssh_key`, `card`, `identity`, `wifi`, `bank_account`, `id_document`, `software_license`, `server`"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","kind":"Password"})", nullptr},
        {R"({"updated_at":"2024-05-01T08:00:00Z","kind":3})",
         "json error: invalid type: integer `3`, expected variant identifier"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","value":"a","value":"b"})", "json error: duplicate field `value`"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","updated_at":"2024-05-01T08:00:00Z"})",
         "json error: duplicate field `updated_at`"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","card":{"holder":"a","holder":"b"}})",
         "json error: duplicate field `holder`"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","identity":{"email":"a","email":"b"}})",
         "json error: duplicate field `email`"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","card":{"exp_month":"12"}})",
         "json error: invalid type: string \"12\", expected u8"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","card":{"exp_month":256}})",
         "json error: invalid value: integer `256`, expected u8"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","card":{"exp_year":65536}})",
         "json error: invalid value: integer `65536`, expected u16"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","identity":{"city":7}})",
         "json error: invalid type: integer `7`, expected a string"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","deleted":"yes"})", nullptr},
        {R"({"updated_at":"2024-05-01T08:00:00Z","rotate_days":-1})", nullptr},
        {R"({"updated_at":"2024-05-01T08:00:00Z","fields":[{"value":"x"}]})", "json error: missing field `name`"},
        {R"({"updated_at":"2024-05-01T08:00:00Z","fields":[{"name":"x","kind":1}]})", nullptr},
        {R"({"updated_at":"2024-05-01","value":"x"})", nullptr},
        {R"({"updated_at":"2024-05-01T08:00:00Z","id":"not an id"})", nullptr},
        {R"(["updated_at"])", nullptr},
    };
    for (const auto& c : cases) {
        auto r = j::from_text<SecretItem>(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_TRUE(r.error().is(Error::Kind::Json)) << c.in;
        if (c.err) {
            EXPECT_EQ(r.error().text(), c.err) << c.in;
        }
    }
}

TEST(SecretItemJson, CardAndIdentityKeepOnlyTheirOwnKeys) {
    auto item = read(R"({"updated_at":"2024-05-01T08:00:00Z","card":{"zip":"x","holder":"Ann","exp_month":null},)"
                     R"("identity":{"fax":"1","email":"a@b.c"}})");
    ASSERT_TRUE(item.card);
    EXPECT_FALSE(item.card->exp_month);
    EXPECT_EQ(j::to_text(*item.card), R"({"holder":"Ann"})");
    EXPECT_EQ(j::to_text(*item.identity), R"({"email":"a@b.c"})");
    EXPECT_EQ(j::to_text(item), R"({"value":"","kind":"text","updated_at":"2024-05-01T08:00:00Z",)"
                                R"("card":{"holder":"Ann"},"identity":{"email":"a@b.c"}})");
    // Taken from an already parsed value (command parameters) the same rules hold.
    auto card = j::from_value<CardInfo>(j::Value::parse(R"({"exp_year":2027,"cvv":"1"})")).value();
    EXPECT_EQ(card, (CardInfo{.exp_year = 2027, .cvv = "1"}));
    EXPECT_FALSE(j::from_value<IdentityInfo>(j::Value::parse(R"({"city":null})")));
}

TEST(CustomFieldJson, ReadsLenientlyAndWritesAllThreeKeys) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"name":"a"})", R"({"name":"a","value":"","kind":"text"})"},
        {R"({"name":"a","kind":"concealed","other":1})", R"({"name":"a","value":"","kind":"hidden"})"},
        {R"({"name":"a","kind":"Hidden","value":"v"})", R"({"name":"a","value":"v","kind":"text"})"},
        {R"({"kind":"tel","name":"a"})", R"({"name":"a","value":"","kind":"phone"})"},
    };
    for (const auto& c : cases) {
        auto f = j::from_text<CustomField>(c.in);
        ASSERT_TRUE(f) << c.in;
        EXPECT_EQ(j::to_text(*f), c.out);
    }
}

TEST(ItemKind, ParsesNamesAndAliasesExactly) {
    struct Case {
        const char* word;
        ItemKind::Value kind;
    };
    const Case cases[] = {
        {"", ItemKind::text},          {"text", ItemKind::text},
        {"api_key", ItemKind::api_key}, {"apikey", ItemKind::api_key},
        {"key", ItemKind::api_key},    {"password", ItemKind::password},
        {"login", ItemKind::password}, {"note", ItemKind::note},
        {"passkey", ItemKind::passkey}, {"ssh_key", ItemKind::ssh_key},
        {"ssh", ItemKind::ssh_key},    {"card", ItemKind::card},
        {"credit_card", ItemKind::card}, {"identity", ItemKind::identity},
        {"address", ItemKind::identity}, {"wifi", ItemKind::wifi},
        {"wi-fi", ItemKind::wifi},     {"wireless", ItemKind::wifi},
        {"bank_account", ItemKind::bank_account}, {"bank", ItemKind::bank_account},
        {"id_document", ItemKind::id_document}, {"document", ItemKind::id_document},
        {"passport", ItemKind::id_document}, {"software_license", ItemKind::software_license},
        {"license", ItemKind::software_license}, {"licence", ItemKind::software_license},
        {"server", ItemKind::server},  {"database", ItemKind::server},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemKind::parse(c.word).value(), c.kind) << c.word;
    for (const char* bad : {"Login", " text", "wifi ", "creditcard"}) {
        auto r = ItemKind::parse(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), fmt::format("invalid format: unknown kind {} (api_key, password, note, text, "
                                                "passkey, ssh_key, card, identity, wifi, bank_account, "
                                                "id_document, software_license, server)",
                                                bad));
    }
    for (auto k : ItemKind::all) EXPECT_EQ(ItemKind::from_name(ItemKind(k).name()), k);
}

TEST(FieldKind, ParsesItsTable) {
    struct Case {
        const char* word;
        std::optional<FieldKind::Value> kind;
    };
    const Case cases[] = {
        {"", FieldKind::text},        {"text", FieldKind::text},       {"hidden", FieldKind::hidden},
        {"secret", FieldKind::hidden}, {"password", FieldKind::hidden}, {"concealed", FieldKind::hidden},
        {"url", FieldKind::url},      {"link", FieldKind::url},        {"email", FieldKind::email},
        {"phone", FieldKind::phone},  {"tel", FieldKind::phone},       {"date", FieldKind::date},
        {"Date", {}},                 {"e-mail", {}},
    };
    for (const auto& c : cases) {
        auto k = FieldKind::parse(c.word);
        EXPECT_EQ(k.has_value(), c.kind.has_value()) << c.word;
        if (k && c.kind) {
            EXPECT_EQ(k->value, *c.kind) << c.word;
        }
    }
}

TEST(SecretItem, MakeAndDefaultAreFreshTextItems) {
    FixedClock clock(Time::from_unix(1'700'000'000, 5));
    auto item = SecretItem::make("v", clock);
    EXPECT_EQ(item.value, "v");
    EXPECT_EQ(item.kind, ItemKind::text);
    EXPECT_EQ(item.updated_at, Time::from_unix(1'700'000'000, 5));
    EXPECT_EQ(j::to_text(item), R"({"value":"v","kind":"text","updated_at":"2023-11-14T22:13:20.000000005Z"})");
    // A default item is written now, never at a fixed epoch that would lose every merge.
    SecretItem d;
    EXPECT_GT(d.updated_at, Time::from_unix(1'700'000'000));
}

TEST(SecretItem, Subtitle) {
    struct Case {
        std::optional<std::string> note;
        std::optional<std::string> subtitle;
    };
    const std::string long81(81, 'x');
    const std::string accented = std::string(79, 'x') + "\u00e9\u00e9";  // 81 characters, more bytes
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"\n  \r\n two words \nmore\nlines", "two words"},
        {"\n \t\r\n\u3000\n", std::nullopt},
        {"", std::nullopt},
        {"one line\r", "one line"},
        {long81, std::string(79, 'x') + "\u2026"},
        {std::string(80, 'y'), std::string(80, 'y')},
        {accented, std::string(79, 'x') + "\u2026"},
    };
    for (const auto& c : cases) {
        SecretItem item = at("", 0);
        item.note = c.note;
        EXPECT_EQ(item.subtitle(), c.subtitle) << c.note.value_or("<none>");
    }
}

TEST(SecretItem, EqualityCoversTimesIdsAndUnknownKeys) {
    auto a = read(R"({"value":"v","updated_at":"2024-05-01T08:00:00Z"})");
    auto b = a;
    EXPECT_EQ(a, b);
    b.updated_at = b.updated_at.plus_secs(1);
    EXPECT_NE(a, b);
    EXPECT_TRUE(SecretItem::same_content(a, b));

    auto c = read(R"({"value":"v","updated_at":"2024-05-01T08:00:00Z","later":1})");
    EXPECT_NE(a, c);
    EXPECT_FALSE(SecretItem::same_content(a, c));

    auto d = a;
    d.id = ItemId::random();
    d.value_changed_at = Time::from_unix(5);
    EXPECT_NE(a, d);
    EXPECT_TRUE(SecretItem::same_content(a, d));

    // An item built in memory and one read back agree when nothing is unknown.
    auto e = at("v", 0);
    e.updated_at = a.updated_at;
    EXPECT_EQ(a, e);
    e.extra = nullptr;
    EXPECT_EQ(a, e);
}

TEST(SecretItem, SameContentComparesEveryContentPart) {
    const auto base = read(R"({"value":"v","kind":"card","updated_at":"2024-05-01T08:00:00Z","card":{}})");
    std::vector<std::pair<const char*, void (*)(SecretItem&)>> changes = {
        {"value", [](SecretItem& i) { i.value = "w"; }},
        {"kind", [](SecretItem& i) { i.kind = ItemKind::note; }},
        {"username", [](SecretItem& i) { i.username = ""; }},
        {"url", [](SecretItem& i) { i.url = "u"; }},
        {"note", [](SecretItem& i) { i.note = ""; }},
        {"totp", [](SecretItem& i) { i.totp = "t"; }},
        {"deleted", [](SecretItem& i) { i.deleted = true; }},
        {"rotate_days", [](SecretItem& i) { i.rotate_days = 0; }},
        {"fields", [](SecretItem& i) { i.fields.push_back({"a", "b", FieldKind::text}); }},
        {"card", [](SecretItem& i) { i.card->pin = "1"; }},
        {"no card", [](SecretItem& i) { i.card.reset(); }},
        {"identity", [](SecretItem& i) { i.identity = IdentityInfo{}; }},
        {"details", [](SecretItem& i) { i.details["a"] = "b"; }},
        {"extra", [](SecretItem& i) { i.extra["k"] = 1; }},
    };
    for (const auto& [what, change] : changes) {
        auto other = base;
        change(other);
        EXPECT_FALSE(SecretItem::same_content(base, other)) << what;
        EXPECT_FALSE(SecretItem::same_content(other, base)) << what;
    }
}

TEST(SecretItem, NewerThan) {
    auto live = at("a", 100), dead = at("a", 100);
    dead.deleted = true;
    EXPECT_TRUE(SecretItem::newer_than(dead, live));
    EXPECT_FALSE(SecretItem::newer_than(live, dead));

    auto later = at("a", 101);
    later.updated_at.nanos = 0;
    EXPECT_TRUE(SecretItem::newer_than(later, dead));
    EXPECT_FALSE(SecretItem::newer_than(dead, later));
    auto nano = at("a", 100);
    nano.updated_at.nanos = 1;
    EXPECT_TRUE(SecretItem::newer_than(nano, dead));

    auto a = at("a", 100), b = at("b", 100), ab = at("ab", 100), high = at("\xc3\xa9", 100);
    EXPECT_TRUE(SecretItem::newer_than(b, a));
    EXPECT_FALSE(SecretItem::newer_than(a, b));
    EXPECT_TRUE(SecretItem::newer_than(ab, a));
    EXPECT_FALSE(SecretItem::newer_than(a, ab));
    EXPECT_TRUE(SecretItem::newer_than(high, b));  // bytes compare unsigned
    EXPECT_FALSE(SecretItem::newer_than(a, at("a", 100)));
    EXPECT_FALSE(SecretItem::newer_than(at("a", 100), a));
}

TEST(ItemLoc, WritesAllFiveKeys) {
    ItemLoc loc{ProjectId{}, "Work", "DB", ItemId{}, Time::from_unix(0)};
    EXPECT_EQ(j::to_text(loc), R"({"vault_id":"aaaaaaaaaaaaaaaaaaaaaaaaaa","vault":"Work","name":"DB",)"
                               R"("item_id":"aaaaaaaaaaaaaaaaaaaaaaaaaa","updated_at":"1970-01-01T00:00:00Z"})");
    EXPECT_EQ(j::dump(j::to_value(loc)), R"({"item_id":"aaaaaaaaaaaaaaaaaaaaaaaaaa","name":"DB",)"
                                         R"("updated_at":"1970-01-01T00:00:00Z","vault":"Work",)"
                                         R"("vault_id":"aaaaaaaaaaaaaaaaaaaaaaaaaa"})");
}
