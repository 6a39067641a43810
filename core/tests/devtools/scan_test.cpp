#include "devtools/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "../item_ops_fixture.hpp"
#include "book.hpp"

namespace tb::devtools::scan {
namespace {

namespace fs = std::filesystem;
using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;
using items_test::eid;
using items_test::pid;

// Token-shaped lines are put together here from their pieces, so that this
// file itself holds nothing a secret scanner would flag.
std::string cycle(std::string_view alphabet, std::size_t n, std::size_t stride = 7) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += alphabet[(i * stride + i / alphabet.size()) % alphabet.size()];
    return out;
}
std::string alnum(std::size_t n) { return cycle("Ab3Cd5Ef7Gh9Jk2Mn4Pq6Rs8Tu0Vw1Xy", n); }
std::string upper(std::size_t n) { return cycle("Z3Q7M2X9K4P8R6T5", n, 3); }
std::string lowalnum(std::size_t n) { return cycle("a1b2c3d4e5f6g7h8", n, 3); }
// Letters, digits, "-" and "_", ending in a letter so a boundary follows.
std::string word(std::size_t n) { return cycle("Ab3-Cd5_Ef7Gh9Jk2Mn4Pq6Rs8Tu0Vw1", n - 1) + "Q"; }
std::string hex(std::size_t n) { return cycle("0123456789abcdef", n, 5); }
std::string rep(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}
const std::string openai_marker = std::string("T3Bl") + "bkFJ";
const std::string pypi_prefix = std::string("pypi-") + "AgEIcHlwaS5vcmc";
const std::string pem_begin = std::string("-----") + "BEGIN ";

std::vector<std::string> rules_of(const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    for (const auto& f : fs) out.push_back(f.rule);
    return out;
}

const Scanner& shared() {
    static const Scanner s = Scanner::make();
    return s;
}

std::vector<Finding> scan(std::string_view text) { return shared().scan_text("f", text); }

TEST(ScanRules, TableHasTheRulesInOrder) {
    std::vector<std::string_view> ids;
    for (const auto& r : shared().rules) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string_view>{
                       "private-key", "aws-access-key-id", "aws-secret-access-key", "github-token", "github-pat",
                       "gitlab-token", "slack-token", "slack-webhook", "stripe-key", "google-api-key",
                       "anthropic-key", "openai-key", "npm-token", "pypi-token", "sendgrid-key", "twilio-key",
                       "digitalocean-token", "vercel-token", "cloudflare-token", "tambrel-token", "jwt",
                       "url-password", "generic-secret"}));
    for (const auto& r : shared().rules)
        EXPECT_EQ(r.min_entropy.has_value(), r.group == 1) << r.id;  // the context rules capture
}

