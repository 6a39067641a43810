#include <gtest/gtest.h>

#include "record_codec.hpp"
#include "secrets.hpp"
#include "checked.hpp"

using tb::testing::error_in;

using namespace tb;
using namespace tb::item_fields;
using tb::secrets::CustomField;
using tb::secrets::FieldKind;
using tb::secrets::ItemKind;
using tb::secrets::SecretItem;
namespace j = tb::json;

namespace {

// Counts days since 1970 and adds whole hours, so the result is UTC. Noon is the default; hours 0
// and 23 are used to probe the two ends of a day. utc(2027, 1, 1) is 2027-01-01T12:00:00Z, the
// updated_at of items from item_of.
Time utc(int y, unsigned m, unsigned d, int hour = 12) {
    auto days = std::chrono::sys_days(std::chrono::year(y) / m / d).time_since_epoch().count();
    return Time::from_unix(days * 86400 + hour * 3600);
}

// The item is not normalized here, so a test can give it padded or invalid data first.
SecretItem item_of(ItemKind kind, std::string value = {}) {
    FixedClock clock(utc(2027, 1, 1));
    auto item = SecretItem::make(std::move(value), clock);
    item.kind = kind;
    return item;
}

// A result that passes yields "ok", so an unexpected success shows up as a text mismatch instead
// of a read of an error that is not there.
std::string error_text(const Result<void>& r) { return r ? "ok" : r.error().text(); }

}  // namespace

// ---- cards ----

TEST(CardNumber, BrandFromPrefix) {
    struct Case {
        const char* number;
        const char* brand;
    };
    // Blanks and dashes are skipped, but a letter or a dot gives no brand. A prefix is named once
    // enough digits settle it: 4 is open, 42 is visa, and 35 stays open because jcb needs four
    // digits, 3528 to 3589. Narrow ranges go before the wide one: 6011, 65, 6445 and 6221 have
    // their own brands, while 60, 69 and 6430 fall to maestro. 2221 and 2720 are the two ends of a
    // mastercard range, with 2220 and 2721 just outside.
    const Case cases[] = {
        {"4242 4242-4242 4242", "visa"}, {"", ""},           {"4", ""},             {"42", "visa"},
        {"4242a4242", ""},               {"34", "amex"},      {"371449635398431", "amex"},
        {"51", "mastercard"},            {"55", "mastercard"}, {"2221", "mastercard"}, {"2720", "mastercard"},
        {"2721", ""},                    {"2220", ""},        {"6011", "discover"},  {"65", "discover"},
        {"6445", "discover"},            {"6449", "discover"}, {"6430", "maestro"},  {"6221", "unionpay"},
        {"3528", "jcb"},                 {"3589", "jcb"},      {"3530", "jcb"},      {"3590", ""},
        {"305", "diners"},               {"300", "diners"},    {"36", "diners"},     {"38", "diners"},
        {"39", "diners"},                {"309", ""},          {"5018", "maestro"},  {"50", "maestro"},
        {"56", "maestro"},               {"69", "maestro"},    {"60", "maestro"},    {"35", ""},
        {"4242\u00a04242\u20034242", "visa"}, {"4242.4242", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(card_brand(c.number), c.brand) << c.number;
    EXPECT_EQ(brand_name("amex"), "American Express");
    EXPECT_EQ(brand_name("diners"), "Diners Club");
    // A brand with no name of its own falls back to the generic word, so a label is not left
    // blank.
    EXPECT_EQ(brand_name(""), "Card");
}

TEST(CardNumber, CleanUpLuhnAndLastFour) {
    // Only blanks, Unicode ones included, and dashes are removed. Other characters stay, so that a
    // later digit check can refuse them.
    EXPECT_EQ(normalize_number(" 4242-4242\t4242\u00a04242\u2028x./ "), "4242424242424242x./");
    struct Case {
        const char* digits;
        bool ok;
    };
    // The input must already be cleaned: spaces make it fail. From the right, every second digit
    // is doubled and 9 is taken off results above 9, so 12345674 gives 4+5+6+1+4+6+2+2 = 30, a
    // multiple of ten. There is a minimum of eight digits but no maximum here, as the 28 zeros
    // show. The full-width digits would sum to 40 and pass if they were ASCII, so they are refused
    // as characters.
    const Case cases[] = {
        {"4242424242424242", true}, {"4242424242424241", false}, {"4111111111111111", true},
        {"0000000", false},         {"00000000", true},          {"4242 4242 4242 4242", false},
        {"79927398713", true},      {"79927398710", false},      {"12345678903", true},
        {"12345674", true},  // eight digits is the least
        {"1234567", false},         {"0000000000000000000000000000", true}, {"４２４２４２４２", false},
    };
    for (const auto& c : cases) EXPECT_EQ(luhn_ok(c.digits), c.ok) << c.digits;
    EXPECT_EQ(last4("4242-4242-4242-1234"), "1234");
    EXPECT_EQ(last4("12"), "12");
    EXPECT_EQ(last4(""), "");
    // Counts characters, not bytes: the last four bytes would hold just two of the accented
    // letters.
    EXPECT_EQ(last4("ab\u00e9\u00e9\u00e9"), "b\u00e9\u00e9\u00e9");
}

TEST(CardExpiry, Parsing) {
    struct Case {
        const char* text;
        std::optional<Expiry> want;
    };
    // Month and year may come in either order when the year has four digits, and 1227 is read as
    // two pairs. Years of one or two digits count from 2000, so 7 is 2007; a three-digit year is
    // refused, and the range is 2000 to 2199. The numbers must be checked before they are
    // narrowed: 4294967296 cut to 32 bits is 0, which would pass as the year 2000.
    const Case cases[] = {
        {"12/27", Expiry{12, 2027}},     {" 1227 ", Expiry{12, 2027}},  {"12/2027", Expiry{12, 2027}},
        {"2027-12", Expiry{12, 2027}},   {" 12 . 27 ", Expiry{12, 2027}}, {"7/29", Expiry{7, 2029}},
        {"7-29", Expiry{7, 2029}},       {"12 / 2027", Expiry{12, 2027}}, {"+3/+27", Expiry{3, 2027}},
        {"01/7", Expiry{1, 2007}},       {"12/2199", Expiry{12, 2199}}, {"1/2000", Expiry{1, 2000}},
        {"13/27", {}},                   {"0/27", {}},                   {"12/1999", {}},
        {"12/2200", {}},                 {"12", {}},                     {"12/27/1", {}},
        {"ab/27", {}},                   {"", {}},                       {"12/100", {}},
        {"-1/27", Expiry{1, 2027}},                {"122a", {}},                   {"12/4294967296", {}},
        {"256/27", {}},                  {"+/27", {}},
    };
    for (const auto& c : cases) {
        auto r = parse_expiry(c.text);
        if (c.want) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, *c.want) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            // The message quotes the text as it was given, before trimming, with quotes and line
            // breaks escaped.
            EXPECT_EQ(r.error().text(), fmt::format("invalid format: expiry {}: use MM/YY", debug_quote(c.text)));
        }
    }
    EXPECT_EQ(error_in(parse_expiry("13/27")).text(), "invalid format: expiry \"13/27\": use MM/YY");
    EXPECT_EQ(error_in(parse_expiry(" \"x\"\n")).text(), R"(invalid format: expiry " \"x\"\n": use MM/YY)");
}

