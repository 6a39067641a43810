/*
 * Follows an export through its whole life: collect takes the live vaults of a book into a
 * document, render writes that document in the asked format, and read_plain or decrypt turns bytes
 * back into an equal document. read_into then passes the entries on to the import. Most tests run
 * a table of cases in which a null error means success. The clock is fixed, so dates and file
 * names compare as plain text. The one piece of changing state is the derivations counter, which
 * is set to zero before each call whose count is checked.
 */
#include "devtools/export.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "b64.hpp"
#include "../item_ops_fixture.hpp"
#include "devtools/import.hpp"
#include "peers.hpp"
#include "testing.hpp"

namespace tb::devtools::exports {
namespace {

namespace fs = std::filesystem;
using crypto::SecretString;
using secrets::ItemKind;
using secrets::SecretsBook;
using items_test::eid;
using items_test::pid;

// One second past midnight UTC, so a file date taken in a zone behind UTC would come out as
// 2026-02-28 and not as the expected 2026-03-01. The moment has no fraction, which is why the
// expected texts end in 00:00:01Z.
const Time t0 = Time::parse("2026-03-01T00:00:01Z").value();
const FixedClock clock0(t0);

// Gives "ok" for a success, so a test that expects a failure can compare texts directly: a result
// that wrongly succeeds then shows as "ok" against the wanted message, and error() is not called
// on a result that holds a value.
std::string err(const auto& r) { return r ? std::string("ok") : r.error().message(); }

// The kind is set after make, which is given just the value and the clock. The update time is
// therefore t0 for every item built here, and two items built from the same arguments compare
// equal in the round trips.
SecretItem item(ItemKind kind, std::string value) {
    SecretItem it = SecretItem::make(std::move(value), clock0);
    it.kind = kind;
    return it;
}

std::string text_of(const crypto::SecretBytes& b) { return std::string(b.begin(), b.end()); }
// Only a view of the text, where text_of above makes a copy. The string must outlive the use of
// the view; a temporary passed inside a call lives until the end of that full expression, which is
// long enough for the reads below.
crypto::BytesView bytes_of(std::string_view s) { return crypto::BytesView(s); }

// A book of vaults made straight into their slots, past every rule.
struct Book {
    SecretsBook book;
    // Numbers the vaults from 1 in the order they are made. Tests lean on this: the third vault
    // made is pid(3), so adding a vault in the middle of a test shifts the ids of those after it.
    std::uint8_t next = 1;

