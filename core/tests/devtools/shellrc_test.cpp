/*
 * Tests the code that takes secrets out of shell start-up files and puts them back, in POSIX, fish
 * and PowerShell syntax. Small tables first pin down how one line is read, quoted and judged.
 * Later tests run the whole path: find picks out the lines of a text, rewrite takes that same text
 * with those findings and swaps in a loader or references, and undo turns the result back by
 * asking a resolver for each value. The last test feeds the rewritten and restored files to
 * installed shells and compares what they print. The tests share one scanner that holds no known
 * vault values.
 */
#include "devtools/shellrc.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <fmt/format.h>

#include "devtools/scan.hpp"
#include "peers.hpp"
#include "testing.hpp"

namespace tb::devtools::shellrc {
namespace {

using crypto::SecretString;
using Map = std::map<std::string, std::string>;

// The ending follows every line, the last one too, so a text built here ends in a newline. Tests
// that need a text without a final ending write it out by hand instead.
std::string joined(std::initializer_list<std::string_view> lines, std::string_view end = "\n") {
    std::string out;
    for (auto l : lines) out += std::string(l) + std::string(end);
    return out;
}

// Built on first use and handed out as const, so no test can add known values that would change
// the findings of another. A test that needs known values makes its own scanner.
const scan::Scanner& plain_scanner() {
    static const scan::Scanner s = scan::Scanner::make();
    return s;
}

// A token of the GitHub shape, put together so this file holds none.
const std::string github_token = std::string("gh") + "p_" + "Ab3Cd5Ef7Gh9Jk2Mn4Pq6Rs8Tu0Vw1Xy4Zz9Q";

// Shell names must match exactly, so "Bash" and "pwsh " with its trailing space give no dialect.
// Paths are looser: case is ignored and something always comes back, with POSIX as the fallback.
TEST(ShellDialect, ParsesNamesAndPaths) {
    struct Case { const char* shell; std::optional<Dialect> d; };
    const Case names[] = {{"sh", Dialect::Posix},   {"zsh", Dialect::Posix},        {"bash", Dialect::Posix},
                          {"posix", Dialect::Posix}, {"fish", Dialect::Fish},        {"pwsh", Dialect::PowerShell},
                          {"powershell", Dialect::PowerShell}, {"Bash", {}},         {"FISH", {}},
                          {"csh", {}},               {"", {}},                      {"pwsh ", {}}};
    for (const auto& c : names) EXPECT_EQ(Dialect::parse(c.shell), c.d) << c.shell;
    struct PathCase { const char* path; Dialect d; };
    // Just the final extension counts. "~/.config/fish/" has fish in a directory name but no
    // extension, and "profile.ps1.bak" ends in .bak, so both fall back to POSIX.
    const PathCase paths[] = {{"~/.config/fish/config.fish", Dialect::Fish},
                              {"Microsoft.PowerShell_profile.PS1", Dialect::PowerShell},
                              {"~/.zshrc", Dialect::Posix},
                              {"/etc/fish.d/CONF.FISH", Dialect::Fish},
                              {"~/.config/fish/", Dialect::Posix},
                              {"profile.ps1.bak", Dialect::Posix},
                              {"", Dialect::Posix}};
    for (const auto& c : paths) EXPECT_EQ(Dialect::for_path(c.path), c.d) << c.path;
}

// Separates three outcomes: the line is no assignment, it is an assignment whose value can't be
// read, or both name and value are known. An empty value is a read value, not an unreadable one.
struct LineCase {
    Dialect dialect;
    std::string line;
    const char* name;                   // nullptr: no assignment
    std::optional<std::string> value;   // nullopt: unreadable
    bool indented = false;
};

// The reader takes a value only when it is certain of it, because a wrong guess would later be
// stored as the secret. A variable, a command substitution, an unclosed quote or stray text after
// the value therefore gives the name without a value.
TEST(ShellParseLine, ReadsEachDialectAsItsShellDoes) {
    // Some rows turn on rules of a single shell. In POSIX double quotes a backslash vanishes only
    // before $, `, " or \, so a\qb keeps it, and in "abc\" the last quote is escaped and the
    // string never closes. A final semicolon is accepted for POSIX but not for fish. PowerShell
    // treats curly single quotes like straight ones, so 'a’b' ends early and is unreadable, while
    // the doubled ’’ reads as one.
    const LineCase cases[] = {
        // POSIX shells
        {Dialect::Posix, R"(export API_TOKEN="a\$b")", "API_TOKEN", "a$b"},
        {Dialect::Posix, R"(export API_TOKEN="a\\b\"c\`d")", "API_TOKEN", "a\\b\"c`d"},
        {Dialect::Posix, R"(export API_TOKEN="a\qb")", "API_TOKEN", "a\\qb"},
        {Dialect::Posix, R"(export API_TOKEN="$HOME")", "API_TOKEN", {}},
        {Dialect::Posix, R"(export API_TOKEN="a`id`")", "API_TOKEN", {}},
        {Dialect::Posix, R"(export API_TOKEN="abc)", "API_TOKEN", {}},
        {Dialect::Posix, R"(export API_TOKEN="abc\)", "API_TOKEN", {}},
        {Dialect::Posix, "export API_TOKEN='it''s'", "API_TOKEN", {}},
        {Dialect::Posix, "export API_TOKEN='a \"$b\\'", "API_TOKEN", "a \"$b\\"},
        {Dialect::Posix, "export API_TOKEN='abc", "API_TOKEN", {}},
        {Dialect::Posix, "export API_TOKEN=abc; # note", "API_TOKEN", {}},
        {Dialect::Posix, "export API_TOKEN=abc;", "API_TOKEN", "abc"},
        {Dialect::Posix, "export API_TOKEN=abc ;", "API_TOKEN", "abc"},
        {Dialect::Posix, "export API_TOKEN=abc # note", "API_TOKEN", "abc"},
        {Dialect::Posix, "export API_TOKEN=abc\u2003# note", "API_TOKEN", "abc"},
        {Dialect::Posix, "export API_TOKEN=abc\u00a0def", "API_TOKEN", {}},
        {Dialect::Posix, "export API_TOKEN=abc def", "API_TOKEN", {}},
        {Dialect::Posix, "export API_TOKEN=abc   ", "API_TOKEN", "abc"},
        {Dialect::Posix, "export API_TOKEN=", "API_TOKEN", ""},
        {Dialect::Posix, "export API_TOKEN=a#b", "API_TOKEN", "a#b"},
        {Dialect::Posix, "export API_TOKEN=a|b", "API_TOKEN", {}},
        {Dialect::Posix, "export API_TOKEN=a$b", "API_TOKEN", {}},
        {Dialect::Posix, "export API_TOKEN=$(pass show x)", "API_TOKEN", {}},
        {Dialect::Posix, "\texport API_TOKEN=abc", "API_TOKEN", "abc", true},
        {Dialect::Posix, "  export _x9=abc", "_x9", "abc", true},
        {Dialect::Posix, "API_TOKEN=abc", nullptr, {}},
        {Dialect::Posix, "exportAPI_TOKEN=abc", nullptr, {}},
        {Dialect::Posix, "export 9X=abc", nullptr, {}},
        {Dialect::Posix, "export API-TOKEN=abc", nullptr, {}},
        {Dialect::Posix, "export API_TOKEN", nullptr, {}},
        {Dialect::Posix, "# export API_TOKEN=abc", nullptr, {}},
        // fish
        {Dialect::Fish, "set -g API_TOKEN abc", nullptr, {}},
        {Dialect::Fish, "set -l API_TOKEN abc", nullptr, {}},
        {Dialect::Fish, "set --exports API_TOKEN abc", nullptr, {}},
        {Dialect::Fish, "set API_TOKEN abc", nullptr, {}},
        {Dialect::Fish, "set --export API_TOKEN abc", "API_TOKEN", "abc"},
        {Dialect::Fish, "set -Ux API_TOKEN abc", "API_TOKEN", "abc"},
        {Dialect::Fish, "set -g -x API_TOKEN abc", "API_TOKEN", "abc"},
        {Dialect::Fish, "set -gx API_TOKEN abc; echo", "API_TOKEN", {}},
        {Dialect::Fish, "set -gx API_TOKEN abc;", "API_TOKEN", {}},
        {Dialect::Fish, "set -gx API_TOKEN a|b", "API_TOKEN", {}},
        {Dialect::Fish, "set -gx API_TOKEN a*b", "API_TOKEN", {}},
        {Dialect::Fish, "set -gx API_TOKEN abc # note", "API_TOKEN", "abc"},
        {Dialect::Fish, "set -gx API_TOKEN \"a b\"", "API_TOKEN", "a b"},
        {Dialect::Fish, "set -gx API_TOKEN \"a$b\"", "API_TOKEN", {}},
        {Dialect::Fish, "set -gx API_TOKEN \"a\\b\"", "API_TOKEN", {}},
        {Dialect::Fish, R"(set -gx API_TOKEN 'it\'s')", "API_TOKEN", "it's"},
        {Dialect::Fish, R"(set -gx API_TOKEN 'a\\b')", "API_TOKEN", "a\\b"},
        {Dialect::Fish, R"(set -gx API_TOKEN 'a\nb')", "API_TOKEN", "a\\nb"},
        {Dialect::Fish, R"(set -gx API_TOKEN 'a\')", "API_TOKEN", {}},
        {Dialect::Fish, "set -gx API_TOKEN ", "API_TOKEN", ""},
        {Dialect::Fish, "    set -gx API_TOKEN abc", "API_TOKEN", "abc", true},
        // PowerShell
        {Dialect::PowerShell, "$ENV:API_TOKEN = 'it''s'", "API_TOKEN", "it's"},
        {Dialect::PowerShell, "$env:API_TOKEN = abc", "API_TOKEN", {}},
        {Dialect::PowerShell, "$env:API_TOKEN = ", "API_TOKEN", {}},
        {Dialect::PowerShell, "$env:API_TOKEN=''", "API_TOKEN", ""},
        {Dialect::PowerShell, "$Env:API_TOKEN = \"abc\" # note", "API_TOKEN", "abc"},
        {Dialect::PowerShell, "$env:API_TOKEN = \"a$b\"", "API_TOKEN", {}},
        {Dialect::PowerShell, "$env:API_TOKEN = \"a`nb\"", "API_TOKEN", {}},
        {Dialect::PowerShell, "$env:API_TOKEN = \"a\u201Db\"", "API_TOKEN", {}},
        {Dialect::PowerShell, "$env:API_TOKEN = 'a\u2019b'", "API_TOKEN", {}},
        {Dialect::PowerShell, "$env:API_TOKEN = 'a\u2019\u2019b'", "API_TOKEN", "a\u2019b"},
        {Dialect::PowerShell, "$env:API_TOKEN = \u2018ab\u2019", "API_TOKEN", "ab"},
        {Dialect::PowerShell, "$env:API_TOKEN = 'abc", "API_TOKEN", {}},
        {Dialect::PowerShell, "$env:API_TOKEN = 'abc' x", "API_TOKEN", {}},
        {Dialect::PowerShell, "$envAPI_TOKEN = 'abc'", nullptr, {}},
        {Dialect::PowerShell, "$API_TOKEN = 'abc'", nullptr, {}},
    };
    for (const auto& c : cases) {
        auto a = parse_line(c.line, c.dialect);
        // With no name expected, the row's value and indented fields are not looked at.
        if (!c.name) {
            EXPECT_FALSE(a) << c.line;
            continue;
        }
        // An assertion, not an expectation, because the lines below dereference the result. A
        // failure here ends the whole test, so later rows go unchecked.
        ASSERT_TRUE(a) << c.line;
        EXPECT_EQ(a->name, c.name) << c.line;
        EXPECT_EQ(a->indented, c.indented) << c.line;
        if (c.value) {
            ASSERT_TRUE(a->value) << c.line;
            EXPECT_EQ(a->value->view(), *c.value) << c.line;
        } else {
            EXPECT_FALSE(a->value) << c.line;
        }
    }
}

// Each dialect escapes a quote in its own way. POSIX closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'. Fish puts a backslash before each quote and
// backslash, so a\'b becomes a\\\'b. PowerShell doubles the quote, and does the same for the four
// curly single quotes, as it would otherwise end the string at them.
TEST(ShellExportLine, QuotesSoEachDialectReadsTheValueBack) {
    struct Case { Dialect d; const char* value; const char* line; };
    const Case cases[] = {
        {Dialect::Posix, "it's", R"(export K='it'\''s')"},
        {Dialect::Posix, "a\\b $c", R"(export K='a\b $c')"},
        {Dialect::Fish, "it's", R"(set -gx K 'it\'s')"},
        {Dialect::Fish, "a\\'b", R"(set -gx K 'a\\\'b')"},
        {Dialect::PowerShell, "it's", "$env:K = 'it''s'"},
        {Dialect::PowerShell, "a\u2018b\u2019c\u201Ad\u201Be", "$env:K = 'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be'"},
    };
    // Values for the round trip below, chosen to hold what some dialect treats specially: nothing
    // at all, quotes of several kinds, backslashes, a dollar sign, a backtick, a space and letters
    // outside ASCII.
    const char* values[] = {"", "plain", "it's", "a\\b", "a\\'b", "x$y`z\"", "a\u2019b", "\u2018\u2019\u201A\u201B'", "ünï cødé"};
    for (const auto& c : cases) EXPECT_EQ(c.d.export_line("K", c.value).view(), c.line) << c.value;
    // Every value comes back unchanged through the dialect's own reader,
    // but for a POSIX quote: text after a closing quote is never read.
    for (Dialect d : {Dialect::Posix, Dialect::Fish, Dialect::PowerShell})
        for (const char* v : values) {
            auto a = parse_line(d.export_line("K", v).view(), d);
            ASSERT_TRUE(a) << v;
            // Three of the nine values hold a straight quote. Their POSIX lines still parse as an
            // assignment to K, but the value stays unread, since the first closing quote in
            // 'it'\''s' is followed by more text.
            if (d == Dialect::Posix && std::string_view(v).find('\'') != std::string_view::npos) {
                EXPECT_FALSE(a->value) << v;
                continue;
            }
            ASSERT_TRUE(a->value) << v;
            EXPECT_EQ(a->value->view(), v) << int(d.kind);
        }
}

// The strings are compared in full because they end up in users' files and are run by their
// shells. Each form first checks that the program exists, so a machine without it starts its shell
// without an error. The closing tambrel:loader comment marks the line for later runs: find passes
// over it and undo takes it out.
TEST(ShellLoaderLine, HasTheThreeExactForms) {
    std::vector<std::string> names = {"API_KEY", "DB_PASSWORD"};
    EXPECT_EQ(Dialect(Dialect::Posix).loader_line("Work", names),
              R"x(command -v tambrel >/dev/null 2>&1 && eval "$(tambrel shell env -p 'Work' --names 'API_KEY,DB_PASSWORD')" # tambrel:loader)x");
    EXPECT_EQ(Dialect(Dialect::Fish).loader_line("Work", names),
              "type -q tambrel; and tambrel shell env --shell fish -p 'Work' --names 'API_KEY,DB_PASSWORD' | source "
              "# tambrel:loader");
    EXPECT_EQ(Dialect(Dialect::PowerShell).loader_line("Work", names),
              "if (Get-Command tambrel -ErrorAction SilentlyContinue) { tambrel shell env --shell pwsh -p 'Work' "
              "--names 'API_KEY,DB_PASSWORD' | Out-String | Invoke-Expression } # tambrel:loader");
    // A quote in a vault text stays inside the quoted word.
    EXPECT_EQ(Dialect(Dialect::Posix).loader_line("a'b", {"K"}),
              R"x(command -v tambrel >/dev/null 2>&1 && eval "$(tambrel shell env -p 'a'\''b' --names 'K')" # tambrel:loader)x");
}

// Names are compared without regard to case, and a word inside a longer one is not enough: MONKEY
// ends in KEY and PASSWORDLESS starts with PASSWORD, yet neither counts, while the run-together
// APIKEY and MYSECRET do. A harmless last part outweighs a secret-looking earlier one, as in
// PASSWORD_STORE_DIR. Empty parts are passed over, so PASSWORD_ and __KEY still count.
TEST(ShellSecretName, SplitsAtUnderscoresAndKnowsTheHarmlessSuffixes) {
    const std::pair<const char*, bool> cases[] = {
        {"GITHUB_TOKEN", true},   {"db_password", true},     {"APIKEY", true},         {"X_DSN", true},
        {"MYSECRET", true},       {"SESSION", true},         {"__KEY", true},          {"stripe_apikey", true},
        {"SSH_AUTH_SOCK", false}, {"HISTFILE_PATH", false},  {"PASSWORD_STORE_DIR", false},
        {"SESSION_TIMEOUT", false}, {"PWD", false},          {"PASSWORDLESS", false},  {"_PATH", false},
        {"oldpwd", false},        {"GPG_TTY", false},        {"KEYS", false},          {"MONKEY", false},
        {"TOKEN_ENABLED", false}, {"EDITOR", false},         {"PASSWORD_", true},
    };
    for (auto [name, secret] : cases) EXPECT_EQ(secret_name(name), secret) << name;
}

// Several rows sit on a boundary. Seven characters are too few and eight can be enough.
// 12345678.5e3 is a number, but 1234567e has no digits after the e and so is not. abcd three times
// over is dismissed as a pattern, whereas abcdef twice over passes.
TEST(ShellSecretValue, FiltersPathsNumbersAndPlaceholders) {
    const std::pair<const char*, bool> cases[] = {
        {"Zq8vR2kLp9", true},   {"Zq8vR2k", false},       {"ünïcødé!", true},         {"~/secrets/x1", false},
        {"./Zq8vR2kLp9", false}, {"/Zq8vR2kLp9", false},  {"C:\\Users\\x9", false},   {"12345678.5e3", false},
        {"-inf", false},        {"+Infinity", false},      {"NaN", false},             {"123456789", false},
        {"1234567e", true},     {"my-example-key", false}, {"CHANGEME-now-9", false},  {"your-key-here", false},
        {"aaaaaaaaaaaa", false}, {"abababababab", false},  {"abcdabcdabcd", false},    {"abcdefabcdef", true},
    };
    for (auto [value, secret] : cases) EXPECT_EQ(secret_value(value), secret) << value;
}

TEST(ShellFind, ReportsEachLineWorthMovingWithItsReason) {
    scan::Scanner scanner = scan::Scanner::make();
    // A known entry pairs a vault value with its label. It catches PAYMENTS below, whose name
    // gives nothing away, and the label is repeated in the reason shown to the user.
    scanner.known.push_back({SecretString("Vq7Lm3Rt9Wx2"), "Personal/STRIPE"});
    // The numbers in the margin are the zero-based line numbers that find reports. Six of the
    // fourteen lines should come back, in file order.
    std::string text = joined({
        "export GITHUB_TOKEN=" + github_token,                 // 0: a scanner rule
        "export DB_PASSWORD='Zq8!vR2#kLp9'",                   // 1: name and value, set again at 10
        "export EDITOR=vim",                                   // 2
        "export API_KEY=\"$(pass show api)\"",                 // 3: unreadable
        "if true; then",                                       // 4
        "  export SECRET_KEY=Zq8vR2kLp9Xw",                    // 5: inside a block
        "fi",                                                  // 6
        "export API_KEY=tb://Personal/API_KEY",                // 7: already a reference
        "export DB_PASSWORD=Zq8vR2kLp9Xw # tambrel:allow",     // 8
        "export PAYMENTS=Vq7Lm3Rt9Wx2",                        // 9: a vault value
        "export DB_PASSWORD=Wz4Kq8Lm2Rt7",                     // 10
        "export PASSWORD_STORE_DIR=Zq8vR2kLp9Xw",              // 11: a harmless name
        "export MY_TOKEN=changeme-12345",                      // 12: a placeholder
        "export EDITOR_OPTS=\"$(cat x)\"",                     // 13: unreadable, harmless name
    });
    auto found = find(text, Dialect::Posix, scanner);
    // An unreadable value is reported as an empty string. A finding with no manual text can be
    // moved by rewrite; one with it tells the user why the line has to be moved by hand.
    struct Want { const char* name; const char* value; std::string reason; std::optional<std::string> manual; std::uint64_t line; };
    const Want want[] = {
        {"GITHUB_TOKEN", github_token.c_str(), "GitHub token", {}, 0},
        {"DB_PASSWORD", "Zq8!vR2#kLp9", "secret-looking name and value (set again later in the file)", {}, 1},
        {"API_KEY", "", "secret-looking name", "value is computed or quoted in a way tambrel can't read; move it by hand", 3},
        {"SECRET_KEY", "Zq8vR2kLp9Xw", "secret-looking name and value", "inside a block (if, function, \u2026); move it by hand", 5},
        {"PAYMENTS", "Vq7Lm3Rt9Wx2", "same value as Personal/STRIPE in your vault", {}, 9},
        {"DB_PASSWORD", "Wz4Kq8Lm2Rt7", "secret-looking name and value", {}, 10},
    };
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(found.size(), std::size(want));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].name, want[i].name) << i;
        EXPECT_EQ(found[i].value.view(), want[i].value) << i;
        EXPECT_EQ(found[i].reason, want[i].reason) << i;
        EXPECT_EQ(found[i].manual, want[i].manual) << i;
        EXPECT_EQ(found[i].line, want[i].line) << i;
    }
    // Marker lines and a block export are left for what they are.
    EXPECT_TRUE(find(joined({"export A_TOKEN='tb://V/A_TOKEN' # tambrel:ref",
                             Dialect(Dialect::Posix).loader_line("V", {"B_TOKEN"})}),
                     Dialect::Posix, plain_scanner())
                    .empty());
}