TEST(CardExpiry, TextExpiredAndDaysLeft) {
    // Whatever part is known is shown alone. With both parts the year is cut to its last two
    // digits, so 2100 appears as 00.
    EXPECT_EQ((CardInfo{.exp_month = 3, .exp_year = 2027}).expiry(), "03/27");
    EXPECT_EQ((CardInfo{.exp_month = 3}).expiry(), "03");
    EXPECT_EQ((CardInfo{.exp_year = 2027}).expiry(), "2027");
    EXPECT_EQ((CardInfo{.exp_month = 11, .exp_year = 2100}).expiry(), "11/00");
    EXPECT_EQ(CardInfo{}.expiry(), "");

    const Time march = utc(2027, 3, 15);
    EXPECT_FALSE((CardInfo{.exp_month = 3, .exp_year = 2027}).expired(march));
    // A card is good through the last day of its month, so 31 March at 23:00 still passes and 1
    // April at 0:00 does not.
    EXPECT_FALSE((CardInfo{.exp_month = 3, .exp_year = 2027}).expired(utc(2027, 3, 31, 23)));
    EXPECT_TRUE((CardInfo{.exp_month = 3, .exp_year = 2027}).expired(utc(2027, 4, 1, 0)));
    EXPECT_TRUE((CardInfo{.exp_month = 2, .exp_year = 2027}).expired(march));
    EXPECT_TRUE((CardInfo{.exp_month = 12, .exp_year = 2026}).expired(march));
    // A year alone lasts to the end of that year. A month alone cannot expire, since it names no
    // point in time.
    EXPECT_TRUE((CardInfo{.exp_year = 2026}).expired(march));
    EXPECT_FALSE((CardInfo{.exp_year = 2027}).expired(march));
    EXPECT_FALSE((CardInfo{.exp_month = 1}).expired(march));
    EXPECT_FALSE(CardInfo{}.expired(march));

    const Time feb10 = utc(2027, 2, 10);
    auto card = [](std::optional<std::uint8_t> m, std::optional<std::uint16_t> y) {
        auto item = item_of(ItemKind::card, "4242424242424242");
        item.card = CardInfo{.exp_month = m, .exp_year = y};
        return item;
    };
    // Counts calendar days to the last day of the expiry month: from 10 to 28 February is 18. The
    // hour plays no part, so the last day gives 0 even at 23:00, and past dates turn negative.
    EXPECT_EQ(card_expires_in(card(2, 2027), feb10), 18);
    EXPECT_EQ(card_expires_in(card(2, 2027), utc(2027, 2, 28, 23)), 0);
    EXPECT_EQ(card_expires_in(card(2, 2028), utc(2028, 2, 1)), 28);  // leap year
    EXPECT_EQ(card_expires_in(card(12, 2027), feb10), 324);           // to 31 December 2027
    EXPECT_EQ(card_expires_in(card(1, 2027), feb10), -10);
    // Years past what std::chrono::year holds still count true days.
    // 65226 is 158 cycles of 400 years (146097 days each) after 2026; 31 December 2026 was 41 days before.
    EXPECT_EQ(card_expires_in(card(12, 65226), feb10), 158 * 146097 - 41);
    EXPECT_EQ(card_expires_in(card(0, 2028), feb10), 324);  // month 0: the day before 1 January 2028
    // Unlike expired, this needs both month and year; a year alone gives no count.
    EXPECT_EQ(card_expires_in(card({}, 2027), feb10), std::nullopt);
    EXPECT_EQ(card_expires_in(card(2, {}), feb10), std::nullopt);
    auto note = card(2, 2027);
    // The kind decides, not the data: the note still carries a full card record and gets no
    // answer.
    note.kind = ItemKind::note;
    EXPECT_EQ(card_expires_in(note, feb10), std::nullopt);
    auto bare = item_of(ItemKind::card);
    EXPECT_EQ(card_expires_in(bare, feb10), std::nullopt);
}

TEST(CardObjects, SummaryAndFill) {
    auto item = item_of(ItemKind::card, "4242424242424242");
    item.card = CardInfo{"Ann Lee", 2, 2027, "123", "9999"};
    // The summary shows just the last four digits and leaves out number, security code and PIN.
    // The fill object carries the number and security code, but not the PIN "9999".
    EXPECT_EQ(j::dump(card_summary("id1", "Visa", "Personal", item, utc(2027, 3, 1))),
              R"({"brand":"visa","expired":true,"expiry":"02/27","holder":"Ann Lee","id":"id1","last4":"4242",)"
              R"("location":"Personal","title":"Visa"})");
    EXPECT_EQ(j::dump(card_fill(item)),
              R"({"brand":"visa","cvv":"123","exp_month":2,"exp_year":2027,"holder":"Ann Lee",)"
              R"("number":"4242424242424242"})");

    // With no card record, text fields become "" and the month and year of the fill object become
    // null, so the keys are the same for both items.
    auto plain = item_of(ItemKind::card, "12");
    EXPECT_EQ(j::dump(card_summary("", "", "", plain, utc(2027, 3, 1))),
              R"({"brand":"","expired":false,"expiry":"","holder":"","id":"","last4":"12","location":"","title":""})");
    EXPECT_EQ(j::dump(card_fill(plain)),
              R"({"brand":"","cvv":"","exp_month":null,"exp_year":null,"holder":"","number":"12"})");
}

