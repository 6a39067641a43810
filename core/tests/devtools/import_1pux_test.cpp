/*
 * Tests the reading of .1pux archives from the ZIP container down to single fields. One large JSON
 * export, two_accounts, is zipped in memory and read in two ways: parsed_fixture() goes through
 * parse_with() and its post-pass, while read_fixture() calls one_password_1pux() alone, so names
 * and notes are still as the reader left them. Smaller tests feed one item or one date straight to
 * its function. The last tests build archives whose headers give false sizes, to check that the
 * size limit holds against both the claim and the data.
 */
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "devtools/import.hpp"
#include "import_want.hpp"
#include "item_fields.hpp"

namespace tb::devtools::import::onepux_test {
namespace {

using secrets::CustomField;
using secrets::FieldKind;
using secrets::ItemKind;
using secrets::SecretItem;
using want::clock;
using want::now;
using Details = std::map<std::string, std::string>;
using Members = std::vector<std::pair<std::string, std::string>>;
using want::zip_of;


// Writes the low byte first, as ZIP needs whatever the byte order of the machine: 0x1234 becomes
// 34 12. Bits above the 16th are dropped, so callers must pass values that fit.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8 & 0xff);
}
// Low half first, so the four bytes are in little-endian order too: 0x04034b50 comes out as 50 4b
// 03 04, the "PK" mark that opens a ZIP member.
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// One deflated member whose headers claim `claimed` bytes, whatever the
// data inflates to.
std::string lying_zip(const std::string& name, const std::string& data, std::uint32_t claimed) {
    z_stream z{};
    // Negative window bits make zlib write a raw deflate stream without its own header and
    // checksum, which is the form a ZIP member holds.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is the worst case for this input, so one deflate call with Z_FINISH has room to
    // complete and must return Z_STREAM_END.
    std::string packed(deflateBound(&z, data.size()), '\0');
    // The cast is there for zlib's non-const input pointer; deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer down to the bytes really written. The packed size goes into both headers and
    // fixes where the central directory starts, so spare bytes here would shift what follows.
    packed.resize(z.total_out);
    deflateEnd(&z);
    // The checksum is taken over the true data, so the claimed size is the one false value in the
    // archive.
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                static_cast<uInt>(data.size())));
    // The local header and the central directory record share this run of values in the same
    // order: checksum, packed size, unpacked size, name length, extra length. Writing both through
    // one lambda keeps them in agreement, so a reader meets the same false size in either place.
    auto sizes = [&](std::string& s) {
        put32(s, crc);
        put32(s, static_cast<std::uint32_t>(packed.size()));
        put32(s, claimed);
        put16(s, static_cast<std::uint32_t>(name.size()));
        put16(s, 0);
    };
    std::string out;
    // The local header, directly followed by the name and the packed data.
    put32(out, 0x04034b50);
    // Version 2.0, no flags, method 8 for deflate, then time and date. The date 0x21 is day 1 plus
    // month 1 shifted by five bits, which is 1 January 1980, the earliest date the format has.
    put16(out, 20), put16(out, 0), put16(out, 8), put16(out, 0), put16(out, 0x21);
    sizes(out);
    out += name;
    out += packed;
    std::string central;
    // The central directory record repeats the member's values, with one more version number in
    // front.
    put32(central, 0x02014b50);
    put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 8), put16(central, 0),
        put16(central, 0x21);
    sizes(central);
    // Comment length, disk number and attributes are all zero. The last 32-bit zero is the offset
    // of the local header, which is right because the only member starts the archive.
    put16(central, 0), put16(central, 0), put16(central, 0), put32(central, 0), put32(central, 0);
    central += name;
    // Must be taken before the central directory is appended, because the end record has to give
    // the offset where that directory begins.
    auto at = static_cast<std::uint32_t>(out.size());
    out += central;
    // The end record: this disk and the directory's disk, the entry count on this disk and in
    // total, then the size and offset of the directory, and an empty comment.
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0), put16(out, 1), put16(out, 1);
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, at);
    put16(out, 0);
    return out;
}