// Four lines are found but three are moved, because the indented SECRET_KEY carries a manual
// reason and stays as it was. DB_PASSWORD occurs twice and is named once in the loader, while each
// of its lines leaves its own marker for undo to work from.
TEST(ShellRewrite, MovesTheMovableLinesOnly) {
    std::string text = joined({"# profile", "export DB_PASSWORD='Zq8!vR2#kLp9'", "  export SECRET_KEY=Zq8vR2kLp9Xw",
                               "export EDITOR=vim", "export DB_PASSWORD=Wz4Kq8Lm2Rt7", "export API_TOKEN=Xk3Vb7Nm1Qp5"});
    auto found = find(text, Dialect::Posix, plain_scanner());
    ASSERT_EQ(found.size(), 4u);
    // With the in-place flag off, a single loader goes in where the first moved line stood, and
    // every moved line becomes a comment that names the variable and its reference.
    EXPECT_EQ(rewrite(text, Dialect::Posix, found, false, "Work Stuff"),
              joined({"# profile",
                      Dialect(Dialect::Posix).loader_line("Work Stuff", {"DB_PASSWORD", "API_TOKEN"}),
                      "# tambrel:moved DB_PASSWORD tb://Work Stuff/DB_PASSWORD", "  export SECRET_KEY=Zq8vR2kLp9Xw",
                      "export EDITOR=vim", "# tambrel:moved DB_PASSWORD tb://Work Stuff/DB_PASSWORD",
                      "# tambrel:moved API_TOKEN tb://Work Stuff/API_TOKEN"}));
    // With the flag on there is no loader. Each line keeps its place as an export of the reference
    // itself, tagged so that undo can recognise it.
    EXPECT_EQ(rewrite(text, Dialect::Posix, found, true, "Work Stuff"),
              joined({"# profile", "export DB_PASSWORD='tb://Work Stuff/DB_PASSWORD' # tambrel:ref",
                      "  export SECRET_KEY=Zq8vR2kLp9Xw", "export EDITOR=vim",
                      "export DB_PASSWORD='tb://Work Stuff/DB_PASSWORD' # tambrel:ref",
                      "export API_TOKEN='tb://Work Stuff/API_TOKEN' # tambrel:ref"}));
    // Nothing movable: only the line endings are normalised.
    EXPECT_EQ(rewrite("a\r\nb\nc", Dialect::Posix, {}, false, "V"), "a\r\nb\r\nc");
}