    // Two vaults may get the same name, since the id comes from the counter and not from the name.
    // The second id is offset by 0x80, so vault 1 uses bytes 0x01 and 0x81 and the two ranges stay
    // apart for the first 127 vaults.
    ProjectId vault(const std::string& name, bool is_default = false) {
        ProjectId id = pid(next);
        book.insert_vault(id, eid(static_cast<std::uint8_t>(0x80 + next)), name, is_default, clock0);
        ++next;
        return id;
    }
    void put(const ProjectId& v, const std::string& name, SecretItem it) {
        auto& p = book.projects.at(v);
        // The vault must have been made before, since at() throws for an unknown id. Putting a
        // second item under the same name replaces the first, so a test that needs two entries
        // must name them differently.
        p.env_data_mut(p.store().value()).items.insert_or_assign(name, std::move(it));
    }
};

// Keeps the document's own order and its duplicates, so one comparison checks which vaults were
// taken and how they were sorted.
std::vector<std::string> names(const VaultExport& doc) {
    std::vector<std::string> out;
    for (const auto& v : doc.vaults) out.push_back(v.name);
    return out;
}

// An item with every part set, for the lossless round trips.
SecretItem full_item() {
    SecretItem it = item(ItemKind::card, "4111111111111111");
    it.id = ItemId::from_bytes(ids::Raw{7, 7, 7});
    it.username = "holder login";
    it.url = "https://bank.example";
    it.note = "line one\nline \"two\", with comma";
    it.totp = SecretString("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV");
    it.rotate_days = 90;
    // The only time here with a fraction of a second, so a round trip that cut times to whole
    // seconds would not give an equal item.
    it.value_changed_at = Time::parse("2025-01-02T03:04:05.123Z").value();
    it.fields.push_back({"PIN hint", "z\u00fcrich \u2713", secrets::FieldKind::hidden});
    item_fields::CardInfo card;
    card.holder = "A. Person";
    card.exp_month = 3;
    card.exp_year = 2029;
    card.cvv = SecretString("123");
    it.card = card;
    it.details = {{"extra", "kept"}};
    // Stands for a member that the item type has no field for. It must survive reading and
    // writing, and the JSON test finds it again directly among the item's own members, not inside
    // a nested object.
    it.extra = json::Value{{"future_key", json::Value::array({1, 2})}};
    return it;
}

// ---- collecting ----

TEST(ExportCollect, EmptyBookHasNoVaultsNoProjectsAndZeroCounts) {
    SecretsBook book;
    auto doc = collect(book, {}, clock0);
    ASSERT_TRUE(doc) << err(doc);
    // The two empty lists are treated differently: vaults is written as an empty array, while
    // projects is left out altogether. The document is also compact here; the indented layout
    // belongs to render.
    EXPECT_EQ(json::to_text(*doc), R"({"format":"tambrel-export","version":2,"exported_at":"2026-03-01T00:00:01Z","vaults":[]})");
    EXPECT_EQ(doc->counts(), ExportCounts{});
    // A count of zero is still written under its key. Both sides are compared as JSON values, so
    // the spaces and the line break in the expected text do not matter.
    EXPECT_EQ(doc->counts().serialize(),
              json::Value::parse(R"({"vaults":0,"items":0,"passwords":0,"api_keys":0,"notes":0,"passkeys":0,
                                     "ssh_keys":0,"totp":0})"));
}

// Byte order puts upper case before lower case and a prefix before the longer name: Al, Alpha,
// Same, Same, beta. The accented name begins with byte 0xC3 in UTF-8, so it follows every ASCII
// name. The two vaults named Same are numbers 2 and 6, and their items show which one came first.
TEST(ExportCollect, VaultsSortByNameBytesStably) {
    Book b;
    b.vault("beta");
    b.vault("Same");
    b.vault("Alpha");
    b.vault("Al");
    b.vault("\u00c9t\u00e9");  // past every ASCII letter
    b.vault("Same");
    auto first_same = pid(2), second_same = pid(6);
    b.put(first_same, "one", item(ItemKind::text, "first"));
    b.put(second_same, "two", item(ItemKind::text, "second"));
    auto doc = collect(b.book, {}, clock0).value();
    EXPECT_EQ(names(doc), (std::vector<std::string>{"Al", "Alpha", "Same", "Same", "beta", "\u00c9t\u00e9"}));
    EXPECT_TRUE(doc.vaults[2].items.contains("one"));  // the book's order among equal names
    EXPECT_TRUE(doc.vaults[3].items.contains("two"));
}

TEST(ExportCollect, DeletedItemsAndVaultsAreLeftOut) {
    Book b;
    auto work = b.vault("Work");
    auto gone = b.vault("Gone");
    b.put(work, "kept", item(ItemKind::password, "pw"));
    // Deleted, yet it has a password kind and a one-time code. Were it taken along, the counts at
    // the end would read two passwords and one code, where one password and no code are expected.
    SecretItem trashed = item(ItemKind::password, "old");
    trashed.deleted = true;
    trashed.totp = SecretString("JBFHX9CSUMMI2IFV");
    b.put(work, "trashed", trashed);
    b.put(gone, "inside", item(ItemKind::note, "n"));
    // The deletion is marked on the vault alone; the note inside it is not deleted. The note has
    // to go because its vault goes.
    b.book.projects.at(gone).manifest.deleted = true;
    b.vault("Empty");
    b.book.projects.at(pid(3)).envs.clear();  // a vault whose slot holds no data yet

    auto doc = collect(b.book, {}, clock0).value();
    ASSERT_EQ(names(doc), (std::vector<std::string>{"Empty", "Work"}));
    EXPECT_TRUE(doc.vaults[0].items.empty());
    EXPECT_EQ(doc.vaults[1].items.size(), 1u);
    EXPECT_TRUE(doc.vaults[1].items.contains("kept"));
    EXPECT_EQ(doc.counts(), (ExportCounts{.vaults = 2, .items = 1, .passwords = 1}));
}

// A vault's name must match exactly, so "work" and "Work " find nothing, while the word personal
// finds the default vault in any case although it is named Home. Repeats of one vault collapse
// into one entry, and the result is sorted by name rather than by the order asked. One selector
// that finds nothing fails the whole call, even next to a good one. Twin is shared by two vaults,
// so only an id such as pid(3) can pick one.
TEST(ExportCollect, SelectorsResolveFirstThenPickVaults) {
    Book b;
    auto personal = b.vault("Home", true);
    auto work = b.vault("Work");
    b.vault("Twin");
    b.vault("Twin");
    b.vault("Other");
    struct Case {
        std::vector<std::string> selectors;
        std::vector<std::string> vaults;
        const char* error;
    };
    const Case cases[] = {
        {{"Work"}, {"Work"}, nullptr},
        {{work.to_string()}, {"Work"}, nullptr},
        {{"Work", "Work", work.to_string()}, {"Work"}, nullptr},
        {{"Work", "Home"}, {"Home", "Work"}, nullptr},
        {{"personal"}, {"Home"}, nullptr},
        {{"PERSONAL"}, {"Home"}, nullptr},
        {{personal.to_string()}, {"Home"}, nullptr},
        {{"work"}, {}, "vault work"},
        {{"Work "}, {}, "vault Work "},
        {{"Work", "nope"}, {}, "vault nope"},
        {{"Twin"}, {}, "several vaults are named Twin; use the id"},
        {{pid(3).to_string()}, {"Twin"}, nullptr},
    };
    for (const auto& c : cases) {
        auto doc = collect(b.book, c.selectors, clock0);
        const std::string label = fmt::format("{}", fmt::join(c.selectors, "|"));
        if (c.error) {
            EXPECT_EQ(err(doc), c.error) << label;
        } else {
            // A failed ASSERT returns from the test, so the document below is not read out of a
            // failed result.
            ASSERT_TRUE(doc) << label << ": " << err(doc);
            EXPECT_EQ(names(*doc), c.vaults) << label;
        }
    }
}

// A project counts as one vault however many environments it has: V and Old make 2, though Old
// holds both dev and prod. The items are seven in V and one in prod, 8 in all. The card has no
// count of its own, which is why the kinds add up to 7. Its one-time code is counted, while the
// blank code of item g is not.
TEST(ExportCounts, CountKindsAndOneTimeCodesOfEveryEntry) {
    VaultExport doc;
    ExportVault v{"V", {}};
    v.items.emplace("a", item(ItemKind::password, "1"));
    v.items.emplace("b", item(ItemKind::api_key, "2"));
    v.items.emplace("c", item(ItemKind::note, "3"));
    v.items.emplace("d", item(ItemKind::passkey, "4"));
    v.items.emplace("e", item(ItemKind::ssh_key, "5"));
    SecretItem card = item(ItemKind::card, "6");
    card.totp = SecretString("JBFHX9CSUMMI2IFV");
    v.items.emplace("f", card);
    SecretItem blank_code = item(ItemKind::password, "7");
    blank_code.totp = SecretString("");
    v.items.emplace("g", blank_code);
    doc.vaults.push_back(v);
    ExportProject old{"Old", {{"dev", {}}, {"prod", {}}}};
    old.envs[1].items.emplace("h", item(ItemKind::api_key, "8"));
    doc.projects.push_back(old);
    EXPECT_EQ(doc.counts(), (ExportCounts{.vaults = 2, .items = 8, .passwords = 2, .api_keys = 2, .notes = 1,
                                          .passkeys = 1, .ssh_keys = 1, .totp = 1}));
}

// ---- reading ----

std::string doc_text(std::string_view format, std::string_view version, std::string_view rest = R"("vaults":[])") {
    // The version goes in without quotes, so a caller can pass "-1" to get a negative number.
    // Doubled braces are fmt's way to write one brace, and rest must hold complete members, since
    // it is placed just before the closing brace.
    return fmt::format(R"({{"format":"{}","version":{},"exported_at":"2026-03-01T00:00:01Z",{}}})", format, version,
                       rest);
}

TEST(ExportReadPlain, AcceptsOwnDocumentsAndRefusesOthers) {
    const std::string one_vault = R"("vaults":[{"name":"V","items":{"k":{"value":"x","updated_at":"2026-01-01T00:00:00Z"}}}])";
    struct Case {
        std::string text;
        const char* error;  // none: reads
    };
    // Versions 0 to 2 read and later ones are named as newer, up to 4294967295, the largest value
    // of 32 bits; -1 fails as a malformed number. Unknown members are passed over in the document
    // and in a vault, but a repeated member is refused, even a repeated item name. The envelope
    // has no exported_at and still gets the short message, so its format decides before the
    // missing member does.
    const Case cases[] = {
        {doc_text("tambrel-export", "2"), nullptr},
        {doc_text("tambrel-export", "1"), nullptr},
        {doc_text("tambrel-export", "0", one_vault), nullptr},
        {"\xEF\xBB\xBF" + doc_text("tambrel-export", "2"), nullptr},
        {"  " + doc_text("tambrel-export", "2") + "\n\t", nullptr},
        {R"({"format":"tambrel-export","version":2,"exported_at":"2026-03-01T00:00:01Z"})", nullptr},
        {doc_text("tambrel-export", "2", R"("vaults":[],"future":{"x":1},"projects":[])"), nullptr},
        {doc_text("tambrel-export", "2", R"("vaults":[{"name":"V","items":{},"colour":"red"}])"), nullptr},
        {doc_text("tambrel-export", "3"), "this export was made by a newer tambrel; update the app first"},
        {doc_text("tambrel-export", "4294967295"), "this export was made by a newer tambrel; update the app first"},
        {doc_text("tambrel-export-encrypted", "2"), "not a tambrel export"},
        {R"({"format":"tambrel-export-encrypted","version":2,"kdf":{},"data":""})", "not a tambrel export"},
        {doc_text("tambrel-exports", "2"), "not a tambrel export"},
        {doc_text("Tambrel-export", "2"), "not a tambrel export"},
        {"\xEF\xBB" + doc_text("tambrel-export", "2"), "not a tambrel export: "},
        {doc_text("tambrel-export", "2") + "x", "not a tambrel export: "},
        {doc_text("tambrel-export", "2").substr(0, 40), "not a tambrel export: "},
        {"", "not a tambrel export: "},
        {"[]", "not a tambrel export: "},
        {R"({"version":2,"exported_at":"2026-03-01T00:00:01Z"})", "not a tambrel export: missing field `format`"},
        {R"({"format":"tambrel-export","version":2})", "not a tambrel export: missing field `exported_at`"},
        {doc_text("tambrel-export", "-1"), "not a tambrel export: "},
        {doc_text("tambrel-export", "2", R"("vaults":[],"vaults":[])"), "not a tambrel export: duplicate field `vaults`"},
        {doc_text("tambrel-export", "2", R"("vaults":[{"name":"V"}])"), "not a tambrel export: missing field `items`"},
        {doc_text("tambrel-export", "2", R"("projects":[{"name":"P"}])"), "not a tambrel export: missing field `envs`"},
        {doc_text("tambrel-export", "2",
                  R"("vaults":[{"name":"V","items":{"k":{"updated_at":"2026-01-01T00:00:00Z"},"k":{"updated_at":"2026-01-01T00:00:00Z"}}}])"),
         "not a tambrel export: duplicate field `k`"},
    };
    for (const auto& c : cases) {
        auto doc = read_plain(bytes_of(c.text));
        if (!c.error) {
            EXPECT_TRUE(doc) << c.text << ": " << err(doc);
            continue;
        }
        ASSERT_FALSE(doc) << c.text;
        EXPECT_EQ(doc.error().kind(), Error::Kind::Format) << c.text;
        EXPECT_TRUE(doc.error().message().starts_with(c.error)) << c.text << ": " << doc.error().message();
        // The wanted text sets how strict the check is. One that ends in ": " must be followed by
        // some detail, one with a backtick need only be how the message starts, and the rest must
        // match whole. The whole match matters because "not a tambrel export" is also the start of
        // the longer messages.
        const std::string_view want = c.error;
        if (want.ends_with(": ")) {
            EXPECT_GT(doc.error().message().size(), want.size()) << c.text;
        } else if (want.find('`') == std::string_view::npos) {
            EXPECT_EQ(doc.error().message(), want) << c.text;
        }
    }
}

TEST(ExportReadPlain, ByteOrderMarkReadsLikeNone) {
    const std::string text = doc_text("tambrel-export", "2",
                                      R"("vaults":[{"name":"V","items":{"k":{"value":"x","updated_at":"2026-01-01T00:00:00Z"}}}])");
    // Compares the two documents themselves, which is stricter than the table above: there it was
    // enough that the text with the mark could be read at all.
    EXPECT_EQ(read_plain(bytes_of("\xEF\xBB\xBF" + text)).value(), read_plain(bytes_of(text)).value());
}

TEST(ExportReadPlain, ProjectsOnlyDocumentYieldsSubgroups) {
    const std::string text = doc_text("tambrel-export", "1", R"("projects":[
        {"name":"Shop","envs":[
            {"name":"dev","items":{"DB":{"value":"d","kind":"api_key","updated_at":"2024-01-01T00:00:00Z"}}},
            {"name":"prod","items":{"DB":{"value":"p","kind":"api_key","updated_at":"2024-01-01T00:00:00Z"},
                                    "OLD":{"value":"o","deleted":true,"updated_at":"2024-01-01T00:00:00Z"}}}]},
        {"name":"Blog","envs":[]}])");
    auto doc = read_plain(bytes_of(text));
    ASSERT_TRUE(doc) << err(doc);
    EXPECT_TRUE(doc->vaults.empty());
    // Shop and Blog give the 2. Blog has no environments and still counts, and the two
    // environments of Shop do not count one by one.
    EXPECT_EQ(doc->counts().vaults, 2u);
    EXPECT_EQ(doc->counts().items, 3u);  // a deleted entry of a read document is still counted