// The span does not own its bytes. A temporary string passed in lives until the end of the full
// expression, so `bytes(zip_of(...))` works as a call argument but must not be kept in a variable.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A text that does not parse is recorded as a failure, and the test goes on with a default value
// instead of reading an empty result.
json::Value doc(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

const Time march = Time::from_unix(1'709'280'000);  // 2024-03-01T08:00:00Z

// Two accounts; every category code, the three item states and the edge
// cases of each path.
constexpr std::string_view two_accounts = R"({"accounts": [
 {"attrs": {"accountName": "Home", "name": "not this"}, "vaults": [
  {"attrs": {"name": "Private"}, "items": [
   {"state": "archived", "categoryUuid": "001", "updatedAt": 1709280000,
    "overview": {"title": " GitHub ", "url": "https://github.com/login", "urls": [{"url": "https://other.example"}]},
    "details": {"notesPlain": "main account",
     "loginFields": [
      {"value": "octo", "designation": "username", "fieldType": "T", "name": "login"},
      {"value": "gh-pass", "designation": "password", "fieldType": "P", "name": "password"},
      {"value": "old-pass", "designation": "password", "fieldType": "P", "name": "old password"},
      {"value": "second", "designation": "password", "fieldType": "T", "name": "typed"},
      {"value": "", "designation": "", "fieldType": "T", "name": "blank"},
      {"value": "x", "fieldType": "T", "name": ""}],
     "sections": [{"fields": [
      {"id": "otp1", "title": "one-time password", "value": {"totp": "otpauth://totp/GitHub?secret=JBFHX9CSUMMI2IFV"}},
      {"id": "renew", "title": "Renewal", "value": {"monthYear": 202512}},
      {"id": "since", "title": "", "value": {"date": 1623715200}}]}]}},
   {"state": "active", "categoryUuid": "001", "overview": {"title": "Notes only"},
    "details": {"notesPlain": "just text", "loginFields": []}},
   {"state": "trashed", "categoryUuid": "001", "overview": {"title": "Old"}, "details": {"password": "p"}},
   {"state": "deleted", "categoryUuid": "001", "overview": {"title": "Gone"}, "details": {"password": "p"}},
   {"categoryUuid": "001", "overview": {"title": "Empty login", "url": "https://e.example"},
    "details": {"loginFields": [{"value": "", "designation": "password"}], "notesPlain": ""}},
   {"categoryUuid": "005", "overview": {"title": "Plain password"}, "updatedAt": 1.5,
    "details": {"password": "pw5"}},
   {"categoryUuid": "003", "overview": {"title": "Recipe"}, "updatedAt": 1000000000000000,
    "details": {"notesPlain": "flour", "sections": [{"fields": [{"id": "username", "value": {"string": "chef"}}]}]}},
   {"categoryUuid": "112", "overview": {"title": "API"},
    "details": {"sections": [{"fields": [
     {"id": "username", "title": "username", "value": {"concealed": "svc"}},
     {"id": "credential", "title": "credential", "value": {"string": "tok-123"}},
     {"id": "hostname", "title": "host", "value": {"string": "api.example"}},
     {"id": "type", "title": "type", "value": {"menu": "bearer"}}]}]}},
   {"categoryUuid": "114", "overview": {"title": "SSH"},
    "details": {"sections": [{"fields": [
     {"id": "private_key", "title": "private key", "value": {"sshKey": {"privateKey": "-----BEGIN KEY-----", "metadata": {"fingerprint": "SHA256:x"}}}}]}]}}
  ]}]},
 {"attrs": {"name": "Work"}, "vaults": [
  {"attrs": {"name": "Private"}, "items": [
   {"categoryUuid": "002", "overview": {"title": "Visa"}, "updatedAt": 1709280000,
    "details": {"notesPlain": "travel", "sections": [{"fields": [
     {"id": "cardholder", "title": "cardholder name", "value": {"string": "Ann Lee"}},
     {"id": "ccnum", "title": "number", "value": {"creditCardNumber": "4111 1111 1111 1111"}},
     {"id": "ccnum", "title": "backup number", "value": {"creditCardNumber": "5500 0000 0000 0004"}},
     {"id": "cvv", "title": "verification number", "value": {"concealed": "123"}},
     {"id": "expiry", "title": "expiry date", "value": {"monthYear": 202513}},
     {"id": "pin", "title": "PIN", "value": {"concealed": "9876"}},
     {"id": "type", "title": "type", "value": {"cardType": ""}},
     {"id": "billing", "title": "billing address", "value": {"address": {"street": "1 Main St", "city": "Town", "state": "", "zip": "12345"}}},
     {"id": "none", "title": "no address", "value": {"address": {"street": ""}}}]}]}},
   {"categoryUuid": "002", "overview": {"title": "Valid card"},
    "details": {"sections": [{"fields": [
     {"id": "ccnum", "value": {"creditCardNumber": "4111111111111111"}},
     {"id": "expiry", "value": {"monthYear": 202701}}]}]}},
   {"categoryUuid": "004", "overview": {"title": "Me"},
    "details": {"sections": [{"fields": [
     {"id": "firstname", "title": "first name", "value": {"string": "Ann"}},
     {"id": "initial", "value": {"string": "B"}},
     {"id": "lastname", "value": {"string": "Lee"}},
     {"id": "company", "value": {"string": ""}},
     {"id": "birthdate", "value": {"date": 315532800}},
     {"id": "email", "value": {"email": {"email_address": "ann@example.com", "provider": null}}},
     {"id": "defphone", "title": "default phone", "value": {"phone": "+31 20 555 0100"}},
     {"id": "cellphone", "title": "mobile", "value": {"phone": "+31 6 1234"}},
     {"id": "address", "title": "home", "value": {"address": {"street": "1 Main St", "city": "Town", "state": "NH", "zip": "12345", "country": "nl"}}},
     {"id": "address2", "title": "work address", "value": {"address": {"street": "2 Side St", "city": "City"}}},
     {"id": "jobtitle", "title": "job title", "value": {"string": "Chef"}},
     {"id": "token", "title": "code", "value": {"totp": "JBFHX9CSUMMI2IFV"}}]}]}},
   {"categoryUuid": "106", "overview": {"title": "Passport"},
    "details": {"sections": [{"fields": [
     {"id": "number", "value": {"string": "X123"}},
     {"id": "fullname", "value": {"string": "Ann Lee"}},
     {"id": "issuing_country", "value": {"string": "NL"}},
     {"id": "expiry_date", "title": "expires", "value": {"date": 1924905600}},
     {"id": "birthdate", "title": "born", "value": {"date": 1000000000000000}},
     {"id": "until", "title": "Valid until", "value": {"monthYear": 202512}},
     {"id": "odd", "title": "Odd month", "value": {"monthYear": 202513}}]}]}},
   {"categoryUuid": "103", "overview": {"title": "Driver"},
    "details": {"sections": [{"fields": [{"id": "expiry_date", "value": {"monthYear": 202512}}]}]}},
   {"categoryUuid": "101", "overview": {"title": "Bank"},
    "details": {"notesPlain": "branch", "sections": [{"fields": [
     {"id": "bankName", "value": {"string": "ING"}},
     {"id": "accountType", "value": {"menu": "savings"}},
     {"id": "accountNo", "title": "account number", "value": {"string": "NL00"}},
     {"id": "telephonePin", "value": {"concealed": "1111"}},
     {"id": "swift", "value": {"string": "ABC"}},
     {"id": "swift", "title": "SWIFT 2", "value": {"string": "DEF"}},
     {"id": "p1", "title": "PIN", "value": {"concealed": "1"}},
     {"id": "p2", "title": "PIN", "value": {"concealed": "2"}},
     {"id": "p3", "title": " PIN", "value": {"concealed": "3"}},
     {"id": "otp", "value": {"totp": "otpauth://totp/Bank?secret=JBFHX9CSUMMI2IFV"}}]}]}},
   {"categoryUuid": "109", "overview": {"title": "Router"},
    "details": {"sections": [{"fields": [
     {"id": "network_name", "value": {"string": "home-net"}},
     {"id": "wireless_security", "value": {"menu": "WPA2 Personal"}},
     {"id": "wifi_pw", "title": "password", "value": {"concealed": "s3cret"}},
     {"id": "admin", "title": "admin password", "value": {"concealed": "admin"}}]}]}},
   {"categoryUuid": "100", "overview": {"title": " Photo Editor "},
    "details": {"sections": [{"fields": [
     {"id": "reg_code", "value": {"string": "ABCD-1234"}},
     {"id": "publisher_website", "value": {"url": "https://a.example"}},
     {"id": "download_link", "title": "download", "value": {"url": "https://dl.example"}},
     {"id": "order_date", "value": {"date": 1699920000}}]}]}},
   {"categoryUuid": "102", "overview": {"title": "DB"},
    "details": {"sections": [{"fields": [
     {"id": "hostname", "value": {"string": "db.example"}},
     {"id": "port", "value": {"string": "not-a-port"}},
     {"id": "database", "value": {"string": "main"}},
     {"id": "username", "value": {"string": "admin"}},
     {"id": "username", "title": "other user", "value": {"string": "reader"}},
     {"id": "password", "value": {"concealed": "dbpw"}}]}]}},
   {"categoryUuid": "110", "overview": {"title": "SSH server"},
    "details": {"sections": [{"fields": [
     {"id": "url", "value": {"string": "host.example"}},
     {"id": "username", "value": {"string": "root"}},
     {"id": "password", "value": {"concealed": "rootpw"}}]}]}}
  ]},
  {"attrs": {}, "items": [
   {"categoryUuid": "999", "overview": {"title": "Odd code"},
    "details": {"sections": [{"fields": [{"id": "a", "title": "A", "value": {"string": "1"}}]}]}},
   {"overview": {}, "details": {"notesPlain": "untitled note"}},
   "not an item"
  ]}]}
]})";

