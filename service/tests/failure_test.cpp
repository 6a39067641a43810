#include "failure.hpp"

#include <gtest/gtest.h>

#include "service.hpp"

namespace tb::service {
namespace {

TEST(Failure, ChainsContextThenErrorThenCauses) {
    Failure bare = Failure::plain("no vault");
    EXPECT_EQ(bare.message(), "no vault");
    EXPECT_EQ(bare.chained(), "no vault");

    Failure io = Failure(Error::io(std::make_error_code(std::errc::no_such_file_or_directory)));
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
    EXPECT_EQ(error_reply(Failure::plain("locked")), R"({"code":"locked","error":"locked"})");
    EXPECT_EQ(error_reply(Failure(Error::api(401, "bad token"))),
              R"({"code":"unauthorized","error":"api error (401): bad token"})");
    json::Value nested = json::parse(R"({"b":{"z":1,"a":"é"},"a":[2]})").value();
    EXPECT_EQ(ok_reply(nested), R"({"ok":{"a":[2],"b":{"a":"é","z":1}}})");
    EXPECT_EQ(ok_reply(nullptr), R"({"ok":null})");
}

}  // namespace
}  // namespace tb::service