TEST(ScanRules, EachRuleFiresAndItsNearMissDoesNot) {
    struct Case {
        std::string rule, hit, miss;
    };
    const Case cases[] = {
        {"private-key", pem_begin + "OPENSSH PRIVATE KEY-----", pem_begin + "openssh PRIVATE KEY-----"},
        {"private-key", pem_begin + "PRIVATE KEY BLOCK-----", pem_begin + "PUBLIC KEY-----"},
        {"aws-access-key-id", "id " + std::string("AK") + "IA" + upper(16), "id AK" + std::string("IA") + upper(15)},
        {"aws-access-key-id", "id " + std::string("AS") + "IA" + upper(16), "id AK" + std::string("IB") + upper(16)},
        {"aws-secret-access-key", "aws_secret_access_key = /+" + alnum(38),
         "aws_secret_access_key = " + rep("ab", 20)},
        {"aws-secret-access-key", "AWS_SK: '" + alnum(40) + "'", "AWS_SK: '" + alnum(41) + "'"},
        {"github-token", "t " + std::string("gh") + "p_" + alnum(36), "t gh" + std::string("x_") + alnum(36)},
        {"github-token", "t " + std::string("gh") + "s_" + alnum(40), "t gh" + std::string("p_") + alnum(35)},
        {"github-pat", "t " + std::string("github") + "_pat_" + alnum(25) + "_" + alnum(24),
         "t github" + std::string("_pat_") + alnum(49)},
        {"gitlab-token", "t " + std::string("glp") + "at-" + word(20), "t glp" + std::string("at-") + word(19)},
        {"slack-token", "t " + std::string("xo") + "xb-" + alnum(12), "t xo" + std::string("xz-") + alnum(12)},
        {"slack-webhook", "h " + std::string("https://hooks.") + "slack.com/services/T" + alnum(8) + "/B" + alnum(8) +
                              "/" + alnum(24),
         "h https://hooks." + std::string("slack.com/services/B") + alnum(8) + "/T" + alnum(8) + "/" + alnum(24)},
        {"stripe-key", "k " + std::string("sk_") + "live_" + alnum(24), "k pk_" + std::string("live_") + alnum(24)},
        {"stripe-key", "k " + std::string("rk_") + "test_" + alnum(16), "k sk_" + std::string("test_") + alnum(15)},
        {"google-api-key", "k " + std::string("AI") + "za" + word(35), "k AI" + std::string("za") + word(34)},
        {"anthropic-key", "k " + std::string("sk-") + "ant-" + word(20), "k sk-" + std::string("ant-") + word(19)},
        {"openai-key", "k " + std::string("sk-") + "proj-" + word(40), "k sk-" + std::string("proj-") + word(39)},
        {"openai-key", "k " + std::string("sk-") + alnum(20) + openai_marker + alnum(20),
         "k sk-" + alnum(20) + "T3Blbk" + alnum(20)},
        {"openai-key", "k " + std::string("sk-") + "svcacct-" + alnum(20) + openai_marker + alnum(20),
         "k sk-" + std::string("svcacct-") + alnum(20) + openai_marker + alnum(19)},
        {"npm-token", "t " + std::string("np") + "m_" + alnum(36), "t np" + std::string("m_") + alnum(37)},
        {"pypi-token", "t " + pypi_prefix + word(50), "t " + pypi_prefix + word(49)},
        {"sendgrid-key", "k " + std::string("SG") + "." + word(22) + "." + word(43),
         "k SG" + std::string(".") + word(21) + "." + word(43)},
        {"twilio-key", "k " + std::string("SK") + hex(32), "k SK" + std::string("ABCDEF") + hex(26)},
        {"digitalocean-token", "t " + std::string("dop") + "_v1_" + hex(64), "t dop" + std::string("_v1_") + hex(63)},
        {"digitalocean-token", "t " + std::string("dor") + "_v1_" + hex(64), "t dox" + std::string("_v1_") + hex(64)},
        {"vercel-token", "VERCEL_TOKEN=" + alnum(24), "VERCEL_ID=" + alnum(25)},
        {"vercel-token", "vercel: \"" + alnum(24) + "\"", "vercel: \"" + rep("ab", 12) + "\""},
        {"cloudflare-token", "CF_API_TOKEN=" + word(40), "CF-API-TOKEN=" + word(40)},
        {"cloudflare-token", "cloudflareapitoken  :" + word(40), "cloudflare_api_token_value_x=" + word(40)},
        {"tambrel-token", "t " + std::string("tb") + "st_" + lowalnum(26) + "_" + word(43),
         "t tb" + std::string("st_") + upper(26) + "_" + word(43)},
        {"jwt", "j " + std::string("ey") + "J" + word(10) + ".eyJ" + word(12) + "." + word(10),
         "j ey" + std::string("J") + word(10) + ".abc" + word(12) + "." + word(10)},
        {"url-password", "db postgres://admin:" + alnum(10) + "@db.local/app", "db postgres://admin:" + alnum(5) + "@db"},
        {"url-password", "u redis+tls://u:" + alnum(8) + "@h", "u redis+tls://u" + alnum(8) + "@h"},
        {"generic-secret", "client_secret = " + alnum(16), "client_secret = " + std::string("abcdefghijklmnop")},
        {"generic-secret", "\"apiKey\": \"" + alnum(12) + "\"", "\"apiKey\": \"" + alnum(11) + "\""},
        {"generic-secret", "DB_PASSWD := " + alnum(20), "DB_PASSWD ~ " + alnum(20)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rules_of(scan(c.hit)), std::vector<std::string>{c.rule}) << c.hit;
        auto miss = rules_of(scan(c.miss));
        EXPECT_EQ(std::ranges::count(miss, c.rule), 0) << c.miss;
    }
}

