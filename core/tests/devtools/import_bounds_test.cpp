// What an import file may cost: small hostile files that would unpack into
// gigabytes of values, cells or elements are refused with a clear error and
// little memory, while real exports of 10,000 items in each format import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "b64.hpp"
#include "devtools/import.hpp"
#include "devtools/kdbx.hpp"
#include "import_want.hpp"
#include "peak_memory.hpp"
#include "peers.hpp"
#include "testing.hpp"

namespace tb::devtools::import::bounds_test {
namespace {

namespace fs = std::filesystem;
namespace kx = devtools::kdbx;
using crypto::SecretString;
using testing::repeated;
using testing::zip_of;

// Generators build an import file in memory, and two parameterised tests feed it to `parse_with`,
// one case per test. The first suite pairs inputs just past a limit with inputs just inside it, so
// a limit that is missing or too strict shows up. The second suite builds full-featured exports
// and checks the number of items that come out. A generator that fails returns an empty string,
// which the tests reject before parsing. The KeePass files and the parser share the password
// below, so it must stay the same on both sides.
constexpr std::string_view db_password = "bounds test";
// Far below what the files would cost unread, far above what a refusal costs.
constexpr std::size_t memory_bound = std::size_t{256} << 20;

// The span borrows the string's storage without copying, so the string must outlive every use of
// the result. The tests keep the file in a local variable for that reason.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// `rows` records of `cells` empty cells under a one-column header.
std::string csv_of(std::size_t rows, std::size_t cells) {
    // The header counts as record 1, so the first generated row is the "record 2" that the
    // expected errors name.
    std::string out = "title\n";
    // n cells need n - 1 commas, so 1024 cells are 1023 commas. `cells` must be at least 1,
    // because 0 would wrap around to a huge length.
    const std::string row(cells - 1, ',');
    for (std::size_t i = 0; i < rows; ++i) out += row + "\n";
    return out;
}

// A KeePass database of one entry with `fields` empty fields (three elements
// each), written with the quickest key derivation.
std::string kdbx_of(std::size_t fields) {
    kx::Database db = kx::Database::create("root");
    // The reference points into `db`, so the fields pushed through it are part of what `write`
    // serialises.
    kx::Entry& e = db.root.add_entry();
    for (std::size_t i = 0; i < fields; ++i) e.fields.push_back({fmt::format("f{}", i), {}, false});
    auto bytes = kx::write(db, db_password, {64 * 1024, 1, 1, 0x13});
    // A function that returns a value cannot use the ASSERT macros, which return void. A write
    // error is therefore recorded here and an empty string returned, at which the calling test
    // stops.
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().text());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// One input with its expected outcome. `file` is a function rather than a finished string because
// the list is evaluated while the tests are being set up, even for a filtered run; only the case
// that runs pays for building its input. `error` is a fragment to find in the message, not the
// whole message.
struct Case {
    const char* name;
    Source source;
    std::function<std::string()> file;
    const char* error;  // none: the file imports
};

// A case's name as a test name: its letters and digits.
std::string case_name(std::string_view name) {
    // Test names must be unique and made of letters, digits or underscores. Two case names that
    // differ only in spaces or punctuation would collide here: "1Password .1pux" becomes
    // "1Password1pux".
    std::string out;
    for (char ch : name) {
        // `isalnum` is undefined for negative values, which a plain `char` can hold, hence the
        // cast.
        if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
    }
    return out;
}

// Each file is a case of its own: several of them take seconds to build and
// read under the sanitizers, together more than one test's time.
std::vector<Case> hostile_files() {
    // The lambdas run after this function has returned, so they capture the budget by value. The
    // surrounding object and arrays use up budget too: `budget` zeros are already too many, while
    // `budget - 5` leaves room for the object, its two arrays and its two keys, whether or not
    // keys are counted.
    const std::size_t budget = max_json_values;
    // The total-cell cases use rows of 1000 cells, below the 1024 per record, so that only the
    // total can trip. 2097152 / 1000 is 2097: one row more gives 2,098,000 cells, over the limit,
    // and one row fewer gives 2,096,000 plus the header cell, under it. In the KeePass cases
    // 750,000 fields of three elements make 2,250,000, past 2,097,152, and 50,000 make 150,000.
    return {
        {"1pux of 24 MiB of empty arrays", Source::one_password1pux,
         [] { return zip_of({{"export.data", "{\"accounts\":[" + repeated("[]", 8 << 20) + "]}"}}); },
         "more than 4194304 values"},
        {"1pux of empty arrays within the budget", Source::one_password1pux,
         [=] { return zip_of({{"export.data", "{\"accounts\":[" + repeated("[]", budget / 4) + "]}"}}); }, nullptr},
        {"Bitwarden JSON of 24 MiB of empty arrays", Source::bitwarden_json,
         [] { return "{\"items\":[" + repeated("[]", 8 << 20) + "]}"; }, "more than 4194304 values"},
        {"Bitwarden JSON of small numbers past the budget", Source::bitwarden_json,
         [=] { return "{\"items\":[],\"x\":[" + repeated("0", budget) + "]}"; }, "more than 4194304 values"},
        {"Bitwarden JSON of numbers within the budget", Source::bitwarden_json,
         [=] { return "{\"items\":[],\"x\":[" + repeated("0", budget - 5) + "]}"; }, nullptr},
        {"CSV record of 24 MiB of commas", Source::one_password_csv,
         [] { return "title,password\nx," + std::string(24 << 20, ','); }, "bad CSV: record 2 has more than 1024 cells"},
        {"CSV record of the most cells", Source::one_password_csv, [] { return csv_of(1, max_csv_row_cells); }, nullptr},
        {"CSV record of one cell more", Source::one_password_csv, [] { return csv_of(1, max_csv_row_cells + 1); },
         "bad CSV: record 2 has more than 1024 cells"},
        {"CSV of many full records", Source::bitwarden_csv,
         [] { return csv_of(max_csv_cells / 1000 + 1, 1000); }, "bad CSV: more than 2097152 cells"},
        {"CSV of as many cells as allowed", Source::bitwarden_csv,
         [] { return csv_of(max_csv_cells / 1000 - 1, 1000); }, nullptr},
        {"KeePass XML of 2.25 million elements", Source::kdbx, [] { return kdbx_of(750'000); },
         "XML holds more than 2097152 elements"},
        {"KeePass XML of 150,000 elements", Source::kdbx, [] { return kdbx_of(50'000); }, nullptr},
    };
}

class ImportBoundsFiles : public ::testing::TestWithParam<Case> {};

// The memory bound applies to refusals only. A file within the limits may use more, and has only
// to parse; its item count is not checked.
TEST_P(ImportBoundsFiles, HostileFilesAreRefusedWithLittleMemory) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    // Built before the measurement starts, so that the cost of generating the input is not charged
    // to the parser.
    const std::string file = c.file();
    ASSERT_FALSE(file.empty());
    std::optional<SecretString> password;
    if (c.source == Source::kdbx) password.emplace(db_password);
    // Declared outside the lambda so that the result is still there to inspect once the
    // measurement ends. The outer optional only tells whether the lambda ran; the inner result
    // tells whether the import succeeded.
    std::optional<Result<ImportSet>> got;
    auto grew = testing::peak_growth([&] { got.emplace(parse_with(c.source, bytes_of(file), password)); });
    ASSERT_TRUE(grew) << "the resident memory could not be measured";
    ASSERT_TRUE(got);
    if (c.error) {
        // This must stop the test on an unexpected import, since the next line reads the error,
        // which exists only after a refusal.
        ASSERT_FALSE(*got) << "imported " << (*got)->items.size() << " items";
        EXPECT_NE(got->error().message().find(c.error), std::string::npos) << got->error().message();
        EXPECT_LT(*grew, memory_bound) << "grew by " << (*grew >> 20) << " MiB for a " << (file.size() >> 10)
                                       << " KiB file";
    } else {
        EXPECT_TRUE(*got) << got->error().message();
    }
}

// The last argument replaces gtest's default numeric suffixes with readable names, so a single
// case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Each, ImportBoundsFiles, ::testing::ValuesIn(hostile_files()),
                         [](const ::testing::TestParamInfo<Case>& info) { return case_name(info.param.name); });

// ---- real exports of 10,000 items ----

constexpr std::size_t many = 10'000;

// Doubled braces are literal JSON braces and single ones are placeholders: {0} is the index, {1} a
// PIN padded to four digits and {2} one of 50 tags. Item 57 gets the PIN "0057" and the tag "t7".
// The id is "u" followed by 25 digits, so it differs for each index.
std::string onepux_item(std::size_t i) {
    return fmt::format(
        R"({{"uuid":"u{0:025}","favIndex":0,"createdAt":1700000000,"updatedAt":1709280000,"state":"active",)"
        R"("categoryUuid":"001","details":{{"loginFields":[)"
        R"({{"value":"user{0}@example.com","id":"","name":"email","fieldType":"E","designation":"username"}},)"
        R"({{"value":"pw-{0}-0123456789","id":"","name":"password","fieldType":"P","designation":"password"}}],)"
        R"("notesPlain":"note of item {0}","sections":[{{"title":"Security","name":"s1","fields":[)"
        R"({{"title":"PIN","id":"pin{0}","value":{{"concealed":"{1:04}"}},"indexAtSource":0,"guarded":true,)"
        R"("multiline":false,"dontGenerate":false,"inputTraits":{{"keyboard":"default","correction":"default",)"
        R"("capitalization":"default"}}}},)"
        R"({{"title":"one-time password","id":"otp{0}","value":{{"totp":"otpauth://totp/Site{0}?secret=JBSWY3DPEHPK3PXP"}},)"
        R"("indexAtSource":1,"guarded":false,"multiline":false,"dontGenerate":false,"inputTraits":{{}}}}]}}],)"
        R"("passwordHistory":[{{"value":"old-{0}","time":1600000000}},{{"value":"older-{0}","time":1500000000}}]}},)"
        R"("overview":{{"subtitle":"user{0}@example.com","urls":[{{"label":"","url":"https://site{0}.example.com/login"}},)"
        R"({{"label":"other","url":"https://m.site{0}.example.com"}}],"title":"Site {0}",)"
        R"("url":"https://site{0}.example.com/login","ps":70,"pbe":80.5,"pgrng":true,"tags":["web","t{2}"]}}}})",
        i, i % 10000, i % 50);
}

// All items go into one vault of one account. The comma is put before each item but the first,
// since JSON allows no trailing comma.
std::string onepux_export() {
    std::string items;
    for (std::size_t i = 0; i < many; ++i) items += (i ? "," : "") + onepux_item(i);
    return zip_of({{"export.attributes", R"({"version":3,"description":"1Password Unencrypted Export"})"},
                   {"export.data", R"({"accounts":[{"attrs":{"accountName":"Home","name":"Home","email":"a@example.com",)"
                                   R"("uuid":"acc","domain":"https://my.example.com/"},"vaults":[{"attrs":{"uuid":"v",)"
                                   R"("desc":"","avatar":"","name":"Private","type":"P"},"items":[)" +
                                       items + "]}]}]}"}});
}

// The index padded to eight digits forms the first group of a UUID-shaped id, so item 42 starts
// with "00000042". Each item refers to folder "f1", which the header declares.
std::string bitwarden_export() {
    std::string out = R"({"encrypted":false,"folders":[{"id":"f1","name":"Web"}],"items":[)";
    for (std::size_t i = 0; i < many; ++i) {
        if (i) out += ',';
        out += fmt::format(
            R"({{"passwordHistory":[{{"lastUsedDate":"2023-01-01T00:00:00.000Z","password":"old-{0}"}}],)"
            R"("revisionDate":"2024-03-01T10:00:00.000Z","creationDate":"2023-01-01T10:00:00.000Z","deletedDate":null,)"
            R"("id":"{0:08}-0000-4000-8000-000000000000","organizationId":null,"folderId":"f1","type":1,"reprompt":0,)"
            R"("name":"Site {0}","notes":"note {0}","favorite":false,)"
            R"("fields":[{{"name":"PIN","value":"{0}","type":1,"linkedId":null}}],)"
            R"("login":{{"fido2Credentials":[],"uris":[{{"match":null,"uri":"https://site{0}.example.com/login"}}],)"
            R"("username":"user{0}","password":"pw-{0}-0123456789","totp":"JBSWY3DPEHPK3PXP"}},"collectionIds":null}})",
            i);
    }
    return out + "]}";
}

// The note contains a comma and is therefore quoted; a reader that ignored the quotes would see 12
// cells under 11 columns. The empty second cell is `favorite`.
std::string bitwarden_csv_export() {
    std::string out = "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n";
    for (std::size_t i = 0; i < many; ++i)
        out += fmt::format("Web,,login,Site {0},\"note {0}, two\",PIN: {0},0,https://site{0}.example.com,user{0},"
                           "pw-{0}-0123456789,JBSWY3DPEHPK3PXP\n",
                           i);
    return out;
}

// Each note spans two lines inside quotes, so the file has about twice as many lines as records.
// Splitting on line breaks alone would spoil the item count that the test checks.
std::string onepassword_csv_export() {
    std::string out = "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n";
    for (std::size_t i = 0; i < many; ++i)
        out += fmt::format("Site {0},https://site{0}.example.com,user{0},pw-{0}-0123456789,,false,false,web,"
                           "\"note {0}\nsecond line\"\n",
                           i);
    return out;
}

// A KeePassXC database of 10,000 entries with two older versions each,
// written by keepassxc-cli from its own XML form.
std::string keepassxc_export(const fs::path& dir) {
    // The number fills the first eight bytes, lowest first, and `v` the ninth. Groups pass 9 and
    // entries 0 to 2, so no group shares an id with an entry. Sixteen bytes encode to 22
    // characters, which the two padding signs bring to 24.
    auto uuid = [](std::size_t n, int v) {
        std::array<std::uint8_t, 16> b{};
        for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(n >> (8 * k));
        b[8] = static_cast<std::uint8_t>(v);
        // Standard base64 with padding, as KeePass writes UUIDs.
        std::string text = b64::enc(b) + "==";
        std::replace(text.begin(), text.end(), '-', '+');
        std::replace(text.begin(), text.end(), '_', '/');
        return text;
    };
    // `v` is the age of a version: 0 is the current one, 2 the oldest. It sets the modification
    // day to 6 - v, so versions 2, 1 and 0 date from 4, 5 and 6 May, and it ends the password,
    // which makes the versions differ.
    auto entry = [&](std::size_t i, int v, std::string_view history) {
        return fmt::format(
            "<Entry><UUID>{}</UUID><IconID>0</IconID><ForegroundColor/><BackgroundColor/><OverrideURL/><Tags>web</Tags>"
            "<Times><CreationTime>2023-01-01T00:00:00Z</CreationTime><LastModificationTime>2024-05-0{}T07:08:09Z"
            "</LastModificationTime><LastAccessTime>2024-05-06T07:08:09Z</LastAccessTime><ExpiryTime>2030-01-01T00:00:00Z"
            "</ExpiryTime><Expires>False</Expires><UsageCount>0</UsageCount><LocationChanged>2023-01-01T00:00:00Z"
            "</LocationChanged></Times><String><Key>Title</Key><Value>Site {}</Value></String><String><Key>UserName</Key>"
            "<Value>user{}</Value></String><String><Key>Password</Key><Value ProtectInMemory=\"True\">pw-{}-{}</Value>"
            "</String><String><Key>URL</Key><Value>https://site{}.example.com</Value></String><String><Key>Notes</Key>"
            "<Value>note {}</Value></String><AutoType><Enabled>True</Enabled><DataTransferObfuscation>0"
            "</DataTransferObfuscation></AutoType>{}</Entry>",
            uuid(i, v), 6 - v, i, i, i, v, i, i, history);
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeePassFile><Meta><Generator>KeePassXC</Generator>"
                      "<DatabaseName>Passwords</DatabaseName></Meta><Root><Group><UUID>" +
                      uuid(0, 9) + "</UUID><Name>Passwords</Name><Group><UUID>" + uuid(1, 9) + "</UUID><Name>Web</Name>";
    // Older versions are nested in the current entry's history, oldest first, with no history of
    // their own.
    for (std::size_t i = 0; i < many; ++i)
        xml += entry(i, 0, "<History>" + entry(i, 2, "") + entry(i, 1, "") + "</History>");
    xml += "</Group></Group></Root></KeePassFile>\n";
    const fs::path xml_path = dir / "db.xml", db_path = dir / "db.kdbx", pw_path = dir / "pw";
    // Both streams are temporaries that are flushed and closed at the end of their statement, so
    // the files are complete before the command reads them.
    std::ofstream(xml_path) << xml;
    // The password is there twice because the command asks for it and then for a repeat, reading
    // both from standard input.
    std::ofstream(pw_path) << db_password << "\n" << db_password << "\n";
    int status = 0;
    // Error output is merged into `out` so that a failed status can be reported with its cause. If
    // no database was written, the read below yields an empty string.
    const std::string out = testing::run_output(fmt::format("keepassxc-cli import -q -p -t 100 '{}' '{}' < '{}' 2>&1",
                                                            xml_path.string(), db_path.string(), pw_path.string()),
                                                &status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(db_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `file` receives a scratch directory, which only the KeePassXC generator uses; the others build
// their export in memory.
struct Export {
    const char* name;
    Source source;
    std::function<std::string(const fs::path&)> file;
};

// One case per format, for the same reason as the hostile files.
class ImportBoundsExports : public ::testing::TestWithParam<Export> {};

TEST_P(ImportBoundsExports, RealExportsOfTenThousandItemsImport) {
    const Export& e = GetParam();
    // The other formats need no outside program, so only this case is skipped when the tool is
    // absent.
    if (e.source == Source::kdbx && !testing::have_program("keepassxc-cli")) {
        GTEST_SKIP() << "keepassxc-cli is not installed";
    }
    testing::TempDir dir;
    const std::string file = e.file(dir.path());
    ASSERT_FALSE(file.empty());
    std::optional<SecretString> password;
    if (e.source == Source::kdbx) password.emplace(db_password);
    auto set = parse_with(e.source, bytes_of(file), password);
    ASSERT_TRUE(set) << set.error().message();
    // An exact count catches records that were dropped, split or merged. For KeePassXC it also
    // shows that the 20,000 older versions are not imported as items of their own.
    EXPECT_EQ(set->items.size(), many);
    // gtest evaluates the streamed message only on failure, so `front()` is never called on an
    // empty list.
    EXPECT_TRUE(set->skipped.empty()) << set->skipped.front();
}

INSTANTIATE_TEST_SUITE_P(
    Each, ImportBoundsExports,
    ::testing::Values(Export{"1Password .1pux", Source::one_password1pux, [](const fs::path&) { return onepux_export(); }},
                      Export{"Bitwarden JSON", Source::bitwarden_json, [](const fs::path&) { return bitwarden_export(); }},
                      Export{"Bitwarden CSV", Source::bitwarden_csv, [](const fs::path&) { return bitwarden_csv_export(); }},
                      Export{"1Password CSV", Source::one_password_csv,
                             [](const fs::path&) { return onepassword_csv_export(); }},
                      Export{"KeePassXC database", Source::kdbx, [](const fs::path& d) { return keepassxc_export(d); }}),
    [](const ::testing::TestParamInfo<Export>& info) { return case_name(info.param.name); });

}  // namespace
}  // namespace tb::devtools::import::bounds_test
