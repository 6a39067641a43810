#include "devtools_api.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "b64.hpp"
#include "book.hpp"
#include "devtools/import.hpp"
#include "testing.hpp"

namespace tb::service {
namespace {

using J = nlohmann::json;
using devtools::import::Source;
namespace dt = devtools_api;

std::string text_of(const crypto::SecretBytes& b) { return std::string(b.begin(), b.end()); }

struct ImportSource : ::testing::Test {
    testing::TempDir dir;
    std::string path = (dir.path() / "export.env").string();
    void SetUp() override { std::ofstream(path) << "FROM_FILE=1\n"; }
};

TEST_F(ImportSource, ContentWinsOverPath) {
    auto r = dt::read_source(J{{"content_b64", "QT0xCg"}, {"path", "/nonexistent"},
                               {"format", "dotenv"}});
    ASSERT_TRUE(r) << r.error().chained();
    EXPECT_EQ(text_of(r->first), "A=1\n");
    EXPECT_EQ(r->second, Source::dotenv);
}

TEST_F(ImportSource, PathIsReadWhenContentIsNoText) {
    auto r = dt::read_source(J{{"content_b64", 5}, {"path", path}, {"format", "dotenv"}});
    ASSERT_TRUE(r) << r.error().chained();
    EXPECT_EQ(text_of(r->first), "FROM_FILE=1\n");
}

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
        {J{{"content_b64", "QT0xCg=="}, {"format", "dotenv"}}, b64::dec("QT0xCg==").error().text()},
        {J{{"content_b64", "QT0xCg"}, {"format", "no such format"}},
         Source::parse("no such format").error().text()},
    };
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
        auto detected = devtools::import::detect("", crypto::Bytes{'A', '=', '1', '\n'});
        EXPECT_EQ(r.has_value(), detected.has_value()) << params.dump();
        if (!r && !detected) EXPECT_EQ(r.error().chained(), detected.error().text());
    }
}

TEST_F(ImportSource, ReadImportParsesWithThePassword) {
    auto r = dt::read_import(J{{"content_b64", "QT0xCg"}, {"format", "dotenv"}, {"password", ""}});
    auto parsed = devtools::import::parse_with(Source::dotenv, crypto::Bytes{'A', '=', '1', '\n'},
                                               crypto::SecretString(""));
    EXPECT_EQ(r.has_value(), parsed.has_value());
    if (!r && !parsed) EXPECT_EQ(r.error().chained(), parsed.error().text());
    EXPECT_EQ(dt::read_import(J{{"path", ""}}).error().chained(), "missing path");
}

TEST(ImportVault, ByNameOrId) {
    secrets::SecretsBook book;
    auto v = ProjectId::random();
    auto e = EnvId::random();
    book.insert_vault(v, e, "Dev", false);
    EXPECT_EQ(dt::vault_ids(book, "Dev").value(), std::pair(v, e));
    EXPECT_EQ(dt::vault_ids(book, v.to_string()).value(), std::pair(v, e));
    EXPECT_EQ(dt::vault_ids(book, "Nope").error().chained(), book.resolve_vault("Nope").error().text());
}

}  // namespace
}  // namespace tb::service