    std::vector<import::Imported> got;
    got.push_back({"before", "x", {}, {}});  // appended to, not replaced
    // Three entries are counted but only two are added, since OLD is deleted. With the one already
    // in the list that makes 3. The project's name becomes the group and the environment's name
    // the subgroup; Blog adds nothing.
    read_into(*doc, got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].group, "Shop");
    EXPECT_EQ(got[1].subgroup, "dev");
    EXPECT_EQ(got[1].name, "DB");
    EXPECT_EQ(got[1].item.value, std::string("d"));
    EXPECT_EQ(got[2].subgroup, "prod");
    EXPECT_EQ(got[2].item.value, std::string("p"));
}

TEST(ExportReadInto, VaultEntriesInOrderWithoutSubgroupOrDeleted) {
    VaultExport doc;
    doc.vaults.push_back({"A", {}});
    doc.vaults.push_back({"B", {}});
    // Put in as z and then m, but expected as m and then z: items come out by name within a vault,
    // and the vaults themselves in document order.
    doc.vaults[0].items.emplace("z", item(ItemKind::note, "1"));
    doc.vaults[0].items.emplace("m", full_item());
    SecretItem gone = item(ItemKind::note, "2");
    gone.deleted = true;
    doc.vaults[1].items.emplace("gone", gone);
    doc.vaults[1].items.emplace("kept", item(ItemKind::note, "3"));
    std::vector<import::Imported> got;
    read_into(doc, got);
    ASSERT_EQ(got.size(), 3u);
    // Compares the whole entry, so each part of the full item must get through, and the empty
    // optional says that a vault's entry has no subgroup, unlike an entry from a project.
    EXPECT_EQ(got[0], (import::Imported{"A", "m", full_item(), std::nullopt}));
    EXPECT_EQ(got[1].name, "z");
    EXPECT_EQ(got[2].group, "B");
    EXPECT_EQ(got[2].name, "kept");
}