// Returns the first item with that name, as a reference into the set, so the set must outlive it.
// An unknown name fails the test but still gives a valid reference, to a static empty item, so
// callers may read on without a check.
const SecretItem& named(const ImportSet& set, std::string_view name) {
    for (const auto& i : set.items)
        if (i.name == name) return i.item;
    ADD_FAILURE() << "no item " << name;
    static const SecretItem none;
    return none;
}

// Reads the fixture the way the dispatch does, post-pass included. A folder entry and another
// member come before export.data, so the reader has to look past them.
ImportSet parsed_fixture() {
    auto set = parse_with(Source::one_password1pux, bytes(zip_of({{"files/", ""},
                                                                   {"export.attributes", "{}"},
                                                                   {"export.data", std::string(two_accounts)}})),
                          std::nullopt);
    EXPECT_TRUE(set) << set.error().text();
    return set ? *set : ImportSet{};
}

TEST(OnePux, WalksAccountsVaultsAndItemsInOrder) {
    ImportSet set = parsed_fixture();
    EXPECT_EQ(set.source, Source::one_password1pux);
    // Trashed and deleted items are reported alike, while the archived GitHub item is imported.
    // "Empty login" has an address but no password, note or field, and an address alone is not
    // enough. The last entry has no name before its colon: it is the plain string that stands
    // where an item should be.
    EXPECT_EQ(set.skipped, (std::vector<std::string>{"Old: in the trash", "Gone: in the trash",
                                                     "Empty login: nothing to import", ": nothing to import"}));
    // With two accounts the group is account name plus vault name, which keeps the two "Private"
    // vaults apart. "accountName" wins over "name" for Home, Work falls back to "name", and a
    // vault without a name becomes "1Password". The item without a title is "Untitled" here, a
    // name it does not yet have after the reader alone.
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& i : set.items) order.emplace_back(i.group, i.name);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>{
                         {"Home Private", "GitHub"},      {"Home Private", "Notes only"},
                         {"Home Private", "Plain password"}, {"Home Private", "Recipe"},
                         {"Home Private", "API"},         {"Home Private", "SSH"},
                         {"Work Private", "Visa"},        {"Work Private", "Valid card"},
                         {"Work Private", "Me"},          {"Work Private", "Passport"},
                         {"Work Private", "Driver"},      {"Work Private", "Bank"},
                         {"Work Private", "Router"},      {"Work Private", "Photo Editor"},
                         {"Work Private", "DB"},          {"Work Private", "SSH server"},
                         {"Work 1Password", "Odd code"},  {"Work 1Password", "Untitled"},
                     }));
    // In the same order as the names above. Recipe has the category of a secure note but counts as
    // a password because it holds a user name; the unknown category 999 and the item without a
    // category become notes.
    std::vector<std::string> kinds;
    for (const auto& i : set.items) kinds.emplace_back(i.item.kind.name());
    EXPECT_EQ(kinds, (std::vector<std::string>{"password", "password", "password", "password", "api_key", "ssh_key",
                                               "card", "card", "identity", "id_document", "id_document",
                                               "bank_account", "wifi", "software_license", "server", "server",
                                               "note", "note"}));
}