// One line ending is used for the whole output, and a text that lacks a final ending does not gain
// one. The inserted loader line takes the same ending as the rest.
TEST(ShellRewrite, KeepsLineEndingsAndTheFinalEnding) {
    struct Case { std::string text; std::string moved; };
    const std::string loader = Dialect(Dialect::Posix).loader_line("V", {"API_TOKEN"});
    const Case cases[] = {
        {"x=1\r\nexport API_TOKEN=Xk3Vb7Nm1Qp5\r\n", "x=1\r\n" + loader + "\r\n# tambrel:moved API_TOKEN tb://V/API_TOKEN\r\n"},
        {"x=1\r\nexport API_TOKEN=Xk3Vb7Nm1Qp5", "x=1\r\n" + loader + "\r\n# tambrel:moved API_TOKEN tb://V/API_TOKEN"},
        {"x=1\nexport API_TOKEN=Xk3Vb7Nm1Qp5", "x=1\n" + loader + "\n# tambrel:moved API_TOKEN tb://V/API_TOKEN"},
        // One CRLF anywhere makes the whole text CRLF.
        {"x=1\nexport API_TOKEN=Xk3Vb7Nm1Qp5\r\n", "x=1\r\n" + loader + "\r\n# tambrel:moved API_TOKEN tb://V/API_TOKEN\r\n"},
    };
    auto resolve = [](std::string_view ref) -> std::optional<SecretString> {
        if (ref == "V/API_TOKEN") return SecretString("Xk3Vb7Nm1Qp5");
        return std::nullopt;
    };
    for (const auto& c : cases) {
        auto moved = rewrite(c.text, Dialect::Posix, find(c.text, Dialect::Posix, plain_scanner()), false, "V");
        EXPECT_EQ(moved, c.moved);
        auto back = undo(moved, Dialect::Posix, resolve);
        // Undo always writes the quoted form, even where the user had typed a bare word, so the
        // expected text is the original with quotes added. The 29 characters replaced are the 17
        // of "export API_TOKEN=" and the 12 of the value.
        std::string want = c.text;
        auto at = want.find("export API_TOKEN=Xk3Vb7Nm1Qp5");
        want.replace(at, 29, "export API_TOKEN='Xk3Vb7Nm1Qp5'");
        // A mixed text does not get its mixture back. In the last case the bare newline after x=1,
        // at position 3, gains a carriage return in front of it, while the one already in a CRLF
        // pair is left alone.
        if (c.text.find("\r\n") != std::string::npos)
            for (std::size_t p = 0; (p = want.find('\n', p)) != std::string::npos; ++p)
                if (p == 0 || want[p - 1] != '\r') want.insert(p++, "\r");
        EXPECT_EQ(back.text.view(), want);
        EXPECT_TRUE(back.unresolved.empty());
    }
}