TEST(ScanRules, ContextFiltersRejectWhatIsNoSecret) {
    const std::string value12 = alnum(12);
    const std::string lines[] = {
        "AWS_SECRET=" + rep("a", 40),  // rules 3 and 23 both see entropy 0
        "password = process.env.DB_PASSWORD_VALUE",
        "api_key = STRIPE_SECRET_KEY_LIVE",
        "api_key = STRIPE_SECRET_KEY_V2",  // has a digit: the name rule alone rejects it
        "secret = qwertyuiopasdfgh",  // letters only
        "token = " + value12 + "changeme",
        "token = your_" + value12,
        "token = " + value12 + "xXxX",  // lower-cased before the word check
        "db postgres://admin:${DB_PASSWORD}@db.local",
        "db postgres://admin:{{db_password}}@db.local",
        "db postgres://admin:<password>@db.local",
        "db postgres://admin:" + alnum(8) + "()@db.local",
        "password = config.db.password1",
    };
    for (const auto& line : lines) EXPECT_TRUE(scan(line).empty()) << line;

    // A rejected value does not end the rule's search of the line.
    EXPECT_EQ(rules_of(scan("token = changeme" + value12 + ", secret = " + value12)),
              std::vector<std::string>{"generic-secret"});

    // The same 16 letters with the last 8 replaced by digits passes.
    auto found = scan("secret = qwertyui12345678");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rule, "generic-secret");
    EXPECT_EQ(found[0].preview, "qwer\u2026(16 chars)");
    EXPECT_EQ(found[0].known, std::nullopt);
}

TEST(ScanRules, UrlFindingCoversThePasswordOnly) {
    std::string password = alnum(10);
    auto found = scan("DATABASE_URL=postgres://admin:" + password + "@db.local:5432/app");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rule, "url-password");
    EXPECT_EQ(found[0].title, "Password in a URL");
    EXPECT_EQ(found[0].preview, password.substr(0, 2) + "\u2026(10 chars)");
}

TEST(ScanRules, EveryMatchOfARuleOnALineIsReported) {
    std::string a = std::string("gh") + "p_" + alnum(36), b = std::string("gh") + "o_" + rep("Zy9", 12);
    auto found = scan(a + " " + b);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].preview, "ghp_" + alnum(2) + "\u2026(40 chars)");
    EXPECT_EQ(found[1].preview, "gho_Zy\u2026(40 chars)");
}

TEST(ScanRedaction, ShowsAtMostAQuarterAndNeverMoreThanSix) {
    struct Case {
        std::string secret, preview;
    };
    const Case cases[] = {
        {"", "\u2022\u2022\u2022\u2022"},
        {"abc", "\u2022\u2022\u2022\u2022"},
        {"abcde", "\u2022\u2022\u2022\u2022\u2022"},
        {"abcdefgh", rep("\u2022", 8)},
        {"abcdefghi", "ab\u2026(9 chars)"},
        {"abcdefghijkl", "abc\u2026(12 chars)"},
        {"abcdefghijklmnop", "abcd\u2026(16 chars)"},
        {alnum(40), alnum(6) + "\u2026(40 chars)"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u2026(9 chars)"},  // characters, not bytes
    };
    for (const auto& c : cases) EXPECT_EQ(preview(c.secret), c.preview) << c.secret;
}

TEST(ScanLines, SplittingNumberingAndSkips) {
    std::string token = std::string("np") + "m_" + alnum(36);
    std::string text = "a\r\n" + token + "\r\nx " + token + " tambrel:allow\n\n" + token;
    auto found = scan(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, 2u);
    EXPECT_EQ(found[1].line, 5u);  // the allowed line still counts
    EXPECT_EQ(found[0].path, "f");
    EXPECT_EQ(found[0].preview, "npm_" + alnum(2) + "\u2026(40 chars)");  // no carriage return kept

    auto odd = shared().scan_text("p", text, [](std::uint64_t n) { return n != 2; });
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].line, 5u);
    EXPECT_EQ(odd[0].path, "p");

    EXPECT_TRUE(scan("").empty());
    EXPECT_EQ(scan(token + "\n").size(), 1u);
}