TEST(OnePux, OneAccountGroupsByVaultAlone) {
    // Three kinds of vault name: a normal one, an empty string, which is kept as it is, and a
    // number, which is treated like a missing name and gives "1Password".
    std::string data = R"({"accounts": [{"attrs": {}, "vaults": [
        {"attrs": {"name": "Private"}, "items": [{"categoryUuid": "005", "overview": {"title": "A"}, "details": {"password": "p"}}]},
        {"attrs": {"name": ""}, "items": [{"categoryUuid": "005", "overview": {"title": "B"}, "details": {"password": "p"}}]},
        {"attrs": {"name": 7}, "items": [{"categoryUuid": "005", "overview": {"title": "C"}, "details": {"password": "p"}}]}]}]})";
    ImportSet set;
    ASSERT_TRUE(one_password_1pux(bytes(zip_of({{"export.data", data}})), set, max_1pux_data, clock));
    ASSERT_EQ(set.items.size(), 3u);
    EXPECT_EQ(set.items[0].group, "Private");
    EXPECT_EQ(set.items[1].group, "");
    EXPECT_EQ(set.items[2].group, "1Password");

    // An account name that is not a string is "1Password"; a second account,
    // even an empty one, puts the account name in the group.
    data = R"({"accounts": [{"attrs": {"name": 3}, "vaults": [{"attrs": {"name": "V"}, "items": [
        {"categoryUuid": "005", "overview": {"title": "A"}, "details": {"password": "p"}}]}]}, {}]})";
    // Starts again from an empty set, so that the count below covers only the second document.
    set = {};
    ASSERT_TRUE(one_password_1pux(bytes(zip_of({{"export.data", data}})), set, max_1pux_data, clock));
    ASSERT_EQ(set.items.size(), 1u);
    EXPECT_EQ(set.items[0].group, "1Password V");
}

// Runs only the .1pux reader, with the fixed clock. One-time codes are still lines in the note,
// the untitled item still has an empty name, and items without a usable "updatedAt" carry exactly
// `now`.
ImportSet read_fixture() {
    ImportSet set;
    auto r = one_password_1pux(bytes(zip_of({{"export.data", std::string(two_accounts)}})), set, max_1pux_data, clock);
    EXPECT_TRUE(r) << r.error().text();
    return set;
}

TEST(OnePux, PostPassTakesTheCodeOutOfTheNote) {
    ImportSet set = parsed_fixture();
    const SecretItem& github = named(set, "GitHub");
    EXPECT_EQ(github.note, "main account");
    ASSERT_TRUE(github.totp);
    // Looks only for the secret inside the stored code, so the test does not depend on the form it
    // is kept in.
    EXPECT_NE(github.totp->view().find("JBFHX9CSUMMI2IFV"), std::string_view::npos);
}

