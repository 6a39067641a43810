/*
 * Feeds the LastPass CSV reader a shared fixture file and small inline tables, then compares the
 * resulting items field by field. The tests on the shared file each parse it afresh through
 * fixture_set and mostly pick items by name, so only a few checks depend on row order. Typed
 * secure notes are the main subject: the NoteType line chooses the item kind, recognised labels
 * land in value, details, card or identity, and labels or values that do not fit stay behind as
 * text fields. The last test goes through import::parse_with instead, where one-time codes have
 * already moved out of the note text into totp.
 */
#include <gtest/gtest.h>

#include "devtools/import_more.hpp"
#include "import_want.hpp"
#include "item_fields.hpp"

namespace tb::devtools::import_more::lastpass_test {
namespace {

using import::Imported;
using secrets::CustomField;
using secrets::FieldKind;
using secrets::ItemKind;
using import::want::clock;
using import::want::now;
using Details = std::map<std::string, std::string>;

// The custom fields expected in this file are all of kind text, so comparing against this helper
// checks the kind along with name and value.
CustomField text_field(std::string name, std::string value) { return {std::move(name), std::move(value), FieldKind::text}; }

// ASSERT macros need a function that returns void, so a failed read is only recorded here and the
// caller goes on with whatever the set holds.
ImportSet fixture_set() {
    ImportSet set;
    EXPECT_TRUE(lastpass_csv(import::want::fixture("lastpass.csv"), set, clock));
    return set;
}

// Returns a reference into the given set, so the set must be a variable that outlives the result;
// a temporary would leave it dangling. With duplicate names the first item wins.
const Imported& named(const ImportSet& set, std::string_view name) {
    for (const auto& i : set.items)
        if (i.name == name) return i;
    ADD_FAILURE() << "no item " << name;
    // Static, so that the reference stays valid after a miss. The failure is already recorded, and
    // the caller can go on reading empty members instead of crashing.
    static const Imported none;
    return none;
}

TEST(LastPassCsv, LoginsAndPlainNotes) {
    ImportSet set = fixture_set();
    // A row with nothing to import does not fail the read. It is reported as its name and a
    // reason, and the other rows still come through.
    EXPECT_EQ(set.skipped, (std::vector<std::string>{"No pass: no password", "Empty note: empty note"}));
    // This has to be an ASSERT, because the loop below indexes items 0 to 3 directly.
    ASSERT_EQ(set.items.size(), 13u);
    ImportSet plain;
    // Taking the first four by position also pins that items keep the order of the file.
    for (std::size_t i : {0, 1, 2, 3}) plain.items.push_back(set.items[i]);
    plain.items.push_back(named(set, "Card D"));
    import::want::expect_items(
        plain, {
                   {"Work", "Acme Portal", ItemKind::password, "pw1", "ann", "https://acme.example/login", "work login"},
                   {"LastPass", "mail.example", ItemKind::password, "pw2", "bob", "https://www.mail.example/",
                    "One-time password: JBFHX9CSUMMI2IFV"},
                   // An unknown note type stays a plain note, its first line included.
                   {"LastPass", "Gym", ItemKind::note, "NoteType:Membership\nMember ID:42\nNotes:gym"},
                   {"LastPass", "Plain", ItemKind::note, "Plain text\nline two\nOne-time password: JBFHX9CSUMMI2IFV"},
                   // A card without a number.
                   {"Cards", "Card D", ItemKind::note,
                    "NoteType:Credit Card\nName on Card:Ann\nExpiration Date:January,2027"},
               });
}

TEST(LastPassCsv, Cards) {
    ImportSet set = fixture_set();
    const auto& a = named(set, "Card A").item;
    EXPECT_EQ(a.kind, ItemKind::card);
    EXPECT_EQ(a.value, "4111111111111111");
    // The PIN of a card note ends up as a line after the note text, while card->pin stays empty. A
    // change that starts to fill card->pin must update both checks.
    EXPECT_EQ(a.note, "card note\nPin: 1234");
    EXPECT_EQ(a.fields, (std::vector<CustomField>{text_field("Type", "Visa")}));
    EXPECT_EQ(a.username, std::nullopt);
    // No change time is known for the value, so this stays empty, while updated_at falls back to
    // the time of the clock passed in.
    EXPECT_EQ(a.value_changed_at, std::nullopt);
    EXPECT_EQ(a.updated_at, now);
    ASSERT_TRUE(a.card);
    EXPECT_EQ(a.card->holder, "Ann Lee");
    EXPECT_EQ(a.card->cvv, "123");
    EXPECT_EQ(a.card->pin, "");
    EXPECT_EQ(a.card->exp_month, 1);
    EXPECT_EQ(a.card->exp_year, 2027);

    const auto& b = named(set, "Card B").item;
    // "Jan" is not a full month name, so the date is not split. Its text is kept as a field, and
    // the card is still built, just without a month.
    EXPECT_EQ(b.fields, (std::vector<CustomField>{text_field("Expiration Date", "Jan,2027")}));
    ASSERT_TRUE(b.card);
    EXPECT_EQ(b.card->exp_month, std::nullopt);
    const auto& c = named(set, "Card C").item;
    EXPECT_EQ(c.value, "4111111111111111");  // the later number replaces the earlier
    // 1999 lies just below the first accepted year, 2000, so the whole date stays text even though
    // the month is readable.
    EXPECT_EQ(c.fields, (std::vector<CustomField>{text_field("Expiration Date", "January,1999")}));
    ASSERT_TRUE(c.card);
    EXPECT_EQ(c.card->exp_year, std::nullopt);
}

TEST(LastPassCsv, DetailsTypes) {
    ImportSet set = fixture_set();
    const auto& passport = named(set, "Passport");
    EXPECT_EQ(passport.group, "IDs");
    EXPECT_EQ(passport.item.kind, ItemKind::id_document);
    // The document number goes into details, which leaves the main value of an identity document
    // empty.
    EXPECT_EQ(passport.item.value, "");
    EXPECT_EQ(passport.item.details, (Details{{"doc_type", "passport"},
                                              {"full_name", "Ann Lee"},
                                              {"country", "NL"},
                                              {"number", "X1234"},
                                              {"birth_date", "1980-05-15"}}));
    // This date has no commas, so it is not recognised and stays a text field. A date written as
    // July,4,2031 becomes 2031-07-04, as BodyRules shows.
    EXPECT_EQ(passport.item.fields, (std::vector<CustomField>{text_field("Expiration Date", "May 15 1980"),
                                                              text_field("Sex", "F")}));

    const auto& bank = named(set, "Bank").item;
    EXPECT_EQ(bank.kind, ItemKind::bank_account);
    EXPECT_EQ(bank.value, "1234567");
    // Unlike on a card, the PIN of a bank account has a place of its own in details.
    EXPECT_EQ(bank.details, (Details{{"bank_name", "Big Bank"},
                                     {"account_type", "checking"},
                                     {"pin", "9999"},
                                     {"iban", "NL91ABNA0417164300"}}));
    EXPECT_EQ(bank.fields, (std::vector<CustomField>{text_field("Branch", "North")}));

    const auto& server = named(set, "Server").item;
    EXPECT_EQ(server.kind, ItemKind::server);
    EXPECT_EQ(server.value, "hunter2");
    EXPECT_EQ(server.username, "root");
    EXPECT_EQ(server.details, (Details{{"server_kind", "ssh"}, {"host", "srv.example"}}));
    // A further Password text does not overwrite the value; it is kept as a field so that nothing
    // is lost. The card number in Card C behaves differently: there the later one replaces the
    // earlier.
    EXPECT_EQ(server.fields, (std::vector<CustomField>{text_field("Password", "again")}));

    const auto& wifi = named(set, "Wifi").item;
    EXPECT_EQ(wifi.kind, ItemKind::wifi);
    EXPECT_EQ(wifi.value, "wifipw");
    EXPECT_EQ(wifi.details, (Details{{"ssid", "home"}, {"security", "wpa2"}}));
    // Everything after the Notes label belongs to the note, even lines that look like labels.
    // "SSID:fake" therefore leaves the ssid above at "home".
    EXPECT_EQ(wifi.note, "router in hall\nSSID:fake");
    EXPECT_TRUE(wifi.fields.empty());
    EXPECT_EQ(wifi.updated_at, now);
    EXPECT_EQ(wifi.value_changed_at, std::nullopt);
}

TEST(LastPassCsv, Address) {
    ImportSet set = fixture_set();
    const auto& home = named(set, "Home address").item;
    EXPECT_EQ(home.kind, ItemKind::identity);
    EXPECT_EQ(home.value, "");
    ASSERT_TRUE(home.identity);
    // The whole struct is compared, so members not set here must still hold their defaults. A
    // reader that fills one more member fails this test.
    secrets::IdentityInfo id;
    id.title = "Ms";
    id.first_name = "Ann";
    id.last_name = "Lee";
    id.email = "ann@example.com";
    id.phone = "+31 20 1";
    id.address1 = "1 Main St";
    id.address2 = "Flat 1, Rear";
    id.city = "Town";
    id.postal_code = "1234 AB";
    id.country = "NL";
    // The birthday of an identity keeps the month,day,year text of the export; it is not turned
    // into the year-first form that birth_date has in a passport.
    id.birthday = "May,15,1980";
    EXPECT_EQ(*home.identity, id);
    EXPECT_EQ(home.fields,
              (std::vector<CustomField>{text_field("Mobile Phone", "+31 6 2"), text_field("Gender", "F")}));
}

TEST(LastPassCsv, Groups) {
    // The group is the text before the first backslash, with blanks trimmed. " Top \x" gives
    // "Top", while "\Leading" has nothing before the backslash and falls back to "LastPass", as
    // blank cells do.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Work\\Clients\\Acme", "Work"}, {"\\Leading", "LastPass"}, {"", "LastPass"},
        {"  ", "LastPass"},             {" Top \\x", "Top"},       {"Plain", "Plain"},
        {"\\", "LastPass"},
    };
    for (const auto& [grouping, group] : cases) {
        ImportSet set;
        // The grouping goes into a quoted cell as it stands, so a new case that contains a quote
        // would have to double it.
        std::string text = "url,password,name,grouping\nhttps://a.example,p,n,\"" + std::string(grouping) + "\"\n";
        ASSERT_TRUE(lastpass_csv(text, set, clock));
        ASSERT_EQ(set.items.size(), 1u) << grouping;
        EXPECT_EQ(set.items[0].group, group) << grouping;
    }
    // No grouping column at all.
    ImportSet set;
    ASSERT_TRUE(lastpass_csv("url,password\nhttps://a.example,p\n", set, clock));
    ASSERT_EQ(set.items.size(), 1u);
    EXPECT_EQ(set.items[0].group, "LastPass");
}

TEST(LastPassCsv, SecureNoteMarkerIsExact) {
    ImportSet set;
    // The rows all have both a password and a body, so the url cell alone decides between note and
    // password. Upper case or a trailing slash is enough to make the row an ordinary login.
    ASSERT_TRUE(lastpass_csv("url,password,extra,name\n"
                             "http://sn,p,body,a\n"
                             "HTTP://SN,p,body,b\n"
                             "http://sn/,p,body,c\n"
                             " http://sn ,p,body,d\n",
                             set, clock));
    std::vector<std::string> kinds;
    for (const auto& i : set.items) kinds.emplace_back(i.item.kind.name());
    // The cell is trimmed before it is compared.
    EXPECT_EQ(kinds, (std::vector<std::string>{"note", "password", "password", "note"}));
}

TEST(LastPassCsv, BodyRules) {
    struct Case {
        std::string body;
        Details details;
        std::vector<CustomField> fields;
        std::optional<std::string> note;
    };
    // In the first case the line without a colon, the Version made of commas and blanks, and the
    // Language and Timezone lines vanish, while March,3,2021 becomes 2021-03-03. In the database
    // case 99999 is above the highest port, 65535, so it becomes a field and the later 5432 fills
    // the place still free. In the licence case "Name:A" takes full_name first, so "Name:B"
    // becomes a field. The value is not compared, so License Key K-1 goes unchecked.
    const Case cases[] = {
        {"NoteType: Software License \nLicense Key:K-1\nLicensee: Ann \nno colon here\nVersion:,, ,\n"
         "Purchase Date:March,3,2021\nLanguage:de\nTimezone:UTC\nNotes:\nOrder Number:7\n\n  ",
         {{"licensed_to", "Ann"}, {"purchased", "2021-03-03"}},
         {},
         "Order Number:7"},
        // Labels are compared exactly; a date that is no calendar day stays text.
        {"NoteType:Software License\nlicense key:K\nPurchase Date:February,30,2021\nWebsite:a:b",
         {{"website", "a:b"}},
         {text_field("license key", "K"), text_field("Purchase Date", "February,30,2021")},
         std::nullopt},
        {"NoteType:Database\nHostname:db\nPort:99999\nDatabase:main\nPort:5432",
         {{"server_kind", "database"}, {"host", "db"}, {"database", "main"}, {"port", "5432"}},
         {text_field("Port", "99999")},
         std::nullopt},
        {"NoteType:Driver's License\nNumber:D1\nExpiration Date:July,4,2031\nDate of Birth:July,4\n"
         "Name:A\nName:B",
         {{"doc_type", "drivers_license"}, {"number", "D1"}, {"expires", "2031-07-04"}, {"full_name", "A"}},
         {text_field("Date of Birth", "July,4"), text_field("Name", "B")},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        ImportSet set;
        // The quotes around the body let its line breaks stay inside one cell; without them each
        // line would be read as a row.
        std::string text = "url,extra,name\nhttp://sn,\"" + c.body + "\",n\n";
        ASSERT_TRUE(lastpass_csv(text, set, clock));
        ASSERT_EQ(set.items.size(), 1u);
        const auto& item = set.items[0].item;
        EXPECT_EQ(item.details, c.details);
        EXPECT_EQ(item.fields, c.fields);
        EXPECT_EQ(item.note, c.note);
    }
}

TEST(LastPassMonthYear, Rules) {
    // Accepted is a full English month name in any letter case, exactly one comma, and a year from
    // 2000 to 2199. Blanks around either part are trimmed and a single plus sign is allowed, so "
    // DECEMBER , +2199 " gives 12 and 2199, but "++2027" gives nothing.
    const std::pair<std::string_view, std::optional<MonthYear>> cases[] = {
        {"January,2027", MonthYear{1, 2027}},
        {" DECEMBER , +2199 ", MonthYear{12, 2199}},
        {"may,2000", MonthYear{5, 2000}},
        {"Jan,2027", std::nullopt},
        {"January,1999", std::nullopt},
        {"January,2200", std::nullopt},
        {"January 2027", std::nullopt},
        {"January,2027,1", std::nullopt},
        {"January,-2027", std::nullopt},
        {"January,++2027", std::nullopt},
        {"January,", std::nullopt},
        {",2027", std::nullopt},
        {"Janvier,2027", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(lastpass_month_year(text), want) << text;
}

TEST(LastPassCsv, ThroughTheDispatcher) {
    auto text = import::want::fixture("lastpass.csv");
    auto got = import::parse_with(Source::last_pass_csv,
                                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, std::nullopt);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->items.size(), 13u);
    // Item 1 is the mail.example login, whose note held nothing but a one-time password line. Once
    // the code has moved to totp no note remains, so it is empty rather than an empty string.
    EXPECT_TRUE(got->items[1].item.totp);
    EXPECT_EQ(got->items[1].item.note, std::nullopt);
    EXPECT_TRUE(named(*got, "Plain").item.totp);
    // For a plain note the text is the value, so here the code line is cut from the value instead.
    EXPECT_EQ(named(*got, "Plain").item.value, "Plain text\nline two");

    // A stray quote fails the whole file.
    std::string broken = "url,extra,name\nhttp://sn,\"a\"b,n\nhttps://a.example,x,y\n";
    auto bad = import::parse_with(Source::last_pass_csv,
                                  {reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()}, std::nullopt);
    ASSERT_FALSE(bad);
    // Only the prefix is compared, which leaves the exact wording of the CSV error to the tests of
    // the CSV layer.
    EXPECT_TRUE(bad.error().message().starts_with("bad CSV: ")) << bad.error().message();
}

}  // namespace
}  // namespace tb::devtools::import_more::lastpass_test
