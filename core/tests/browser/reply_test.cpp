/*
 * Checks the steps that run on a browser request before a store is involved: reading its url and
 * text fields, choosing the relying party id, and shaping the JSON reply. Most tests are tables of
 * inputs and exact expected strings. `shown` turns a result into one string, so a success and a
 * refusal can sit in the same column and be compared the same way. The last tests fix the JSON and
 * the error texts character by character, so a change of wording shows up here.
 */
#include <gtest/gtest.h>

#include "browser/reply.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::browser::reply_test {
namespace {

const char* const logins_refused = "this page can't use saved logins";
const char* const cards_refused = "tambrel fills cards and addresses only on secure (https) pages";

// "ok:<url>" or "<code>: <message>".
std::string shown(const HostResult<std::string>& r) {
    // The "ok:" prefix keeps an empty success apart from a failure: an empty relying party id
    // shows as "ok:".
    if (r) return "ok:" + *r;
    return std::string(code_text(r.error().code)) + ": " + r.error().message;
}

// Runs each request through both checks. A url that is absent or not text gives the same type
// error from both, so that test comes before the scheme is looked at. After that `secure_page` is
// the stricter one: plain http to an ordinary host passes `page` only. An address with no scheme,
// such as "example.com/login", passes both.
TEST(PageChecks, DecideWhichPagesUseLoginsAndCards) {
    struct Case {
        json::Value request;
        std::string page;    // shown(page(request))
        std::string secure;  // shown(secure_page(request))
    };
    auto url = [](json::Value v) { return json::Value{{"id", 1}, {"url", std::move(v)}}; };
    // Carries an uppercase host letter, the default port, a `..` segment, an escape and a trailing
    // space, so parsing and rebuilding the url would show as a difference.
    const std::string ok_https = "ok:https://Example.com:443/a/../b?q=%2F#top ";
    const Case cases[] = {
        {url(42), "type: missing url", "type: missing url"},
        {url(nullptr), "type: missing url", "type: missing url"},
        {json::Value{{"id", 1}}, "type: missing url", "type: missing url"},
        {json::Value{{"id", 1}, {"URL", "https://example.com"}}, "type: missing url", "type: missing url"},
        {json::Value::array({"https://example.com"}), "type: missing url", "type: missing url"},
        // Returned byte for byte, not as the normalised origin.
        {url("https://Example.com:443/a/../b?q=%2F#top "), ok_https, ok_https},
        {url("example.com/login"), "ok:example.com/login", "ok:example.com/login"},
        {url("http://example.com/login"), "ok:http://example.com/login", std::string("bad_url: ") + cards_refused},
        {url("http://localhost:8080/x"), "ok:http://localhost:8080/x", "ok:http://localhost:8080/x"},
        {url("http://127.0.0.1:3000"), "ok:http://127.0.0.1:3000", "ok:http://127.0.0.1:3000"},
        {url("http://app.localhost"), "ok:http://app.localhost", "ok:http://app.localhost"},
        // Near misses of a local host are ordinary hosts.
        {url("http://localhost.example.com"), "ok:http://localhost.example.com",
         std::string("bad_url: ") + cards_refused},
        {url("http://127.0.0.2"), "ok:http://127.0.0.2", std::string("bad_url: ") + cards_refused},
        {url("androidapp://com.example.app"), std::string("bad_url: ") + logins_refused,
         std::string("bad_url: ") + cards_refused},
        // The http prefix is tested on the bytes as sent.
        {url("HTTP://example.com"), std::string("bad_url: ") + logins_refused, std::string("bad_url: ") + cards_refused},
        {url("Http://example.com"), std::string("bad_url: ") + logins_refused, std::string("bad_url: ") + cards_refused},
        {url("HTTP://localhost"), "ok:HTTP://localhost", "ok:HTTP://localhost"},
        {url("http://"), std::string("bad_url: ") + logins_refused, std::string("bad_url: ") + cards_refused},
        {url("ftp://example.com"), std::string("bad_url: ") + logins_refused, std::string("bad_url: ") + cards_refused},
        {url(""), std::string("bad_url: ") + logins_refused, std::string("bad_url: ") + cards_refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(page(c.request)), c.page) << c.request.dump();
        EXPECT_EQ(shown(secure_page(c.request)), c.secure) << c.request.dump();
    }
}

// Absent and non-text members give one and the same error. "Type" fails against the key "type", so
// names match by exact case.
TEST(StrField, ReadsOnlyTextMembers) {
    const json::Value request = {{"type", "fill"}, {"n", 3}, {"empty", ""}};
    EXPECT_EQ(str_field(request, "type").value(), "fill");
    // An empty string counts as present; refusing it is left to later steps.
    EXPECT_EQ(str_field(request, "empty").value(), "");
    for (const char* name : {"n", "missing", "Type"}) {
        auto r = str_field(request, name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), HostError::make(HostCode::type, std::string("missing ") + name));
    }
    // The request here is a bare JSON string, not an object; it must read as a missing member
    // instead of throwing.
    EXPECT_EQ(error_in(str_field(json::Value("type"), "type")).message, "missing type");
}