TEST(OnePux, LoginsNotesAndKeys) {
    ImportSet set = read_fixture();
    // Picks items by name in the order of the expected list and leaves their groups blank, so the
    // comparison is about content alone. The empty name finds the untitled item, which works
    // because read_fixture() leaves out the post-pass.
    ImportSet general;
    for (std::string_view n : {"GitHub", "Notes only", "Plain password", "Recipe", "API", "SSH", "Odd code", ""})
        general.items.push_back({"", std::string(n), named(set, n), std::nullopt});
    // In GitHub the first filled password becomes the value; "old password" stays as a hidden
    // field and "typed", of type T, as plain text. The blank entry is dropped, and the one without
    // a name is called "field". The code goes into the note as a line of its own. 202512 splits
    // into 202512 % 100 = 12 and 202512 / 100 = 2025, giving "12/2025". The field with an empty
    // title takes its id, "since", as its name. For API, "hostname" fills the address.
    want::expect_items(
        general,
        {
            {"", "GitHub", ItemKind::password, "gh-pass", "octo", "https://github.com/login",
             "main account\nOne-time password: otpauth://totp/GitHub?secret=JBFHX9CSUMMI2IFV",
             {{"old password", "old-pass", FieldKind::hidden},
              {"typed", "second", FieldKind::text},
              {"field", "x", FieldKind::text},
              {"Renewal", "12/2025", FieldKind::date},
              {"since", "2021-06-15", FieldKind::date}},
             march, march},
            // Only notes: they are the value, and there is no note.
            {"", "Notes only", ItemKind::password, "just text", std::nullopt, std::nullopt, std::nullopt, {}, now, now},
            // A fraction and an out-of-range "updatedAt" read as now.
            {"", "Plain password", ItemKind::password, "pw5", std::nullopt, std::nullopt, std::nullopt, {}, now, now},
            // A secure note with a user name is a login.
            {"", "Recipe", ItemKind::password, "flour", "chef", std::nullopt, std::nullopt, {}, now, now},
            // "credential" is the value even as a plain string; the concealed user name is not.
            {"", "API", ItemKind::api_key, "tok-123", "svc", "api.example", std::nullopt,
             {{"type", "bearer", FieldKind::text}}, now, now},
            {"", "SSH", ItemKind::ssh_key, "-----BEGIN KEY-----", std::nullopt, std::nullopt, std::nullopt, {}, now, now},
            {"", "Odd code", ItemKind::note, "", std::nullopt, std::nullopt, std::nullopt,
             {{"A", "1", FieldKind::text}}, now, now},
            {"", "", ItemKind::note, "untitled note", std::nullopt, std::nullopt, std::nullopt, {}, now, now},
        });
}

TEST(OnePux, CardsAndIdentities) {
    ImportSet set = read_fixture();
    const SecretItem& visa = named(set, "Visa");
    EXPECT_EQ(visa.kind, ItemKind::card);
    // The number keeps the spaces it had in the export.
    EXPECT_EQ(visa.value, "4111 1111 1111 1111");
    EXPECT_EQ(visa.note, "travel");
    EXPECT_EQ(visa.username, std::nullopt);
    EXPECT_EQ(visa.url, std::nullopt);
    EXPECT_EQ(visa.updated_at, march);
    // The second number, the month 13 and the address stay fields; an empty
    // value and an empty address are dropped.
    EXPECT_EQ(visa.fields, (std::vector<CustomField>{{"backup number", "5500 0000 0000 0004", FieldKind::hidden},
                                                     {"expiry date", "13/2025", FieldKind::date},
                                                     {"billing address", "1 Main St, Town, 12345", FieldKind::text}}));
    // The checks below read through the optional, so the test must stop here if there is no card.
    ASSERT_TRUE(visa.card);
    EXPECT_EQ(visa.card->holder, "Ann Lee");
    EXPECT_EQ(visa.card->cvv, "123");
    EXPECT_EQ(visa.card->pin, "9876");
    // 202513 would mean month 13. The year is then left out as well, although 2025 could be read:
    // an expiry is taken whole or kept as a custom field.
    EXPECT_EQ(visa.card->exp_month, std::nullopt);
    EXPECT_EQ(visa.card->exp_year, std::nullopt);

    const SecretItem& valid = named(set, "Valid card");
    ASSERT_TRUE(valid.card);
    // 202701 gives month 1 and year 2027. With both used, nothing is left over as a custom field.
    EXPECT_EQ(valid.card->exp_month, 1);
    EXPECT_EQ(valid.card->exp_year, 2027);
    EXPECT_TRUE(valid.fields.empty());
    EXPECT_EQ(valid.note, std::nullopt);

    const SecretItem& me = named(set, "Me");
    EXPECT_EQ(me.kind, ItemKind::identity);
    EXPECT_EQ(me.value, "");
    EXPECT_EQ(me.card, std::nullopt);
    ASSERT_TRUE(me.identity);
    // Compared as a whole, so a value that landed in the wrong member shows up too. The export's
    // empty "company" must leave that member at its default.
    secrets::IdentityInfo id;
    id.first_name = "Ann";
    id.middle_name = "B";
    id.last_name = "Lee";
    // 315532800 seconds are 3652 days after 1970-01-01, which is the first day of 1980.
    id.birthday = "1980-01-01";
    // Taken from "email_address" inside the email object; the null "provider" beside it does no
    // harm.
    id.email = "ann@example.com";
    // The default phone fills the identity and the mobile number becomes a field of kind phone.
    // The addresses work the same way: the first fills the members, the second is joined with ", "
    // into one text field.
    id.phone = "+31 20 555 0100";
    id.address1 = "1 Main St";
    id.city = "Town";
    id.state = "NH";
    id.postal_code = "12345";
    id.country = "nl";
    EXPECT_EQ(*me.identity, id);
    // One-time codes get nothing special here.
    EXPECT_EQ(me.fields, (std::vector<CustomField>{{"mobile", "+31 6 1234", FieldKind::phone},
                                                   {"work address", "2 Side St, City", FieldKind::text},
                                                   {"job title", "Chef", FieldKind::text},
                                                   {"code", "JBFHX9CSUMMI2IFV", FieldKind::text}}));
}

