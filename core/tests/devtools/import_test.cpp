/*
 * Tests the base of the import code from the bottom up: source words, the JSON report, CSV
 * splitting and column lookup, the text helpers for notes and one-time codes, and the .env
 * grammar. On top of these come the .env, 1Password and Bitwarden CSV readers, which turn a
 * fixture or inline text into an ImportSet that is compared as a whole. Unusable single entries
 * are listed in skipped, whereas text that cannot be parsed is a Format error and leaves no items.
 * A fixed clock is passed to the readers so that times are predictable.
 */
#include "devtools/import.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include <fmt/format.h>

#include "import_want.hpp"
#include "record_codec.hpp"
#include "totp.hpp"

namespace tb::devtools::import {
namespace {

using secrets::CustomField;
using secrets::ItemKind;

using want::expect_items;
// A short name for the shared fixed clock, so that no test here depends on the time of day.
const auto& import_clock = want::clock;

// ---- sources and records ----

TEST(ImportSource, ParsesEveryWordExactly) {
    // These words are accepted on input, several per source. What a source calls itself in output
    // is checked separately through name and label.
    const std::pair<Source::Value, std::vector<std::string_view>> table[] = {
        {Source::dotenv, {"dotenv", "env", ".env"}},
        {Source::one_password1pux, {"1password", "op", "1pux"}},
        {Source::one_password_csv, {"1password-csv", "op-csv"}},
        {Source::bitwarden_json, {"bitwarden", "bw", "bitwarden-json"}},
        {Source::bitwarden_csv, {"bitwarden-csv", "bw-csv"}},
        {Source::chrome_csv, {"chrome", "chrome-csv", "chromium", "brave", "opera", "vivaldi"}},
        {Source::edge_csv, {"edge", "edge-csv"}},
        {Source::firefox_csv, {"firefox", "firefox-csv"}},
        {Source::apple_passwords_csv, {"apple", "apple-passwords", "safari", "icloud", "keychain"}},
        {Source::last_pass_csv, {"lastpass", "lastpass-csv", "lp"}},
        {Source::kdbx, {"keepass", "keepassxc", "kdbx"}},
        {Source::kee_pass_csv, {"keepass-csv", "keepassxc-csv"}},
        {Source::tambrel, {"tambrel", "tambrel-json"}},
        {Source::tambrel_encrypted, {"tambrel-encrypted", "tbexport"}},
    };
    for (const auto& [source, words] : table) {
        for (auto word : words) {
            auto got = Source::parse(word);
            // Two layers are checked: the parse must succeed, and it must hold a source. Success
            // without a source is a valid outcome with another meaning, shown next.
            ASSERT_TRUE(got && *got) << word;
            EXPECT_EQ(**got, source) << word;
        }
    }
    // An empty word and "auto" succeed but name no source, which leaves the choice to detection. A
    // caller must not treat this as an error.
    for (auto word : {"", "auto"}) {
        auto got = Source::parse(word);
        ASSERT_TRUE(got) << word;
        EXPECT_EQ(*got, std::nullopt) << word;
    }
    // Words are matched exactly, so a capital letter or an outer blank is refused rather than
    // tidied.
    for (auto word : {"Auto", " auto", "KEEPASS", "chrome ", "csv"}) {
        auto got = Source::parse(word);
        ASSERT_FALSE(got) << word;
        EXPECT_EQ(got.error().kind(), Error::Kind::Format);
        // The message lists the main words only. Aliases such as brave, and tambrel-encrypted, are
        // accepted but not named, so a new main word has to be added to this text as well.
        EXPECT_EQ(got.error().message(),
                  fmt::format("unknown import format {} (auto, dotenv, 1password, 1password-csv, bitwarden, "
                              "bitwarden-csv, chrome, edge, firefox, apple, lastpass, keepass, keepass-csv, tambrel)",
                              word));
    }
}

TEST(ImportSource, NamesLabelsAndPasswords) {
    EXPECT_EQ(Source(Source::one_password1pux).name(), "one_password1pux");
    EXPECT_EQ(Source(Source::kdbx).name(), "kdbx");
    EXPECT_EQ(Source(Source::apple_passwords_csv).name(), "apple_passwords_csv");
    EXPECT_EQ(Source(Source::edge_csv).label(), "Microsoft Edge passwords CSV");
    EXPECT_EQ(Source(Source::kdbx).label(), "KeePass database (.kdbx)");
    EXPECT_EQ(Source(Source::tambrel_encrypted).label(), "tambrel export (password-protected)");
    // The loop relies on the enum values being contiguous, with dotenv first and tambrel_encrypted
    // last. A source added outside that range would not be covered.
    for (int v = Source::dotenv; v <= Source::tambrel_encrypted; ++v) {
        Source s(static_cast<Source::Value>(v));
        EXPECT_EQ(s.needs_password(), v == Source::kdbx || v == Source::tambrel_encrypted) << s.name();
    }
}

TEST(ImportReport, WritesKeysInDeclaredOrder) {
    ImportReport r;
    // The report is compared as text, so the order of the keys is part of the check. Empty lists
    // and maps are written out too, never left off.
    const std::string empty =
        R"({"added":0,"updated":0,"unchanged":0,"renamed":[],"vaults_created":[],"skipped":[],)"
        R"("targets":{},"otp_moved":[],"otp_manual":[],"as_note":[],"duplicates":[]})";
    EXPECT_EQ(json::to_text(r), empty);
    r.added = 2;
    r.renamed = {"Work: GitHub \u2192 GitHub (imported)"};
    // Work is put in first but Imported comes first in the expected text, since targets are
    // written in key order.
    r.targets = {{"Work", 2}, {"Imported", 1}};
    ImportDuplicate d{"Work", "GitHub", ItemId{}, {}};
    // Default ids are enough here: both item ids print the same text, which is why {0} appears
    // twice in the expected string below.
    d.matches.push_back({ProjectId{}, "Personal", "gh", ItemId{}, Time::from_unix(0)});
    r.duplicates.push_back(d);
    // Doubled braces are how fmt writes a literal brace; only {0} and {1} are filled in.
    const std::string want = fmt::format(
        "{{\"added\":2,\"updated\":0,\"unchanged\":0,\"renamed\":[\"Work: GitHub \u2192 GitHub (imported)\"],"
        "\"vaults_created\":[],\"skipped\":[],\"targets\":{{\"Imported\":1,\"Work\":2}},\"otp_moved\":[],"
        "\"otp_manual\":[],\"as_note\":[],\"duplicates\":[{{\"vault\":\"Work\",\"name\":\"GitHub\","
        "\"item_id\":\"{0}\",\"matches\":[{{\"vault_id\":\"{1}\",\"vault\":\"Personal\",\"name\":\"gh\","
        "\"item_id\":\"{0}\",\"updated_at\":\"1970-01-01T00:00:00Z\"}}]}}]}}",
        ItemId{}.to_string(), ProjectId{}.to_string());
    EXPECT_EQ(json::to_text(r), want);
}

TEST(ImportSet, GroupsCountItemsPerGroup) {
    ImportSet set;
    ASSERT_TRUE(dotenv("A=1\nB=2\nC=3\n", set, import_clock));
    // Items from a .env file have no group of their own, so they are counted under the empty name.
    EXPECT_EQ(set.groups(), (std::map<std::string, std::size_t>{{"", 3}}));
    set.items.push_back({"Work", "x", {}, {}});
    set.items.push_back({"B", "y", {}, {}});
    EXPECT_EQ(set.groups(), (std::map<std::string, std::size_t>{{"", 3}, {"B", 1}, {"Work", 1}}));
}

TEST(ImportSet, InjectableNames) {
    // A name must start with a letter or an underscore and may not contain a blank. "1X" fails on
    // its first character, and the empty name fails too.
    EXPECT_TRUE(injectable("DB_URL"));
    EXPECT_TRUE(injectable("_x1"));
    EXPECT_FALSE(injectable("1X"));
    EXPECT_FALSE(injectable("my key"));
    EXPECT_FALSE(injectable(""));
}

// ---- CSV ----

TEST(CsvRows, ReadsHeaderAndRaggedRecords) {
    // The input starts with a UTF-8 byte-order mark, which must not become part of the first
    // column name. Names are trimmed and lower-cased, a doubled quote inside a quoted cell stands
    // for one quote, and a line break inside quotes belongs to the cell.
    auto csv = csv_rows("\xEF\xBB\xBF Title ,URL,title2,Url\r\n"
                        "a,\"quoted, with \"\"quotes\"\"\",x\r\n"
                        "b\r\n"
                        "\r\n"
                        "c,\"two\nlines\",y,z,extra\r\n");
    ASSERT_TRUE(csv) << csv.error().text();
    // The later "url" column wins; " Title " is "title".
    EXPECT_EQ(csv->header, (std::map<std::string, std::size_t>{{"title", 0}, {"title2", 2}, {"url", 3}}));
    // The empty line makes no row, so three remain. Rows are not padded or cut to the width of the
    // header: the second has one cell and the third has five.
    ASSERT_EQ(csv->rows.size(), 3u);
    EXPECT_EQ(csv->rows[0], (CsvRow{"a", "quoted, with \"quotes\"", "x"}));
    EXPECT_EQ(csv->rows[1], (CsvRow{"b"}));
    EXPECT_EQ(csv->rows[2], (CsvRow{"c", "two\nlines", "y", "z", "extra"}));
    EXPECT_EQ(col(csv->header, csv->rows[0], {"title"}), "a");
    EXPECT_EQ(col(csv->header, csv->rows[0], {"url"}), std::nullopt);  // the row has no fourth field
    EXPECT_EQ(col(csv->header, csv->rows[2], {"url"}), "z");
}

// A field of 50 MiB, quoted and plain, comes back whole; the cost grows
// with its length, not its square (an 8 MiB field once took seconds).
TEST(CsvRows, AFiftyMebibyteFieldReadsWhole) {
    // Shifting 50 left by 20 bits gives 52,428,800 bytes.
    const std::size_t n = std::size_t{50} << 20;
    std::string field(n, 'x');
    // Varied letters are spread through the field so that a lost, repeated or swapped block shows
    // up, not just a wrong length. Since 4099 leaves 17 when divided by 26, the letter changes
    // from one mark to the next: 'a' at 0, then 'r' at 4099.
    for (std::size_t i = 0; i < n; i += 4099) field[i] = static_cast<char>('a' + i % 26);
    // Both forms are tried, because a quoted and a plain field follow different rules while they
    // are being read.
    for (bool quoted : {true, false}) {
        std::string text = "title,notes\r\nbig,";
        text += quoted ? "\"" + field + "\"" : field;
        text += "\r\nnext,small\r\n";
        // CPU time of the process is measured rather than elapsed time, so waiting for other
        // programs on a busy machine does not count.
        timespec t0{}, t1{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
        auto csv = csv_rows(text);
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
        ASSERT_TRUE(csv) << csv.error().text();
        ASSERT_EQ(csv->rows.size(), 2u);
        // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both 50 MiB texts if they
        // differed.
        EXPECT_TRUE(csv->rows[0].at(1).view() == field) << quoted;
        EXPECT_EQ(csv->rows[1], (CsvRow{"next", "small"}));
        // Loose: linear work is well under a second per 8 MiB even here.
        EXPECT_LT(double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9, 60.0) << quoted;
    }
}

TEST(CsvRows, EmptyFileHasNoHeader) {
    // An empty text is not an error. It gives no columns and no rows, so a caller has to cope with
    // an empty header.
    auto csv = csv_rows("");
    ASSERT_TRUE(csv);
    EXPECT_TRUE(csv->header.empty());
    EXPECT_TRUE(csv->rows.empty());
}

TEST(CsvRows, RefusesBadQuotingAndBadText) {
    // The first three cases break the quoting rules: a quote inside a plain cell, text after a
    // closing quote, and a quote that never closes. The others break UTF-8; in "zo\xE9,x" the byte
    // E9 announces two more bytes, but a comma follows.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"name,password\na,b\"c\n", "bad CSV: error parsing data while strict checking enabled"},
        {"name,password\n\"a\"b,c\n", "bad CSV: error parsing data while strict checking enabled"},
        {"name,password\n\"never closed,x\n", "bad CSV: error parsing data while strict checking enabled"},
        {"name,password\nzo\xE9,x\n", "bad CSV: not UTF-8 text"},
        {"name,password\n\xED\xA0\x80,x\n", "bad CSV: not UTF-8 text"},  // a surrogate
        {"\xEF\xBB", "bad CSV: not UTF-8 text"},                         // a cut byte-order mark
    };
    for (const auto& [text, message] : cases) {
        auto csv = csv_rows(text);
        ASSERT_FALSE(csv) << text;
        EXPECT_EQ(csv.error().kind(), Error::Kind::Format);
        EXPECT_EQ(csv.error().message(), message) << text;
    }
}

TEST(CsvCol, FirstNameThatIsAColumnDecides) {
    auto csv = csv_rows("username,login,email\n  ,bob, b@x \n");
    ASSERT_TRUE(csv);
    const CsvRow& row = csv->rows.at(0);
    // The username column exists, so its blank cell settles the matter: the result is empty, and
    // "bob" from login is not tried.
    EXPECT_EQ(col(csv->header, row, {"username", "login"}), std::nullopt);
    // "user" is not a column, so the search moves on to login. Lookup falls through on a missing
    // column, not on an empty cell.
    EXPECT_EQ(col(csv->header, row, {"user", "login"}), "bob");
    EXPECT_EQ(col(csv->header, row, {"email"}), "b@x");
    EXPECT_EQ(col(csv->header, row, {"nothing"}), std::nullopt);
}

// ---- notes, JSON values, one-time codes, names ----

TEST(NoteLines, JoinsNoteAndLines) {
    const std::vector<NoteLine> two = {{"PIN", "1234"}, {"One-time password", "ABC"}};
    // lines_of returns an empty string when there is nothing to write, whereas note_with below
    // returns no value. That difference keeps an item without text from getting an empty note.
    EXPECT_EQ(lines_of(std::nullopt, {}), "");
    EXPECT_EQ(lines_of(std::string("note"), {}), "note");
    EXPECT_EQ(lines_of(std::nullopt, two), "PIN: 1234\nOne-time password: ABC");
    EXPECT_EQ(lines_of(std::string("note"), two), "note\nPIN: 1234\nOne-time password: ABC");
    // An empty note adds no line of its own, so the result does not start with a line break.
    EXPECT_EQ(lines_of(std::string(""), two), "PIN: 1234\nOne-time password: ABC");
    EXPECT_EQ(note_with(std::nullopt, {}), std::nullopt);
    EXPECT_EQ(note_with(std::string(""), {}), std::nullopt);
    EXPECT_EQ(note_with(std::string("n"), two), "n\nPIN: 1234\nOne-time password: ABC");
}

TEST(StrOf, TurnsJsonValuesIntoText) {
    // Empty strings, null and arrays give nothing, while numbers and booleans become their text.
    // In an object some keys are preferred: concealed wins over value, and an empty totp gives way
    // to value. A single member with some other name is followed down, so other, then string,
    // leads to "deep"; with two such members, a and b, nothing is chosen.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"("text")", "text"},
        {R"("")", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"42", "42"},
        {"-1.5", "-1.5"},
        {"true", "true"},
        {"false", "false"},
        {R"({"value":"v","concealed":"c"})", "c"},
        {R"({"totp":"","value":"v"})", "v"},
        {R"({"privateKey":"k","email_address":"e"})", "k"},
        {R"({"other":{"string":"deep"}})", "deep"},
        {R"({"a":"1","b":"2"})", std::nullopt},
        {R"({"a":null})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(str_of(json::Value::parse(text)), want) << text;
}

TEST(IdNames, MapsIdsToNamesLaterWins) {
    // Entries that lack a name, have a number as id, or are no object at all are passed over
    // without an error. Id 1 appears twice, and "Home" replaces "Work".
    auto v = json::Value::parse(
        R"([{"id":"1","name":"Work"},{"id":"2"},{"id":3,"name":"x"},"junk",{"id":"1","name":"Home"},)"
        R"({"id":"4","name":"Four"}])");
    EXPECT_EQ(id_names(v), (std::unordered_map<std::string, std::string>{{"1", "Home"}, {"4", "Four"}}));
    // A single object is not a list, so it gives an empty map even though it has both an id and a
    // name.
    EXPECT_TRUE(id_names(json::Value::parse(R"({"id":"1","name":"x"})")).empty());
}

// This form also carries the account "alice", which the bare key below does not. A later test uses
// that to tell which of the two was kept.
constexpr std::string_view code_a = "otpauth://totp/Acme:alice?secret=JBFHX9CSUMMI2IFV";
constexpr std::string_view code_a_bare = "jbsw y3dp ehpk 3pxp";  // the same key
constexpr std::string_view code_b = "otpauth://totp/Other?secret=KRSXG5CTMVRXEZLUKN2XAZLSKNSWG4TFOQ";

TEST(TakeOtpLines, MovesTheFirstCodeAndReportsTheRest) {
    struct Case {
        std::string text;
        // The text that remains after the code lines have been taken out.
        std::string kept;
        bool found;
        // One message for each code line that had to stay in the text, in the wording the user
        // sees.
        std::vector<std::string> messages;
    };
    const std::string a = fmt::format("One-time password: {}", code_a);
    const std::string a2 = fmt::format("One-time password: {}", code_a_bare);
    const std::string b = fmt::format("One-time password: {}", code_b);
    const std::string bad = "One-time password: not-base32!";
    const std::string short_key = "One-time password: JBSWY3DP";
    // A usable code is cut out together with its line, a repeat of the same key goes silently, and
    // a different second key stays with a message. Codes that cannot be read stay too. JBSWY3DP
    // has 8 base32 characters, 40 bits, and is too short, while the 16 characters of the first
    // key, 80 bits, pass. The prefix must match exactly: a small "o" or no blank after the colon
    // makes it ordinary text. Line ends come out as a plain newline, and the last one is dropped.
    const Case cases[] = {
        {"plain\nnote\n", "plain\nnote", false, {}},
        {a, "", true, {}},
        {"before\r\n" + a + "\r\nafter", "before\nafter", true, {}},
        {a + "\n" + a2, "", true, {}},  // a repeat of the found code
        {a + "\n" + b, b, true, {"has more than one two-factor key; the extra one is left in the note"}},
        {bad + "\nx",
         bad + "\nx",
         false,
         {"two-factor key is not a standard TOTP key (the 2FA secret is not valid base32); left in the note"}},
        {short_key, short_key, false,
         {"two-factor key is not a standard TOTP key (the 2FA secret is too short); left in the note"}},
        {"one-time password: JBFHX9CSUMMI2IFV", "one-time password: JBFHX9CSUMMI2IFV", false, {}},
        {"One-time password:JBFHX9CSUMMI2IFV", "One-time password:JBFHX9CSUMMI2IFV", false, {}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop because it is read as well as written: a code left from an
        // earlier case would change what counts as a repeat.
        std::optional<totp::Totp> found;
        std::vector<std::string> messages;
        EXPECT_EQ(take_otp_lines(c.text, found, messages), c.kept) << c.text;
        EXPECT_EQ(found.has_value(), c.found) << c.text;
        EXPECT_EQ(messages, c.messages) << c.text;
    }
}

TEST(TakeOtpLines, ACodeFoundBeforeDropsItsRepeats) {
    // The bare form is set up as already found, so the first line in the text below is the same
    // key written differently, and the second is another key.
    std::optional<totp::Totp> found = totp::Totp::parse(code_a_bare).value();
    std::vector<std::string> messages;
    std::string text = fmt::format("x\nOne-time password: {}\nOne-time password: {}", code_a, code_b);
    EXPECT_EQ(take_otp_lines(text, found, messages), fmt::format("x\nOne-time password: {}", code_b));
    // The single message is for the other key. Dropping a repeat is not reported, because nothing
    // is lost.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(found->account, std::nullopt);  // the first code stays
}

TEST(Texty, NotesMultiLineValuesAndCodeLines) {
    auto item = [](ItemKind kind, std::string value) {
        auto i = secrets::SecretItem::make(std::move(value));
        i.kind = kind;
        return i;
    };
    // A note always counts as text, even with one line. Items of other kinds count when their
    // value has several lines or starts with the one-time password prefix.
    EXPECT_TRUE(texty(item(ItemKind::note, "one line")));
    EXPECT_TRUE(texty(item(ItemKind::password, "a\nb")));
    EXPECT_TRUE(texty(item(ItemKind::password, "One-time password: X")));
    EXPECT_FALSE(texty(item(ItemKind::password, "hunter2")));
    // The blank before the prefix is enough for the value not to be seen as a code line.
    EXPECT_FALSE(texty(item(ItemKind::api_key, " One-time password: X")));
}

TEST(CleanItemName, CleansAndCuts) {
    // The string holds 400 characters, twice what a name may have, so half of it must go.
    const std::string e200(400, 'e');
    std::string accents;
    // Each é takes two bytes, so 201 of them are 402 bytes. The expected 400 bytes are 200 whole
    // characters, which shows that the limit counts characters; a limit in bytes would keep only
    // 100.
    for (int i = 0; i < 201; ++i) accents += "\xC3\xA9";  // é
    const std::pair<std::string, std::string> cases[] = {
        {"a/b", "a\u2215b"},
        {"Visa #2", "Visa \uFF032"},
        {"   ", "Untitled"},
        {"", "Untitled"},
        {"\t\n", "Untitled"},
        {" GitHub ", "GitHub"},
        {"a\tb\u0085c\x7F" "d", "a b c d"},
        {"\x01name\x1F", "name"},
        {"tb://Vault/Name", "tb:\u2215\u2215Vault\u2215Name"},
        {e200, std::string(200, 'e')},
        {accents, accents.substr(0, 400)},
        {std::string(199, 'x') + "  y", std::string(199, 'x')},  // cut, then trimmed
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(clean_item_name(name), want) << name;
}

// ---- .env ----

TEST(Dotenv, GrammarCases) {
    struct Case {
        std::string text;
        // A list rather than a map, because the order of the file and repeated keys are kept:
        // "A=1" and "A=2" give two pairs.
        std::vector<EnvPair> pairs;
    };
    // Without quotes, a hash starts a comment only after a blank, so "x#y" stays whole while "x #
    // y" gives "x". Double quotes decode \n, \t, \r, \" and \\, and an unknown escape such as \q
    // just loses its backslash. Single quotes decode nothing and end at the next quote, so 'it''s'
    // gives "it". Text after a closing quote is dropped. "export" is removed only before a space;
    // with a tab it stays part of the key.
    const Case cases[] = {
        {"export PORT = 8080 # web", {{"PORT", "8080"}}},
        {"A=x#y", {{"A", "x#y"}}},
        {"A=x # y", {{"A", "x"}}},
        {R"(A="a\nb\tc\rd\"e\\f\qg")", {{"A", "a\nb\tc\rd\"e\\fqg"}}},
        {R"(A='a\nb')", {{"A", "a\\nb"}}},
        {"A=\"v\" # trailing comment", {{"A", "v"}}},
        {"A=\"v\"tail", {{"A", "v"}}},
        {"A='it''s'", {{"A", "it"}}},
        {"KEY=", {{"KEY", ""}}},
        {"=value", {{"", "value"}}},
        {"A=b=c", {{"A", "b=c"}}},
        {"exporter=1\nexport\tX=2", {{"exporter", "1"}, {"export\tX", "2"}}},
        {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
        {"  # c\n\n\r\nB = 2\r\n", {{"B", "2"}}},
        {"A=\"open\n  two\nthree\nend\"\nB=1", {{"A", "open\n  two\nthree\nend"}, {"B", "1"}}},
        {"A='open\n\\n x '\nB=1", {{"A", "open\n\\n x "}, {"B", "1"}}},
        {"A=\"esc \\\"\nstill\"", {{"A", "esc \"\nstill"}}},
        // Never closed: the rest of the file is the value, taken as written.
        {"A=\"never\nB=1\nC=2  \n", {{"A", "\"never\nB=1\nC=2"}}},
        {"A=\"", {{"A", "\""}}},
        {"A=\"\\", {{"A", "\"\\"}}},
    };
    // Quoted values may span lines and keep their inner blanks. If the quote never closes, the
    // opening quote itself is part of the value, and only the end is trimmed.
    for (const auto& c : cases) {
        auto got = parse_dotenv(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error().text();
        EXPECT_EQ(*got, c.pairs) << c.text;
    }
}

TEST(Dotenv, LineErrorsCountEveryLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"JUSTTEXT", "line 1: expected KEY=VALUE"},
        {"# c\n\nA=1\nexport B", "line 4: expected KEY=VALUE"},
        // The value closes three lines after it opened; the error is on line 5.
        {"A=\"one\ntwo\nthree\nfour\"\nBROKEN\n", "line 5: expected KEY=VALUE"},
    };
    for (const auto& [text, message] : cases) {
        auto got = parse_dotenv(text);
        // One bad line refuses the whole text; the valid pairs before it are not returned.
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error().kind(), Error::Kind::Format);
        EXPECT_EQ(got.error().message(), message);
    }
}

TEST(Dotenv, StripQuoted) {
    // The result is the raw text between the quotes, with escapes left in place for a later step.
    // In double quotes a backslash protects the next quote, so the value runs on to the second
    // one.
    EXPECT_EQ(strip_quoted("\"a\\\"b\"c", '"'), "a\\\"b");
    // In single quotes a backslash protects nothing, so the value ends at the quote right after it
    // and the backslash is its last character.
    EXPECT_EQ(strip_quoted("'a\\'b'", '\''), "a\\");
    // Empty quotes give an empty string. No result at all means that the quote never closed or
    // that the text does not begin with the quote asked for.
    EXPECT_EQ(strip_quoted("\"\"", '"'), "");
    EXPECT_EQ(strip_quoted("\"", '"'), std::nullopt);
    EXPECT_EQ(strip_quoted("\"abc", '"'), std::nullopt);
    EXPECT_EQ(strip_quoted("\"ab\\\"", '"'), std::nullopt);
    EXPECT_EQ(strip_quoted("x\"a\"", '"'), std::nullopt);
    EXPECT_EQ(strip_quoted("'a'", '"'), std::nullopt);
}

TEST(Dotenv, GuessKind) {
    // Password words are tried before key words, so PASSWORD_KEY is a password. "pwd" counts at
    // the end of a name but not at the start, which makes PWD_FILE plain text. Letter case does
    // not matter, and a name with letters outside ASCII is still matched by its ending.
    const std::pair<std::string_view, ItemKind> cases[] = {
        {"DB_PASSWORD", ItemKind::password}, {"db_pwd", ItemKind::password},   {"GITHUB_TOKEN", ItemKind::api_key},
        {"AUTH_HEADER", ItemKind::api_key},  {"PORT", ItemKind::text},         {"PASSWORD_KEY", ItemKind::password},
        {"smtp_passwd", ItemKind::password}, {"PWD_FILE", ItemKind::text},      {"aws_secret", ItemKind::api_key},
        {"gcp_credentials", ItemKind::api_key}, {"api_key", ItemKind::api_key}, {"straße_key", ItemKind::api_key},
    };
    // Names are compared instead of the kinds themselves, so a failure prints readable words.
    for (const auto& [name, kind] : cases) EXPECT_EQ(guess_kind(name).name(), kind.name()) << name;
}

TEST(Dotenv, FixtureBecomesItems) {
    ImportSet set;
    ASSERT_TRUE(dotenv(want::fixture("sample.env"), set, import_clock));
    // Even the pair with an empty value and the one with an empty key become items here; cleaning
    // names is a separate step.
    expect_items(set, {
                          {"", "PORT", ItemKind::text, "8080"},
                          {"", "A", ItemKind::text, "x#y"},
                          {"", "DQ", ItemKind::text, "line1\nline2\ttab \"q\" \\x"},
                          {"", "SQ", ItemKind::text, "line1\\nline2"},
                          {"", "MULTI", ItemKind::text, "first\n  second\nthird\nend"},
                          {"", "EMPTY", ItemKind::text, ""},
                          {"", "", ItemKind::text, "value"},
                          {"", "DB_PASSWORD", ItemKind::password, "hunter2"},
                          {"", "db_pwd", ItemKind::password, "pwd"},
                          {"", "GITHUB_TOKEN", ItemKind::api_key, "ghp_123"},
                          {"", "AUTH_HEADER", ItemKind::api_key, "Bearer abc"},
                          {"", "PASSWORD_KEY", ItemKind::password, "pk"},
                          {"", "TRAIL", ItemKind::text, "quoted"},
                          {"", "SPACED", ItemKind::text, "padded value"},
                      });
    EXPECT_EQ(set.skipped, std::vector<std::string>{"REF: its value is a tb:// reference"});
    EXPECT_TRUE(set.otp_manual.empty());
    EXPECT_TRUE(set.as_note.empty());
}

TEST(Dotenv, BadFilesFailWhole) {
    // Both texts begin with a valid A=1, so the empty item list checked below shows that a failed
    // read adds nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"A=1\nB=\xFF\n", "the .env file is not UTF-8 text"},
        {"A=1\nB=2\nnot a pair\nC=3", "line 3: expected KEY=VALUE"},
    };
    for (const auto& [text, message] : cases) {
        ImportSet set;
        auto r = dotenv(text, set, import_clock);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Error::Kind::Format);
        EXPECT_EQ(r.error().message(), message);
        EXPECT_TRUE(set.items.empty());
    }
}

