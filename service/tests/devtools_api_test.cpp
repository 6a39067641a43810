/*
 * Exercises the devtools commands in two layers. The helpers that turn request parameters into
 * source bytes, a parsed import or a vault's ids are called directly; the commands themselves run
 * through a Computer whose service keeps its vault in a file. Command tests seed state by other
 * commands or straight into the configuration, then compare the reply, a fresh copy of the book
 * and the bytes of the vault file, which stay the same after a refused edit. The command fixtures
 * pin the service's clock to t0, so ages, dates and export file names are exact. Where a library
 * routine words an error, several tests take the expected text from that routine.
 */
#include "devtools_api.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>

#include "b64.hpp"
#include "book.hpp"
#include "calls.hpp"
#include "devtools/export.hpp"
#include "devtools/import.hpp"
#include "fixed_time.hpp"
#include "paths.hpp"
#include "peers.hpp"
#include "test_server.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::service {
namespace {

using J = nlohmann::json;
using devtools::import::Source;
namespace dt = devtools_api;
namespace fs = std::filesystem;

std::string text_of(const crypto::SecretBytes& b) { return std::string(b.begin(), b.end()); }

// Gives each test its own directory holding one small .env file. The text in it differs from the
// base64 content the tests pass, so a result shows which of the two sources was read.
struct ImportSource : ::testing::Test {
    testing::TempDir dir;
    // Built from dir, so dir has to stay declared above it: members are initialised in declaration
    // order.
    std::string path = (dir.path() / "export.env").string();
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the test body runs.
    void SetUp() override { std::ofstream(path) << "FROM_FILE=1\n"; }
};

// The path names nothing that exists, so the call can succeed only if the path is left alone once
// content is given. The content is unpadded base64: QT0x gives "A=1" and Cg gives the newline.
TEST_F(ImportSource, ContentWinsOverPath) {
    auto r = dt::read_source(J{{"content_b64", "QT0xCg"}, {"path", "/nonexistent"},
                               {"format", "dotenv"}});
    ASSERT_TRUE(r) << r.error().chained();
    EXPECT_EQ(text_of(r->first), "A=1\n");
    EXPECT_EQ(r->second, Source::dotenv);
}

// A content_b64 of the wrong JSON type counts as absent and is not an error, so the path is the
// next choice.
TEST_F(ImportSource, PathIsReadWhenContentIsNoText) {
    auto r = dt::read_source(J{{"content_b64", 5}, {"path", path}, {"format", "dotenv"}});
    ASSERT_TRUE(r) << r.error().chained();
    EXPECT_EQ(text_of(r->first), "FROM_FILE=1\n");
}

// A source path reads only a regular file of bounded size: a device, a FIFO
// with no writer, a link or a (sparse) file past the bound fail at once.
TEST_F(ImportSource, PathMustBeABoundedRegularFile) {
    const fs::path fifo = dir.path() / "fifo", link = dir.path() / "link.env", big = dir.path() / "big.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link's target is the readable file from SetUp, so the refusal is about the link itself.
    // Error 40 is ELOOP, which Linux returns when an open that must not follow links meets one.
    fs::create_symlink(path, link);
    {
        // The inner block closes the stream, so the byte is written out before the file is
        // resized.
        std::ofstream(big).put('x');
    }
    // One byte past the bound. Growing a file this way leaves a hole, so the test need not write
    // max_source_size bytes.
    fs::resize_file(big, devtools::import::max_source_size + 1);
    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {"/dev/zero", "reading /dev/zero: not a regular file"},
        {fifo.string(), "reading " + fifo.string() + ": not a regular file"},
        {dir.path().string(), "reading " + dir.path().string() + ": not a regular file"},
        {link.string(), "reading " + link.string() + ": Too many levels of symbolic links (os error 40)"},
        {big.string(), "reading " + big.string() + ": file too large to import"},
    };
    for (const auto& c : cases) {
        // The format is stated so that detection has no part in the outcome; what fails is the
        // reading of the path.
        auto r = dt::read_source(J{{"path", c.path}, {"format", "dotenv"}});
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().chained(), c.error) << c.path;
    }
    // At the bound itself the file is read.
    fs::resize_file(big, devtools::import::max_source_size);
    // The content is an 'x' followed by zero bytes, which is no .env text. It still passes because
    // read_source only fetches the bytes and settles the format; parsing comes later, in
    // read_import.
    auto r = dt::read_source(J{{"path", big.string()}, {"format", "dotenv"}});
    ASSERT_TRUE(r) << r.error().chained();
    EXPECT_EQ(r->first.size(), devtools::import::max_source_size);
}