TEST(OnePux, DetailsItems) {
    ImportSet set = read_fixture();
    // Expected result for one item of a kind that keeps its values in the `details` map; `fields`
    // lists what found no place there.
    struct Want {
        std::string name;
        std::string value;
        std::optional<std::string> username;
        std::optional<std::string> note;
        Details details;
        std::vector<CustomField> fields;
    };
    // In these items a month and year becomes the last day of that month, 202512 to 2025-12-31,
    // where the login above kept "12/2025". Month 13 has no last day and stays "13/2025"; a date
    // far out of range stays as its digits. A detail takes the first match, so the second "swift"
    // becomes a field. Equal field names are numbered from the second on, after trimming: " PIN"
    // ends as "PIN 3". The port that is not a number stays a text field.
    const Want wants[] = {
        {"Passport", "", std::nullopt, std::nullopt,
         {{"doc_type", "passport"}, {"number", "X123"}, {"full_name", "Ann Lee"}, {"country", "NL"},
          {"expires", "2030-12-31"}},
         {{"born", "1000000000000000", FieldKind::date},
          {"Valid until", "2025-12-31", FieldKind::date},
          {"Odd month", "13/2025", FieldKind::date}}},
        {"Driver", "", std::nullopt, std::nullopt, {{"doc_type", "drivers_license"}, {"expires", "2025-12-31"}}, {}},
        {"Bank", "NL00", std::nullopt,
         "branch\nOne-time password: otpauth://totp/Bank?secret=JBFHX9CSUMMI2IFV",
         {{"bank_name", "ING"}, {"account_type", "savings"}, {"pin", "1111"}, {"swift", "ABC"}},
         {{"SWIFT 2", "DEF", FieldKind::text},
          {"PIN", "1", FieldKind::hidden},
          {"PIN 2", "2", FieldKind::hidden},
          {"PIN 3", "3", FieldKind::hidden}}},
        // No "wireless_password": the first concealed field is the value.
        {"Router", "s3cret", std::nullopt, std::nullopt, {{"ssid", "home-net"}, {"security", "wpa2"}},
         {{"admin password", "admin", FieldKind::hidden}}},
        {"Photo Editor", "ABCD-1234", std::nullopt, std::nullopt,
         {{"product", "Photo Editor"}, {"website", "https://a.example"}, {"purchased", "2023-11-14"}},
         {{"download", "https://dl.example", FieldKind::url}}},
        {"DB", "dbpw", "admin", std::nullopt,
         {{"server_kind", "database"}, {"host", "db.example"}, {"database", "main"}},
         {{"port", "not-a-port", FieldKind::text}, {"other user", "reader", FieldKind::text}}},
        {"SSH server", "rootpw", "root", std::nullopt, {{"server_kind", "ssh"}, {"host", "host.example"}}, {}},
    };
    for (const auto& w : wants) {
        // Adds the item's name to each failure message below, since the checks themselves do not
        // say which row they belong to.
        SCOPED_TRACE(w.name);
        const SecretItem& got = named(set, w.name);
        EXPECT_EQ(got.value, w.value);
        EXPECT_EQ(got.username, w.username);
        // Addresses of these kinds go into details or fields, such as "website" and "host", so the
        // item's own url stays unset.
        EXPECT_EQ(got.url, std::nullopt);
        EXPECT_EQ(got.note, w.note);
        EXPECT_EQ(got.details, w.details);
        EXPECT_EQ(got.fields, w.fields);
        // None of these items has an "updatedAt", so the clock's time is used.
        EXPECT_EQ(got.updated_at, now);
    }
}