// ---- 1Password and Bitwarden CSV ----

TEST(OnePasswordCsv, FixtureBecomesItems) {
    ImportSet set;
    ASSERT_TRUE(one_password_csv(want::fixture("1password.csv"), set, import_clock));
    // The line break inside the quoted note keeps its \r\n, while the code line is joined with a
    // plain newline. A row without a password becomes a note. That holds for a code alone as well,
    // where the code line is the value.
    expect_items(set, {
                          {"1Password", "GitHub", ItemKind::password, "pw1", "alice", "https://github.com",
                           "line one\r\nline two\nOne-time password: otpauth://totp/GitHub:alice?secret="
                           "JBFHX9CSUMMI2IFV"},
                          {"1Password", "Say \"hi\"", ItemKind::note, "door 1234"},
                          {"1Password", "Code only", ItemKind::note, "One-time password: JBFHX9CSUMMI2IFV"},
                      });
    EXPECT_EQ(set.skipped,
              (std::vector<std::string>{"Only title: no password or notes", "Short: no password or notes"}));
}

TEST(OnePasswordCsv, AlternativeColumns) {
    ImportSet set;
    // The header uses other names for the same data: name for title, login for username, website
    // for the address, notesPlain for the notes. The second row has only a note, and it is
    // imported with an empty name.
    ASSERT_TRUE(one_password_csv("name,login,website,password,notesPlain,TOTP\n"
                                 "Mail,bob,https://mail.example,pw,n,JBFHX9CSUMMI2IFV\n"
                                 ",,,,n2,\n",
                                 set, import_clock));
    expect_items(set, {
                          {"1Password", "Mail", ItemKind::password, "pw", "bob", "https://mail.example",
                           "n\nOne-time password: JBFHX9CSUMMI2IFV"},
                          {"1Password", "", ItemKind::note, "n2"},
                      });
}