// Undo can be repeated: what it can't resolve keeps its marker and is listed by name, and a later
// run picks it up. A marker with a command where the name belongs, or with no reference, is
// neither changed nor listed, as writing such a name into an export would put the command in the
// start-up file.
TEST(ShellUndo, ListsWhatItCannotResolveAndFinishesOnASecondRun) {
    const std::string text = joined({Dialect(Dialect::Posix).loader_line("Work Stuff", {"A_TOKEN", "B_TOKEN"}),
                                     "# tambrel:moved A_TOKEN tb://Work Stuff/A_TOKEN",
                                     "# tambrel:moved B_TOKEN tb://Work Stuff/B_TOKEN",
                                     "export C_TOKEN='tb://Work Stuff/C_TOKEN' # tambrel:ref",
                                     "# tambrel:moved $(touch /tmp/x) tb://Work Stuff/D", "# tambrel:moved LONELY",
                                     "export EDITOR=vim"});
    Map vault = {{"Work Stuff/A_TOKEN", "a'1"}, {"Work Stuff/C_TOKEN", "c 3"}};
    // The vault is captured by reference, so B_TOKEN, added between the two runs, is there for the
    // second.
    auto resolver = [&](std::string_view ref) -> std::optional<SecretString> {
        auto it = vault.find(std::string(ref));
        if (it == vault.end()) return std::nullopt;
        return SecretString(it->second);
    };
    auto first = undo(text, Dialect::Posix, resolver);
    // The loader is gone after the first run although B_TOKEN is still unresolved; its marker
    // alone is enough to restore it. Lines already restored pass through the second run unchanged.
    EXPECT_EQ(first.text.view(), joined({R"(export A_TOKEN='a'\''1')", "# tambrel:moved B_TOKEN tb://Work Stuff/B_TOKEN",
                                         "export C_TOKEN='c 3'", "# tambrel:moved $(touch /tmp/x) tb://Work Stuff/D",
                                         "# tambrel:moved LONELY", "export EDITOR=vim"}));
    EXPECT_EQ(first.unresolved, std::vector<std::string>{"B_TOKEN"});
    vault["Work Stuff/B_TOKEN"] = "b2";
    auto second = undo(first.text.view(), Dialect::Posix, resolver);
    EXPECT_EQ(second.text.view(), joined({R"(export A_TOKEN='a'\''1')", "export B_TOKEN='b2'", "export C_TOKEN='c 3'",
                                          "# tambrel:moved $(touch /tmp/x) tb://Work Stuff/D", "# tambrel:moved LONELY",
                                          "export EDITOR=vim"}));
    EXPECT_TRUE(second.unresolved.empty());
}