TEST(OnePux, ItemsOneByOne) {
    // The same names stay apart in a login: the import's own pass numbers them.
    auto login = one_password_item(doc(R"({"categoryUuid": "001", "details": {"password": "p", "sections": [{"fields": [
        {"id": "a", "title": "PIN", "value": {"concealed": "1"}},
        {"id": "b", "title": "PIN", "value": {"concealed": "2"}}]}]}})"), clock);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->fields, (std::vector<CustomField>{{"PIN", "1", FieldKind::hidden}, {"PIN", "2", FieldKind::hidden}}));

    // Only value and kind are compared. The kind defaults to password, so rows for other kinds
    // name theirs.
    struct Case {
        const char* item;
        std::optional<std::string> value;  // none: nothing to import
        ItemKind::Value kind = ItemKind::password;
    };
    // An address or an empty password alone gives no item. The title "PassWord" matches without
    // regard to case, but the same kind of field held as a plain string is no password, and the
    // login turns into a note with an empty value. Categories are matched as exact strings: "03"
    // and the number 1 both fall through to note, which still takes the password from the details.
    // For 112, a concealed field serves as the value when there is no "credential".
    const Case cases[] = {
        {R"({"categoryUuid": "001"})", std::nullopt},
        {R"({"categoryUuid": "001", "overview": {"url": "https://a.example"}, "details": {"password": ""}})", std::nullopt},
        // Only a one-time code: the code line is the value.
        {R"({"categoryUuid": "001", "details": {"sections": [{"fields": [{"id": "t", "value": {"totp": "JBSWY3DPEHPK3PXP"}}]}]}})",
         "One-time password: JBFHX9CSUMMI2IFV"},
        // A password field only counts by its id or title, and when concealed.
        {R"({"categoryUuid": "001", "details": {"sections": [{"fields": [{"id": "x", "title": "PassWord", "value": {"concealed": "c"}}]}]}})",
         "c"},
        {R"({"categoryUuid": "001", "details": {"sections": [{"fields": [{"id": "password", "value": {"string": "s"}}]}]}})",
         "", ItemKind::note},
        // A note never takes a password from its sections.
        {R"({"categoryUuid": "003", "details": {"sections": [{"fields": [{"id": "password", "value": {"concealed": "c"}}]}]}})",
         "", ItemKind::note},
        {R"({"categoryUuid": "003", "details": {"notesPlain": "n"}})", "n", ItemKind::note},
        {R"({"categoryUuid": "03", "details": {"password": "p"}})", "p", ItemKind::note},
        {R"({"categoryUuid": 1, "details": {"password": "p"}})", "p", ItemKind::note},
        {R"({"categoryUuid": "112", "details": {"sections": [{"fields": [{"id": "key", "value": {"concealed": "k"}}]}]}})",
         "k", ItemKind::api_key},
        {R"({"categoryUuid": "114", "details": {"sections": [{"fields": [{"id": "k", "value": {"sshKey": {"privateKey": "pk"}}}]}]}})",
         "pk", ItemKind::ssh_key},
        // A card and an identity are items even when empty.
        {R"({"categoryUuid": "002"})", "", ItemKind::card},
        {R"({"categoryUuid": "004"})", "", ItemKind::identity},
        {R"({"categoryUuid": "109"})", "", ItemKind::wifi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        auto got = one_password_item(doc(c.item), clock);
        // Compares presence on both sides, so a row that expects nothing passes here and leaves
        // the loop body just below, before the value is read.
        ASSERT_EQ(got.has_value(), c.value.has_value());
        if (!got) continue;
        EXPECT_EQ(got->value, *c.value);
        EXPECT_EQ(got->kind.name(), ItemKind(c.kind).name());
    }

    // "overview.urls" is used even when its address is empty; "url" only when not.
    auto item = one_password_item(
        doc(R"({"categoryUuid": "001", "overview": {"url": "", "urls": [{"url": ""}]}, "details": {"password": "p",
            "sections": [{"fields": [{"id": "website", "value": {"url": "https://b.example"}}]}]}})"),
        clock);
    ASSERT_TRUE(item);
    // The url is present but empty, which differs from being unset. The website field does not
    // fill the gap; it stays a custom field.
    EXPECT_EQ(item->url, "");
    EXPECT_EQ(item->fields, (std::vector<CustomField>{{"website", "https://b.example", FieldKind::url}}));
}