TEST(BitwardenCsv, FixtureBecomesItems) {
    ImportSet set;
    ASSERT_TRUE(bitwarden_csv(want::fixture("bitwarden.csv"), set, import_clock));
    // The folder becomes the group, and "Bitwarden" stands in where there is none. Custom fields
    // alone are enough to keep a row: "Fields only" becomes a note with an empty value. A row is
    // skipped only when it has no fields either.
    expect_items(set, {
                          {"Work", "GitLab", ItemKind::password, "pw2", "bob", "https://gitlab.com",
                           "note text\nOne-time password: JBFHX9CSUMMI2IFV",
                           {{"PIN", "1234", secrets::FieldKind::text}, {"Recovery", "abc", secrets::FieldKind::text}}},
                          {"Bitwarden", "Server notes", ItemKind::note, "ssh notes"},
                          {"Bitwarden", "Fields only", ItemKind::note, "", {}, {}, {},
                           {{"Key", "v", secrets::FieldKind::text}}},
                      });
    EXPECT_EQ(set.skipped, std::vector<std::string>{"Empty: nothing to import"});
}

TEST(BitwardenCsv, CollectionsAndLoginOnlyColumns) {
    ImportSet set;
    // There is no folder column in this header, so collections supplies the group.
    ASSERT_TRUE(bitwarden_csv("collections,name,notes,login_uri,login_username,login_totp\n"
                              "Team,Note with user,text,https://x.example,ann,\n"
                              "Team,Code only,,,,JBFHX9CSUMMI2IFV\r\n",
                              set, import_clock));
    // Without a password the username and address are not taken.
    expect_items(set, {
                          {"Team", "Note with user", ItemKind::note, "text"},
                          {"Team", "Code only", ItemKind::note, "One-time password: JBFHX9CSUMMI2IFV"},
                      });
    // An empty folder cell decides even when collections has text.
    ImportSet folders;
    ASSERT_TRUE(bitwarden_csv("folder,collections,name,login_password\n,Team,A,pw\n", folders, import_clock));
    // The folder cell is present but empty, so the group falls back to the default and is not
    // "Team". This is the same first-column rule that CsvCol checks.
    EXPECT_EQ(folders.items.at(0).group, "Bitwarden");
}

TEST(CsvReaders, BadFilesFailWhole) {
    const std::string stray = "name,login_password\nA,pw\nB,p\"w\n";
    // C3 must be followed by a continuation byte, and 28 is not one. The column names here suit
    // 1Password and those above suit Bitwarden, but both texts fail before columns matter, so each
    // can be given to both readers.
    const std::string not_utf8 = "title,password\nA,\xC3\x28\n";
    // The two functions have the same signature, which is what lets them share one braced list.
    for (auto reader : {one_password_csv, bitwarden_csv}) {
        for (const auto& [text, message] :
             {std::pair{stray, "bad CSV: error parsing data while strict checking enabled"},
              std::pair{not_utf8, "bad CSV: not UTF-8 text"}}) {
            ImportSet set;
            auto r = reader(text, set, import_clock);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), message);
            // Row A of the first text is valid, yet it must not remain in the set after the
            // failure in row B.
            EXPECT_TRUE(set.items.empty());
            EXPECT_TRUE(set.skipped.empty());
        }
    }
}

}  // namespace
}  // namespace tb::devtools::import