TEST(ScanLines, OverlongLinesAreSkipped) {
    std::string token = std::string("np") + "m_" + alnum(36);
    std::string at_limit = token + " " + std::string(20'000 - token.size() - 1, ' ');
    ASSERT_EQ(at_limit.size(), 20'000u);
    EXPECT_EQ(scan(at_limit).size(), 1u);
    EXPECT_TRUE(scan(at_limit + " ").empty());
    EXPECT_EQ(scan(at_limit + "\r\n").size(), 1u);  // the carriage return is not counted
    auto next = scan(at_limit + " \n" + token);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].line, 2u);
}

TEST(ScanLines, InvalidUtf8DoesNotHideAToken) {
    std::string token = std::string("gl") + "pat-" + word(24);
    auto found = scan("\xff\xfe bad \xc3( " + token + " \x80");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rule, "gitlab-token");
    auto glued = scan("\xff" + token);
    ASSERT_EQ(glued.size(), 1u);
}

// ---- vault values ----

struct Book {
    SecretsBook book;
    std::uint8_t next = 1;
    ProjectId vault(const std::string& name) {
        ProjectId id = pid(next);
        book.insert_vault(id, eid(static_cast<std::uint8_t>(0x80 + next)), name, false, FixedClock(items_test::t0));
        ++next;
        return id;
    }
    void put(const ProjectId& v, const std::string& name, std::string value, ItemKind kind = ItemKind::password,
             bool deleted = false) {
        SecretItem it = SecretItem::make(std::move(value), FixedClock(items_test::t0));
        it.kind = kind;
        it.deleted = deleted;
        auto& p = book.projects.at(v);
        p.env_data_mut(p.store().value()).items.insert_or_assign(name, std::move(it));
    }
};

std::vector<std::pair<std::string, std::string>> known_of(const Scanner& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& k : s.known) out.emplace_back(std::string(k.value.view()), k.label);
    return out;
}

TEST(ScanVault, LoadsLiveValuesWorthFindingLongestFirst) {
    Book b;
    auto work = b.vault("Work");
    auto home = b.vault("Home");
    auto gone = b.vault("Gone");
    b.put(work, "A", "  Kp4Rz9Wq  \n");  // trimmed to 8 characters
    b.put(work, "B", "Kp4Rz9W");         // 7
    b.put(work, "C", "aaaaaaaaaaaaaaaa");  // entropy 0
    b.put(work, "D", "Kp4Rz9Wq\nXy7Lm3");  // a line feed inside
    b.put(work, "E", "Nt5Gh2Jk8Lm", ItemKind::note);
    b.put(work, "F", "Bv6Cx1Zs4Df", ItemKind::password, true);
    b.put(work, "G", "Qw8Er2Ty6Ui0Op");
    b.put(home, "same", "Qw8Er2Ty6Ui0Op");
    b.put(home, "long", "Zx1Cv2Bn3Mm4Lk5Jh");
    b.put(home, "other", "Pk9Ol8Ik7U");
    b.put(gone, "X", "Gz5Hx6Jc7Kv8");
    b.book.projects.at(gone).manifest.deleted = true;
    auto s = Scanner::make().with_vault(b.book);
    // Vault ids order the walk: Work (1), Home (2); equal lengths keep it.
    EXPECT_EQ(known_of(s), (std::vector<std::pair<std::string, std::string>>{
                               {"Zx1Cv2Bn3Mm4Lk5Jh", "Home/long"},
                               {"Qw8Er2Ty6Ui0Op", "Work/G"},
                               {"Qw8Er2Ty6Ui0Op", "Home/same"},
                               {"Pk9Ol8Ik7U", "Home/other"},
                               {"Kp4Rz9Wq", "Work/A"},
                           }));
    EXPECT_TRUE(shared().known.empty());
}