// The starting text is already in the form that export_line writes, so here undo must return it
// exactly, in all three dialects and both ways of rewriting.
TEST(ShellUndo, AVaultNameWithASpaceSurvivesEveryForm) {
    for (Dialect d : {Dialect::Posix, Dialect::Fish, Dialect::PowerShell}) {
        std::string text = std::string(d.export_line("API_TOKEN", "Xk3Vb7Nm1Qp5").view()) + "\n";
        auto found = find(text, d, plain_scanner());
        ASSERT_EQ(found.size(), 1u) << int(d.kind);
        for (bool in_place : {false, true}) {
            auto moved = rewrite(text, d, found, in_place, "Work Stuff");
            EXPECT_NE(moved.find("tb://Work Stuff/API_TOKEN"), std::string::npos) << moved;
            // Records what undo asks for. It must ask once, with the full name: a reference cut at
            // the space would ask for "Work", and this resolver would answer it all the same, so
            // the restored text alone would not show the mistake.
            std::vector<std::string> asked;
            auto back = undo(moved, d, [&](std::string_view ref) {
                asked.emplace_back(ref);
                return std::optional<SecretString>(SecretString("Xk3Vb7Nm1Qp5"));
            });
            EXPECT_EQ(back.text.view(), text) << moved;
            EXPECT_EQ(asked, std::vector<std::string>{"Work Stuff/API_TOKEN"}) << moved;
        }
    }
}