TEST(CardValidation, NormalizeAppliesTheCardRules) {
    struct Case {
        const char* number;
        CardInfo card;
        const char* err;         // nullptr: passes
        const char* stored;      // the number afterwards
        CardInfo stored_card{};  // the card afterwards, when it passes
    };
    // The number is stripped of blanks and dashes, then must be empty or 8 to 19 digits; dots are
    // not stripped and so fail. Years 0 to 99 are stored with 2000 added, so 27 becomes 2027 and 0
    // becomes 2000, while 100 and 1999 are refused. The security code is trimmed and held to four
    // digits; the PIN is trimmed and otherwise free.
    const Case cases[] = {
        {"", {}, nullptr, "", {}},
        {"4242 4242-4242\u00a04242", {}, nullptr, "4242424242424242", {}},
        {"12345678", {}, nullptr, "12345678", {}},  // no Luhn check here
        {"1234567890123456789", {}, nullptr, "1234567890123456789", {}},
        {"1234567", {}, "invalid format: card number: 8 to 19 digits", nullptr},
        {"12345678901234567890", {}, "invalid format: card number: 8 to 19 digits", nullptr},
        {"4242.4242.4242", {}, "invalid format: card number: 8 to 19 digits", nullptr},
        {"42424242x", {}, "invalid format: card number: 8 to 19 digits", nullptr},
        {"", {" Ann ", 1, 27, " 123 ", " 00 "}, nullptr, "", {"Ann", 1, 2027, "123", "00"}},
        {"", {.exp_month = 12, .exp_year = 2199}, nullptr, "", {.exp_month = 12, .exp_year = 2199}},
        {"", {.exp_year = 0}, nullptr, "", {.exp_year = 2000}},
        {"", {.exp_month = 0}, "invalid format: expiry month is 1\u201312", nullptr},
        {"", {.exp_month = 13}, "invalid format: expiry month is 1\u201312", nullptr},
        {"", {.exp_year = 100}, "invalid format: expiry year: four digits", nullptr},
        {"", {.exp_year = 1999}, "invalid format: expiry year: four digits", nullptr},
        {"", {.exp_year = 2200}, "invalid format: expiry year: four digits", nullptr},
        {"", {.cvv = "12345"}, "invalid format: security code: up to 4 digits", nullptr},
        {"", {.cvv = "12a"}, "invalid format: security code: up to 4 digits", nullptr},
        {"", {.cvv = " 1234 ", .pin = "any pin at all"}, nullptr, "", {.cvv = "1234", .pin = "any pin at all"}},
        // The number is checked before the expiry.
        {"1", {.exp_month = 13}, "invalid format: card number: 8 to 19 digits", nullptr},
    };
    for (const auto& c : cases) {
        auto item = item_of(ItemKind::card, c.number);
        item.card = c.card;
        auto r = item.normalize();
        // Rows that fail have a null stored number, so the loop must move on before the
        // comparisons below.
        if (c.err) {
            EXPECT_EQ(error_text(r), c.err) << c.number;
            continue;
        }
        ASSERT_TRUE(r) << c.number << ": " << r.error().text();
        EXPECT_EQ(item.value, c.stored);
        EXPECT_EQ(item.card, c.stored_card) << c.number;
    }
    // Missing details are created, so a stored card always carries "card".
    auto bare = item_of(ItemKind::card);
    ASSERT_TRUE(bare.normalize());
    EXPECT_EQ(bare.card, CardInfo{});
    // Unset card fields are left out of the stored text, so the new record is an empty object.
    EXPECT_EQ(j::to_text(bare), R"({"value":"","kind":"card","updated_at":"2027-01-01T12:00:00Z","card":{}})");
    // Other kinds keep whatever card record they carry, unchecked.
    auto login = item_of(ItemKind::password, "4242");
    login.card = CardInfo{.exp_month = 77};
    ASSERT_TRUE(login.normalize());
    EXPECT_EQ(login.card->exp_month, 77);
    EXPECT_EQ(login.value, "4242");
}

// ---- identities ----

TEST(Identity, SetTakesPartNamesAndAliasesGetOnlyPartNames) {
    struct Case {
        // A pointer to the member lets one loop check all rows, whichever part a key writes to.
        const char* key;
        std::string IdentityInfo::*part;
    };
    const Case cases[] = {
        {"title", &IdentityInfo::title},         {"first_name", &IdentityInfo::first_name},
        {"first", &IdentityInfo::first_name},    {"given_name", &IdentityInfo::first_name},
        {"middle_name", &IdentityInfo::middle_name}, {"middle", &IdentityInfo::middle_name},
        {"last_name", &IdentityInfo::last_name}, {"last", &IdentityInfo::last_name},
        {"family_name", &IdentityInfo::last_name}, {"company", &IdentityInfo::company},
        {"organization", &IdentityInfo::company}, {"email", &IdentityInfo::email},
        {"phone", &IdentityInfo::phone},         {"tel", &IdentityInfo::phone},
        {"address1", &IdentityInfo::address1},   {"address", &IdentityInfo::address1},
        {"street", &IdentityInfo::address1},     {"address2", &IdentityInfo::address2},
        {"city", &IdentityInfo::city},           {"state", &IdentityInfo::state},
        {"region", &IdentityInfo::state},        {"province", &IdentityInfo::state},
        {"postal_code", &IdentityInfo::postal_code}, {"zip", &IdentityInfo::postal_code},
        {"postcode", &IdentityInfo::postal_code}, {"country", &IdentityInfo::country},
        {"birthday", &IdentityInfo::birthday},   {"birth_date", &IdentityInfo::birthday},
    };
    for (const auto& c : cases) {
        // Starting from an empty record shows that the key sets its own part and no other. Outer
        // blanks go, a no-break space among them, and the inner space stays.
        IdentityInfo id;
        ASSERT_TRUE(id.set(c.key, " \u00a0value x\t")) << c.key;
        IdentityInfo want;
        want.*c.part = "value x";
        EXPECT_EQ(id, want) << c.key;
        auto got = id.get(c.key);
        // Aliases work for writing but not for reading: "zip" sets postal_code, yet get("zip")
        // finds nothing. Only names listed by identity_parts can be read back.
        bool part_name = std::ranges::find(identity_parts(), std::string_view(c.key)) != identity_parts().end();
        EXPECT_EQ(got.has_value(), part_name) << c.key;
    }
    IdentityInfo id{.first_name = "Ann"};
    // Keys respect case, and the full name is computed from its parts, so it cannot be set. A
    // refused key leaves the record as it was, which the comparison after the loop checks.
    for (const char* bad : {"Zip", "fax", "name", "full_name", ""}) {
        auto r = id.set(bad, "x");
        EXPECT_EQ(error_text(r), fmt::format("invalid format: unknown identity field {} (title, first_name, "
                                             "middle_name, last_name, company, email, phone, address1, address2, "
                                             "city, state, postal_code, country, birthday)",
                                             bad));
    }
    EXPECT_EQ(id, IdentityInfo{.first_name = "Ann"});
    // Setting an empty text clears a part. Reading it then gives "", which differs from the
    // nullopt of a key that cannot be read.
    ASSERT_TRUE(id.set("first", ""));
    EXPECT_TRUE(id.is_empty());
    EXPECT_EQ(id.get("first_name"), "");
    EXPECT_EQ(id.get("first"), std::nullopt);
}

TEST(Identity, FullNameAndSummary) {
    struct Case {
        IdentityInfo id;
        const char* full;
        const char* summary;
    };
    // The full name joins first, middle and last name and skips empty ones; the title is not part
    // of it. The summary adds one more detail, taking address1 before city, and email when both
    // are empty. Company and phone do not count, so a record with just these has an empty summary.
    const Case cases[] = {
        {{.first_name = "Ann", .last_name = "Lee", .address1 = "1 Main St", .city = "Oslo"}, "Ann Lee",
         "Ann Lee \u00b7 1 Main St"},
        {{.first_name = "Ann", .middle_name = "B", .last_name = "Lee", .city = "Oslo"}, "Ann B Lee",
         "Ann B Lee \u00b7 Oslo"},
        {{.middle_name = "B", .email = "b@x.io"}, "B", "B \u00b7 b@x.io"},
        {{.city = "Oslo"}, "", "Oslo"},
        {{.title = "Dr", .company = "Co", .phone = "1"}, "", ""},
        {{}, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.id.full_name(), c.full);
        EXPECT_EQ(c.id.summary(), c.summary);
    }
}