TEST(ScanVault, VaultValuesClaimTheirRangeFirst) {
    Book b;
    auto work = b.vault("Work");
    std::string value = alnum(20);
    b.put(work, "DB", value);
    const auto s = Scanner::make().with_vault(b.book);

    auto found = s.scan_text("cfg", "password = " + value + " and " + value);
    ASSERT_EQ(found.size(), 1u);  // only the first occurrence, and rule 23 is blocked
    EXPECT_EQ(found[0].rule, "vault-value");
    EXPECT_EQ(found[0].title, "A value stored in your tambrel vault");
    EXPECT_EQ(found[0].known, "Work/DB");
    EXPECT_EQ(found[0].preview, "\u2026(20 chars)");  // none of its characters
    EXPECT_EQ(found[0].line, 1u);
    EXPECT_EQ(found[0].path, "cfg");
}

TEST(ScanVault, AValueInsideALongerOneIsReportedToo) {
    Book b;
    auto work = b.vault("Work");
    b.put(work, "LONG", "Pk9Ol8Ik" + alnum(12));
    b.put(work, "SHORT", "Pk9Ol8Ik");
    const auto s = Scanner::make().with_vault(b.book);
    std::string token = std::string("np") + "m_" + alnum(36);
    auto found = s.scan_text("cfg", "x = Pk9Ol8Ik" + alnum(12) + " " + token);
    EXPECT_EQ(rules_of(found), (std::vector<std::string>{"vault-value", "vault-value", "npm-token"}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].known, "Work/LONG");
    EXPECT_EQ(found[1].known, "Work/SHORT");
    EXPECT_EQ(found[1].preview, rep("\u2022", 8));
}

TEST(ScanVault, ValuesAddedByHandAreFoundWhateverTheirLength) {
    Scanner s = Scanner::make();
    s.known.push_back({crypto::SecretString("Zq8Lm3Xv7Rt2"), "by/hand"});
    s.known.push_back({crypto::SecretString("Ab3Cd5E"), "short/one"});  // under the 8-byte head
    auto found = s.scan_text("f", "no\nx=Ab3Cd5E;y=Zq8Lm3Xv7Rt2\nZq8Lm3Xv7Rt");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].known, "by/hand");  // the list's order, not the line's
    EXPECT_EQ(found[1].known, "short/one");
    EXPECT_EQ(found[1].line, 2u);
}

// ---- files ----

TEST(ScanFiles, SkipPath) {
    const std::pair<const char*, bool> cases[] = {
        {"web/Package-Lock.json", false}, {"web/package-lock.json", true}, {"assets/LOGO.PNG", true},
        {"go.sum", true},                 {"a/go.sum.txt", false},         {"app.min.js", true},
        {"app.js", false},                {"x.js.map", true},              {"font.WOFF2", true},
        {"pnpm-lock.yaml", true},         {"dir.png/readme", false},       {"Cargo.lock", true},
        {"cargo.lock", false},            {"", false},
    };
    for (auto [path, want] : cases) EXPECT_EQ(skip_path(path), want) << path;
}

TEST(ScanFiles, GlobMatch) {
    struct Case {
        const char *pattern, *path;
        bool want;
    };
    const Case cases[] = {
        {"*.env", "config/prod.env", true},
        {"*.env", "prod.env.bak", false},
        {"dist/", "dist/app.js", true},
        {"dist/", "distant/app.js", false},
        {"/dist/", "dist/a/b.js", true},
        {"./dist/", "dist/app.js", true},
        {"././*.env", "a/.env", true},
        {"src/*.js", "src/a/b.js", false},
        {"src/*.js", "src/b.js", true},
        {"src/**/*.js", "src/a/b/c.js", true},
        {"src/**/*.js", "src/c.js", true},
        {"**/secrets.txt", "secrets.txt", true},
        {"**/secrets.txt", "mysecrets.txt", true},
        {"**/secrets.txt", "a/b/secrets.txt", true},
        {"a?c", "a/c", false},
        {"a?c", "abc", true},
        {"a?c", "x/abc", true},
        {"Secrets.txt", "secrets.txt", false},
        {"/", "", true},
        {"/", "a", false},
        {"docs", "docs/readme", false},
        {"docs/*", "docs/readme", true},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.path), c.want) << c.pattern << " " << c.path;
}