// The kinds are 0 for a plain export, 1 for an encrypted one and 2 for anything else. Only the
// start of the text is looked at, so the text need not be complete or even valid JSON to be
// classified.
TEST(ExportJsonKind, ClassifiesByTheFirst400Characters) {
    const std::string own = doc_text("tambrel-export", "2");
    auto padded = [](std::size_t n, std::string_view format) {
        return fmt::format(R"({{"a":"{}","format":"{}"}})", std::string(n, 'x'), format);
    };
    // "format":"tambrel-export" is 25 characters, with 8 more around the padding.
    const std::size_t fits = 400 - 8 - 25;
    struct Case {
        std::string text;
        int kind;
    };
    // White space around the colon is dropped, also kinds outside ASCII such as the no-break
    // space, but the names must match to the letter: a longer word, another case or a JSON escape
    // for one letter gives 2. With 366 x's and two spaces the member ends at character 401. In the
    // last padded case a two-byte letter replaces one x, which makes 401 bytes but still 400
    // characters.
    const Case cases[] = {
        {own, 0},
        {json::Value::parse(own).dump(2), 0},
        {json::Value::parse(own).dump(8), 0},
        {"{\r\n\t\"format\" \u00a0:\u2028\u3000\"tambrel-export\"\n}", 0},
        {R"({"format":"tambrel-export-encrypted","version":2})", 1},
        {"{\n  \"format\"  :\t\"tambrel-export-encrypted\"\n}", 1},
        {"\xEF\xBB\xBF" + own, 0},
        {R"({"format":"tambrel-exporter"})", 2},
        {R"({"format":"tambrel-export-encryptedX"})", 2},
        {R"({"format":"tambrel export"})", 2},
        {R"({"Format":"tambrel-export"})", 2},
        {R"({"format":"tambrel-\u0065xport"})", 2},
        {padded(fits, "tambrel-export"), 0},
        {padded(fits + 1, "tambrel-export"), 2},
        // White space counts toward the 400 even though it is dropped.
        {fmt::format(R"({{"a":"{}",{}"format":"tambrel-export"}})", std::string(fits - 1, 'x'), "  "), 2},
        // A character of several bytes counts once.
        {padded(fits, "tambrel-export").replace(7, 1, "\u00e9"), 0},
        {"", 2},
        {"\xFF\xFE garbage", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(json_kind(c.text), c.kind) << c.text.substr(0, 80);
}

// ---- the key ----

using testing::have_program;
using testing::run_output;

// Two lower-case digits for each byte, the form in which both outside programs print their keys.
// Without the padding to two digits a byte such as 0x0a would shift everything after it.
std::string hex(crypto::BytesView b) {
    std::string s;
    for (auto x : b) s += fmt::format("{:02x}", x);
    return s;
}

void write_file(const fs::path& p, std::string_view data) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a test passes its path to another program. Binary mode and the explicit size keep the
    // bytes exactly as given, with no newline added.
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

TEST(ExportPasswordKey, MatchesTheArgon2Tool) {
    if (!have_program("argon2")) GTEST_SKIP() << "argon2 is not installed";
    struct Case {
        std::string password;
        std::string salt;
        // The power of two that the tool takes for its memory. password_key wants the amount
        // itself, so 3 here becomes 8 KiB and 16 becomes 65536 KiB.
        int log_m;
        std::uint32_t t, p;
    };
    const Case cases[] = {
        {"password", "somesalt", 3, 1, 1},
        {"password", "somesalt", 16, 3, 1},
        {"correct horse battery staple", "saltsaltsaltsalt", 10, 2, 4},
        {"p\u00e4ssw\u00f6rd \u2713 \U0001F511", "0123456789abcdef", 12, 1, 2},
        {" padded \t", "a-longer-salt-of-32-characters!!", 8, 5, 1},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        write_file(dir.path() / "pw", c.password);
        // The password goes in through standard input, so quotes, blanks and tabs need no escaping
        // in the shell; the salts are put into the command line and must stay free of single
        // quotes. The tool reads its version as hexadecimal, so 13 is the 19 that the Python test
        // below passes.
        const std::string want = run_output(fmt::format("argon2 '{}' -id -v 13 -l 32 -r -m {} -t {} -p {} < '{}'", c.salt,
                                                 c.log_m, c.t, c.p, (dir.path() / "pw").string()));
        auto key = password_key(c.password, bytes_of(c.salt), 1u << c.log_m, c.t, c.p);
        ASSERT_TRUE(key) << err(key);
        // The newline is added because the program's output is compared as it came, with the line
        // end that follows the key.
        EXPECT_EQ(hex(key->bytes()) + "\n", want) << c.password << " " << c.salt;
    }
}

TEST(ExportPasswordKey, MatchesPythonArgon2ForByteSaltsAndOtherMemories) {
    // Tries the import with the same interpreter that runs the script below, so a module that is
    // installed only for some other Python does not let the test start and then fail.
    if (std::system("/usr/bin/python3 -c 'import argon2.low_level' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-argon2 is not installed";
    struct Case {
        std::string password;
        crypto::Bytes salt;
        std::uint32_t m_kib, t, p;
    };
    // Covers what the command-line tool cannot take: salts with zero bytes, and memory that is no
    // power of two. Argon2 rounds the memory it fills down to a multiple of four blocks per lane,
    // so 1000 KiB with 3 lanes fills 996 and 4099 with one lane fills 4096, while the amount asked
    // for still goes into the hash. A key from the rounded amount would therefore differ.
    const Case cases[] = {
        {"password", {0, 0, 0, 0, 0, 0, 0, 0}, 8, 1, 1},
        {"password", {0xff, 0xfe, 0x00, 0x80, 0x7f, 0x01, 0x02, 0x03, 0x0a, 0x0d}, 100, 2, 1},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", crypto::Bytes(16, 0xa5), 1000, 1, 3},
        {"lanes", crypto::Bytes(24, 0x11), 72, 3, 8},
        {"odd memory", crypto::Bytes(8, 0x5c), 4099, 1, 1},
        {"", crypto::Bytes(12, 0x00), 16, 1, 1},  // the tool refuses an empty password
    };
    testing::TempDir dir;
    const fs::path script = dir.path() / "argon2_peer.py";
    // Password and salt are passed as hexadecimal arguments, since a command-line argument cannot
    // hold a zero byte. The script prints the key in the same form, followed by a newline.
    write_file(script, R"(
import sys
from argon2.low_level import hash_secret_raw, Type
pw, salt, m, t, p = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2]), *map(int, sys.argv[3:6])
print(hash_secret_raw(pw, salt, time_cost=t, memory_cost=m, parallelism=p, hash_len=32, type=Type.ID, version=19).hex())
)");
    for (const auto& c : cases) {
        const std::string want = run_output(fmt::format("/usr/bin/python3 '{}' '{}' '{}' {} {} {}", script.string(),
                                                 hex(bytes_of(c.password)), hex(c.salt), c.m_kib, c.t, c.p));
        auto key = password_key(c.password, c.salt, c.m_kib, c.t, c.p);
        ASSERT_TRUE(key) << err(key);
        EXPECT_EQ(hex(key->bytes()) + "\n", want) << c.password << " m=" << c.m_kib;
    }
}

TEST(ExportPasswordKey, RefusesSettingsAndShortSalts) {
    struct Case {
        std::size_t salt_len;
        std::uint32_t m_kib, t, p;
        Error::Kind kind;
        const char* error;  // none: derives
    };
    // Each lane needs 8 KiB, so two lanes fail at 15 and derive at 16, and one lane fails at 7.
    // When several settings are bad the order of the checks shows: too little memory is named
    // before missing threads or passes, and bad settings are named before a short salt. The last
    // row has both a zero time cost and a 4-byte salt, and the time cost wins. Salts must have at
    // least 8 bytes.
    const Case cases[] = {
        {8, 7, 1, 1, Error::Kind::Format, "bad export key settings: memory cost is too small"},
        {8, 8, 1, 1, Error::Kind::Other, nullptr},
        {8, 8, 1, 0, Error::Kind::Format, "bad export key settings: not enough threads"},
        {8, 0, 1, 0, Error::Kind::Format, "bad export key settings: memory cost is too small"},
        {8, 0xFFFFFFFF, 1, 1u << 24, Error::Kind::Format, "bad export key settings: too many threads"},
        {8, 15, 1, 2, Error::Kind::Format, "bad export key settings: memory cost is too small"},
        {8, 16, 1, 2, Error::Kind::Other, nullptr},
        {8, 8, 0, 1, Error::Kind::Format, "bad export key settings: time cost is too small"},
        {8, 7, 0, 0, Error::Kind::Format, "bad export key settings: memory cost is too small"},
        {4, 8, 1, 1, Error::Kind::Other, "salt is too short"},
        {7, 8, 1, 1, Error::Kind::Other, "salt is too short"},
        {0, 8, 1, 1, Error::Kind::Other, "salt is too short"},
        {4, 8, 0, 1, Error::Kind::Format, "bad export key settings: time cost is too small"},
    };
    for (const auto& c : cases) {
        const crypto::Bytes salt(c.salt_len, 1);
        auto key = password_key("password", salt, c.m_kib, c.t, c.p);
        const std::string label = fmt::format("salt {} m {} t {} p {}", c.salt_len, c.m_kib, c.t, c.p);
        // The kind in a row is compared only for failures, so the value it has in the rows that
        // derive means nothing.
        if (!c.error) {
            EXPECT_TRUE(key) << label << ": " << err(key);
            continue;
        }
        ASSERT_FALSE(key) << label;
        EXPECT_EQ(key.error().kind(), c.kind) << label;
        EXPECT_EQ(key.error().message(), c.error) << label;
    }
}

// ---- the envelope ----

SecretsBook sample_book() {
    // Two vaults and three items, among them the item with every part set, so comparing a read
    // document with the written one covers the optional parts too. Personal sorts before Work,
    // which makes it the first vault of the collected document.
    Book b;
    auto personal = b.vault("Personal", true);
    auto work = b.vault("Work");
    SecretItem login = item(ItemKind::password, "hunter2");
    login.username = "me";
    login.url = "https://example.com";
    b.put(personal, "Example", login);
    b.put(personal, "Card", full_item());
    b.put(work, "API", item(ItemKind::api_key, "sk-123"));
    return b.book;
}

// An envelope of `doc` at cheap settings, as the writer lays it out.
Envelope cheap_envelope(const VaultExport& doc, std::string_view password) {
    // A fixed salt and the least memory that one lane can have, 8 KiB with one pass, keep the many
    // real derivations in these tests quick. The same four settings are written into the envelope
    // below; if they differed from those used for the key, decrypt would derive another key and
    // fail.
    const crypto::Bytes salt(16, 0x42);
    Key32 key = password_key(password, salt, 8, 1, 1).value();
    json::Out plain;
    json::write_text(plain, doc);
    // The envelope's version is always 2, whatever version the document inside has. The test of a
    // newer payload needs the two to differ.
    return Envelope{std::string(envelope_format), 2, Kdf{"argon2id", 8, 1, 1, b64::enc(salt)},
                    b64::enc(crypto::seal(key, plain.view(), envelope_aad))};
}

std::string text_of(const Envelope& e) { return json::to_text(e); }

// Twelve characters, so past the minimum of eight, and held in an optional because that is how
// render takes its password.
const std::optional<SecretString> long_password = SecretString("eight chars!");

TEST(ExportPassword, RuleGuardsOwnAndKeepassFormatsOnly) {
    auto doc = collect(sample_book(), {}, clock0).value();
    struct Case {
        ExportFormat format;
        std::optional<SecretString> password;
        const char* error;  // none: renders
    };
    constexpr const char* refused = "choose an export password of at least 8 characters";
    // The minimum counts characters and not bytes: seven accented letters are 14 bytes and are
    // still refused, eight are accepted. JSON and CSV render with no password at all, and a
    // one-letter password is not held against them.
    const Case cases[] = {
        {ExportFormat::Native, std::nullopt, refused},
        {ExportFormat::Native, SecretString(""), refused},
        {ExportFormat::Native, SecretString("1234567"), refused},
        {ExportFormat::Native, SecretString("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), refused},
        {ExportFormat::Native, SecretString("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), nullptr},
        {ExportFormat::Kdbx, std::nullopt, refused},
        {ExportFormat::Kdbx, SecretString("1234567"), refused},
        {ExportFormat::Kdbx, SecretString("12345678"), nullptr},
        {ExportFormat::Json, std::nullopt, nullptr},
        {ExportFormat::Json, SecretString("1"), nullptr},
        {ExportFormat::Csv, std::nullopt, nullptr},
        {ExportFormat::Csv, SecretString("1"), nullptr},
    };
    for (const auto& c : cases) {
        auto r = render(doc, c.format, c.password);
        const std::string label = fmt::format("{} {}", c.format.extension(), c.password ? c.password->view() : "none");
        if (!c.error) {
            EXPECT_TRUE(r) << label << ": " << err(r);
        } else {
            EXPECT_EQ(err(r), c.error) << label;
        }
    }
    // Used as its bytes: the last character's two bytes count.
    auto sealed = render(doc, ExportFormat::Native, SecretString("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));
    EXPECT_EQ(decrypt(sealed->bytes, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9").value(), doc);
    // The last letter is typed as a plain e with a combining accent. It looks the same on screen
    // but has other bytes, so the key differs and the file stays closed: passwords are not brought
    // to one Unicode form before use.
    EXPECT_EQ(err(decrypt(sealed->bytes, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9e\u0301")),
              "wrong export password, or the file is damaged");
}

TEST(ExportEnvelope, WritesTheLaidOutEnvelopeAndReadsItBack) {
    auto doc = collect(sample_book(), {}, clock0).value();
    // The same document and password are rendered twice, so any difference between the two results
    // comes from what is drawn anew for each file.
    auto first = render(doc, ExportFormat::Native, long_password);
    auto second = render(doc, ExportFormat::Native, long_password);
    ASSERT_TRUE(first) << err(first);
    ASSERT_TRUE(second) << err(second);
    EXPECT_EQ(first->file_name, "tambrel-export-2026-03-01.tbexport");
    EXPECT_EQ(first->counts, doc.counts());
    EXPECT_TRUE(first->left_out.empty());

    const std::string text = text_of(first->bytes);
    // The members are compared in this exact order and indentation. The memory is 65536 KiB, which
    // is 64 MiB, with three passes and one lane; the same numbers are used again further down to
    // derive the key by hand.
    const std::string head = "{\n  \"format\": \"tambrel-export-encrypted\",\n  \"version\": 2,\n  \"kdf\": {\n"
                             "    \"name\": \"argon2id\",\n    \"m_kib\": 65536,\n    \"t\": 3,\n    \"p\": 1,\n"
                             "    \"salt\": \"";
    EXPECT_TRUE(text.starts_with(head)) << text.substr(0, 200);
    EXPECT_TRUE(text.ends_with("\"\n}")) << text.substr(text.size() - 10);
    EXPECT_EQ(json_kind(text), 1);

    auto a = json::from_text<Envelope>(text).value();
    auto b = json::from_text<Envelope>(text_of(second->bytes)).value();
    auto salt = b64::dec(a.kdf.salt).value();
    auto data_a = b64::dec(a.data).value(), data_b = b64::dec(b.data).value();
    EXPECT_EQ(salt.size(), 16u);
    EXPECT_NE(a.kdf.salt, b.kdf.salt);
    // The first 24 bytes are compared by themselves. The salts differ, so the keys do too, and the
    // sealed data as a whole would differ even if this leading part were the same in both files.
    EXPECT_NE(crypto::Bytes(data_a.begin(), data_a.begin() + 24), crypto::Bytes(data_b.begin(), data_b.begin() + 24));
    EXPECT_NE(a.data, b.data);

    // The payload is the compact document under the password's key.
    Key32 key = password_key(long_password->view(), salt, 65536, 3, 1).value();
    // Opens the payload without decrypt, so the layout is checked independently of the code that
    // reads it. The envelope is indented but the document sealed inside is compact, and the same
    // extra data must be given to open as was given to seal.
    auto plain = crypto::open(key, data_a, envelope_aad);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), json::to_text(doc));

    EXPECT_EQ(decrypt(first->bytes, long_password->view()).value(), doc);
    EXPECT_EQ(decrypt(second->bytes, long_password->view()).value(), doc);
    std::string with_bom = "\xEF\xBB\xBF" + text;
    EXPECT_EQ(decrypt(bytes_of(with_bom), long_password->view()).value(), doc);
}

TEST(ExportDecrypt, WrongPasswordOrAlteredDataIsOneFailure) {
    auto doc = collect(sample_book(), {}, clock0).value();
    const std::string password = "password one";
    Envelope good = cheap_envelope(doc, password);
    // Shows first that the untouched envelope opens. Without this, the failures below could come
    // from a broken helper rather than from the changes made.
    ASSERT_EQ(decrypt(bytes_of(text_of(good)), password).value(), doc);

    constexpr const char* wrong = "wrong export password, or the file is damaged";
    for (std::string other : {"password onE", "password on", "password one ", "", "x"})
        EXPECT_EQ(err(decrypt(bytes_of(text_of(good)), other)), wrong) << other;

    auto data = b64::dec(good.data).value();
    // The places are the first and last byte of the leading 24, the first byte after them, the
    // middle and the very last byte. One flipped bit in any of these parts must be enough to
    // refuse the file.
    for (std::size_t at : {std::size_t{0}, std::size_t{23}, std::size_t{24}, data.size() / 2, data.size() - 1}) {
        Envelope bad = good;
        // A fresh copy each time round, so exactly one byte is wrong in each try and an earlier
        // flip cannot hide a later one that goes unnoticed.
        auto flipped = data;
        flipped[at] ^= 0x01;
        bad.data = b64::enc(flipped);
        auto r = decrypt(bytes_of(text_of(bad)), password);
        ASSERT_FALSE(r) << at;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format);
        EXPECT_EQ(r.error().message(), wrong) << at;
    }
    Envelope cut = good;
    // Still valid base64, but only 39 bytes long, so the shortened data reaches the opening step
    // and must end in the same message as a wrong password.
    cut.data = b64::enc(crypto::Bytes(data.begin(), data.begin() + 39));
    EXPECT_EQ(err(decrypt(bytes_of(text_of(cut)), password)), wrong);
    cut.data = "";
    EXPECT_EQ(err(decrypt(bytes_of(text_of(cut)), password)), wrong);
}

// Counts the calls of counting_derive. It is shared by the whole file and grows until a test sets
// it back, so a test must reset it just before the call it wants to count.
std::atomic<int> derivations{0};

Result<Key32> counting_derive(std::string_view, crypto::BytesView, std::uint32_t, std::uint32_t, std::uint32_t) {
    ++derivations;
    // Does no key work, so settings that would ask for a gigabyte of memory cost nothing here. The
    // key is random and cannot open the data, so a file that passes the checks ends in the
    // wrong-password message.
    return Key32::random();
}

TEST(ExportDecrypt, RefusesForeignFilesAndHostileSettingsBeforeDeriving) {
    auto doc = collect(sample_book(), {}, clock0).value();
    const std::string password = "password one";
    const json::Value good = json::Value::parse(text_of(cheap_envelope(doc, password)));
    constexpr const char* unsupported = "unsupported export key settings";
    constexpr const char* newer = "this export was made by a newer tambrel; update the app first";
    constexpr const char* wrong = "wrong export password, or the file is damaged";
    struct Case {
        std::string pointer;  // a member of the envelope to replace
        json::Value value;
        const char* error;
        bool derives;
    };
    // The limits lie between neighbouring rows: 20 passes, 8 lanes and 1048576 KiB go on to
    // derive, while 21, 9 and 1048577 are refused first. The algorithm's name must match to the
    // letter. A salt that fails to decode stops the call before the key is made, but undecodable
    // data is noticed only afterwards, so that row expects one derivation.
    const Case cases[] = {
        {"/version", 3, newer, false},
        {"/version", 1, wrong, true},
        {"/format", "tambrel-export", "not a password-protected tambrel export", false},
        {"/format", "tambrel-export-encrypted ", "not a password-protected tambrel export", false},
        {"/kdf/name", "argon2i", unsupported, false},
        {"/kdf/name", "Argon2id", unsupported, false},
        {"/kdf/name", "argon2d", unsupported, false},
        {"/kdf/t", 21, unsupported, false},
        {"/kdf/t", 20, wrong, true},
        {"/kdf/p", 9, unsupported, false},
        {"/kdf/p", 8, wrong, true},
        {"/kdf/m_kib", 1048577, unsupported, false},
        {"/kdf/m_kib", 1048576, wrong, true},
        {"/kdf/m_kib", 4294967295u, unsupported, false},
        {"/kdf/salt", "QUFBQUFBQUE=", "base64: ", false},
        {"/kdf/salt", "not base64!", "base64: ", false},
        {"/kdf", "argon2id", "not a tambrel export: ", false},
        {"/kdf/t", -1, "not a tambrel export: ", false},
        {"/kdf/p", 1.5, "not a tambrel export: ", false},
        {"/data", 7, "not a tambrel export: ", false},
        {"/data", "!!", "base64: ", true},
    };
    for (const auto& c : cases) {
        json::Value v = good;
        // Replaces one member of an otherwise good envelope, so the failure can only come from
        // that member. The pointer form reaches both the top level and the members inside kdf.
        v[json::Value::json_pointer(c.pointer)] = c.value;
        derivations = 0;
        auto r = decrypt(bytes_of(v.dump()), password, &counting_derive);
        const std::string label = c.pointer + " = " + c.value.dump();
        ASSERT_FALSE(r) << label;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format) << label;
        EXPECT_TRUE(r.error().message().starts_with(c.error)) << label << ": " << r.error().message();
        // Checks the exact number, so a file that is refused costs no derivation and one that gets
        // through costs a single one.
        EXPECT_EQ(derivations, c.derives ? 1 : 0) << label;
    }
    for (const char* member : {"format", "version", "kdf", "data"}) {
        json::Value v = good;
        v.erase(member);
        derivations = 0;
        auto r = decrypt(bytes_of(v.dump()), password, &counting_derive);
        EXPECT_TRUE(err(r).starts_with(fmt::format("not a tambrel export: missing field `{}`", member))) << err(r);
        EXPECT_EQ(derivations, 0) << member;
    }
    // The members inside kdf are named in the message without their parent, in the same form as
    // those at the top level.
    for (const char* member : {"name", "m_kib", "t", "p", "salt"}) {
        json::Value v = good;
        v["kdf"].erase(member);
        derivations = 0;
        auto r = decrypt(bytes_of(v.dump()), password, &counting_derive);
        EXPECT_TRUE(err(r).starts_with(fmt::format("not a tambrel export: missing field `{}`", member))) << err(r);
        EXPECT_EQ(derivations, 0) << member;
    }
    // Unknown members are ignored at both levels; the real key then opens it.
    json::Value extra = good;
    extra["note"] = "hi";
    extra["kdf"]["hint"] = 1;
    EXPECT_EQ(decrypt(bytes_of(extra.dump()), password).value(), doc);
    // Puts a second data member right behind the opening brace, ahead of the real one. This is
    // done on the text because a JSON object value holds one member per name and could not show
    // the repeat.
    const std::string twice = text_of(cheap_envelope(doc, password)).insert(1, R"("data":"AAAA",)");
    EXPECT_TRUE(err(decrypt(bytes_of(twice), password, &counting_derive))
                    .starts_with("not a tambrel export: duplicate field `data`"));
}

// Uses the real derivation, as no other one is passed in. These settings lie below the upper
// limits that decrypt checks for itself, so the refusals come from password_key and arrive with
// their kind and message unchanged: a short salt stays Other while the rest are Format.
TEST(ExportDecrypt, KeySettingsTheLibraryRefusesAndShortSalts) {
    auto doc = collect(sample_book(), {}, clock0).value();
    const std::string password = "password one";
    const json::Value good = json::Value::parse(text_of(cheap_envelope(doc, password)));
    struct Case {
        std::string pointer;
        json::Value value;
        Error::Kind kind;
        const char* error;
    };
    // Eight bytes is the shortest salt accepted. It passes that check but is not the 16-byte salt
    // the data was sealed with, so the last row derives a different key and ends in the
    // wrong-password message.
    const Case cases[] = {
        {"/kdf/t", 0, Error::Kind::Format, "bad export key settings: time cost is too small"},
        {"/kdf/p", 0, Error::Kind::Format, "bad export key settings: not enough threads"},
        {"/kdf/m_kib", 4, Error::Kind::Format, "bad export key settings: memory cost is too small"},
        {"/kdf/salt", b64::enc(crypto::Bytes(4, 9)), Error::Kind::Other, "salt is too short"},
        {"/kdf/salt", b64::enc(crypto::Bytes(8, 9)), Error::Kind::Format,
         "wrong export password, or the file is damaged"},
    };
    for (const auto& c : cases) {
        json::Value v = good;
        v[json::Value::json_pointer(c.pointer)] = c.value;
        auto r = decrypt(bytes_of(v.dump()), password);
        ASSERT_FALSE(r) << c.pointer;
        EXPECT_EQ(r.error().kind(), c.kind) << c.pointer;
        EXPECT_EQ(r.error().message(), c.error) << c.pointer;
    }
}

TEST(ExportDecrypt, PlainExportsTruncatedAndForeignFilesYieldNothing) {
    auto doc = collect(sample_book(), {}, clock0).value();
    const std::string password = "password one";
    const std::string good = text_of(cheap_envelope(doc, password));
    const std::string plain = text_of(render(doc, ExportFormat::Json, std::nullopt)->bytes);
    struct Case {
        std::string text;
        const char* error;
    };
    // A complete plain export is told apart by its format and gets its own message. Cut-off text,
    // other file types and a stray brace after a good envelope fail as unreadable, each with some
    // detail after the colon.
    const Case cases[] = {
        {plain, "not a password-protected tambrel export"},
        {good.substr(0, good.size() - 1), "not a tambrel export: "},
        {good.substr(0, 30), "not a tambrel export: "},
        {"", "not a tambrel export: "},
        {"PK\x03\x04 zip bytes", "not a tambrel export: "},
        {"name,url,username\n", "not a tambrel export: "},
        {good + "}", "not a tambrel export: "},
    };
    for (const auto& c : cases) {
        auto r = decrypt(bytes_of(c.text), password, &counting_derive);
        ASSERT_FALSE(r) << c.text.substr(0, 40);
        EXPECT_TRUE(r.error().message().starts_with(c.error)) << r.error().message();
    }
    // The other way round: an envelope is no plain export.
    EXPECT_EQ(err(read_plain(bytes_of(good))), "not a tambrel export");
}

TEST(ExportDecrypt, PayloadOfANewerDocumentIsNamedAsSuch) {
    VaultExport doc;
    // Only the document inside is newer, for the helper keeps the envelope at version 2. The
    // password is right and the data opens, so the refusal has to come from reading the payload.
    doc.version = 3;
    doc.exported_at = t0;
    const std::string password = "password one";
    EXPECT_EQ(err(decrypt(bytes_of(text_of(cheap_envelope(doc, password))), password)),
              "this export was made by a newer tambrel; update the app first");
    doc.version = 2;
    // The payload goes through the same format check as a plain file: an envelope's name inside an
    // envelope is refused instead of being opened again.
    doc.format = "tambrel-export-encrypted";
    EXPECT_EQ(err(decrypt(bytes_of(text_of(cheap_envelope(doc, password))), password)), "not a tambrel export");
}

// ---- formats ----

TEST(ExportFormatWords, MatchExactly) {
    struct Case {
        std::string_view word;
        // Empty for a word that must be refused; the extension in such a row is then not looked
        // at.
        std::optional<ExportFormat::Value> format;
        std::string_view extension;
    };
    // Several words may lead to one format, but each must match exactly: another case, a leading
    // blank or a line end at the end is enough to refuse it.
    const Case cases[] = {
        {"tambrel", ExportFormat::Native, "tbexport"}, {"tbexport", ExportFormat::Native, "tbexport"},
        {"encrypted", ExportFormat::Native, "tbexport"}, {"", ExportFormat::Native, "tbexport"},
        {"json", ExportFormat::Json, "json"},          {"csv", ExportFormat::Csv, "csv"},
        {"kdbx", ExportFormat::Kdbx, "kdbx"},          {"keepass", ExportFormat::Kdbx, "kdbx"},
        {"JSON", {}, ""},                              {" json", {}, ""},
        {"csv\n", {}, ""},                             {"KeePass", {}, ""},
        {"tambrel-encrypted", {}, ""},                 {"keepassxc", {}, ""},
    };
    for (const auto& c : cases) {
        auto f = ExportFormat::parse(c.word);
        if (!c.format) {
            ASSERT_FALSE(f) << c.word;
            EXPECT_EQ(f.error().kind(), Error::Kind::Format);
            // The refused word is repeated in the message unchanged, with its blanks or line end,
            // and the four names listed after it leave out the other spellings that are accepted.
            EXPECT_EQ(f.error().message(), fmt::format("unknown export format {} (tambrel, json, csv, kdbx)", c.word));
            continue;
        }
        ASSERT_TRUE(f) << c.word;
        EXPECT_EQ(f->value, *c.format) << c.word;
        EXPECT_EQ(f->extension(), c.extension) << c.word;
    }
}

TEST(ExportFormatFileName, TakesTheUtcDate) {
    struct Case {
        const char* at;
        ExportFormat format;
        const char* name;
    };
    // Half past one at +02:00 is 23:30 UTC on the day before, so the name says 02-28. The last
    // nanosecond of a day is not rounded up into the next. One second before 1970 must round down
    // to 1969-12-31, where cutting toward zero would give 1970-01-01, and the year 99 is padded to
    // four digits.
    const Case cases[] = {
        {"2026-03-01T00:00:01Z", ExportFormat::Csv, "tambrel-export-2026-03-01.csv"},
        {"2026-03-01T00:00:00Z", ExportFormat::Json, "tambrel-export-2026-03-01.json"},
        {"2026-02-28T23:59:59.999999999Z", ExportFormat::Csv, "tambrel-export-2026-02-28.csv"},
        {"2026-03-01T01:30:00+02:00", ExportFormat::Native, "tambrel-export-2026-02-28.tbexport"},
        {"2024-02-29T12:00:00Z", ExportFormat::Kdbx, "tambrel-export-2024-02-29.kdbx"},
        {"1969-12-31T23:59:59Z", ExportFormat::Csv, "tambrel-export-1969-12-31.csv"},
        {"0099-01-05T00:00:00Z", ExportFormat::Csv, "tambrel-export-0099-01-05.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.format.file_name(Time::parse(c.at).value()), c.name) << c.at;
}

TEST(ExportJson, EmptyBookIsTheBareDocument) {
    auto doc = collect(SecretsBook{}, {}, clock0).value();
    auto r = render(doc, ExportFormat::Json, std::nullopt);
    ASSERT_TRUE(r) << err(r);
    // An empty list stays on one line as two brackets instead of being opened over several lines,
    // and the text ends at the closing brace without a newline.
    EXPECT_EQ(text_of(r->bytes),
              "{\n  \"format\": \"tambrel-export\",\n  \"version\": 2,\n  \"exported_at\": \"2026-03-01T00:00:01Z\",\n"
              "  \"vaults\": []\n}");
    EXPECT_TRUE(r->left_out.empty());
    EXPECT_EQ(r->file_name, "tambrel-export-2026-03-01.json");
    EXPECT_EQ(r->counts, ExportCounts{});
}

TEST(ExportJson, IndentsEveryLevelAndReadsBackLosslessly) {
    VaultExport doc;
    doc.exported_at = Time::parse("2026-03-01T00:00:01.5Z").value();
    doc.vaults.push_back({"V", {}});
    // Holds quotes, a backslash, brackets, a comma and a colon inside a string, so an indenter
    // that broke lines at such characters without regard to strings would damage the value.
    // Letters outside ASCII are expected as themselves, not as escapes.
    SecretItem it = item(ItemKind::note, "a \"quoted\" {[,:]} text\n\u00fcber \\ \u2713");
    it.fields.push_back({"f", "", secrets::FieldKind::text});
    doc.vaults[0].items.emplace("n", it);
    doc.projects.push_back({"P", {{"dev", {}}}});
    auto r = render(doc, ExportFormat::Json, std::nullopt);
    ASSERT_TRUE(r) << err(r);
    // The half second in the export time is written with three digits as .500, while the item's
    // whole second has no fraction at all. Parts of the item that are not set are left out, and an
    // empty set of items stays on one line.
    EXPECT_EQ(text_of(r->bytes),
              "{\n"
              "  \"format\": \"tambrel-export\",\n"
              "  \"version\": 2,\n"
              "  \"exported_at\": \"2026-03-01T00:00:01.500Z\",\n"
              "  \"vaults\": [\n"
              "    {\n"
              "      \"name\": \"V\",\n"
              "      \"items\": {\n"
              "        \"n\": {\n"
              "          \"value\": \"a \\\"quoted\\\" {[,:]} text\\n\u00fcber \\\\ \u2713\",\n"
              "          \"kind\": \"note\",\n"
              "          \"updated_at\": \"2026-03-01T00:00:01Z\",\n"
              "          \"fields\": [\n"
              "            {\n"
              "              \"name\": \"f\",\n"
              "              \"value\": \"\",\n"
              "              \"kind\": \"text\"\n"
              "            }\n"
              "          ]\n"
              "        }\n"
              "      }\n"
              "    }\n"
              "  ],\n"
              "  \"projects\": [\n"
              "    {\n"
              "      \"name\": \"P\",\n"
              "      \"envs\": [\n"
              "        {\n"
              "          \"name\": \"dev\",\n"
              "          \"items\": {}\n"
              "        }\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}");

    auto full = collect(sample_book(), {}, clock0).value();
    auto rendered = render(full, ExportFormat::Json, std::nullopt).value();
    const std::string text = text_of(rendered.bytes);
    EXPECT_EQ(json_kind(text), 0);
    EXPECT_EQ(read_plain(rendered.bytes).value(), full);
    // A plain JSON reader sees the same values as the record layer writes.
    EXPECT_EQ(json::Value::parse(text), json::Value::parse(json::to_text(full)));
    const auto card = json::Value::parse(text)["vaults"][0]["items"]["Card"];
    EXPECT_EQ(card["card"]["cvv"], "123");
    // The unknown member sits beside the known ones in the written item, and not under a name of
    // its own such as extra.
    EXPECT_EQ(card["future_key"], json::Value::array({1, 2}));
}

// A password item gets a row even when its value is blank. An API key gets one here only with a
// URL, and a text only with a username that is not empty. The card is left out although it has a
// username, a URL and a code, so for it the kind decides.
TEST(ExportCsv, WritesLoginLikeItemsAndNamesTheRest) {
    Book b;
    auto personal = b.vault("Personal", true);
    auto shop = b.vault("Shop");
    SecretItem login = item(ItemKind::password, "pa\"ss");
    login.username = "a,b";
    login.url = "https://example.com/?a=1,2";
    login.note = "first line\nsecond line";
    login.totp = SecretString("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV");
    b.put(personal, "Example", login);
    b.put(personal, "Bare key", item(ItemKind::api_key, "sk-1"));
    b.put(personal, "deploy key", item(ItemKind::ssh_key, "-----BEGIN-----"));
    b.put(personal, "Visa", full_item());
    // Differs from the bare key above by its URL, and that alone moves it from the left-out list
    // into the rows.
    SecretItem web_key = item(ItemKind::api_key, "sk-2");
    web_key.url = "https://api.example";
    b.put(shop, "Web key", web_key);
    SecretItem text_user = item(ItemKind::text, "t\r\n");
    text_user.username = "u";
    b.put(shop, "Text", text_user);
    SecretItem empty_user = item(ItemKind::text, "x");
    empty_user.username = "";
    b.put(shop, "Empty user", empty_user);
    b.put(shop, "Plain note", item(ItemKind::note, "n"));
    b.put(shop, "Blank login", item(ItemKind::password, ""));

    auto doc = collect(b.book, {}, clock0).value();
    // Added to the document by hand, since the book here yields vaults only. Its rows and left-out
    // names use the project and the environment joined by a blank, as in "Old prod".
    doc.projects.push_back({"Old", {{"prod", {}}}});
    doc.projects[0].envs[0].items.emplace("DB", item(ItemKind::password, "p"));
    doc.projects[0].envs[0].items.emplace("Cert", item(ItemKind::note, "c"));

    auto r = render(doc, ExportFormat::Csv, std::nullopt);
    ASSERT_TRUE(r) << err(r);
    // A cell is quoted only when it holds a comma, a quote or a line break, and a quote inside it
    // is doubled. Line breaks within a cell stay as they are, so the carriage return in the Text
    // row is kept although the rows themselves end in a bare newline.
    EXPECT_EQ(text_of(r->bytes),
              "name,url,username,password,note,totp,folder\n"
              "Example,\"https://example.com/?a=1,2\",\"a,b\",\"pa\"\"ss\",\"first line\nsecond line\","
              "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV,Personal\n"
              "Blank login,,,,,,Shop\n"
              "Text,,u,\"t\r\n\",,,Shop\n"
              "Web key,https://api.example,,sk-2,,,Shop\n"
              "DB,,,p,,,Old prod\n");
    // Sorted as the items are, by vault and then by the bytes of the name, so "deploy key" follows
    // "Visa". Five rows and these six names make up the 11 items of the document.
    EXPECT_EQ(r->left_out, (std::vector<std::string>{"Personal: Bare key (api_key)", "Personal: Visa (card)",
                                                     "Personal: deploy key (ssh_key)", "Shop: Empty user (text)",
                                                     "Shop: Plain note (note)", "Old prod: Cert (note)"}));
    EXPECT_EQ(r->file_name, "tambrel-export-2026-03-01.csv");
    // The counts tell what the document holds, 11 items, and not how many of them found a place in
    // the file.
    EXPECT_EQ(r->counts, doc.counts());

    // The import's CSV reader gives back every value as written.
    auto rows = import::csv_rows(text_of(r->bytes));
    ASSERT_TRUE(rows) << err(rows);
    EXPECT_EQ(rows->header.size(), 7u);
    // Five rows, though the text has more line ends than that: those inside quoted cells must not
    // start a new row, and the header is kept apart.
    ASSERT_EQ(rows->rows.size(), 5u);
    EXPECT_EQ(rows->rows[0], (import::CsvRow{"Example", "https://example.com/?a=1,2", "a,b", "pa\"ss",
                                             "first line\nsecond line", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV",
                                             "Personal"}));
    EXPECT_EQ(rows->rows[2], (import::CsvRow{"Text", "", "u", "t\r\n", "", "", "Shop"}));
}

TEST(ExportCsv, OneLoginOneBareKeyOneCard) {
    Book b;
    auto v = b.vault("Personal", true);
    b.put(v, "Login", item(ItemKind::password, "pw"));
    b.put(v, "Key", item(ItemKind::api_key, "k"));
    b.put(v, "Card", full_item());
    auto r = render(collect(b.book, {}, clock0).value(), ExportFormat::Csv, std::nullopt).value();
    // The items are visited as Card, Key and Login, so the file has a single row under the header
    // and the two others are named in that order.
    EXPECT_EQ(text_of(r.bytes), "name,url,username,password,note,totp,folder\nLogin,,,pw,,,Personal\n");
    EXPECT_EQ(r.left_out, (std::vector<std::string>{"Personal: Card (card)", "Personal: Key (api_key)"}));
}

}  // namespace
}  // namespace tb::devtools::exports