TEST(Identity, FillObjectHasEveryPart) {
    // An item with no identity record still yields the full set of keys with empty values.
    auto item = item_of(ItemKind::identity);
    EXPECT_EQ(j::dump(identity_fill(item)),
              R"({"address1":"","address2":"","birthday":"","city":"","company":"","country":"","email":"",)"
              R"("first_name":"","full_name":"","last_name":"","middle_name":"","phone":"","postal_code":"",)"
              R"("state":"","title":""})");
    item.identity = IdentityInfo{.first_name = "Ann", .last_name = "Lee", .country = "NO"};
    auto fill = identity_fill(item);
    // Fourteen parts plus the computed full_name. A new part changes this count and the text
    // above.
    EXPECT_EQ(fill.size(), 15u);
    EXPECT_EQ(fill["full_name"], "Ann Lee");
    EXPECT_EQ(fill["country"], "NO");
}

TEST(IdentityValidation, NormalizeTrimsAndUpperCasesTwoLetterCountries) {
    struct Case {
        const char* country;
        const char* stored;
    };
    // Only a code of two ASCII characters is put in upper case; "Norway" and "dEu" stay as typed.
    // The accented rows guard the measure: one letter alone takes two bytes, and the other row is
    // two characters but three bytes, and both must stay unchanged.
    const Case cases[] = {
        {"de", "DE"}, {" de ", "DE"}, {"dEu", "dEu"}, {"d1", "D1"}, {"\u00e9", "\u00e9"},
        {"\u00e9x", "\u00e9x"}, {"", ""}, {"Norway", "Norway"},
    };
    for (const auto& c : cases) {
        auto item = item_of(ItemKind::identity);
        item.identity = IdentityInfo{.country = c.country};
        ASSERT_TRUE(item.normalize());
        EXPECT_EQ(item.identity->country, c.stored) << c.country;
    }
    auto item = item_of(ItemKind::identity);
    ASSERT_TRUE(item.normalize());
    EXPECT_EQ(item.identity, IdentityInfo{});

    IdentityInfo padded;
    // With the same text in every part, the clean record is the expected result for each round of
    // the loop below.
    for (auto part : identity_parts()) ASSERT_TRUE(padded.set(part, "x"));
    for (auto part : identity_parts()) {
        // Blanks around one part, put there past set's own trimming.
        auto json = j::to_value(padded);
        // Written through JSON because set would trim the blanks, leaving normalize nothing to do.
        // Each round pads a different part, so a part that normalize forgets is named in the
        // failure.
        json[std::string(part)] = "\u3000 x \t";
        item.identity = j::from_value<IdentityInfo>(json).value();
        ASSERT_TRUE(item.normalize());
        EXPECT_EQ(item.identity, padded) << part;
    }
    // Other kinds are not touched.
    auto note = item_of(ItemKind::note);
    note.identity = IdentityInfo{.country = " de "};
    ASSERT_TRUE(note.normalize());
    EXPECT_EQ(note.identity->country, " de ");
}

// ---- validation and details ----