// The real shells, each sourcing the files as a user's shell would.
struct Shell {
    // Used both to skip the test when the shell is not installed and as the last part of the
    // test's name.
    const char* program;
    Dialect dialect;
    // Sources {file} and prints each of {names} on a line of its own.
    std::string (*command)(const std::string& file, const std::vector<std::string>& names);
};

// The script is wrapped in single quotes so that the outer shell leaves the $NAME parts for the
// inner one to expand. The file path must therefore hold no single quote. A variable that is not
// set prints as an empty line, which keeps the output at one line for each name.
std::string posix_command(const char* shell, const std::string& file, const std::vector<std::string>& names) {
    std::string out = fmt::format("{} -c '. \"{}\"; ", shell, file);
    for (const auto& n : names) out += fmt::format("printf \"%s\\n\" \"${}\"; ", n);
    return out + "'";
}

const Shell shells[] = {
    {"bash", Dialect::Posix,
     [](const std::string& f, const std::vector<std::string>& n) {
         return posix_command("bash --norc --noprofile", f, n);
     }},
    {"dash", Dialect::Posix, [](const std::string& f, const std::vector<std::string>& n) { return posix_command("dash", f, n); }},
    {"zsh", Dialect::Posix, [](const std::string& f, const std::vector<std::string>& n) { return posix_command("zsh -f", f, n); }},
    {"fish", Dialect::Fish,
     [](const std::string& f, const std::vector<std::string>& n) {
         std::string out = fmt::format("fish --no-config -c 'source \"{}\"; ", f);
         for (const auto& name : n) out += fmt::format("printf \"%s\\n\" \"${}\"; ", name);
         return out + "'";
     }},
};