// Shows which check answers for each bad request. Content that is no text falls through to the
// path, and an empty path counts as a missing one. Errors from reading a file gain a "reading
// <path>" prefix, while those from the base64 decoder and the format parser come through
// unchanged. The padded form QT0xCg== is refused although its unpadded form is accepted above.
TEST_F(ImportSource, Refusals) {
    struct Case {
        J params;
        std::string error;
    };
    const std::string missing = (dir.path() / "missing.csv").string();
    const Case cases[] = {
        {J{{"content_b64", 5}}, "missing path"},
        {J{{"path", ""}}, "missing path"},
        {J::object(), "missing path"},
        {J{{"path", missing}, {"format", "dotenv"}},
         "reading " + missing + ": No such file or directory (os error 2)"},
        {J{{"content_b64", "QT0xCg=="}, {"format", "dotenv"}}, error_in(b64::dec("QT0xCg==")).text()},
        {J{{"content_b64", "QT0xCg"}, {"format", "no such format"}},
         error_in(Source::parse("no such format")).text()},
    };
    // The parameters are printed with each failure, since the loop would otherwise not show which
    // case broke.
    for (const auto& k : cases) {
        auto r = dt::read_source(k.params);
        ASSERT_FALSE(r) << k.params.dump();
        EXPECT_EQ(r.error().chained(), k.error) << k.params.dump();
    }
}

TEST_F(ImportSource, WithoutAFormatTheFileIsDetected) {
    // "format" that is no text counts as absent: detection runs, and answers
    // for itself.
    for (const J& params : {J{{"content_b64", "QT0xCg"}}, J{{"content_b64", "QT0xCg"}, {"format", 3}},
                            J{{"path", path}, {"format", "auto"}}}) {
        auto r = dt::read_source(params);
        // The expected outcome is asked of detect itself, with an empty file name, so this test
        // does not fix whether so short a text is recognised.
        auto detected = devtools::import::detect("", crypto::Bytes{'A', '=', '1', '\n'});
        EXPECT_EQ(r.has_value(), detected.has_value()) << params.dump();
        // The texts are compared only when both sides failed; a success on one side alone is
        // already reported by the line above.
        if (!r && !detected) EXPECT_EQ(error_in(r).chained(), error_in(detected).text());
    }
}

// read_import is read_source followed by parse_with, so its outcome has to match parsing the same
// bytes directly. The last check shows that a refusal while reading the source comes out
// unchanged.
TEST_F(ImportSource, ReadImportParsesWithThePassword) {
    auto r = dt::read_import(J{{"content_b64", "QT0xCg"}, {"format", "dotenv"}, {"password", ""}});
    auto parsed = devtools::import::parse_with(Source::dotenv, crypto::Bytes{'A', '=', '1', '\n'},
                                               crypto::SecretString(""));
    EXPECT_EQ(r.has_value(), parsed.has_value());
    if (!r && !parsed) EXPECT_EQ(error_in(r).chained(), error_in(parsed).text());
    EXPECT_EQ(error_in(dt::read_import(J{{"path", ""}})).chained(), "missing path");
}

// The same text argument is tried as a name and as an id, and both give the pair of project id and
// environment id. An unknown vault carries the error text of the book's own resolve_vault.
TEST(ImportVault, ByNameOrId) {
    secrets::SecretsBook book;
    auto v = ProjectId::random();
    auto e = EnvId::random();
    book.insert_vault(v, e, "Dev", false);
    EXPECT_EQ(dt::vault_ids(book, "Dev").value(), std::pair(v, e));
    EXPECT_EQ(dt::vault_ids(book, v.to_string()).value(), std::pair(v, e));
    EXPECT_EQ(error_in(dt::vault_ids(book, "Nope")).chained(), error_in(book.resolve_vault("Nope")).text());
}

// ---- the family through the command envelope ----

using secrets::ItemKind;
using secrets::SecretItem;
using test::Computer;
using test_time::t0;

// The tests below also use a spelling that differs in the last letter only, which gives a
// well-formed but wrong password.
constexpr std::string_view kdbx_password = "fixture password";

std::string kdbx_fixture() { return testing::source_dir() + "/core/tests/fixtures/kdbx/keepassxc.kdbx"; }

// Reads in binary mode so that two vault files can be compared byte for byte. A file that cannot
// be opened gives an empty string, not an error.
std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Spelled out because a default J is null, and null does not compare equal to an empty array.
J empty_list() { return J::array(); }

// A computer with a freshly created vault, and helpers to seed it and look into it. must is for
// commands expected to succeed; call is for those whose error the test wants to see.
struct DevtoolsCommands : ::testing::Test {
    Computer c;
    FixedClock clock{t0};

    void SetUp() override {
        c.create_vault();
        // The service is given a pointer to the fixture's clock, so everything it stamps or ages
        // by that clock counts from t0. Items made by item() use the same clock.
        s().clock = &clock;
    }
    Service& s() { return c.service(); }
    // Returns the book by value: a snapshot that later commands do not change, so a test has to
    // ask again after an edit.
    secrets::SecretsBook book() { return s().book().value(); }
    void vault(const std::string& name) { c.must("secrets_vault_create", {{"name", name}}); }
    // Straight into a vault's slot, past every check.
    void put(const std::string& vault_name, const std::string& name, SecretItem item) {
        // insert_or_assign replaces an item already stored under the name. The trailing value()
        // makes a failed update fail the test here and not in a later check.
        s().update_cfg([&](VaultConfig& cfg) {
            auto* p = cfg.secrets.project(vault_name).value();
            p->env_data_mut(p->store().value()).items.insert_or_assign(name, std::move(item));
        }).value();
    }
    // The id is random, so two items made from the same value still differ in their id. Tests then
    // change the dates or the deleted flag before storing the item with put.
    SecretItem item(std::string value, ItemKind kind = ItemKind::password) {
        SecretItem i = SecretItem::make(std::move(value), clock);
        i.kind = kind;
        i.id = ItemId::random();
        return i;
    }
    // The pointer leads into b, so b must outlive it. Passing book() directly is fine as long as
    // the result is used within the same expression. The result is null when the vault has no data
    // or no item of that name.
    static const SecretItem* stored(const secrets::SecretsBook& b, const std::string& vault_name,
                                    const std::string& name) {
        const auto* p = b.project(vault_name).value();
        return p->data() ? p->data()->get(name) : nullptr;
    }
    std::string vault_file() { return file_text(s().vault_file()); }
    // An edit command's result; the reply must also carry the sync.
    J edited(std::string_view method, J params) {
        // The reply holds exactly two members, sync and the command's own result, and only the
        // result is handed back. A command with nothing to report gives null, which is what the
        // rotation test compares with.
        auto r = c.must(method, std::move(params));
        EXPECT_TRUE(r.is_object() && r.size() == 2 && r.contains("sync")) << method << ": " << r;
        return r.is_object() && r.contains("result") ? r["result"] : J();
    }
};