TEST(RpFrom, TheIdSentElseTheOriginsHost) {
    struct Case {
        // Optional, because an absent id and an empty one lead to different answers.
        std::optional<std::string_view> rp_id;
        std::string_view origin;
        std::string shown;
    };
    const Case cases[] = {
        {"other.example", "https://example.com", "ok:other.example"},
        {"Example.COM", "https://example.com", "ok:Example.COM"},
        {"", "https://example.com", "ok:"},
        {std::nullopt, "https://Login.Example.COM:8443", "ok:login.example.com"},
        {std::nullopt, "http://localhost:3000", "ok:localhost"},
        {std::nullopt, "androidapp://com.example.app", "security: no relying party id"},
        {std::nullopt, "ftp://example.com", "security: no relying party id"},
        {std::nullopt, "", "security: no relying party id"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(rp_from(c.rp_id, c.origin)), c.shown) << c.origin;
}

// The id may be any JSON value and comes back unchanged. Keys are written in alphabetical order,
// which puts "error" before "id" and "id" before "ok" in the expected text.
TEST(Reply, CarriesTheIdAndOneOutcome) {
    EXPECT_EQ(json::dump(reply(nullptr, json::Value{{"logins", json::Value::array()}})),
              R"({"id":null,"ok":{"logins":[]}})");
    // A null result still writes the "ok" key, so success shows in which key is present, not in
    // its value.
    EXPECT_EQ(json::dump(reply(json::Value{{"n", 1}}, json::Value(nullptr))), R"({"id":{"n":1},"ok":null})");
    EXPECT_EQ(json::dump(reply(7, std::unexpected(HostError::locked()))),
              R"({"error":{"code":"locked","message":"tambrel is locked"},"id":7})");
    EXPECT_EQ(json::dump(reply("r-1", std::unexpected(HostError::make(HostCode::not_found, "no such login")))),
              R"({"error":{"code":"not_found","message":"no such login"},"id":"r-1"})");
}

TEST(HostError, CodesAndConversions) {
    const std::pair<HostCode, const char*> codes[] = {
        {HostCode::locked, "locked"},
        {HostCode::bad_url, "bad_url"},
        {HostCode::security, "security"},
        {HostCode::type, "type"},
        {HostCode::not_found, "not_found"},
        {HostCode::not_allowed, "not_allowed"},
        {HostCode::not_supported, "not_supported"},
        {HostCode::invalid_state, "invalid_state"},
        {HostCode::invalid, "invalid"},
        {HostCode::error, "error"},
    };
    for (const auto& [code, text] : codes) EXPECT_EQ(code_text(code), text);

    const std::string owned = "a passkey for this account is already saved in tambrel";
    const std::string_view borrowed = owned;
    EXPECT_EQ(HostError::make(HostCode::invalid_state, borrowed), HostError::make(HostCode::invalid_state, owned));
    EXPECT_EQ(HostError::make(HostCode::invalid_state, borrowed).text(), owned);

    // A core error maps to the general code, and its text keeps the prefix of its kind, here
    // "invalid format: ".
    const HostError core = HostError::from(Error(Error::Kind::Format, "empty password"));
    EXPECT_EQ(core, HostError::make(HostCode::error, "invalid format: empty password"));
    // The display text, without the cause chain.
    const Error io = Error::io(std::make_error_code(std::errc::permission_denied));
    // Guards the next check: if chain and text were equal, it could not tell which of them was
    // used.
    ASSERT_NE(io.chain(), io.text());
    EXPECT_EQ(HostError::from(io).message, io.text());

    auto bad = json::parse("{\"id\":");
    ASSERT_FALSE(bad);
    const HostError parse = HostError::from_json(bad.error());
    EXPECT_EQ(parse.code, HostCode::error);
    EXPECT_EQ(parse.message, bad.error().message());
    EXPECT_FALSE(parse.message.starts_with("json error"));

    EXPECT_EQ(::testing::PrintToString(HostError::locked()), "HostError { code: locked, message: \"tambrel is locked\" }");
}

}  // namespace
}  // namespace tb::browser::reply_test