TEST(ItemValidation, NormalizeMessagesAndAliases) {
    struct Case {
        const char* what;
        ItemKind kind;
        std::map<std::string, std::string> details;
        std::vector<CustomField> fields;
        const char* err;                                  // nullptr: passes
        std::map<std::string, std::string> stored = {};  // details afterwards
    };
    // The names must differ, f0, f1 and so on, or the check for duplicates would fail the item
    // before its size is tested.
    auto many = [](std::size_t n) {
        std::vector<CustomField> f;
        for (std::size_t i = 0; i < n; ++i) f.push_back({fmt::format("f{}", i), "v", FieldKind::text});
        return f;
    };
    const std::string k10(10000, 'k'), k10_1(10001, 'k');
    const std::string n100(100, 'n'), n101(101, 'n');
    const std::string e10 = std::string(9999, 'e') + "\u00e9";  // 10,000 characters, more bytes
    // Names are trimmed before they are measured or compared, so " PIN" collides with "PIN", while
    // "pin" does not. The field count comes before the names, hence the 51-field row with an empty
    // name. Choice values are matched without regard to case, with punctuation and blanks treated
    // alike: "WPA2-Personal" is looked up as wpa2_personal and stored as wpa2. Blank details are
    // dropped before their key is looked at, so an unknown key with a blank value passes. A kind
    // without details, such as note, drops them without an error. Ports are stored as plain
    // numbers, so 080 becomes 80.
    std::vector<Case> cases = {
        {"50 fields", ItemKind::text, {}, many(50), nullptr},
        {"51 fields, before names", ItemKind::text, {}, [&] { auto f = many(51); f[0].name = ""; return f; }(),
         "invalid format: at most 50 custom fields per item"},
        {"empty name", ItemKind::text, {}, {{" \t ", "v", FieldKind::text}},
         "invalid format: custom field names are 1\u2013100 characters"},
        {"100 chars", ItemKind::text, {}, {{n100, "v", FieldKind::text}}, nullptr},
        {"101 chars", ItemKind::text, {}, {{n101, "v", FieldKind::text}},
         "invalid format: custom field names are 1\u2013100 characters"},
        {"tab inside", ItemKind::text, {}, {{"a\tb", "v", FieldKind::text}},
         "invalid format: custom field names are 1\u2013100 characters"},
        {"C1 control", ItemKind::text, {}, {{"a\u0085b", "v", FieldKind::text}},
         "invalid format: custom field names are 1\u2013100 characters"},
        {"value 10000", ItemKind::text, {}, {{"big", k10, FieldKind::text}}, nullptr},
        {"value 10000 chars", ItemKind::text, {}, {{"big", e10, FieldKind::text}}, nullptr},
        {"value 10001", ItemKind::text, {}, {{" big ", k10_1, FieldKind::text}},
         "invalid format: custom field big is longer than 10000 characters"},
        {"duplicate after trim", ItemKind::text, {}, {{"PIN", "1", FieldKind::text}, {" PIN", "2", FieldKind::hidden}},
         "invalid format: two custom fields are called PIN"},
        {"case differs", ItemKind::text, {}, {{"PIN", "1", FieldKind::text}, {"pin", "2", FieldKind::text}}, nullptr},
        // Choice values and their aliases.
        {"WPA2-Personal", ItemKind::wifi, {{"security", " WPA2-Personal "}}, {}, nullptr, {{"security", "wpa2"}}},
        {"WPA3 Enterprise", ItemKind::wifi, {{"security", "WPA3 Enterprise"}}, {}, nullptr, {{"security", "wpa3"}}},
        {"Open", ItemKind::wifi, {{"security", "Open"}}, {}, nullptr, {{"security", "none"}}},
        {"WEP", ItemKind::wifi, {{"security", "WEP"}}, {}, nullptr, {{"security", "wep"}}},
        {"WPA2-PSK", ItemKind::wifi, {{"security", "WPA2-PSK"}}, {},
         "invalid format: Security: one of wpa2, wpa3, wep, none"},
        {"hidden Yes", ItemKind::wifi, {{"hidden", "Yes"}}, {}, nullptr, {{"hidden", "true"}}},
        {"hidden Off", ItemKind::wifi, {{"hidden", "Off"}}, {}, nullptr, {{"hidden", "false"}}},
        {"hidden maybe", ItemKind::wifi, {{"hidden", "maybe"}}, {}, "invalid format: Hidden network: one of true, false"},
        {"Driver's License", ItemKind::id_document, {{"doc_type", "Driver's License"}}, {}, nullptr,
         {{"doc_type", "drivers_license"}}},
        {"Driving License", ItemKind::id_document, {{"doc_type", "Driving License"}}, {},
         "invalid format: Document type: one of passport, drivers_license, national_id, other"},
        {"Driving Licence", ItemKind::id_document, {{"doc_type", "Driving Licence"}}, {}, nullptr,
         {{"doc_type", "drivers_license"}}},
        {"ID card", ItemKind::id_document, {{"doc_type", "ID card"}}, {}, nullptr, {{"doc_type", "national_id"}}},
        {"account type", ItemKind::bank_account, {{"account_type", "Line of credit"}}, {}, nullptr,
         {{"account_type", "other"}}},
        {"account type bad", ItemKind::bank_account, {{"account_type", "joint"}}, {},
         "invalid format: Account type: one of checking, savings, other"},
        {"server db", ItemKind::server, {{"server_kind", "DB"}}, {}, nullptr, {{"server_kind", "database"}}},
        {"server kind bad", ItemKind::server, {{"server_kind", "ftp"}}, {},
         "invalid format: Kind: one of ssh, database, other"},
        {"provider", ItemKind::password, {{"sign_in_with", "GitHub"}}, {}, nullptr, {{"sign_in_with", "github"}}},
        {"provider bad", ItemKind::password, {{"sign_in_with", "yahoo"}}, {},
         "invalid format: Sign in with: one of google, apple, microsoft, github, facebook, x, linkedin, gitlab, "
         "slack, discord, amazon"},
        // Dates.
        {"issued dots", ItemKind::id_document, {{"issued", "2003.2.1"}}, {}, nullptr, {{"issued", "2003-02-01"}}},
        {"day first", ItemKind::id_document, {{"issued", "1.2.2003"}}, {},
         "invalid format: date \"1.2.2003\": use YYYY-MM-DD"},
        {"impossible", ItemKind::id_document, {{"expires", "2023-02-30"}}, {},
         "invalid format: date \"2023-02-30\": use YYYY-MM-DD"},
        {"empty expiry", ItemKind::id_document, {{"expires", "  "}, {"number", "X1"}}, {}, nullptr, {{"number", "X1"}}},
        {"purchased", ItemKind::software_license, {{"purchased", "2024/3/7"}}, {}, nullptr,
         {{"purchased", "2024-03-07"}}},
        // Ports.
        {"port 22", ItemKind::server, {{"port", "22"}}, {}, nullptr, {{"port", "22"}}},
        {"port 080", ItemKind::server, {{"port", " 080 "}}, {}, nullptr, {{"port", "80"}}},
        {"port +443", ItemKind::server, {{"port", "+443"}}, {}, nullptr, {{"port", "443"}}},
        {"port 0", ItemKind::server, {{"port", "0"}}, {}, "invalid format: port: a number from 1 to 65535"},
        {"port 65536", ItemKind::server, {{"port", "65536"}}, {}, "invalid format: port: a number from 1 to 65535"},
        {"port -1", ItemKind::server, {{"port", "-1"}}, {}, "invalid format: port: a number from 1 to 65535"},
        {"port 22a", ItemKind::server, {{"port", "22a"}}, {}, "invalid format: port: a number from 1 to 65535"},
        {"port +", ItemKind::server, {{"port", "+"}}, {}, "invalid format: port: a number from 1 to 65535"},
        // Keys.
        {"unknown key", ItemKind::wifi, {{"password", "x"}}, {},
         "invalid format: unknown wifi field password (ssid, security, hidden)"},
        {"unknown key, empty", ItemKind::wifi, {{"password", " "}, {"ssid", " Home "}}, {}, nullptr,
         {{"ssid", "Home"}}},
        {"keys are exact", ItemKind::wifi, {{"SSID", "Home"}}, {},
         "invalid format: unknown wifi field SSID (ssid, security, hidden)"},
        {"bank keys", ItemKind::bank_account, {{"branch", "x"}}, {},
         "invalid format: unknown bank_account field branch (bank_name, holder, account_type, routing_number, "
         "swift, iban, pin)"},
        {"long detail", ItemKind::software_license, {{"product", k10_1}}, {},
         "invalid format: Product is longer than 10000 characters"},
        {"detail of 10000", ItemKind::software_license, {{"product", k10}}, {}, nullptr, {{"product", k10}}},
        {"note keeps none", ItemKind::note, {{"anything", "x"}, {"ssid", "y"}}, {}, nullptr, {}},
        // Fields are checked before details.
        {"order", ItemKind::wifi, {{"password", "x"}}, {{"", "v", FieldKind::text}},
         "invalid format: custom field names are 1\u2013100 characters"},
    };
    // Every alias row of the choice table.
    const std::pair<const char*, std::vector<std::pair<const char*, const char*>>> alias_rows[] = {
        {"hidden", {{"1", "true"}, {"yes", "true"}, {"on", "true"}, {"0", "false"}, {"no", "false"}, {"off", "false"}}},
        {"security",
         {{"wpa", "wpa2"}, {"wpae", "wpa2"}, {"wpa2p", "wpa2"}, {"wpa2e", "wpa2"}, {"wpa2m", "wpa2"},
          {"wpa_wpa2", "wpa2"}, {"wpa_personal", "wpa2"}, {"wpa2_personal", "wpa2"}, {"wpa_enterprise", "wpa2"},
          {"wpa2_enterprise", "wpa2"}, {"wpa3p", "wpa3"}, {"wpa3e", "wpa3"}, {"wpa2_wpa3", "wpa3"},
          {"wpa3_personal", "wpa3"}, {"wpa3_enterprise", "wpa3"}, {"open", "none"}, {"nopass", "none"}}},
        {"account_type",
         {{"current", "checking"}, {"chequing", "checking"}, {"checking_account", "checking"}, {"saving", "savings"},
          {"savings_account", "savings"}, {"loc", "other"}, {"atm", "other"}, {"business", "other"},
          {"line_of_credit", "other"}}},
        {"doc_type",
         {{"id_card", "national_id"}, {"identity_card", "national_id"}, {"national_id_card", "national_id"},
          {"driver_license", "drivers_license"}, {"drivers_licence", "drivers_license"},
          {"driving_licence", "drivers_license"}, {"driver_s_license", "drivers_license"},
          {"driver_s_licence", "drivers_license"}}},
        {"server_kind", {{"db", "database"}, {"server", "ssh"}, {"ssh_server", "ssh"}}},
    };
    // Picks a kind that knows the given key. Anything not listed falls to server, so a row for a
    // new key needs its kind here, or it fails as an unknown server field.
    auto kind_of = [](std::string_view key) {
        if (key == "hidden" || key == "security") return ItemKind(ItemKind::wifi);
        if (key == "account_type") return ItemKind(ItemKind::bank_account);
        if (key == "doc_type") return ItemKind(ItemKind::id_document);
        return ItemKind(ItemKind::server);
    };
    // The alias rows join the same table and loop, with the alias itself as the label shown on
    // failure.
    for (const auto& [key, rows] : alias_rows)
        for (const auto& [text, value] : rows)
            cases.push_back({text, kind_of(key), {{key, text}}, {}, nullptr, {{key, value}}});

    for (const auto& c : cases) {
        // A fresh item for every row, so nothing stored by one case reaches the next.
        auto item = item_of(c.kind);
        item.details = c.details;
        item.fields = c.fields;
        auto r = item.normalize();
        if (c.err) {
            EXPECT_EQ(error_text(r), c.err) << c.what;
            continue;
        }
        ASSERT_TRUE(r) << c.what << ": " << r.error().text();
        // The whole map is compared, so a leftover blank or unknown key fails the row as well as a
        // wrong value.
        EXPECT_EQ(item.details, c.stored) << c.what;
    }
}