// A preview of a locked database succeeds and asks for the password instead of failing. A missing,
// empty or non-text password all count as not given; a wrong one is an error with the importer's
// text.
TEST_F(DevtoolsCommands, KeePassPreviewAsksForThePasswordFirst) {
    const J asks = {{"label", "KeePass database (.kdbx)"}, {"needs_password", true}, {"source", "kdbx"}};
    for (const J& password : {J(), J(""), J(7)}) {
        J params = {{"path", kdbx_fixture()}};
        if (!password.is_null()) params["password"] = password;
        EXPECT_EQ(c.must("devtools_import_preview", params), asks) << password;
    }
    const std::string bytes = file_text(kdbx_fixture());
    auto wrong =
        devtools::import::parse_with(Source::kdbx, crypto::BytesView(bytes), crypto::SecretString("fixture passwore"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(c.call("devtools_import_preview", {{"path", kdbx_fixture()}, {"password", "fixture passwore"}}).error(),
              wrong.error().text());

    auto full = c.must("devtools_import_preview", {{"content_b64", b64::enc(bytes)}, {"file_name", "db.kdbx"},
                                                   {"password", kdbx_password}});
    // Arrays compare in order, so the order of the lists is part of what is checked: groups come
    // as Mail, Passwords, while items keep Root entry before Kx entry. Members of an object may be
    // written in any order.
    const J expected = {
        {"needs_password", false},
        {"source", "kdbx"},
        {"label", "KeePass database (.kdbx)"},
        {"plain_text_export", false},
        {"has_groups", true},
        {"count", 2},
        {"with_passkeys", 0},
        {"cards", 0},
        {"identities", 0},
        {"with_totp", 0},
        {"groups", J::array({{{"count", 1}, {"name", "Mail"}, {"vault", "Mail"}},
                             {{"count", 1}, {"name", "Passwords"}, {"vault", "Passwords"}}})},
        {"items", J::array({{{"group", "Passwords"}, {"has_totp", false}, {"kind", "password"}, {"name", "Root entry"}},
                            {{"group", "Mail"}, {"has_totp", false}, {"kind", "password"}, {"name", "Kx entry"}}})},
        {"skipped", empty_list()},
        {"otp_manual", empty_list()},
        {"as_note", empty_list()},
    };
    EXPECT_EQ(full, expected) << full;
}

// The item list stops at 200 entries, but count and the group's count still cover all 250, so a
// client can tell that the list was cut.
TEST_F(DevtoolsCommands, PreviewListsTwoHundredAndCountsAll) {
    std::string env;
    // Three digits keep the names the same length. Entry i is called KEY_i, so the last one
    // listed, at index 199, must be KEY_199.
    for (int i = 0; i < 250; ++i) env += fmt::format("KEY_{:03}=value{}\n", i, i);
    auto r = c.must("devtools_import_preview", {{"content_b64", b64::enc(env)}, {"file_name", "prod.env"}});
    EXPECT_EQ(r["count"], 250);
    ASSERT_EQ(r["items"].size(), 200u);
    EXPECT_EQ(r["items"][0], (J{{"group", ""},
                                {"has_totp", false},
                                {"kind", std::string(devtools::import::guess_kind("KEY_000").name())},
                                {"name", "KEY_000"}}));
    EXPECT_EQ(r["items"][199]["name"], "KEY_199");
    // Entries without a group are previewed as going to a vault called Imported. The import of a
    // .env file does not use that name by itself; it asks for a vault, as the next test shows.
    EXPECT_EQ(r["groups"], J::array({{{"count", 250}, {"name", ""}, {"vault", "Imported"}}}));
    for (const char* key : {"has_groups", "plain_text_export", "needs_password"}) EXPECT_EQ(r[key], false) << key;
    EXPECT_EQ(r["source"], "dotenv");
    EXPECT_EQ(r["label"], ".env file");
}

// A .env file has no groups to derive vaults from, so a missing, empty or non-text vault is
// refused before anything is written.
TEST_F(DevtoolsCommands, EnvImportGoesOnlyIntoANamedVault) {
    vault("Dev");
    const std::string env = b64::enc(std::string_view("API_KEY=abc\nDB_URL=postgres://x\n"));
    const std::string before = vault_file();
    for (const J& vault : {J(), J(""), J(5)}) {
        J params = {{"content_b64", env}, {"format", "dotenv"}};
        if (!vault.is_null()) params["vault"] = vault;
        EXPECT_EQ(c.call("devtools_import", params).error(), "choose a vault for a .env file") << vault;
    }
    EXPECT_EQ(vault_file(), before);

    auto report = edited("devtools_import", {{"content_b64", env}, {"format", "dotenv"}, {"vault", "Dev"}});
    // A braced list of pairs that start with a string becomes a JSON object, so targets here is
    // {"Dev": 2}: two items added to that vault.
    EXPECT_EQ(report, (J{{"added", 2},
                         {"updated", 0},
                         {"unchanged", 0},
                         {"renamed", empty_list()},
                         {"vaults_created", empty_list()},
                         {"skipped", empty_list()},
                         {"targets", {{"Dev", 2}}},
                         {"otp_moved", empty_list()},
                         {"otp_manual", empty_list()},
                         {"as_note", empty_list()},
                         {"duplicates", empty_list()}}))
        << report;
    const auto b = book();
    EXPECT_EQ(stored(b, "Dev", "API_KEY")->value.view(), "abc");
    EXPECT_EQ(stored(b, "Dev", "DB_URL")->value.view(), "postgres://x");
}

// For a source with folders, each folder name picks a vault, made when missing. Importing the same
// file again must find those vaults and items: the counts go from 3 added to 3 unchanged, and
// nothing is created.
TEST_F(DevtoolsCommands, ByGroupImportMakesItsVaultsOnce) {
    const std::string csv = b64::enc(std::string_view(
        "folder,favorite,type,name,notes,fields,reminder,login_uri,login_username,login_password,login_totp\n"
        "Work,,login,Mail,,,,https://mail.example,ana,pw1,\n"
        "Work,,login,Wiki,,,,https://wiki.example,ana,pw2,\n"
        "Home,,login,Bank,,,,https://bank.example,ana,pw3,\n"));
    const J params = {{"content_b64", csv}, {"format", "bitwarden-csv"}};
    auto first = edited("devtools_import", params);
    EXPECT_EQ(first["added"], 3) << first;
    J created = first["vaults_created"];
    // Sorted first, so the test does not depend on the order in which the vaults were made.
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, J::array({"Home", "Work"}));
    EXPECT_EQ(first["targets"], (J{{"Home", 1}, {"Work", 2}}));
    EXPECT_EQ(stored(book(), "Work", "Wiki")->value.view(), "pw2");

    auto again = edited("devtools_import", params);
    EXPECT_EQ(again["added"], 0) << again;
    EXPECT_EQ(again["updated"], 0);
    EXPECT_EQ(again["unchanged"], 3);
    EXPECT_EQ(again["vaults_created"], empty_list());
    std::size_t named_work = 0;
    // Projects are keyed by id, so two vaults could bear the same name. Counting the manifests
    // shows that the second import did not add another Work.
    for (const auto& [id, p] : book().projects) named_work += p.manifest.name == "Work";
    EXPECT_EQ(named_work, 1u);
}

TEST_F(DevtoolsCommands, FailedImportsLeaveTheVaultFileAsItWas) {
    vault("Dev");
    // Sets up a team vault in which this user may only read, so that an import can get past
    // parsing and finding the vault and then fail at the write.
    s().update_cfg([&](VaultConfig& cfg) {
        const ProjectId shared = ProjectId::random();
        cfg.secrets.insert_vault(shared, EnvId::random(), "Shared", false, clock);
        cfg.secrets.projects.at(shared).team = TeamId::random();
        cfg.secrets.projects.at(shared).team_role = secrets::TeamRole::read;
    }).value();
    const std::string env = b64::enc(std::string_view("A=1\nB=2\n"));
    // Taken after the shared vault was added, so any difference found below comes from a failed
    // import.
    const std::string before = vault_file();
    struct Case {
        J params;
        std::string error;  // empty: the routine's own text, not checked here
    };
    const Case cases[] = {
        {{{"content_b64", "QT0x=="}, {"format", "dotenv"}, {"vault", "Dev"}}, error_in(b64::dec("QT0x==")).text()},
        {{{"content_b64", b64::enc(std::string_view("not a zip archive"))}, {"format", "1pux"}}, ""},
        {{{"path", kdbx_fixture()}, {"password", "fixture passwore"}}, ""},
        {{{"path", kdbx_fixture()}}, ""},
        {{{"content_b64", env}, {"format", "dotenv"}, {"vault", "Nope"}}, "not found: vault Nope"},
        // the first item may be written before the second fails: the copy is dropped
        {{{"content_b64", env}, {"format", "dotenv"}, {"vault", "Shared"}},
         "permission denied: Shared is a shared vault and your role (read) cannot do that; ask an admin"},
    };
    for (const auto& k : cases) {
        auto r = c.call("devtools_import", k.params);
        EXPECT_FALSE(r.ok()) << k.params << " " << r;
        if (!k.error.empty()) EXPECT_EQ(r.error(), k.error) << k.params;
        // Compared after each case and not once at the end, so a stray write is reported with the
        // parameters that caused it.
        EXPECT_EQ(vault_file(), before) << k.params;
    }
    EXPECT_EQ(stored(book(), "Shared", "A"), nullptr);
}

// Adds two vaults with known items: a password and an API key in Dev, one password in Ops. Exports
// limited to Dev must not show anything from Ops.
struct DevtoolsExports : DevtoolsCommands {
    void SetUp() override {
        // The base setup has to run first: it creates the vault and sets the clock that the
        // commands below rely on.
        DevtoolsCommands::SetUp();
        vault("Dev");
        vault("Ops");
        c.must("secrets_set", {{"vault", "Dev"}, {"name", "site"}, {"value", "pw1"}, {"kind", "password"},
                               {"username", "ana"}, {"url", "https://site.example"}});
        c.must("secrets_set", {{"vault", "Dev"}, {"name", "API_KEY"}, {"value", "k1"}, {"kind", "api_key"}});
        c.must("secrets_set", {{"vault", "Ops"}, {"name", "other"}, {"value", "o1"}, {"kind", "password"}});
    }
    static std::string content(const J& reply) {
        auto bytes = b64::dec(reply.at("content_b64").get<std::string>()).value();
        return std::string(bytes.begin(), bytes.end());
    }
    // The 7 is no vault name and is passed over, so this list selects Dev alone, as the single
    // vault in dev_counts confirms.
    const J only_dev = J::array({"Dev", 7});
    // The two items are the password "site" and the API key; "other" in Ops would make it three.
    const J dev_counts = {{"vaults", 1}, {"items", 2},   {"passwords", 1}, {"api_keys", 1},
                          {"notes", 0},  {"passkeys", 0}, {"ssh_keys", 0},  {"totp", 0}};
};

TEST_F(DevtoolsExports, JsonAndCsvArePlainText) {
    auto j = c.must("devtools_export", {{"format", "json"}, {"vaults", only_dev}});
    EXPECT_EQ(j["plain_text"], true);
    // The date comes from the fixed clock, so t0 falls on 1 March 2025.
    EXPECT_EQ(j["file_name"], "tambrel-export-2025-03-01.json");
    EXPECT_EQ(j["counts"], dev_counts);
    auto doc = J::parse(content(j));
    ASSERT_EQ(doc["vaults"].size(), 1u) << doc;
    EXPECT_EQ(doc["vaults"][0]["name"], "Dev");
    EXPECT_EQ(doc["vaults"][0]["items"]["site"]["value"], "pw1");
    EXPECT_TRUE(devtools::exports::read_plain(crypto::BytesView(content(j))).has_value());

    auto csv = c.must("devtools_export", {{"format", "csv"}, {"vaults", only_dev}});
    EXPECT_EQ(csv["plain_text"], true);
    // The CSV has no row for an API key. The item is named in left_out with its kind, so the user
    // learns that the file is incomplete, and only the row for "site" remains.
    EXPECT_EQ(csv["left_out"], J::array({"Dev: API_KEY (api_key)"}));
    const std::string text = content(csv);
    auto rows = devtools::import::csv_rows(text);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->rows.size(), 1u) << text;
    EXPECT_NE(text.find("https://site.example"), std::string::npos);
    EXPECT_EQ(text.find("o1"), std::string::npos);
}