TEST(ScanFiles, EntropyAndBinary) {
    const std::pair<const char*, double> entropies[] = {
        {"", 0}, {"aaaa", 0}, {"abcd", 2}, {"aabb", 1}, {"\u00e9\u00e8", 1}, {"abcdefgh", 3},
    };
    for (auto [t, want] : entropies) EXPECT_DOUBLE_EQ(entropy(t), want) << t;

    std::string late(8000, 'x');
    late += '\0';
    std::string edge(7999, 'x');
    edge += '\0';
    EXPECT_FALSE(is_binary(late));
    EXPECT_TRUE(is_binary(edge));
    EXPECT_TRUE(is_binary(std::string("ab\0", 3)));
    EXPECT_FALSE(is_binary("plain"));
    EXPECT_FALSE(is_binary(""));
}

// A small driver over a tree, as the command-line client walks one: sorted
// paths, skipped and ignored files left out, one line per finding.
std::string scan_tree(const Scanner& s, const fs::path& root, const std::vector<std::string>& ignore) {
    std::vector<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) paths.push_back(fs::relative(e.path(), root).generic_string());
    std::ranges::sort(paths);
    std::string out;
    for (const auto& rel : paths) {
        if (skip_path(rel) || std::ranges::any_of(ignore, [&](const auto& g) { return glob_match(g, rel); })) continue;
        std::ifstream in(root / rel, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (is_binary(bytes)) continue;
        for (const auto& f : s.scan_text(rel, bytes))
            out += fmt::format("{}:{} {} {}{}\n", f.path, f.line, f.rule, f.preview, f.known ? " " + *f.known : "");
    }
    return out;
}

TEST(ScanFiles, TreeReportsRulesLinesAndPreviews) {
    fs::path root = fs::temp_directory_path() / fmt::format("tb-scan-{}", ::getpid());
    fs::remove_all(root);
    auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << text;
    };
    std::string aws = std::string("AK") + "IA" + upper(16);
    std::string gh = std::string("gh") + "p_" + alnum(36);
    std::string vault_value = "Vq7Lp2Xz9Kd4";
    write("src/config.py", "import os\nAWS_KEY = '" + aws + "'  # tambrel:allow\nDB = 'postgres://app:" + alnum(12) +
                               "@db/app'\n\nAPI_TOKEN = \"" + vault_value + "\"\n");
    write(".env", "GITHUB_TOKEN=" + gh + "\r\nSECRET=changeme_" + alnum(12) + "\r\n" + pem_begin +
                      "RSA PRIVATE KEY-----\r\n");
    write("assets/logo.png", gh);
    write("dist/app.js", gh);
    write("data/blob.bin", std::string("\0", 1) + gh);
    write("notes/todo.txt", "password = hunter2\n");

    Book b;
    auto work = b.vault("Work");
    b.put(work, "API", vault_value);
    auto got = scan_tree(Scanner::make().with_vault(b.book), root, {"dist/"});
    fs::remove_all(root);
    EXPECT_EQ(got, ".env:1 github-token ghp_" + alnum(2) + "\u2026(40 chars)\n"
                   ".env:3 private-key " + pem_begin.substr(0, 6) + "\u2026(31 chars)\n"
                   "src/config.py:3 url-password " + alnum(3) + "\u2026(12 chars)\n"
                   "src/config.py:5 vault-value \u2026(12 chars) Work/API\n");
}

TEST(ScanThreads, OneScannerServesSeveralThreads) {
    std::string line = "k " + std::string("sk_") + "live_" + alnum(24) + "\n";
    std::string text;
    for (int i = 0; i < 200; ++i) text += line;
    std::vector<std::size_t> counts(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] { counts[t] = shared().scan_text("t", text).size(); });
    for (auto& th : threads) th.join();
    for (auto c : counts) EXPECT_EQ(c, 200u);
}

}  // namespace
}  // namespace tb::devtools::scan