TEST(ItemValidation, TrimsFieldNamesOnlyAndLeavesTheRest) {
    auto item = item_of(ItemKind::password, "  pw  ");
    item.username = " ann ";
    item.note = " n ";
    item.fields = {{" PIN ", " 1234 ", FieldKind::hidden}};
    // Data under a name the item has no field for must pass through normalize unchanged.
    item.extra["future"] = {{"x", 1}};
    ASSERT_TRUE(item.normalize());
    // Just the name loses its blanks. Blanks in the value may be part of the secret, so it is kept
    // as typed, like the password, username and note below.
    EXPECT_EQ(item.fields[0], (CustomField{"PIN", " 1234 ", FieldKind::hidden}));
    EXPECT_EQ(item.value, "  pw  ");
    EXPECT_EQ(item.username, " ann ");
    EXPECT_EQ(item.note, " n ");
    EXPECT_EQ(j::dump(item.extra), R"({"future":{"x":1}})");
}

TEST(Details, CleanDetailAcceptDetailAndParseDate) {
    // Gives the cleaned value, or nothing when a value is blank, not allowed or under a key its
    // kind does not have. It reports no reason, unlike normalize, which returns an error for a bad
    // value.
    EXPECT_EQ(accept_detail(ItemKind::wifi, "security", " WPA2 "), "wpa2");
    EXPECT_EQ(accept_detail(ItemKind::wifi, "security", "bogus"), std::nullopt);
    EXPECT_EQ(accept_detail(ItemKind::wifi, "ssid", "  "), std::nullopt);
    EXPECT_EQ(accept_detail(ItemKind::wifi, "SSID", "Home"), std::nullopt);
    EXPECT_EQ(accept_detail(ItemKind::note, "ssid", "Home"), std::nullopt);
    EXPECT_EQ(accept_detail(ItemKind::server, "port", "0022"), "22");
    EXPECT_EQ(accept_detail(ItemKind::id_document, "birth_date", "1990/1/2"), "1990-01-02");

    struct Case {
        const char* in;
        const char* out;  // nullptr: fails
    };
    // The order is year, month, day, with dots, slashes or dashes between, and the result is
    // padded to full width. Years are taken literally, so 24 becomes 0024, not 2024. Days are
    // checked against the calendar: 2000 has a 29 February, 1900 and 2023 have none. Month and day
    // take at most two digits, and a plus sign is refused here though ports accept it.
    const Case dates[] = {
        {"2024.3.7", "2024-03-07"}, {" 2024-03-07 ", "2024-03-07"}, {"2024/12/31", "2024-12-31"},
        {"2024-02-29", "2024-02-29"}, {"2023-02-29", nullptr},     {"2000-02-29", "2000-02-29"},
        {"1900-02-29", nullptr},     {"24-1-1", "0024-01-01"},    {"12345-01-01", nullptr},
        {"2024-001-01", nullptr},    {"2024-1", nullptr},         {"2024-1-1-1", nullptr},
        {"2024--1", nullptr},        {"2024-13-01", nullptr},     {"+2024-01-01", nullptr},
        {"", nullptr},               {"2024-1-1x", nullptr},
    };
    for (const auto& c : dates) {
        auto r = parse_date(c.in);
        if (c.out) {
            // The fallback text turns a failed parse into a plain mismatch in the output.
            EXPECT_EQ(r.value_or("fail"), c.out) << c.in;
        } else {
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error().text(), fmt::format("invalid format: date {}: use YYYY-MM-DD", debug_quote(c.in)));
        }
    }
}

TEST(Details, Summary) {
    // The item is not normalized, so the summary is built from the details exactly as given.
    auto with = [](ItemKind kind, std::map<std::string, std::string> details, std::string value = {},
                   std::optional<std::string> user = {}) {
        auto item = item_of(kind, std::move(value));
        item.details = std::move(details);
        item.username = std::move(user);
        return details_summary(item);
    };
    using O = std::optional<std::string>;
    // A server reads as user@host:port, with absent parts left out. A port without a host is
    // dropped, since it says nothing alone, and an empty username counts as none. The password
    // held in the value does not appear.
    EXPECT_EQ(with(ItemKind::server, {{"host", "dbhost"}, {"port", "5432"}}, "pw", "root"), O("root@dbhost:5432"));
    EXPECT_EQ(with(ItemKind::server, {{"host", "dbhost"}}, "pw", "root"), O("root@dbhost"));
    EXPECT_EQ(with(ItemKind::server, {{"port", "5432"}}, "pw", "root"), O("root"));
    EXPECT_EQ(with(ItemKind::server, {{"host", "dbhost"}, {"port", "22"}}), O("dbhost:22"));
    EXPECT_EQ(with(ItemKind::server, {}, "pw", ""), std::nullopt);
    EXPECT_EQ(with(ItemKind::server, {}), std::nullopt);
    // For a bank account the value is the account number, shown by its last four characters after
    // blanks and dashes are removed: "12-3456 78" ends in 5678. Shorter values appear whole after
    // the dots.
    EXPECT_EQ(with(ItemKind::bank_account, {{"bank_name", "Northbank"}}, "12-3456 78"),
              O("Northbank \u00b7 \u2022\u2022\u2022\u2022 5678"));
    EXPECT_EQ(with(ItemKind::bank_account, {}, "99"), O("\u2022\u2022\u2022\u2022 99"));
    EXPECT_EQ(with(ItemKind::bank_account, {{"bank_name", "Northbank"}}), O("Northbank"));
    // The PIN is a known detail of this kind but is not put in the summary.
    EXPECT_EQ(with(ItemKind::bank_account, {{"pin", "1234"}}), std::nullopt);
    // Without a document type the general label stands in, so this kind has a summary even when
    // empty.
    EXPECT_EQ(with(ItemKind::id_document, {}), O("Document"));
    EXPECT_EQ(with(ItemKind::id_document, {{"doc_type", "passport"}, {"expires", "2030-01-01"}}),
              O("Passport \u00b7 expires 2030-01-01"));
    EXPECT_EQ(with(ItemKind::id_document, {{"doc_type", "drivers_license"}}), O("Driver's licence"));
    EXPECT_EQ(with(ItemKind::id_document, {{"doc_type", "national_id"}}), O("ID card"));
    EXPECT_EQ(with(ItemKind::software_license, {{"product", "Editor"}, {"version", "3"}}), O("Editor \u00b7 3"));
    EXPECT_EQ(with(ItemKind::software_license, {{"version", "3"}}), O("3"));
    // Wi-Fi is described by its network name alone; the security type by itself gives no summary.
    EXPECT_EQ(with(ItemKind::wifi, {{"ssid", "Home"}, {"security", "wpa2"}}), O("Home"));
    EXPECT_EQ(with(ItemKind::wifi, {{"security", "wpa2"}}), std::nullopt);
    EXPECT_EQ(with(ItemKind::password, {{"sign_in_with", "github"}}, "pw", "ann"), std::nullopt);
    EXPECT_EQ(with(ItemKind::note, {{"ssid", "x"}}), std::nullopt);
}

