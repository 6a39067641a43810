/*
 * These tests take an import through its stages: detect picks a source from the file name and
 * bytes, parse_with turns the bytes into an ImportSet, post_pass tidies that set, and apply writes
 * it into a SecretsBook. Most stages are tested alone on hand-built sets, and the last two tests
 * chain detect, parse_with and apply on real file content. Expected results are mostly held in
 * tables of rows, each looped over under a SCOPED_TRACE that names the failing row. Tests that
 * apply build their own Fixture, so no book is shared between them, and fixed clocks make
 * timestamps predictable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "../item_ops_fixture.hpp"
#include "book.hpp"
#include "devtools/export.hpp"
#include "devtools/import.hpp"
#include "devtools/import_more.hpp"
#include "item_fields.hpp"
#include "text.hpp"
#include "totp.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::devtools::import {
namespace {

using crypto::SecretString;
using items_test::eid;
using items_test::iid;
using items_test::pid;
using secrets::CustomField;
using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;

// The order of these globals matters: clock0 is built from t0, and globals in one source file are
// initialised from top to bottom.
const Time t0 = Time::parse("2026-03-01T00:00:01Z").value();
const FixedClock clock0(t0);
// The two links differ only in their secret, so a test that tells them apart does so by key and
// not by issuer or account.
const std::string code_uri = "otpauth://totp/Site:me?secret=JBFHX9CSUMMI2IFV";
const std::string other_uri = "otpauth://totp/Site:me?secret=KRSXG5CTMVRXEZLU";

// This gives the text to stream after a failed assertion. It reads error() only when the result
// holds one, so it can be passed a result in either state.
std::string err(const auto& r) { return r ? std::string("ok") : r.error().message(); }

// The braces select the iterator-range constructor, since iterators do not convert to uint8_t. The
// input is a string_view, so content that could hold a zero byte has to come from a std::string
// built with an explicit length.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The text goes into value whatever the kind is, so a note built here has its text in value and
// its note field is left alone. Tests about note items depend on that difference.
SecretItem item(ItemKind kind, std::string value) {
    SecretItem it = SecretItem::make(std::move(value), clock0);
    it.kind = kind;
    return it;
}

// Leaving subgroup out gives nullopt, which the naming and grouping tests treat as a different
// place from a named subgroup of the same group.
Imported imported(std::string group, std::string name, SecretItem it,
                  std::optional<std::string> subgroup = std::nullopt) {
    return {std::move(group), std::move(name), std::move(it), std::move(subgroup)};
}

// ---- detection ----

TEST(ImportDetect, Table) {
    // A .csv name with an unknown header is an error, while other unknown content falls back to
    // dotenv. This one message covers empty, blank and unmatched CSV files alike.
    const std::string unrecognised = "unrecognised CSV: expected an export from 1Password, Bitwarden, Chrome, Edge, "
                                     "Firefox, Apple Passwords, LastPass or KeePass";
    // The brace sits behind 5000 spaces. Blanks before a JSON brace are normally skipped, as the
    // byte-order-mark rows show, so it is the distance alone that makes this row fall back to
    // dotenv.
    std::string late_brace(5000, ' ');
    late_brace += "{\"items\":[]}";
    struct Row {
        std::string name;
        std::string content;
        std::optional<Source> want;  // none: fails with `error`
        std::string error;
    };
    // The rows also fix which evidence wins. Content beats the extension, so a zip signature in
    // x.kdbx gives the 1pux source. The extension decides when the content says nothing, in any
    // letter case, as for Vault.KDBX holding "A=1". CSV headers are matched without regard to case
    // or quotes, and can be recognised under a .txt name. Chrome and Edge share one header, so
    // there only the file name separates them.
    const Row rows[] = {
        {"notes.txt", "", Source::dotenv, ""},
        {"notes.txt", " \n\t\r\n ", Source::dotenv, ""},
        {"x.csv", "", std::nullopt, unrecognised},
        {"x.csv", "  \n", std::nullopt, unrecognised},
        {"X.CSV", "name,value\nA,1\n", std::nullopt, unrecognised},
        {"a.json", "\xEF\xBB\xBF{\"items\":[]}", Source::bitwarden_json, ""},
        {"a", "\xEF\xBB\xBF\xEF\xBB\xBF \n {\"folders\":[]}", Source::bitwarden_json, ""},
        {"a.json", "{\"format\": \"tambrel-export\", \"version\": 2}", Source::tambrel, ""},
        {"a.tbexport", "{\n \"format\" : \"tambrel-export-encrypted\"}", Source::tambrel_encrypted, ""},
        {"a.json", "[{\"a\":1}]", Source::dotenv, ""},
        // Only the start of a file is looked at.
        {"a.txt", late_brace, Source::dotenv, ""},
        {"x.kdbx", std::string("PK\x03\x04rest", 8), Source::one_password1pux, ""},
        {"x.txt", std::string("PK\x03", 3), Source::dotenv, ""},
        {"EXPORT.1PUX", "A=1", Source::one_password1pux, ""},
        {"db", std::string("\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5", 8), Source::kdbx, ""},
        {"db", std::string("\x03\xD9\xA2", 3), Source::dotenv, ""},
        {"db", std::string("\x03\xD9\xA2\x9B", 4), Source::dotenv, ""},
        {"Vault.KDBX", "A=1", Source::kdbx, ""},
        {"x.csv", "Title,Password,Url\nMail,pw,https://a\n", Source::one_password_csv, ""},
        {"x.csv", "\"TITLE\",\"PASSWORD\"\r\n", Source::one_password_csv, ""},
        {"x.csv", "Title,Username\n", std::nullopt, unrecognised},
        {"x.csv", "folder,favorite,type,name,login_uri,login_username\n", Source::bitwarden_csv, ""},
        {"x.csv", "folder,name,login_username\n", std::nullopt, unrecognised},
        {"x.txt", "name,LOGIN_PASSWORD\n", Source::bitwarden_csv, ""},
        {"x.csv", "name,url,username,password\n", Source::chrome_csv, ""},
        {"edge.csv", "name,url,username,password\n", Source::edge_csv, ""},
        {"x.csv", "url,username,password,httpRealm,formActionOrigin\n", Source::firefox_csv, ""},
    };
    for (const auto& row : rows) {
        // Cutting the content to 60 characters keeps the 5000-space row from flooding the trace.
        SCOPED_TRACE(row.name + " | " + row.content.substr(0, 60));
        auto got = detect(row.name, bytes(row.content));
        if (row.want) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(got->name(), row.want->name());
        } else {
            ASSERT_FALSE(got) << got->name();
            EXPECT_EQ(got.error().message(), row.error);
            EXPECT_TRUE(got.error().is(Error::Kind::Format));
        }
    }
}

// Four bytes are enough for a match. A wrong first byte, three correct bytes and empty input all
// give false, so the check must test the length before it reads.
TEST(ImportDetect, KdbxSignature) {
    EXPECT_TRUE(import_more::is_kdbx(bytes(std::string("\x03\xD9\xA2\x9A", 4))));
    EXPECT_FALSE(import_more::is_kdbx(bytes(std::string("\x02\xD9\xA2\x9A", 4))));
    EXPECT_FALSE(import_more::is_kdbx(bytes(std::string("\x03\xD9\xA2", 3))));
    EXPECT_FALSE(import_more::is_kdbx({}));
}

// ---- reading ----

TEST(ImportParse, PasswordRuleAndReaderErrors) {
    // Only the row that gets past the password rule uses this value. The other password rows pass
    // either none or an empty one, and both must give the same message.
    const SecretString pw("pw");
    struct Row {
        Source source;
        std::string content;
        std::optional<SecretString> password;
        std::string error;
    };
    // The content "x" is too short to be a database, yet without a password the error is about the
    // password. That shows the password rule runs before the reader. With "pw" the same byte
    // reaches the reader, and its error comes back behind a prefix. In the two CSV rows text
    // follows a closing quote, as in "a"b, which strict parsing rejects.
    const Row rows[] = {
        {Source::kdbx, "x", std::nullopt, "KeePass database (.kdbx) needs its password"},
        {Source::kdbx, "x", SecretString(""), "KeePass database (.kdbx) needs its password"},
        {Source::tambrel_encrypted, "{}", std::nullopt, "tambrel export (password-protected) needs its password"},
        {Source::tambrel_encrypted, "{}", SecretString(""), "tambrel export (password-protected) needs its password"},
        {Source::kdbx, "x", pw, "can't open the KeePass database: the file is too short for a KeePass database"},
        {Source::bitwarden_json, "{}", std::nullopt, "not a Bitwarden JSON export (no \"items\")"},
        {Source::one_password1pux, "PK", std::nullopt, "not a .1pux archive: Unrecognized archive format"},
        {Source::last_pass_csv, "url,extra\nhttp://sn,\"a\"b\n", std::nullopt, "bad CSV: error parsing data while strict checking enabled"},
        {Source::kee_pass_csv, "group,title\n\"a\"b,c\n", std::nullopt, "bad CSV: error parsing data while strict checking enabled"},
        {Source::dotenv, "A=\xFF\n", std::nullopt, "the .env file is not UTF-8 text"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.source.name()));
        auto got = parse_with(row.source, bytes(row.content), row.password);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), row.error);
    }
    // A reader error comes back as the reader gave it, with no set.
    auto own = parse(Source::tambrel, bytes("{\"format\":\"tambrel-export\""));
    // The expected text is taken from read_plain on the same unterminated JSON instead of being
    // spelled out, so rewording the reader's error does not break this test. The temporary vector
    // behind the BytesView lives until the end of the statement, which is long enough for the
    // call.
    ASSERT_FALSE(own);
    auto broken = exports::read_plain(crypto::BytesView(bytes("{\"format\":\"tambrel-export\"")));
    ASSERT_FALSE(broken);
    EXPECT_EQ(own.error().text(), broken.error().text());
}

// A caller may pass a password without knowing whether the source needs one. For dotenv it must
// cause neither an error nor a change in the result.
TEST(ImportParse, OtherSourcesIgnoreThePassword) {
    auto got = parse_with(Source::dotenv, bytes("A=1\n"), SecretString("unused"));
    ASSERT_TRUE(got) << err(got);
    ASSERT_EQ(got->items.size(), 1u);
    EXPECT_EQ(got->source, Source::dotenv);
    EXPECT_EQ(got->items[0].item.value, "1");
}

// ---- the post-pass ----

ImportSet run_post_pass(std::vector<Imported> items) {
    // The set is built by hand with no source chosen, so what these tests see comes from the items
    // and post_pass alone. post_pass edits the set in place.
    ImportSet set;
    set.items = std::move(items);
    post_pass(set);
    return set;
}

// Names are trimmed before they are compared, so " Mail " counts as the second "Mail" in Work and
// becomes "Mail (2)". Home and the Sub subgroup each count from the start again, so their "Mail"
// stays plain. A slash is replaced by the similar character U+2215, and a blank name becomes
// "Untitled".
TEST(ImportPostPass, NamesPerGroupAndSubgroup) {
    auto set = run_post_pass({
        imported("Work", "Mail", item(ItemKind::password, "1")),
        imported("Work", " Mail ", item(ItemKind::password, "2")),
        imported("Work", "Mail", item(ItemKind::password, "3")),
        imported("Home", "Mail", item(ItemKind::password, "4")),
        imported("Work", "Mail", item(ItemKind::password, "5"), "Sub"),
        imported("Work", "Mail (2)", item(ItemKind::password, "6")),
        imported("Work", "a/b", item(ItemKind::password, "7")),
        imported("Work", "  ", item(ItemKind::password, "8")),
    });
    std::vector<std::string> names;
    for (const auto& i : set.items) names.push_back(i.name);
    // A numbered name is not checked against names the file already holds.
    EXPECT_EQ(names, (std::vector<std::string>{"Mail", "Mail (2)", "Mail (3)", "Mail", "Mail", "Mail (2)",
                                               "a\u2215b", "Untitled"}));
}

// The limit is 200 characters, and the suffix has to fit inside it. 250 characters are cut to 200.
// The second copy then keeps 196 plus the four of " (2)", and the twelfth keeps 195 plus the five
// of " (12)". Short names lose nothing.
TEST(ImportPostPass, NumberedLongNamesStayWithinTheLimit) {
    const std::string long_name(250, 'n');
    std::vector<Imported> items;
    for (int i = 0; i < 12; ++i) items.push_back(imported("", long_name, item(ItemKind::password, "v")));
    items.push_back(imported("", "short", item(ItemKind::password, "v")));
    items.push_back(imported("", "short", item(ItemKind::password, "v")));
    auto set = run_post_pass(std::move(items));
    EXPECT_EQ(set.items[0].name, std::string(200, 'n'));
    EXPECT_EQ(set.items[1].name, std::string(196, 'n') + " (2)");
    EXPECT_EQ(set.items[11].name, std::string(195, 'n') + " (12)");
    EXPECT_EQ(set.items[13].name, "short (2)");
    // Each result must also pass the check for new item names, which ties the lengths expected
    // above to the rule used elsewhere.
    for (const auto& i : set.items) EXPECT_TRUE(item_fields::check_new_item_name(i.name)) << i.name;
}

TEST(ImportPostPass, OneTimeCodes) {
    const std::string line = "One-time password: " + code_uri;
    // This link has neither issuer nor account, so whatever the parsed result shows for them must
    // have come from the item.
    const std::string bare = "otpauth://totp/?secret=JBFHX9CSUMMI2IFV";
    struct Row {
        std::string what;
        SecretItem in;
        ItemKind kind;
        std::string value;
        std::optional<std::string> note;
        std::optional<std::string> totp;  // the link, or "" for "one taken from the note"
        std::vector<std::string> otp_manual;
    };
    // The item is taken by value and returned changed, so each row gets its own copy. A totp that
    // is not given leaves the field unset, which differs from one holding invalid text.
    auto with = [](SecretItem it, std::optional<std::string> note, std::optional<std::string> totp = std::nullopt,
                   std::optional<std::string> username = std::nullopt) {
        it.note = std::move(note);
        if (totp) it.totp = SecretString(*totp);
        it.username = std::move(username);
        return it;
    };
    // The rows fix an order of preference. A valid own field wins and keeps its exact text, even
    // when it is a bare secret and not a link. An invalid one gives way to a code from the note,
    // but stays if the note has none. Of two different codes the first is moved, and the second
    // stays in the note and is reported in otp_manual. Lines repeating the chosen key are dropped,
    // and a note left empty becomes nullopt.
    const Row rows[] = {
        {"code line moved, issuer from the link", with(item(ItemKind::password, "pw"), "keep\n" + line),
         ItemKind::password, "pw", "keep", "", {}},
        {"note of only a code line is removed", with(item(ItemKind::password, "pw"), line), ItemKind::password, "pw",
         std::nullopt, "", {}},
        {"note item of only a code line becomes a password", item(ItemKind::note, line), ItemKind::password, "",
         std::nullopt, "", {}},
        {"two different codes", with(item(ItemKind::password, "pw"), line + "\nOne-time password: " + other_uri),
         ItemKind::password, "pw", "One-time password: " + other_uri, "",
         {"Site: has more than one two-factor key; the extra one is left in the note"}},
        {"the same code twice", with(item(ItemKind::password, "pw"), line + "\n" + line), ItemKind::password, "pw",
         std::nullopt, "", {}},
        {"valid own field kept as it was, repeats removed",
         with(item(ItemKind::password, "pw"), line, "JBFHX9CSUMMI2IFV"), ItemKind::password, "pw", std::nullopt,
         "JBFHX9CSUMMI2IFV", {}},
        {"invalid own field replaced by the note's code", with(item(ItemKind::password, "pw"), line, "garbage"),
         ItemKind::password, "pw", std::nullopt, "", {}},
        {"invalid own field and no code stays", with(item(ItemKind::password, "pw"), std::nullopt, "garbage"),
         ItemKind::password, "pw", std::nullopt, "garbage", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto set = run_post_pass({imported("", "Site", row.in)});
        const SecretItem& got = set.items[0].item;
        EXPECT_EQ(got.kind.name(), row.kind.name());
        EXPECT_EQ(got.value, row.value);
        EXPECT_EQ(got.note, row.note);
        // Every row expects a code, so row.totp is set throughout and can be dereferenced below.
        // This assertion guards got.totp in the same way.
        ASSERT_TRUE(got.totp);
        if (row.totp->empty()) {
            auto code = totp::Totp::parse(*got.totp);
            ASSERT_TRUE(code) << *got.totp;
            // The code is compared by key and not by text, so the test does not depend on how the
            // stored link is spelled or labelled.
            EXPECT_TRUE(code->same_key(totp::Totp::parse(code_uri).value()));
        } else {
            EXPECT_EQ(*got.totp, *row.totp);
        }
        EXPECT_EQ(set.otp_manual, row.otp_manual);
    }
    // The item's name and username fill what the link leaves out.
    auto named = run_post_pass({imported("", "Mail", with(item(ItemKind::password, "pw"),
                                                          "One-time password: " + bare, std::nullopt, "me@x"))});
    auto code = totp::Totp::parse(*named.items[0].item.totp).value();
    EXPECT_EQ(code.issuer, "Mail");
    EXPECT_EQ(code.account, "me@x");
}

// A code line that cannot be parsed must not be lost, so the note stays exactly as it was, with
// both copies of the line, and the totp field stays unset.
TEST(ImportPostPass, RefusedCodeStaysInTheNote) {
    const std::string bad = "One-time password: otpauth://totp/X?secret=1";
    SecretItem it = item(ItemKind::password, "pw");
    it.note = bad + "\n" + bad;
    auto set = run_post_pass({imported("", "Site", it)});
    EXPECT_EQ(set.items[0].item.note, bad + "\n" + bad);
    EXPECT_FALSE(set.items[0].item.totp);
    ASSERT_EQ(set.otp_manual.size(), 1u);  // equal messages in a row are one
    // Only the start and end of the message are checked. The reason in the brackets is left open,
    // so its wording can change.
    EXPECT_TRUE(set.otp_manual[0].starts_with("Site: two-factor key is not a standard TOTP key (")) << set.otp_manual[0];
    EXPECT_TRUE(set.otp_manual[0].ends_with("); left in the note"));
}

TEST(ImportPostPass, CustomFields) {
    auto field = [](std::string name, std::string value) { return CustomField{std::move(name), std::move(value), {}}; };
    struct Row {
        std::string what;
        std::vector<CustomField> in;
        std::vector<std::string> kept;  // names
        std::optional<std::string> note;
    };
    // The field limit is 50. Of f1 to f60 the first 50 stay fields, and f51 to f60 are appended to
    // the existing note as lines such as "f51: v51", in order, so nothing is dropped.
    std::vector<CustomField> sixty;
    std::vector<std::string> fifty;
    std::string ten_lines = "old";
    for (int i = 1; i <= 60; ++i) {
        sixty.push_back(field(fmt::format("f{}", i), fmt::format("v{}", i)));
        if (i <= 50) fifty.push_back(fmt::format("f{}", i));
        else ten_lines += fmt::format("\nf{}: v{}", i, i);
    }
    // These two values sit on either side of the 10000-character limit: 10000 fits, while 10001
    // moves to the note in full and uncut.
    const std::string huge(10001, 'x');
    const std::string fits(10000, 'x');
    const std::string long_name(120, 'L');
    std::vector<CustomField> twelve_long;
    std::vector<std::string> twelve_names;
    for (int i = 1; i <= 12; ++i) {
        twelve_long.push_back(field(long_name, "v"));
        // Field names may have 100 characters, but a long one is first cut to 96, which leaves
        // room for a four-character suffix such as " (2)". From the tenth copy on the suffix has
        // five characters, so with_suffix shortens the stem to 95.
        twelve_names.push_back(i == 1 ? std::string(96, 'L')
                                      : with_suffix(std::string(96, 'L'), fmt::format(" ({})", i), 100));
    }
    const Row rows[] = {
        {"sixty fields", sixty, fifty, ten_lines},
        {"a value past the limit, first", {field("big", huge), field("ok", fits)}, {"ok"}, "old\nbig: " + huge},
        {"same names numbered", {field("PIN", "1"), field(" PIN ", "2"), field("PIN", "3")}, {"PIN", "PIN (2)", "PIN (3)"},
         "old"},
        {"empty names", {field("", "1"), field("  ", "2")}, {"Field", "Field (2)"}, "old"},
        {"long names", twelve_long, twelve_names, "old"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SecretItem it = item(ItemKind::password, "pw");
        it.note = "old";
        it.fields = row.in;
        auto set = run_post_pass({imported("", "Site", it)});
        const SecretItem& got = set.items[0].item;
        std::vector<std::string> names;
        for (const auto& f : got.fields) names.push_back(f.name);
        EXPECT_EQ(names, row.kept);
        EXPECT_EQ(got.note, row.note);
        // normalize needs an object it may change and got is const, so it runs on a copy. It must
        // succeed, because a field list that broke the item's own limits would be refused there.
        SecretItem copy = got;
        EXPECT_TRUE(copy.normalize()) << err(copy.normalize());
    }
    EXPECT_EQ(twelve_names[9], std::string(95, 'L') + " (10)");
}

// A card whose number is refused must still keep its data. The card part is emptied and its
// number, holder and expiry are written as lines below the existing note, with month 3 of 2027
// shown as 03/27. The second card is valid and shows that the change affects only the refused
// item.
TEST(ImportPostPass, RefusedCardBecomesANote) {
    SecretItem card = item(ItemKind::card, "4242");
    card.card.emplace();
    card.card->holder = "A Person";
    card.card->exp_month = 3;
    card.card->exp_year = 2027;
    card.note = "old";
    SecretItem good = item(ItemKind::card, "4242424242424242");
    good.card.emplace();
    good.card->holder = "A Person";
    auto set = run_post_pass({imported("", "Visa", card), imported("", "Good", good)});
    const SecretItem& got = set.items[0].item;
    EXPECT_EQ(got.kind.name(), ItemKind(ItemKind::note).name());
    EXPECT_EQ(got.value, "");
    EXPECT_FALSE(got.card);
    EXPECT_EQ(got.note, "old\nNumber: 4242\nCardholder: A Person\nExpiry: 03/27");
    ASSERT_EQ(set.as_note.size(), 1u);
    // The reason in the report is the one normalize gives for the same card, so the expected text
    // is obtained by making that call on a copy.
    SecretItem again = card;
    EXPECT_EQ(set.as_note[0], fmt::format("Visa: kept as a note ({})", error_in(again.normalize()).text()));
    EXPECT_EQ(set.items[1].item.kind.name(), ItemKind(ItemKind::card).name());
}

// ---- applying ----

struct Fixture {
    // The book starts with two empty vaults, stamped by clock0. The fixture's clock runs 60
    // seconds later, so an item written by apply can be told from one that was put there
    // beforehand.
    SecretsBook book;
    const ProjectId home = pid(1), work = pid(2);
    FixedClock clock{t0.plus_secs(60)};

    Fixture() {
        // Home is the vault inserted with true. The by-group test relies on this, since it expects
        // the group "PERSONAL" to land in Home although no vault has that name.
        book.insert_vault(home, eid(0x81), "Home", true, clock0);
        book.insert_vault(work, eid(0x82), "Work", false, clock0);
    }
    // A target with a vault sends every item there, whatever its group is. Tests that want items
    // placed by group pass an empty target instead.
    ImportTarget to(const ProjectId& v) const { return {ImportTarget::Vault{v, book.store_of(v).value()}}; }
    // This has to return void because ASSERT_TRUE returns from the function it is in. A failure
    // here is recorded but ends only this helper, and the test goes on.
    void put(const ProjectId& v, const std::string& name, SecretItem it) {
        ASSERT_TRUE(book.set_item(v, book.store_of(v).value(), name, std::move(it), clock0));
    }
    // The result points into the book and is not a copy. The vault must exist, as at() throws for
    // an unknown id.
    const SecretItem* get(const ProjectId& v, const std::string& name) const {
        return book.projects.at(v).data()->get(name);
    }
    // This hands the items straight to apply and does not call post_pass, so names, notes and
    // codes arrive just as the test wrote them.
    Result<ImportReport> run(std::vector<Imported> items, const ImportTarget& target, bool overwrite = false) {
        ImportSet set;
        set.items = std::move(items);
        return apply(book, set, target, overwrite, clock);
    }
    // Vaults created by an import get ids the test cannot know beforehand, so they are looked up
    // by name.
    ProjectId named(std::string_view name) const { return book.project(name).value()->manifest.id; }
};

// Without overwrite a stored item is never replaced. A differing import goes to the first free
// name, "(imported)" and then "(imported 2)". With overwrite the stored item takes the new value
// in place, counted as updated and not as added.
TEST(ImportApply, ConflictsAreRenamedOrOverwritten) {
    Fixture f;
    f.put(f.home, "GitHub", item(ItemKind::password, "A"));
    auto b = f.run({imported("", "GitHub", item(ItemKind::password, "B"))}, f.to(f.home));
    ASSERT_TRUE(b) << err(b);
    EXPECT_EQ(b->added, 1u);
    EXPECT_EQ(b->renamed, (std::vector<std::string>{"Home: GitHub \u2192 GitHub (imported)"}));
    auto c = f.run({imported("", "GitHub", item(ItemKind::password, "C"))}, f.to(f.home));
    ASSERT_TRUE(c) << err(c);
    EXPECT_EQ(c->renamed, (std::vector<std::string>{"Home: GitHub \u2192 GitHub (imported 2)"}));
    EXPECT_EQ(f.get(f.home, "GitHub")->value, "A");
    EXPECT_EQ(f.get(f.home, "GitHub (imported)")->value, "B");
    EXPECT_EQ(f.get(f.home, "GitHub (imported 2)")->value, "C");
    // B again matches its renamed copy.
    auto again = f.run({imported("", "GitHub", item(ItemKind::password, "B"))}, f.to(f.home));
    ASSERT_TRUE(again) << err(again);
    EXPECT_EQ(again->unchanged, 1u);
    EXPECT_EQ(again->added, 0u);
    EXPECT_TRUE(again->renamed.empty());

    // The id is copied before the overwrite. The stored item must keep it, although the incoming
    // item carries an id of its own, so an overwrite does not change the item's identity.
    const ItemId kept = *f.get(f.home, "GitHub")->id;
    SecretItem with_id = item(ItemKind::password, "D");
    with_id.id = iid(0x44);
    auto over = f.run({imported("", "GitHub", with_id)}, f.to(f.home), true);
    ASSERT_TRUE(over) << err(over);
    EXPECT_EQ(over->updated, 1u);
    EXPECT_EQ(over->added, 0u);
    EXPECT_EQ(over->targets, (std::map<std::string, std::uint64_t>{{"Home", 1}}));
    EXPECT_EQ(f.get(f.home, "GitHub")->value, "D");
    EXPECT_EQ(f.get(f.home, "GitHub")->id, kept);
}

// The stored item has the code as a line in its note, while the import has the same code in its
// field. The two are merged: the field is filled, the line leaves the note and "hint" stays. This
// is counted only in otp_moved, so the other counters and targets stay empty, but updated_at still
// moves to the apply time.
TEST(ImportApply, CodeMergedIntoStoredTwin) {
    Fixture f;
    SecretItem stored = item(ItemKind::password, "pw");
    stored.note = "hint\nOne-time password: " + code_uri;
    f.put(f.home, "Mail", stored);
    SecretItem in = item(ItemKind::password, "pw");
    in.totp = SecretString(code_uri);
    auto r = f.run({imported("", "Mail", in)}, f.to(f.home));
    ASSERT_TRUE(r) << err(r);
    EXPECT_EQ(r->otp_moved, (std::vector<std::string>{"Home: Mail"}));
    EXPECT_EQ(r->added + r->updated + r->unchanged, 0u);
    EXPECT_TRUE(r->targets.empty());
    const SecretItem* got = f.get(f.home, "Mail");
    EXPECT_EQ(got->totp, SecretString(code_uri));
    EXPECT_EQ(got->note, "hint");
    EXPECT_EQ(got->updated_at, f.clock.now());
}

// Only the value and the code decide. Another username still compares as same, while a trailing
// space in the value makes it different. A merge needs equal values, a valid imported code and no
// code in the stored field. The last row is a special case: a stored note that holds nothing but
// the code line matches a login with an empty value, and the merged item takes the password kind.
TEST(ImportApply, Compare) {
    SecretItem with_code = item(ItemKind::password, "pw");
    with_code.totp = SecretString(code_uri);
    SecretItem bad_code = item(ItemKind::password, "pw");
    bad_code.totp = SecretString("nope");
    SecretItem other_value = with_code;
    other_value.value = SecretString("other");
    SecretItem note_holding_code = item(ItemKind::note, "One-time password: " + code_uri);
    SecretItem empty_login = item(ItemKind::password, "");
    empty_login.totp = SecretString(code_uri);
    SecretItem coded_store = item(ItemKind::password, "pw");
    coded_store.totp = SecretString(other_uri);
    struct Row {
        std::string what;
        SecretItem stored, imported;
        Comparison::Kind want;
    };
    SecretItem other_user = item(ItemKind::password, "pw");
    other_user.username = "someone";
    const Row rows[] = {
        {"same value, other parts differ", item(ItemKind::password, "pw"), other_user, Comparison::same},
        {"values differ", item(ItemKind::password, "pw"), item(ItemKind::password, "pw "), Comparison::different},
        {"code added", item(ItemKind::password, "pw"), with_code, Comparison::merged},
        {"invalid code is no code", item(ItemKind::password, "pw"), bad_code, Comparison::same},
        {"stored has its own code", coded_store, with_code, Comparison::same},
        {"code but another value", item(ItemKind::password, "pw"), other_value, Comparison::different},
        {"note that held only the code", note_holding_code, empty_login, Comparison::merged},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto c = compare(row.stored, row.imported);
        EXPECT_EQ(c.kind, row.want);
        // The merged item is present only for merged, so callers have to check the kind before
        // they read it.
        EXPECT_EQ(c.item.has_value(), row.want == Comparison::merged);
    }
    auto c = compare(note_holding_code, empty_login);
    EXPECT_EQ(c.item->kind.name(), ItemKind(ItemKind::password).name());
    EXPECT_EQ(c.item->value, "");
    EXPECT_EQ(c.item->totp, SecretString(code_uri));
}

// A deleted entry does not hold on to its name: the import takes "Old" without a rename and counts
// as added, not updated.
TEST(ImportApply, DeletedItemIsWrittenOverAndCountedAsAdded) {
    Fixture f;
    SecretItem gone = item(ItemKind::password, "old");
    gone.id = iid(7);
    gone.deleted = true;
    auto& p = f.book.projects.at(f.home);
    // The deleted entry is placed directly in the vault's item map, so the test controls the id
    // and the deleted flag itself.
    p.env_data_mut(p.store().value()).items.insert_or_assign("Old", gone);
    auto r = f.run({imported("", "Old", item(ItemKind::password, "new"))}, f.to(f.home));
    ASSERT_TRUE(r) << err(r);
    EXPECT_EQ(r->added, 1u);
    EXPECT_TRUE(r->renamed.empty());
    EXPECT_EQ(f.get(f.home, "Old")->value, "new");
}

// Both groups go into one vault, so the second X meets the first one written by the same call.
// Equal values give one added and one unchanged. With Y the values differ, so the second is
// renamed and both count as added.
TEST(ImportApply, LaterItemsSeeWhatThisCallWrote) {
    Fixture f;
    auto same = f.run({imported("A", "X", item(ItemKind::password, "1")), imported("B", "X", item(ItemKind::password, "1"))},
                      f.to(f.work));
    ASSERT_TRUE(same) << err(same);
    EXPECT_EQ(same->added, 1u);
    EXPECT_EQ(same->unchanged, 1u);
    auto diff = f.run({imported("A", "Y", item(ItemKind::password, "1")), imported("B", "Y", item(ItemKind::password, "2"))},
                      f.to(f.work));
    ASSERT_TRUE(diff) << err(diff);
    EXPECT_EQ(diff->added, 2u);
    EXPECT_EQ(diff->renamed, (std::vector<std::string>{"Work: Y \u2192 Y (imported)"}));
    EXPECT_EQ(diff->targets, (std::map<std::string, std::uint64_t>{{"Work", 2}}));
}

// An empty group goes to "Imported", and an existing vault is used when its name matches. Dev
// holds several subgroups, so it splits into "Dev Mail", "Dev Web" and plain "Dev" for the item
// without one. Solo has a single subgroup, which is left out of the vault name. "Team/Ops" is
// cleaned to "Team-Ops". New vaults are listed in the order they are first needed, and a vault
// used again is not listed twice.
TEST(ImportApply, ByGroup) {
    Fixture f;
    auto r = f.run(
        {
            imported("", "a", item(ItemKind::password, "1")),
            imported("PERSONAL", "b", item(ItemKind::password, "2")),
            imported("Work", "c", item(ItemKind::password, "3")),
            imported("Dev", "d", item(ItemKind::password, "4"), "Mail"),
            imported("Dev", "e", item(ItemKind::password, "5"), "Web"),
            imported("Dev", "f", item(ItemKind::password, "6")),
            imported("Solo", "g", item(ItemKind::password, "7"), "Only"),
            imported("Team/Ops", "h", item(ItemKind::password, "8")),
            imported("", "i", item(ItemKind::password, "9")),
        },
        {});
    ASSERT_TRUE(r) << err(r);
    EXPECT_EQ(r->vaults_created, (std::vector<std::string>{"Imported", "Dev Mail", "Dev Web", "Dev", "Solo", "Team-Ops"}));
    EXPECT_EQ(r->added, 9u);
    EXPECT_EQ(r->targets, (std::map<std::string, std::uint64_t>{{"Dev", 1}, {"Dev Mail", 1}, {"Dev Web", 1},
                                                                {"Home", 1}, {"Imported", 2}, {"Solo", 1},
                                                                {"Team-Ops", 1}, {"Work", 1}}));
    EXPECT_EQ(f.get(f.home, "b")->value, "2");
    EXPECT_EQ(f.get(f.work, "c")->value, "3");
    EXPECT_EQ(f.get(f.named("Dev Web"), "e")->value, "5");
    EXPECT_EQ(f.get(f.named("Solo"), "g")->value, "7");
    EXPECT_EQ(f.get(f.named("Imported"), "i")->value, "9");

    // A group naming two vaults cannot be resolved, and its creation fails.
    Fixture twice;
    // Nothing prevents two vaults of the same name in the book, so the importer has to refuse
    // instead of picking one.
    twice.book.insert_vault(pid(3), eid(0x83), "Work", false, clock0);
    auto failed = twice.run({imported("Work", "x", item(ItemKind::password, "1"))}, {});
    ASSERT_FALSE(failed);
}

// Incoming ids are replaced, but the link between copies is kept: both items that came with one id
// share a single new id across two vaults, and an item with another id gets a different one.
TEST(ImportApply, CopiesOfOneItemShareAFreshId) {
    Fixture f;
    SecretItem it = item(ItemKind::password, "1");
    it.id = iid(0x55);
    SecretItem other = item(ItemKind::password, "2");
    other.id = iid(0x66);
    auto r = f.run({imported("Home", "x", it), imported("Work", "x", it), imported("Work", "y", other)}, {});
    ASSERT_TRUE(r) << err(r);
    const auto a = f.get(f.home, "x")->id, b = f.get(f.work, "x")->id, c = f.get(f.work, "y")->id;
    EXPECT_EQ(a, b);
    EXPECT_NE(a, iid(0x55));
    EXPECT_NE(c, iid(0x66));
    EXPECT_NE(a, c);
}

// Only New is reported, with its match in the other vault. Pass has the same value as the stored
// Key, yet passkeys are left out, and Lone matches nothing. The import itself still goes ahead, so
// the report can give the new item's stored id.
TEST(ImportApply, Duplicates) {
    Fixture f;
    f.put(f.work, "Other", item(ItemKind::password, "shared-secret"));
    f.put(f.work, "Key", item(ItemKind::passkey, "{\"k\":1}"));
    auto r = f.run({imported("", "New", item(ItemKind::password, "shared-secret")),
                    imported("", "Pass", item(ItemKind::passkey, "{\"k\":1}")),
                    imported("", "Lone", item(ItemKind::password, "lone"))},
                   f.to(f.home));
    ASSERT_TRUE(r) << err(r);
    ASSERT_EQ(r->duplicates.size(), 1u);
    const auto& d = r->duplicates[0];
    EXPECT_EQ(d.vault, "Home");
    EXPECT_EQ(d.name, "New");
    EXPECT_EQ(d.item_id, *f.get(f.home, "New")->id);
    ASSERT_EQ(d.matches.size(), 1u);
    EXPECT_EQ(d.matches[0].vault, "Work");
    EXPECT_EQ(d.matches[0].name, "Other");
}

TEST(ImportApply, LongNamesTakeTheirSuffix) {
    Fixture f;
    const std::string name(200, 'g');
    f.put(f.home, name, item(ItemKind::password, "A"));
    auto r = f.run({imported("", name, item(ItemKind::password, "B"))}, f.to(f.home));
    ASSERT_TRUE(r) << err(r);
    // The suffix counts towards the 200-character limit: " (imported)" takes 11 and leaves 189,
    // and " (imported 2)" takes 13 and leaves 187.
    const std::string renamed = std::string(189, 'g') + " (imported)";
    EXPECT_EQ(r->renamed, (std::vector<std::string>{"Home: " + name + " \u2192 " + renamed}));
    EXPECT_EQ(f.get(f.home, renamed)->value, "B");
    auto again = f.run({imported("", name, item(ItemKind::password, "C"))}, f.to(f.home));
    ASSERT_TRUE(again) << err(again);
    EXPECT_TRUE(f.get(f.home, std::string(187, 'g') + " (imported 2)"));
}

// Each character that is not allowed becomes a dash, then dashes and spaces at the ends are
// removed. So "***" is left empty and falls back to "Imported". Letters and digits outside ASCII
// are kept. The limit is 64 characters, and the ends are trimmed after the cut: in the last row
// position 64 is the dash made from "!", so 63 remain.
TEST(ImportApply, CleanLabel) {
    const std::pair<std::string, std::string> rows[] = {
        {"Team/Ops: prod!", "Team-Ops- prod"},
        {"***", "Imported"},
        {"", "Imported"},
        {" - Work - ", "Work"},
        {"Équipe_1.2", "Équipe_1.2"},
        {"日本 ٣", "日本 ٣"},
        {"tab\there", "tab-here"},
        {std::string(100, 'a'), std::string(64, 'a')},
        {std::string(63, 'a') + "!bcd", std::string(63, 'a')},
    };
    for (const auto& [in, want] : rows) EXPECT_EQ(clean_label(in), want) << in;
}

// ---- end to end ----

TEST(ImportEndToEnd, FileIntoBookAndAgain) {
    Fixture f;
    f.put(f.home, "API_KEY", item(ItemKind::api_key, "old"));
    // The three entries cover a name conflict with another value, a plain new item, and a quoted
    // value that is nothing but a code line.
    const std::string file = "API_KEY=new\nDB_PASSWORD=hunter2\nNOTE=\"One-time password: " + code_uri + "\"\n";
    auto source = detect("app.env", bytes(file));
    ASSERT_TRUE(source) << err(source);
    ASSERT_EQ(*source, Source::dotenv);
    auto set = parse_with(*source, bytes(file), std::nullopt);
    ASSERT_TRUE(set) << err(set);
    auto r = apply(f.book, *set, f.to(f.home), false, f.clock);
    ASSERT_TRUE(r) << err(r);
    EXPECT_EQ(r->added, 3u);
    EXPECT_EQ(r->renamed, (std::vector<std::string>{"Home: API_KEY \u2192 API_KEY (imported)"}));
    EXPECT_EQ(r->targets, (std::map<std::string, std::uint64_t>{{"Home", 3}}));
    EXPECT_EQ(f.get(f.home, "API_KEY (imported)")->value, "new");

    // The same set is applied again to a copy-checked book. All three items must be recognised,
    // including the renamed API_KEY and the code entry, and the book must compare equal to its
    // state before the second run.
    const SecretsBook before = f.book;
    auto twice = apply(f.book, *set, f.to(f.home), false, f.clock);
    ASSERT_TRUE(twice) << err(twice);
    EXPECT_EQ(twice->unchanged, 3u);
    EXPECT_EQ(twice->added + twice->updated, 0u);
    EXPECT_TRUE(twice->renamed.empty());
    EXPECT_TRUE(f.book == before);
}

TEST(ImportEndToEnd, OwnExportByGroup) {
    Fixture from;
    from.put(from.home, "a", item(ItemKind::password, "1"));
    from.put(from.work, "b", item(ItemKind::password, "2"));
    auto doc = exports::collect(from.book, {}, clock0);
    ASSERT_TRUE(doc) << err(doc);
    struct Row {
        exports::ExportFormat format;
        Source source;
    };
    const Row rows[] = {{exports::ExportFormat::Json, Source::tambrel},
                        {exports::ExportFormat::Native, Source::tambrel_encrypted},
                        {exports::ExportFormat::Kdbx, Source::kdbx}};
    // One password is passed for all three formats. The plain JSON import does not need it, so the
    // loop treats every format alike.
    const std::optional<SecretString> password = SecretString("export password");
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.format.extension()));
        auto file = exports::render(*doc, row.format, password);
        ASSERT_TRUE(file) << err(file);
        const std::vector<std::uint8_t> content(file->bytes.begin(), file->bytes.end());

        auto source = detect(file->file_name, content);
        ASSERT_TRUE(source) << err(source);
        ASSERT_EQ(*source, row.source);
        auto set = parse_with(*source, content, password);
        ASSERT_TRUE(set) << err(set);

        // Each format gets a fresh target book that already has both vaults. The exported vault
        // names must match them, so no vault is created, and the items get new ids instead of
        // those in the exporting book.
        Fixture to;
        auto r = apply(to.book, *set, {}, false, to.clock);
        ASSERT_TRUE(r) << err(r);
        EXPECT_EQ(r->added, 2u);
        EXPECT_TRUE(r->vaults_created.empty());
        EXPECT_EQ(r->targets, (std::map<std::string, std::uint64_t>{{"Home", 1}, {"Work", 1}}));
        EXPECT_EQ(to.get(to.work, "b")->value, "2");
        EXPECT_NE(to.get(to.work, "b")->id, from.get(from.work, "b")->id);

        const SecretsBook before = to.book;
        auto twice = apply(to.book, *set, {}, false, to.clock);
        ASSERT_TRUE(twice) << err(twice);
        EXPECT_EQ(twice->unchanged, 2u);
        EXPECT_EQ(twice->added + twice->updated, 0u);
        EXPECT_TRUE(to.book == before);
    }
}

}  // namespace
}  // namespace tb::devtools::import