// With no format named, the export is the encrypted format of this program, which decrypt can open
// again. It needs a password; leaving it out is an error and does not lead to a plain-text export.
TEST_F(DevtoolsExports, OwnAndKeePassFormatsNeedTheirPassword) {
    auto own = c.must("devtools_export", {{"vaults", only_dev}, {"password", "export pw"}});
    EXPECT_EQ(own["plain_text"], false);
    EXPECT_EQ(own["counts"], dev_counts);
    auto opened = devtools::exports::decrypt(crypto::BytesView(content(own)), "export pw");
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_EQ(opened->vaults.size(), 1u);
    EXPECT_EQ(opened->vaults[0].name, "Dev");
    EXPECT_FALSE(c.call("devtools_export", {{"vaults", only_dev}}).ok());

    auto kdbx = c.must("devtools_export", {{"format", "kdbx"}, {"vaults", only_dev}, {"password", "export pw"}});
    EXPECT_EQ(kdbx["plain_text"], false);
    EXPECT_EQ(kdbx["file_name"], "tambrel-export-2025-03-01.kdbx");
    // The checks above need no outside program and have already run. From here on KeePassXC itself
    // has to open the file, so the rest is skipped where the program is absent.
    if (!testing::have_program("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    testing::TempDir dir;
    const auto db = dir.path() / "out.kdbx", pw = dir.path() / "pw";
    std::ofstream(db, std::ios::binary) << content(kdbx);
    // The password reaches keepassxc-cli on standard input, one line ended by a newline, through
    // the redirection in the command below.
    std::ofstream(pw) << "export pw\n";
    const std::string listed =
        testing::run_output(fmt::format("keepassxc-cli ls -R -q '{}' < '{}' 2>&1", db.string(), pw.string()));
    EXPECT_NE(listed.find("site"), std::string::npos) << listed;
    EXPECT_NE(listed.find("API_KEY"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("other"), std::string::npos) << listed;
}

TEST_F(DevtoolsExports, SummaryCountsEveryVaultAndRefusals) {
    std::size_t live = 0;
    // Counted from the book, since the computer may hold vaults besides Dev and Ops. Vaults marked
    // deleted stay in the map but are not part of the summary.
    for (const auto& [id, p] : book().projects) live += !p.manifest.deleted;
    auto summary = c.must("devtools_export_summary");
    EXPECT_EQ(summary["vaults"], live);
    // Dev holds two items and Ops one; two of the three are passwords.
    EXPECT_EQ(summary["items"], 3);
    EXPECT_EQ(summary["passwords"], 2);
    EXPECT_EQ(c.call("devtools_export", {{"format", "zip"}}).error(),
              "invalid format: unknown export format zip (tambrel, json, csv, kdbx)");
    EXPECT_EQ(c.call("devtools_export", {{"format", "json"}, {"vaults", J::array({"Nope"})}}).error(),
              "not found: vault Nope");
    // every vault when the list is empty or is no list
    for (const J& vaults : {J::array(), J("Dev"), J(3)})
        EXPECT_EQ(c.must("devtools_export", {{"format", "json"}, {"vaults", vaults}})["counts"]["items"], 3) << vaults;
}

// Two kinds of entry are listed. "secret" is an item past its own rotation interval and needs no
// parameter; "stale" is an item older than older_than_days. OLD is 400 days old without an
// interval, and ROT is 40 days old with an interval of 30.
TEST_F(DevtoolsCommands, DueAgeIsAWholeNumberOfDaysAndNeverWraps) {
    vault("Dev");
    SecretItem old = item("old value");
    old.value_changed_at = t0.plus_secs(-400 * 86'400);
    put("Dev", "OLD", old);
    SecretItem rotated = item("rotated value");
    rotated.rotate_days = 30;
    rotated.value_changed_at = t0.plus_secs(-40 * 86'400);
    put("Dev", "ROT", rotated);

    auto names = [&](J params) {
        std::vector<std::string> out;
        for (const auto& r : c.must("devtools_due", std::move(params)))
            out.push_back(r["kind"].get<std::string>() + " " + r["name"].get<std::string>());
        return out;
    };
    const std::vector<std::string> rotation_only{"secret ROT"};
    // The largest number of days whose seconds still fit in a signed 64-bit integer:
    // 106751991167300 days are 9223372036854720000 seconds, and one day more passes the limit of
    // 9223372036854775807.
    const std::uint64_t widest = std::numeric_limits<std::int64_t>::max() / 86'400;
    struct Case {
        J days;
        std::vector<std::string> due;
    };
    // Zero, negative, fractional and text values count as no age given. With 365 days OLD is stale
    // and is listed ahead of ROT; with 401 it is still too young. The huge values must list no
    // stale item: 2^63 times 86400 wraps to 0 in 64 bits, and an age of 0 would make OLD appear.
    const Case cases[] = {
        {J(), rotation_only},
        {J(0), rotation_only},
        {J(-5), rotation_only},
        {J(1.5), rotation_only},
        {J("365"), rotation_only},
        {J(365), {"stale OLD", "secret ROT"}},
        {J(401), rotation_only},
        // ages whose seconds do not fit act as the largest age
        {J(widest), rotation_only},
        {J(widest + 1), rotation_only},
        {J(std::uint64_t{1} << 63), rotation_only},
        {J(std::numeric_limits<std::uint64_t>::max()), rotation_only},
    };
    for (const auto& k : cases) {
        J params = J::object();
        if (!k.days.is_null()) params["older_than_days"] = k.days;
        EXPECT_EQ(names(params), k.due) << k.days;
    }
    // The full entry for ROT: changed 40 days ago with a 30-day interval, so it fell due 10 days
    // ago and due_in_days is 30 - 40 = -10.
    auto full = element_at(c.must("devtools_due"), 0);
    EXPECT_EQ(full, (J{{"kind", "secret"},
                       {"vault", "Dev"},
                       {"name", "ROT"},
                       {"since", t0.plus_secs(-40 * 86'400).rfc3339()},
                       {"age_days", 40},
                       {"due", t0.plus_secs(-10 * 86'400).rfc3339()},
                       {"due_in_days", -10},
                       {"every_days", 30}}));
}

// Intervals above 3650 days are cut to 3650. Zero, negative, fractional, text and missing values
// all remove the interval.
TEST_F(DevtoolsCommands, RotationIsCappedAndZeroClearsIt) {
    vault("Dev");
    SecretItem kept = item("v");
    kept.value_changed_at = t0.plus_secs(-86'400);
    kept.updated_at = t0.plus_secs(-3600);
    put("Dev", "DB", kept);
    // Reads a fresh book on each call and returns the interval by value, so nothing refers to the
    // temporary book afterwards.
    auto rotation = [&] { return stored(book(), "Dev", "DB")->rotate_days; };
    struct Case {
        J days;
        std::optional<std::uint32_t> stored;
    };
    // The cases run in order on one item. A 7 is put back after most clearing values, so each of
    // those starts from a set interval and really has something to clear.
    const Case cases[] = {
        {J(5000), 3650}, {J(3650), 3650}, {J(30), 30}, {J(0), std::nullopt}, {J(7), 7}, {J(-3), std::nullopt},
        {J(7), 7},       {J(2.5), std::nullopt},       {J(7), 7},            {J("30"), std::nullopt},
        {J(7), 7},       {J(), std::nullopt},
    };
    for (const auto& k : cases) {
        J params = {{"vault", "Dev"}, {"name", "DB"}};
        if (!k.days.is_null()) params["days"] = k.days;
        EXPECT_EQ(edited("devtools_set_rotation", params), nullptr) << k.days;
        EXPECT_EQ(rotation(), k.stored) << k.days;
    }
    const SecretItem after = *stored(book(), "Dev", "DB");
    // Changing the interval is not a change of the secret. The due date counts from
    // value_changed_at, so moving that date here would postpone the rotation; only updated_at
    // moves on, from an hour before t0.
    EXPECT_EQ(after.value_changed_at, t0.plus_secs(-86'400));
    EXPECT_EQ(after.value.view(), "v");
    EXPECT_GE(after.updated_at, t0);

    SecretItem gone = item("x");
    // A deleted item stays in the vault's map under its name. The command must treat it like one
    // that never existed, with the same error.
    gone.deleted = true;
    put("Dev", "GONE", gone);
    const std::string before = vault_file();
    for (const char* name : {"NOPE", "GONE"})
        EXPECT_EQ(c.call("devtools_set_rotation", {{"vault", "Dev"}, {"name", name}, {"days", 3}}).error(),
                  std::string("no secret ") + name);
    EXPECT_EQ(c.call("devtools_set_rotation", {{"vault", "Dev"}, {"days", 3}}).error(), "missing name");
    EXPECT_EQ(c.call("devtools_set_rotation", {{"name", "DB"}, {"days", 3}}).error(), "missing vault");
    EXPECT_EQ(vault_file(), before);
}

// Rows are grouped by kind: only_left, only_right, different, same. Values are represented by
// short fingerprints, which is enough to tell whether two sides match.
TEST_F(DevtoolsCommands, DiffRowsComeInKindOrderWithFingerprints) {
    vault("Left");
    vault("Right");
    put("Left", "SAME", item("s"));
    // Same value but another random id, so the equal fingerprints below show that the id does not
    // enter into them.
    put("Right", "SAME", item("s"));
    put("Left", "CHANGED", item("a"));
    put("Right", "CHANGED", item("b"));
    put("Left", "ONLY_L", item("l"));
    put("Right", "ONLY_R", item("r"));
    SecretItem gone = item("g");
    gone.deleted = true;
    // ONLY_L does exist on the right, but as a deleted item. It must count as absent there, or the
    // row would be reported as different.
    put("Right", "ONLY_L", gone);
    auto rows = c.must("devtools_diff", {{"left", "Left"}, {"right", "Right"}});
    ASSERT_EQ(rows.size(), 4u) << rows;
    std::vector<std::string> order;
    for (const auto& r : rows) order.push_back(r["kind"].get<std::string>() + " " + r["name"].get<std::string>());
    EXPECT_EQ(order,
              (std::vector<std::string>{"only_left ONLY_L", "only_right ONLY_R", "different CHANGED", "same SAME"}));
    // A side that lacks the item holds null, not the fingerprint of an empty value.
    EXPECT_EQ(rows[0]["right"], nullptr);
    EXPECT_EQ(rows[1]["left"], nullptr);
    EXPECT_NE(rows[2]["left"], rows[2]["right"]);
    EXPECT_EQ(rows[3]["left"], rows[3]["right"]);
    EXPECT_EQ(rows[3]["left"].get<std::string>().size(), 8u);
    EXPECT_EQ(c.call("devtools_diff", {{"left", "Left"}}).error(), "missing right");
    EXPECT_EQ(c.call("devtools_diff", {{"left", "Left"}, {"right", "Nope"}}).error(), "not found: vault Nope");
}

// Covers the defaults as well: blanks around the name are dropped, a missing or empty vault means
// "ssh", and a key without a comment gets its name followed by "(tambrel)". A name already in use
// is refused, so an existing key is not overwritten.
TEST_F(DevtoolsCommands, GeneratedSshKeysOpenInSshKeygen) {
    auto first = edited("devtools_ssh_generate", {{"name", " deploy "}});
    EXPECT_EQ(first["label"], "ssh/deploy");
    EXPECT_EQ(first["vault"], "ssh");
    EXPECT_EQ(first["name"], "deploy");
    EXPECT_EQ(first["algorithm"], "ssh-ed25519");
    EXPECT_TRUE(first["public"].get<std::string>().ends_with(" deploy (tambrel)")) << first;
    auto second = edited("devtools_ssh_generate", {{"name", "backup"}, {"comment", "ops key"}, {"vault", ""}});
    EXPECT_EQ(second["label"], "ssh/backup");
    EXPECT_TRUE(second["public"].get<std::string>().ends_with(" ops key")) << second;
    std::size_t named_ssh = 0;
    for (const auto& [id, p] : book().projects) named_ssh += p.manifest.name == "ssh";
    // The first key created the vault; the second has to find it again and not add another of the
    // same name.
    EXPECT_EQ(named_ssh, 1u);

    auto listed = c.must("devtools_ssh_keys");
    // The list comes as backup, deploy, not in the order of creation, and its entries equal the
    // results returned when the keys were generated.
    EXPECT_EQ(listed, J::array({second, first}));
    EXPECT_EQ(c.call("devtools_ssh_generate", {{"name", "deploy"}}).code(), "name_taken");
    EXPECT_EQ(c.call("devtools_ssh_generate", {{"name", ""}}).error(), "missing name");

    if (!testing::have_program("ssh-keygen")) GTEST_SKIP() << "ssh-keygen is not installed";
    testing::TempDir dir;
    // A named copy, kept for the whole loop because stored returns pointers into it.
    const auto b = book();
    for (const J& key : {first, second}) {
        const auto path = dir.path() / key["name"].get<std::string>();
        {
            // The block ends the stream's life, so the key is completely written before ssh-keygen
            // opens it. The chmod that follows is needed because ssh-keygen refuses a private key
            // that others can read.
            std::ofstream out(path);
            out << stored(b, "ssh", key["name"].get<std::string>())->value.view();
        }
        ::chmod(path.c_str(), 0600);
        int status = 0;
        // The -y option derives the public key from the private one. Matching output shows that
        // the stored private key and the reported public line, comment included, belong together.
        const std::string pub = testing::run_output(fmt::format("ssh-keygen -y -f '{}' 2>&1", path.string()), &status);
        EXPECT_EQ(status, 0) << pub;
        EXPECT_EQ(pub, key["public"].get<std::string>() + "\n");
    }
}

// A vault that does not exist is created under the given name. Giving a vault's id finds the
// existing vault instead, although the label then repeats the id as it was given.
TEST_F(DevtoolsCommands, GeneratingIntoANamedVaultMakesItWhenMissing) {
    auto made = edited("devtools_ssh_generate", {{"name", "k"}, {"vault", "Keys"}});
    EXPECT_EQ(made["label"], "Keys/k");
    ASSERT_TRUE(book().project("Keys").has_value());
    const std::string id = book().project("Keys").value()->manifest.id.to_string();
    auto by_id = edited("devtools_ssh_generate", {{"name", "k2"}, {"vault", id}});
    EXPECT_EQ(by_id["label"], id + "/k2");
    EXPECT_NE(stored(book(), "Keys", "k2"), nullptr);
}

// Covers the bare prefix and names one character longer than a real command: method names have to
// match in full, not just at the beginning.
TEST_F(DevtoolsCommands, OtherNamesAreUnknown) {
    for (const char* name : {"devtools_", "devtools_nope", "devtools_pushx", "devtools_due_"})
        EXPECT_EQ(c.call(name).error(), fmt::format("unknown method {}", name));
}

// Every command that changes the book, with parameters that would work.
std::vector<std::pair<std::string, J>> devtools_edits() {
    const std::string env = b64::enc(std::string_view("A=1\n"));
    return {
        {"devtools_import", {{"content_b64", env}, {"format", "dotenv"}, {"vault", "Dev"}}},
        {"devtools_set_rotation", {{"vault", "Dev"}, {"name", "DB"}, {"days", 3}}},
        {"devtools_ssh_generate", {{"name", "key"}}},
        {"devtools_target_set", {{"vault", "Dev"}, {"name", "t2"}, {"spec", "gh:o/r"}}},
        {"devtools_target_remove", {{"vault", "Dev"}, {"name", "t"}}},
        {"devtools_push", {{"vault", "Dev"}, {"name", "t"}}},
    };
}

TEST_F(DevtoolsCommands, EditsNeedTheOpenFullVault) {
    vault("Dev");
    put("Dev", "DB", item("v"));
    c.must("devtools_target_set", {{"vault", "Dev"}, {"name", "t"}, {"spec", "gh:o/r"}, {"credential", "tok"}});
    // Replaces the vault's secret with an empty one, which leaves a vault without full rights. It
    // comes after the setup because devtools_target_set is itself one of the commands refused from
    // here on.
    s().update_cfg([](VaultConfig& cfg) { cfg.secret = vault::Secret{}; }).value();
    const std::string buckets_only = vault_file();
    for (const auto& [method, params] : devtools_edits()) {
        auto r = c.call(method, params);
        EXPECT_EQ(r.error(), "secrets need the full vault on this device") << method;
        EXPECT_EQ(vault_file(), buckets_only) << method;
    }
    // Locking is tried last and must take precedence: the same commands now answer "locked", both
    // as text and as code, and no longer mention the full vault.
    c.must("lock");
    for (const auto& [method, params] : devtools_edits()) {
        auto r = c.call(method, params);
        EXPECT_EQ(r.error(), "locked") << method;
        EXPECT_EQ(r.code(), "locked") << method;
    }
}

TEST_F(DevtoolsCommands, AnEditSyncsWithTheServer) {
    testing::TestServer server;
    c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
    vault("Dev");
    // Uses must and not edited, because the sync part of the reply, which edited drops, is the
    // point here. The login has to come first so that there is a server to sync with.
    auto r = c.must("devtools_import", {{"content_b64", b64::enc(std::string_view("A=1\n"))}, {"format", "dotenv"},
                                        {"vault", "Dev"}});
    EXPECT_EQ(r["sync"]["synced"], true) << r;
    EXPECT_EQ(r["result"]["added"], 1);
}

}  // namespace
}  // namespace tb::service