TEST(Details, DocumentExpiryLabelsAndProviders) {
    auto doc = item_of(ItemKind::id_document);
    doc.details["expires"] = "2027-03-15";
    // Counts whole calendar days in UTC: 23:00 on the last day is still 0, and one hour later it
    // is -1.
    EXPECT_EQ(document_expires_in(doc, utc(2027, 3, 15, 23)), 0);
    EXPECT_EQ(document_expires_in(doc, utc(2027, 3, 16, 0)), -1);
    EXPECT_EQ(document_expires_in(doc, utc(2026, 3, 15)), 365);
    doc.details["expires"] = "2027-3-5";
    // The stored date is parsed again, so a form that normalize would have padded also works. Text
    // that is not a date gives nothing rather than an error.
    EXPECT_EQ(document_expires_in(doc, utc(2027, 3, 1)), 4);
    doc.details["expires"] = "soon";
    EXPECT_EQ(document_expires_in(doc, utc(2027, 3, 1)), std::nullopt);
    doc.details.clear();
    EXPECT_EQ(document_expires_in(doc, utc(2027, 3, 1)), std::nullopt);
    auto other = item_of(ItemKind::software_license);
    other.details["expires"] = "2027-03-15";
    // The kind has to be id_document; the same key on another kind is not read.
    EXPECT_EQ(document_expires_in(other, utc(2027, 3, 1)), std::nullopt);

    EXPECT_EQ(document_type_label("passport"), "Passport");
    EXPECT_EQ(document_type_label("other"), "Document");
    // Lookup is by the exact stored value, so a capital letter leads to the fallback label. For
    // providers the fallback is an empty text.
    EXPECT_EQ(document_type_label("Passport"), "Document");
    EXPECT_EQ(provider_name("github"), "GitHub");
    EXPECT_EQ(provider_name("linkedin"), "LinkedIn");
    EXPECT_EQ(provider_name("x"), "X");
    EXPECT_EQ(provider_name("GitHub"), "");
    // These counts match the keys a kind accepts, such as the seven listed in the error for
    // bank_account. Cards have none because their data lives in its own record.
    EXPECT_EQ(detail_specs(ItemKind::server).size(), 5u);
    EXPECT_EQ(detail_specs(ItemKind::id_document).size(), 8u);
    EXPECT_EQ(detail_specs(ItemKind::bank_account).size(), 7u);
    EXPECT_TRUE(detail_specs(ItemKind::card).empty());
}

TEST(ItemNames, CheckItemNameAndNewNames) {
    struct Case {
        std::string name;
        bool ok;
        bool ok_new;
    };
    const Case cases[] = {
        {"API_KEY", true, true},
        {std::string(200, 'n'), true, true},
        {std::string(199, 'n') + "\u00e9", true, true},  // characters, not bytes
        {"", false, false},
        {std::string(201, 'n'), false, false},
        {"a/b", false, false},
        {" a", false, false},
        {"a ", false, false},
        {"a\u00a0", false, false},
        {"a\tb", false, false},
        {"a\u009fb", false, false},
        {"My Key", true, true},
        {"DB#2", true, false},
        {"#", true, false},
    };
    for (const auto& c : cases) {
        auto r = check_item_name(c.name);
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(error_text(r), fmt::format("invalid format: invalid secret name {}: 1\u2013200 characters, "
                                                 "no '/', no leading or trailing spaces",
                                                 debug_quote(c.name)));
        }
        EXPECT_EQ(check_new_item_name(c.name).has_value(), c.ok_new) << c.name;
    }
    EXPECT_EQ(error_text(check_new_item_name("DB#2")),
              "invalid format: invalid secret name \"DB#2\": no '#', which tb:// references read as the start of a "
              "field");
    // When a name breaks both rules, the general message comes first.
    EXPECT_EQ(error_text(check_new_item_name(" DB#2")), error_text(check_item_name(" DB#2")));
    // Control characters in the quoted name are escaped, C1 ones too.
    EXPECT_EQ(error_text(check_item_name("a\u0085b\tc")),
              "invalid format: invalid secret name \"a\\u{85}b\\tc\": 1\u2013200 characters, no '/', no leading "
              "or trailing spaces");
    // The first 42 bytes end with the closing quote: 36 of message, one quote, two bytes for each
    // of the two characters and one quote. They show that non-ASCII characters other than controls
    // are quoted as they are.
    EXPECT_EQ(error_text(check_item_name("\u00e9\u00a0")).substr(0, 42), "invalid format: invalid secret name \"\u00e9\u00a0\"");
}

TEST(ItemNames, EnvVarNames) {
    // An ASCII letter or underscore comes first, then digits may follow, up to 128 characters.
    for (const char* ok : {"_X1", "API_KEY", "_", "a", "Z9_"}) EXPECT_TRUE(is_env_var_name(ok)) << ok;
    for (const char* bad : {"1X", "API-KEY", "", "A B", "\u00e9"}) EXPECT_FALSE(is_env_var_name(bad)) << bad;
    EXPECT_TRUE(is_env_var_name(std::string(128, 'A')));
    EXPECT_FALSE(is_env_var_name(std::string(129, 'A')));
}

// ---- field access and references ----