TEST(OnePux, Dates) {
    struct Case {
        const char* value;
        std::optional<std::string> text;
    };
    // Dates count seconds and round down to the day, so -1 is 1969-12-31. The accepted range runs
    // from the first second of year 0 to the last of 9999, and one second outside it gives
    // nothing. Only a whole number counts as a date: 1e30 is a fractional type, so "monthYear" is
    // read in its place. A month and year is split by 100 without checking the month: 7 gives 07
    // and 0. One more than the signed 64-bit maximum is refused.
    const Case cases[] = {
        {R"({"date": 0})", "1970-01-01"},
        {R"({"date": -1})", "1969-12-31"},
        {R"({"date": 1924905600})", "2030-12-31"},
        {R"({"date": 253402300799})", "9999-12-31"},
        {R"({"date": 253402300800})", std::nullopt},
        {R"({"date": -62167219200})", "0000-01-01"},
        {R"({"date": -62167219201})", std::nullopt},
        {R"({"date": 18446744073709551615})", std::nullopt},
        // An unusable "date" does not fall back to "monthYear".
        {R"({"date": 1e30, "monthYear": 202512})", "12/2025"},
        {R"({"date": 99999999999999999, "monthYear": 202512})", std::nullopt},
        {R"({"date": "2024-01-01"})", std::nullopt},
        {R"({"monthYear": 202512})", "12/2025"},
        {R"({"monthYear": 202501})", "01/2025"},
        {R"({"monthYear": 202513})", "13/2025"},
        {R"({"monthYear": 7})", "07/0"},
        {R"({"monthYear": 9223372036854775807})", "07/92233720368547758"},
        {R"({"monthYear": 9223372036854775808})", std::nullopt},
        {R"({"monthYear": 202512.0})", std::nullopt},
        {R"({"monthYear": "202512"})", std::nullopt},
        {R"({"string": "x"})", std::nullopt},
        {R"("202512")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(one_password_date(doc(c.value)), c.text) << c.value;
}

TEST(OnePux, UnreadableArchivesFailWithTheirTexts) {
    struct Case {
        std::string name;
        std::string file;
        Error::Kind kind;
        std::string text;  // the whole text, or its start when it ends in "…"
    };
    // A valid, empty export, so that the rows using it can fail only because of the archive around
    // it.
    const std::string good = R"({"accounts": []})";
    // A ZIP member starts with 30 fixed bytes plus its name, here 11, so cutting at 40 ends inside
    // the very first header. In the "no export.data" row the names come close, with a suffix or a
    // folder in front, and must not match. The byte 0xff cannot occur in UTF-8, and that row fails
    // before any JSON is parsed, with kind Io and not Json.
    const Case cases[] = {
        {"not a zip", "this is text", Error::Kind::Format, "invalid format: not a .1pux archive: …"},
        {"empty", "", Error::Kind::Format, "invalid format: not a .1pux archive: …"},
        {"a cut zip", zip_of({{"export.data", good}}).substr(0, 40), Error::Kind::Format,
         "invalid format: not a .1pux archive: …"},
        {"no export.data", zip_of({{"export.attributes", "{}"}, {"export.data.bak", good}, {"files/export.data", good}}),
         Error::Kind::Format, "invalid format: export.data is missing from the .1pux file"},
        {"not UTF-8", zip_of({{"export.data", "{\"accounts\": [\"\xff\"]}"}}), Error::Kind::Io,
         "io error: export.data is not valid UTF-8"},
        {"not JSON", zip_of({{"export.data", "{\"accounts\": ["}}), Error::Kind::Json, "json error: …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportSet set;
        auto r = one_password_1pux(bytes(c.file), set, max_1pux_data, clock);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), c.kind);
        // The mark takes three bytes in UTF-8, so its length is computed and not taken as one
        // character.
        if (c.text.ends_with("…")) {
            std::string start = c.text.substr(0, c.text.size() - std::string_view("…").size());
            EXPECT_TRUE(r.error().text().starts_with(start)) << r.error().text();
            // The rest of the message comes from the library below and is not fixed here, but
            // there must be some.
            EXPECT_GT(r.error().text().size(), start.size()) << r.error().text();
        } else {
            EXPECT_EQ(r.error().text(), c.text);
        }
        // A failed read leaves no items behind in the caller's set.
        EXPECT_TRUE(set.items.empty());
        // The dispatch hands the error back unchanged.
        auto via = parse_with(Source::one_password1pux, bytes(c.file), std::nullopt);
        ASSERT_FALSE(via);
        EXPECT_EQ(via.error(), r.error());
    }
}

TEST(OnePux, DocumentsWithoutAccountsImportNothing) {
    for (std::string data : {R"({})", R"({"accounts": {}})", R"({"accounts": []})", R"([1, 2])",
                             R"({"accounts": [{"vaults": {}}, {"vaults": [{"items": 3}]}]})"}) {
        // Valid JSON of the wrong shape is no error: an object, an array or a number where another
        // type is expected counts as holding nothing. Neither items nor skip messages come out.
        auto set = parse_with(Source::one_password1pux, bytes(zip_of({{"export.data", data}})), std::nullopt);
        ASSERT_TRUE(set) << data;
        EXPECT_TRUE(set->items.empty()) << data;
        EXPECT_TRUE(set->skipped.empty()) << data;
    }
}

// Padding of blanks around an empty export, `size` bytes in all.
std::string export_of_size(std::size_t size) {
    // The blanks go after the closing brace, where JSON allows white space, so the text stays
    // valid at the larger size. A size under the 16 bytes of the document itself would cut it.
    std::string data = R"({"accounts": []})";
    data.resize(size, ' ');
    return data;
}

TEST(OnePux, ExportDataIsReadThroughALimit) {
    // 1 MiB, passed in place of the real limit to keep the test quick. The error text below names
    // this number, so the two must change together.
    constexpr std::size_t limit = 1 << 20;
    struct Case {
        std::string name;
        std::string file;
        bool ok;
    };
    // The limit is inclusive: exactly 1 MiB passes and one byte more fails. In the last two rows
    // the headers claim 16 and 0 bytes while the data inflates to 8 and 2 MiB, so the limit has to
    // be applied to the bytes as they come out.
    const Case cases[] = {
        {"at the limit", zip_of({{"export.data", export_of_size(limit)}}), true},
        {"one byte over", zip_of({{"export.data", export_of_size(limit + 1)}}), false},
        // Sizes the headers claim are not trusted.
        {"claims less", lying_zip("export.data", export_of_size(8 * limit), 16), false},
        {"claims nothing", lying_zip("export.data", export_of_size(2 * limit), 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Long runs of blanks pack down to very little, so a small archive can still inflate past
        // the limit; checking the archive's own size would not catch it.
        EXPECT_LT(c.file.size(), 256u * 1024);
        ImportSet set;
        auto r = one_password_1pux(bytes(c.file), set, limit, clock);
        if (c.ok) {
            EXPECT_TRUE(r) << r.error().text();
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "invalid format: export.data is larger than 1 MiB");
    }
}

TEST(OnePux, DispatchReadsThroughTheFullLimit) {
    // The reverse case: the member holds two bytes but claims one more than 256 MiB. It is refused
    // with the limit's text, so a claim that is too large is enough by itself, and the test needs
    // no large data.
    auto r = parse_with(Source::one_password1pux, bytes(lying_zip("export.data", "{}", (256u << 20) + 1)),
                        std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid format: export.data is larger than 256 MiB");
    // A claim of exactly 256 MiB is within the limit, so reading goes ahead and then fails with
    // kind Io, because the data does not match its header. The different kind shows that the first
    // refusal came from the limit and not from the mismatch.
    r = parse_with(Source::one_password1pux, bytes(lying_zip("export.data", "{}", 256u << 20)), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Kind::Io)) << r.error().text();
}

}  // namespace
}  // namespace tb::devtools::import::onepux_test
