/*
 * Checks how an Error renders itself and how it travels up through Result. One table drives the
 * short text, the debug form, the chain and the presence of a cause, with api listed twice because
 * its code is optional. The other tests cover errors built from a system error code, the printing
 * of api statuses, and TRY, which half and quarter exercise by failing at a chosen depth.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "checked.hpp"

using tb::testing::error_in;

using tb::Error;

TEST(Error, DisplayDebugAndCauseFollowTheKindTable) {
    struct Case {
        Error e;
        const char* text;
        const char* debug;
        // For Io and Json the chain puts the cause after the text, so the same words come twice:
        // "io error: disk full: disk full".
        const char* chain;
    };
    const Case cases[] = {
        {Error::crypto(), "decryption failed or data was tampered with", "Crypto",
         "decryption failed or data was tampered with"},
        {Error(Error::Kind::Format, "bad id: x"), "invalid format: bad id: x", "Format(\"bad id: x\")",
         "invalid format: bad id: x"},
        {Error(Error::Kind::Signature, "bad signature"), "signature verification failed: bad signature",
         "Signature(\"bad signature\")", "signature verification failed: bad signature"},
        {Error(Error::Kind::NotFound, "vault"), "not found: vault", "NotFound(\"vault\")", "not found: vault"},
        {Error(Error::Kind::Permission, "no"), "permission denied: no", "Permission(\"no\")", "permission denied: no"},
        {Error(Error::Kind::Storage, "s3 down"), "storage error: s3 down", "Storage(\"s3 down\")", "storage error: s3 down"},
        {Error::api(404, "no such user", "user_missing"), "api error (404): no such user",
         "Api { status: 404, message: \"no such user\", code: Some(\"user_missing\") }",
         "api error (404): no such user"},
        {Error::api(502, "<html>"), "api error (502): <html>", "Api { status: 502, message: \"<html>\", code: None }",
         "api error (502): <html>"},
        {Error::io("disk full"), "io error: disk full", "Io(\"disk full\")", "io error: disk full: disk full"},
        {Error(Error::Kind::Json, "missing field `a`"), "json error: missing field `a`", "Json(\"missing field `a`\")",
         "json error: missing field `a`: missing field `a`"},
        {Error(Error::Kind::Http, "timed out"), "http error: timed out", "Http(\"timed out\")",
         "http error: timed out"},
        {Error::name_taken("Personal", "GitHub"),
         "Personal already has an item named GitHub; open it to edit it, or use another name",
         "NameTaken { vault: \"Personal\", name: \"GitHub\" }",
         "Personal already has an item named GitHub; open it to edit it, or use another name"},
        {Error(Error::Kind::Other, "locked"), "locked", "Other(\"locked\")", "locked"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.text(), c.text);
        EXPECT_EQ(c.e.debug(), c.debug);
        EXPECT_EQ(c.e.chain(), c.chain);
        // Http carries a cause too, yet its row expects the text only once in the chain. A cause
        // being present does not by itself mean a longer chain.
        bool inner = c.e.is(Error::Kind::Io) || c.e.is(Error::Kind::Json) || c.e.is(Error::Kind::Http);
        EXPECT_EQ(c.e.cause().has_value(), inner) << c.text;
    }
}

TEST(Error, IoFromErrorCodeKeepsTheSystemText) {
    auto e = Error::io(std::make_error_code(std::errc::no_such_file_or_directory));
    // On Linux, 2 is ENOENT. Both the number and the system's wording are part of the expected
    // text.
    EXPECT_EQ(e.text(), "io error: No such file or directory (os error 2)");
}

TEST(Error, ApiStatusIsPlainDecimal) {
    EXPECT_EQ(Error::api(7, "m").text(), "api error (7): m");
    EXPECT_EQ(Error::api(65535, "").text(), "api error (65535): ");
}

tb::Result<int> half(int x) {
    if (x % 2) return tb::fail(Error::Kind::Format, "odd");
    return x / 2;
}

tb::Result<int> quarter(int x) {
    // For 6, half gives 3 and the second TRY returns the "odd" failure; for 8 the steps are 4 and
    // 2. An odd x leaves at this first TRY.
    int h = TRY(half(x));
    return TRY(half(h));
}

TEST(Error, TryPassesTheFirstErrorUpUnchanged) {
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(error_in(quarter(6)).text(), "invalid format: odd");
}