// An export line each reader reads back: a POSIX value with a quote goes
// in double quotes.
std::string readable_line(Dialect d, const std::string& name, const std::string& value) {
    // For POSIX, export_line would write the quote as '\'', which sets the right value in the
    // shell but which parse_line refuses to read, so find would have no value to move.
    if (d != Dialect::Posix || value.find('\'') == std::string::npos)
        return std::string(d.export_line(name, value).view());
    std::string out = "export " + name + "=\"";
    for (char c : value) {
        // These four characters keep a meaning inside POSIX double quotes. The note a b 'c' \d is
        // thus written as "a b 'c' \\d", its single quotes untouched.
        if (c == '"' || c == '$' || c == '\\' || c == '`') out += '\\';
        out += c;
    }
    return out + "\"";
}

class RealShell : public ::testing::TestWithParam<Shell> {};

TEST_P(RealShell, RewrittenAndRestoredFilesGiveBackEveryValue) {
    const Shell& shell = GetParam();
    if (!tb::testing::have_program(shell.program)) GTEST_SKIP() << shell.program << " is not installed";
    const Dialect d = shell.dialect;
    const Map secrets = {{"DB_PASSWORD", "Xy7 p@ss w0rd"},      {"API_TOKEN", "it's-K3y!Q9z"},
                         {"SECRET_KEY", "back\\slash\\Q7z9"},  {"AUTH_TOKEN", "do$lar$Q7z9x"},
                         {"SESSION_SECRET", "ünïcødé-Schlüssel-7Q"}};
    const Map ordinary = {{"EDITOR", "vim"}, {"LANG", "en_US.UTF-8"}, {"MY_NOTE", "a b 'c' \\d"}};
    std::vector<std::string> names;
    std::string text = "# start-up file\n";
    // Secrets come first, then ordinary variables. Every expected output below walks the two maps
    // in this same order, since the shell prints the names in the order collected here.
    for (const auto* set : {&secrets, &ordinary})
        for (const auto& [name, value] : *set) {
            names.push_back(name);
            text += readable_line(d, name, value) + "\n";
        }

    tb::testing::TempDir home;
    const auto bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    // The stream is a temporary, so the file is closed and complete before its path is returned to
    // be run. Binary mode writes the line endings exactly as given.
    auto write = [&](const std::string& name, const std::string& content) {
        auto path = home.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    };
    // A stand-in for the command-line client's "shell env": the stored
    // values in the syntax asked for, only when asked the expected way.
    std::string listed;
    for (const auto& [name, value] : secrets) listed += (listed.empty() ? "" : ",") + name;
    std::string posix_lines, fish_lines;
    for (const auto& [name, value] : secrets) {
        posix_lines += std::string(Dialect(Dialect::Posix).export_line(name, value).view()) + "\n";
        fish_lines += std::string(Dialect(Dialect::Fish).export_line(name, value).view()) + "\n";
    }
    // The quoted TB_EOF stops sh from expanding dollar signs and backslashes in the values. "$*"
    // joins the arguments with spaces after the shell has removed their quotes, hence the bare
    // Work Stuff. Any other call prints a message, which the run below captures and which then
    // breaks the comparison.
    std::string stub = fmt::format(
        "#!/bin/sh\n"
        "if [ \"$*\" = \"shell env -p Work Stuff --names {0}\" ]; then cat <<'TB_EOF'\n{1}TB_EOF\n"
        "elif [ \"$*\" = \"shell env --shell fish -p Work Stuff --names {0}\" ]; then cat <<'TB_EOF'\n{2}TB_EOF\n"
        "else echo \"unexpected: $*\" >&2; exit 3; fi\n",
        listed, posix_lines, fish_lines);
    std::ofstream(bin / "tambrel") << stub;
    // A newly written file is not executable, and the loader's check for the program would not
    // find it.
    std::filesystem::permissions(bin / "tambrel", std::filesystem::perms::owner_all);

    auto run = [&](const std::string& file, bool with_client) {
        std::string path = with_client ? bin.string() + ":/usr/bin:/bin" : "/usr/bin:/bin";
        return tb::testing::run_output(fmt::format("env -i HOME='{}' PATH='{}' LANG=C.UTF-8 {} 2>&1",
                                                   home.path().string(), path, shell.command(file, names)));
    };
    std::string want;
    for (const auto* set : {&secrets, &ordinary})
        for (const auto& [name, value] : *set) want += value + "\n";
    // Checks the test's own input first: if the shell reads the original file differently, the
    // later comparisons mean nothing.
    ASSERT_EQ(run(write("original", text), false), want) << "the original file as the shell reads it";

    auto found = find(text, d, plain_scanner());
    // The five secrets must be found and the three ordinary variables left out.
    ASSERT_EQ(found.size(), secrets.size());
    for (const auto& c : found) EXPECT_EQ(c.value.view(), secrets.at(c.name)) << c.name;
    auto resolver = [&](std::string_view ref) -> std::optional<SecretString> {
        if (!ref.starts_with("Work Stuff/")) return std::nullopt;
        // The prefix "Work Stuff/" is 11 characters long. An unknown name makes at() throw, which
        // fails the test.
        return SecretString(secrets.at(std::string(ref.substr(11))));
    };

    auto loader = rewrite(text, d, found, false, "Work Stuff");
    EXPECT_EQ(loader.find("Xy7 p@ss"), std::string::npos);
    EXPECT_EQ(run(write("loader", loader), true), want) << loader;
    // Without the client the shell starts cleanly, without the secrets.
    std::string without;
    // Each secret becomes an empty line and the ordinary values stay. Any error message from a
    // missing client would show up as extra output.
    for (const auto* set : {&secrets, &ordinary})
        for (const auto& [name, value] : *set) without += (set == &secrets ? "" : value) + "\n";
    EXPECT_EQ(run(write("loader", loader), false), without);

    // The shell sees the references as ordinary text and exports them as they are, so no client is
    // needed for this run.
    auto in_place = rewrite(text, d, found, true, "Work Stuff");
    std::string refs;
    for (const auto* set : {&secrets, &ordinary})
        for (const auto& [name, value] : *set) refs += (set == &secrets ? "tb://Work Stuff/" + name : value) + "\n";
    EXPECT_EQ(run(write("in_place", in_place), false), refs) << in_place;

    // Both rewritten forms must lead back to a file that the shell reads like the original. The
    // output is compared, not the text, because undo may quote a value differently from the line
    // it came from.
    for (const auto& moved : {loader, in_place}) {
        auto back = undo(moved, d, resolver);
        EXPECT_TRUE(back.unresolved.empty());
        EXPECT_EQ(run(write("restored", std::string(back.text.view())), false), want) << back.text.view();
    }
}

// Test names allow only letters, digits and underscores and must differ from one another, which
// the program names satisfy.
INSTANTIATE_TEST_SUITE_P(Shells, RealShell, ::testing::ValuesIn(shells),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace tb::devtools::shellrc
