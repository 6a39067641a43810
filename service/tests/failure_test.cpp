/*
 * Checks how a Failure turns into the text and code of a reply. Context is stacked on an error,
 * message gives the outermost text, chained gives the whole chain, and code picks a reply code by
 * ordered rules. The last tests cover the JSON envelope that carries results and failures,
 * including text that is not valid UTF-8.
 */
#include "failure.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "service.hpp"

namespace tb::service {
namespace {

TEST(Failure, ChainsContextThenErrorThenCauses) {
    Failure bare = Failure::plain("no vault");
    EXPECT_EQ(bare.message(), "no vault");
    EXPECT_EQ(bare.chained(), "no vault");

    Failure io = Failure(Error::io(std::make_error_code(std::errc::no_such_file_or_directory)));
    // The context added last comes first: unlock, then reading the vault, then the error, then its
    // cause. The system's words appear twice because the error's own text includes them and the
    // cause repeats them.
    io.context("reading the vault").context("unlock");
    EXPECT_EQ(io.message(), "unlock");
    EXPECT_EQ(io.chained(),
              "unlock: reading the vault: io error: No such file or directory (os error 2): "
              "No such file or directory (os error 2)");

    // A platform error stands alone: its own words, no kind prefix.
    Failure os = Failure::io(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(os.chained(), "Permission denied (os error 13)");
    EXPECT_EQ(Failure::json("expected value at line 1 column 1").chained(), "expected value at line 1 column 1");
    EXPECT_EQ(coded("vault_needed", "open a vault").chained(), "open a vault");
}

TEST(Failure, ReplyCodeByFirstMatchingRule) {
    struct Case {
        const char* name;
        Failure failure;
        const char* code;
    };
    // Several rows match more than one rule and so fix the order. The exact message locked beats
    // an attached code, and a server's own code beats the one derived from the status, as with
    // workspace_not_found on a 401. Context hides the plain text locked, which then gives error,
    // but an attached code or an API status still shows through it.
    const Case cases[] = {
        {"locked", Failure::plain("locked"), "locked"},
        {"locked behind context", Failure::plain("locked").context("sync"), "error"},
        {"coded locked", coded("vault_needed", "locked"), "locked"},
        {"coded", coded("vault_needed", "open the vault first"), "vault_needed"},
        {"coded behind context", coded("role_needed", "admins only").context("team_role"), "role_needed"},
        {"name taken", Error::name_taken("Personal", "GitHub"), "name_taken"},
        {"server code", Error::api(409, "no such workspace", "workspace_not_found"), "workspace_not_found"},
        {"server code on 401", Error::api(401, "x", "workspace_not_found"), "workspace_not_found"},
        {"401", Error::api(401, "bad token"), "unauthorized"},
        {"403", Error::api(403, "no"), "forbidden"},
        {"404", Error::api(404, "gone"), "not_found"},
        {"500", Error::api(500, "boom"), "api"},
        {"api behind context", Failure(Error::api(404, "gone")).context("me"), "not_found"},
        {"other core kind", Error(Error::Kind::Crypto), "error"},
        {"io", Failure::io(std::make_error_code(std::errc::io_error)), "error"},
        {"plain", Failure::plain("sign in first"), "error"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.failure.code(), c.code) << c.name;
}

TEST(Failure, ErrorReplyListsCodeFirst) {
    // Clients can branch on code, while error holds the readable text.
    EXPECT_EQ(error_reply(Failure::plain("locked")), R"({"code":"locked","error":"locked"})");
    EXPECT_EQ(error_reply(Failure(Error::api(401, "bad token"))),
              R"({"code":"unauthorized","error":"api error (401): bad token"})");
    json::Value nested = json::parse(R"({"b":{"z":1,"a":"é"},"a":[2]})").value();
    // Keys are sorted at every level, lists keep their order, and é is written as it is, not
    // escaped.
    EXPECT_EQ(ok_reply(nested), R"({"ok":{"a":[2],"b":{"a":"é","z":1}}})");
    EXPECT_EQ(ok_reply(nullptr), R"({"ok":null})");
}

// The reply's own writer against the envelope's compact sorted dump, for
// every kind of value and every text it must leave to nlohmann's escaping.
TEST(Failure, OkReplyWritesWhatTheCompactDumpWrites) {
    // Two bytes that can't occur in UTF-8, and a lead byte at the end with nothing after it.
    const std::string invalid_utf8 = "a\xff\xfe b \xc3";
    // Mixes empty containers, escapes, control characters, broken UTF-8, the limits of 64-bit
    // integers, floats, binary values and keys that need escaping.
    const std::vector<json::Value> cases = {
        json::Value::object(),
        json::Value::array(),
        "",
        "plain ascii text, with spaces ~ and {braces}",
        "quote \" backslash \\ slash /",
        "tab\t newline\n cr\r bell\x07 nul-free \x1f del\x7f",
        "é ü 日本 \U0001F600",
        invalid_utf8,
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        0.5,
        -1e300,
        3.0,
        json::Value::binary({1, 2, 3}),
        json::Value::binary({1, 2, 3}, 7),
        json::Value{{"z", 1}, {"a", {{"k\"ey", nullptr}, {"\xff", json::Value::array()}}}, {"é", {1, "x", 2.5}}},
        json::Value::array({json::Value::object(), json::Value::array({json::Value::array()}), nullptr}),
    };
    // The expected text comes from the library's dump, which puts the replacement character where
    // bytes are invalid and would throw by default. The failure message escapes non-ASCII so that
    // differences can be read.
    for (const auto& v : cases)
        EXPECT_EQ(ok_reply(v), R"({"ok":)" + v.dump(-1, ' ', false, json::Value::error_handler_t::replace) + "}")
            << v.dump(-1, ' ', true, json::Value::error_handler_t::replace);
}

}  // namespace
}  // namespace tb::service