TEST(FieldAccess, TopLevelCardIdentityDetailsAndCustomFields) {
    auto login = item_of(ItemKind::password, "pw");
    login.username = "ann";
    login.totp = "JBSWY3DP";
    login.fields = {{"URL", "https://custom", FieldKind::url}, {"Email", "first", FieldKind::email},
                    {"email", "exact", FieldKind::email}};
    // The main secret is read as "value"; "password" is not another name for it, as the check
    // below shows.
    EXPECT_EQ(login.field("value"), "pw");
    EXPECT_EQ(login.field("username"), "ann");
    EXPECT_EQ(login.field("url"), "https://custom");  // no url: the custom field, any ASCII case
    EXPECT_EQ(login.field("email"), "exact");          // an exact name first
    EXPECT_EQ(login.field("EMAIL"), "first");
    EXPECT_EQ(login.field("note"), std::nullopt);
    // The one-time password secret is set on this item, yet this route does not give it out.
    EXPECT_EQ(login.field("totp"), std::nullopt);
    EXPECT_EQ(login.field("password"), std::nullopt);
    EXPECT_EQ(login.field("sign_in_with"), "");  // a detail key of its kind
    login.url = "https://site";
    // Once the item has its own url, that goes before the custom field of the same name.
    EXPECT_EQ(login.field("url"), "https://site");

    auto card = item_of(ItemKind::card, "4242424242424242");
    card.card = CardInfo{.holder = "Ann", .exp_month = 3, .cvv = "123", .pin = ""};
    struct Case {
        const char* name;
        std::optional<std::string> want;
    };
    // Card names respect case, and cvc and cardholder are second names for cvv and holder. The
    // brand is worked out from the number. An empty PIN reads as "", while the unset year finds
    // nothing at all.
    const Case card_cases[] = {
        {"cvv", "123"},       {"cvc", "123"},   {"pin", ""},    {"brand", "visa"},  {"number", "4242424242424242"},
        {"holder", "Ann"},    {"cardholder", "Ann"}, {"expiry", "03"}, {"exp_month", "03"}, {"exp_year", std::nullopt},
        {"Holder", std::nullopt},
    };
    for (const auto& c : card_cases) EXPECT_EQ(card.field(c.name), c.want) << c.name;
    card.card->exp_year = 2027;
    EXPECT_EQ(card.field("exp_year"), "2027");
    card.card->exp_month.reset();
    card.fields = {{"exp_month", "custom", FieldKind::text}};
    EXPECT_EQ(card.field("exp_month"), "custom");  // falls through to the custom fields

    auto person = item_of(ItemKind::identity);
    person.identity = IdentityInfo{.first_name = "Ann", .last_name = "Lee", .postal_code = "0150"};
    // The name is computed, and an empty part such as city reads as "". The alias zip is not
    // readable here either, in line with get.
    EXPECT_EQ(person.field("name"), "Ann Lee");
    EXPECT_EQ(person.field("full_name"), "Ann Lee");
    EXPECT_EQ(person.field("postal_code"), "0150");
    EXPECT_EQ(person.field("city"), "");
    EXPECT_EQ(person.field("zip"), std::nullopt);
    EXPECT_EQ(person.field("username"), std::nullopt);

    auto wifi = item_of(ItemKind::wifi, "secret");
    // A detail key of the kind counts as present before it is filled, so the answer is "" and not
    // nullopt. For a note the same key is unknown.
    EXPECT_EQ(wifi.field("ssid"), "");
    wifi.details["ssid"] = "Home";
    EXPECT_EQ(wifi.field("ssid"), "Home");
    EXPECT_EQ(item_of(ItemKind::note).field("ssid"), std::nullopt);
}

TEST(SecretRef, Parse) {
    struct Case {
        const char* text;
        std::optional<SecretRef> want;
    };
    const Case cases[] = {
        {"tb://API_KEY", SecretRef{{}, "API_KEY", {}}},
        {"tb://Work/API_KEY#username", SecretRef{"Work", "API_KEY", "username"}},
        {" \u3000tb://Work/API_KEY\n", SecretRef{"Work", "API_KEY", {}}},
        {"tb://a/b#c#d", SecretRef{"a", "b", "c#d"}},
        {"tb://My Vault/My Key", SecretRef{"My Vault", "My Key", {}}},
        {"tb://a/b# f ", SecretRef{"a", "b", " f"}},
        {"tb://a#/x", SecretRef{{}, "a", "/x"}},
        {"tb://Work/API_KEY#", {}},
        {"tb://Work//API_KEY", {}},
        {"tb:///API_KEY", {}},
        {"tb://Work/", {}},
        {"tb://", {}},
        {"tb://#f", {}},
        {"TB://a", {}},
        {"https://a/b", {}},
        {"tb://proj/prod/DB_URL", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretRef::parse(c.text), c.want) << c.text;
}

TEST(SecretRef, OldFormAndLooksLike) {
    // The message quotes the trimmed reference in full, while the form it suggests keeps the name
    // alone: project, environment and field are dropped.
    EXPECT_EQ(SecretRef::old_form(" tb://proj/prod/DB_URL "),
              "tb://proj/prod/DB_URL is the old PROJECT/ENV/NAME form; vaults have no environments now: write "
              "tb://VAULT/DB_URL");
    EXPECT_EQ(SecretRef::old_form("tb://proj/prod/DB_URL#x"),
              "tb://proj/prod/DB_URL#x is the old PROJECT/ENV/NAME form; vaults have no environments now: write "
              "tb://VAULT/DB_URL");
    struct Case {
        const char* text;
        bool old;
        bool looks;
    };
    // looks_like accepts what parses as well as the old form, so that an old reference gets its
    // explanation instead of being taken for plain text. Old references have exactly three parts,
    // none of them empty; four match neither form. A trailing '#' is refused in a new reference
    // but does not stop an old one from being recognised.
    const Case cases[] = {
        {"tb://proj/prod/DB_URL", true, true}, {"tb://a/b/c/d", false, false}, {"tb://a//c", false, false},
        {"tb://a/b", false, true},             {"tb://a", false, true},        {"tb://a/b#", false, false},
        {"not a ref", false, false},           {"tb://p/e/n#", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecretRef::old_form(c.text).has_value(), c.old) << c.text;
        EXPECT_EQ(SecretRef::looks_like(c.text), c.looks) << c.text;
    }
}

TEST(SecretRef, PickReadsTheValueOrTheField) {
    auto item = item_of(ItemKind::password, "");
    // No field means the value, so the result matches #value, and an empty value comes back as ""
    // rather than as absent. An unset username gives nullopt. The item is already at hand, so
    // vault and name play no part in the result.
    EXPECT_EQ(SecretRef::parse("tb://a")->pick(item), "");
    EXPECT_EQ(SecretRef::parse("tb://a#username")->pick(item), std::nullopt);
    item.username = "ann";
    EXPECT_EQ(SecretRef::parse("tb://v/a#username")->pick(item), "ann");
    EXPECT_EQ(SecretRef::parse("tb://v/a#value")->pick(item), "");
}
