/*
 * Sends JSON passkey requests through the browser handler and checks the replies, the passkeys
 * saved and how often the store is touched. create_req builds a valid creation request, and its
 * patch alters or removes one part of it. Host runs a request to its end against a Counting store
 * over the fixture's book, and stored() reads the outcome back without going through the handler.
 * Refusals go through expect_error, which compares the code and the exact message, so the wording
 * is fixed by these tests too.
 */
#include <gtest/gtest.h>

#include "../item_ops_fixture.hpp"
#include "autofill/save.hpp"
#include "b64.hpp"
#include "block_on.hpp"
#include "browser/handler.hpp"
#include "browser/snapshot.hpp"
#include "counting_store.hpp"
#include "runtime.hpp"
#include "webauthn_rp.hpp"

namespace tb::browser::passkeys_test {
namespace {

using secrets::SecretsBook;

using store_test::Counting;
using store_test::show;

// The host is a subdomain of the relying party id example.com that create_req names, so even the
// plain case depends on a site being allowed to use its parent domain. A request that names no id
// falls back to login.example.com, which counts as a different relying party.
const std::string origin = "https://login.example.com";
const std::string challenge = b64::enc(std::string_view("a challenge of the page"));
const std::string user_id = b64::enc(std::string_view("user-1"));

// The patch follows the JSON merge patch rules: objects merge key by key, null removes a key, and
// other values, arrays included, replace the old one whole. A patch of rp with just the id "com"
// keeps the name Example, while a null rp drops the object.
json::Value create_req(json::Value options_patch = json::Value::object()) {
    json::Value options{{"rp", {{"id", "example.com"}, {"name", "Example"}}},
                        {"user", {{"id", user_id}, {"name", "ann"}, {"displayName", "Ann Lee"}}},
                        {"challenge", challenge},
                        {"pubKeyCredParams", json::Value::array({{{"type", "public-key"}, {"alg", -7}}})}};
    options.merge_patch(options_patch);
    return {{"type", "passkey_create"}, {"origin", origin}, {"options", options}};
}

// The base is built before the members, so book exists when store is made from it. Counters and
// saved passkeys belong to one Host, which is why table tests make a new one for each row.
struct Host : items_test::ThreeVaults {
    runtime::Runtime rt;
    Counting store{book};

    // An empty outcome from handle becomes an ordinary error, so callers deal with one result type
    // and a request that nobody answered shows up in the failure text.
    HostResult<json::Value> ask(LoginStore& s, const json::Value& request) {
        auto handled = testing::block_on(rt, handle(s, request));
        if (!handled) return std::unexpected(HostError::make(HostCode::error, "<not handled>"));
        return std::move(*handled);
    }
    HostResult<json::Value> ask(const json::Value& request) { return ask(store, request); }
    // EXPECT is used because the ASSERT macros need a function returning void. After a failure the
    // caller gets a default value and the test goes on, so further failures may follow from the
    // first.
    json::Value must(const json::Value& request) {
        auto r = ask(request);
        EXPECT_TRUE(r) << request.dump() << " -> " << show(r);
        return r ? *r : json::Value();
    }
    // Reading the held book does not raise the books counter. BookIsReadOnlyForExcludedCredentials
    // relies on this when it calls stored() between two counts.
    std::vector<autofill::Passkey> stored(std::string_view rp = "example.com") const {
        return autofill::find_passkeys(store.held().value(), rp, {});
    }
};

// ASSERT leaves this helper but not the calling test. It must come first, since error() may not be
// read from a result that holds a value.
void expect_error(const HostResult<json::Value>& r, HostCode code, std::string_view message) {
    ASSERT_FALSE(r) << show(r);
    EXPECT_EQ(code_text(r.error().code), code_text(code)) << r.error().message;
    EXPECT_EQ(r.error().message, message);
}

TEST(BrowserPasskeyCreate, RegistrationAndAssertionVerifyWithTheRelyingParty) {
    Host h;
    auto created = h.must(create_req());
    const json::Value registration = created["credential"];
    auto saved = h.stored();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].credential_id, registration["id"]);
    EXPECT_EQ(saved[0].user_name, "ann");
    EXPECT_EQ(saved[0].user_display_name, "Ann Lee");
    EXPECT_EQ(saved[0].rp_name, "Example");
    EXPECT_EQ(saved[0].user_handle, user_id);

    const std::string get_challenge = b64::enc(std::string_view("sign in now"));
    json::Value get{{"type", "passkey_get"}, {"origin", origin}, {"credential_id", saved[0].credential_id},
                    {"options", {{"rpId", "example.com"}, {"challenge", get_challenge}}}};
    const json::Value assertion = h.must(get)["credential"];
    // The single edit is the creation above.
    EXPECT_EQ(h.store.edits, 1) << "using a passkey changes nothing";

    // The public key is taken from the saved passkey, not from the registration reply, so
    // verifying the assertion shows that the stored key pair is the one that signed. The key seen
    // by the relying party is compared with it below.
    const json::Value credential{{"id", saved[0].credential_id},
                                 {"public_key", b64::enc(saved[0].cose_key().value())},
                                 {"counter", 0}};
    const json::Value checks = json::Value::array({
        {{"kind", "registration"}, {"response", registration}, {"challenge", challenge}, {"origin", origin},
         {"rp_id", "example.com"}},
        {{"kind", "authentication"}, {"response", assertion}, {"challenge", get_challenge}, {"origin", origin},
         {"rp_id", "example.com"}, {"credential", credential}},
        // The page's challenge, not another one, is what was signed.
        {{"kind", "authentication"}, {"response", assertion}, {"challenge", challenge}, {"origin", origin},
         {"rp_id", "example.com"}, {"credential", credential}},
    });
    json::Value results;
    // FAIL returns from the test, so results is not indexed after an exception. The size is
    // asserted for the same reason.
    try {
        results = testing::webauthn_rp(checks);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    ASSERT_EQ(results.size(), 3u) << results.dump();
    EXPECT_EQ(results[0]["verified"], true) << results[0].dump();
    EXPECT_EQ(results[0]["credential"]["public_key"], credential["public_key"]);
    EXPECT_EQ(results[1]["verified"], true) << results[1].dump();
    EXPECT_EQ(results[2]["verified"], false) << results[2].dump();
}

TEST(BrowserPasskeyCreate, Algorithms) {
    struct Case {
        const char* params;
        bool passes;
    };
    // One usable entry is enough: -257 followed by -7 passes. An entry without alg does not count
    // as a match, and the text "-7" is taken like the number. An empty list or a value that is no
    // list sets no limit.
    const Case cases[] = {
        {R"([{"alg":-257}])", false},
        {R"([{"alg":-257},{"alg":-7}])", true},
        {R"([{"alg":-257},{"type":"public-key"}])", false},
        {R"([{"alg":"-7"}])", true},
        {R"([{"alg":7}])", false},
        {R"([])", true},
        {R"("ES256")", true},
        {"null", true},
    };
    for (const auto& c : cases) {
        Host h;
        // The row "null" removes pubKeyCredParams through the merge patch, so it tests a request
        // without the member.
        auto r = h.ask(create_req({{"pubKeyCredParams", json::Value::parse(c.params)}}));
        if (c.passes) EXPECT_TRUE(r) << c.params << " " << show(r);
        else expect_error(r, HostCode::not_supported, "the site doesn't accept ES256 keys");
        // A refused request must leave no passkey behind.
        EXPECT_EQ(h.stored().size(), c.passes ? 1u : 0u) << c.params;
    }
}

TEST(BrowserPasskeyCreate, UserIdAndChallengeChecks) {
    struct Case {
        json::Value patch;
        HostCode code;
        const char* message;  // none: passes
    };
    // The limit applies to the decoded bytes: 64 pass and 65 do not, although both are longer as
    // text. Removing user gives the same error as an id that is no text. The relying party id is
    // matched with its case, and "com" is refused even though the host ends in it. Without rp the
    // host itself serves as the id. The code in a row without a message is not read.
    const Case cases[] = {
        {{{"user", {{"id", b64::enc(std::string(64, 'u'))}}}}, HostCode::error, nullptr},
        {{{"user", {{"id", b64::enc(std::string(65, 'u'))}}}}, HostCode::type, "user id must be 1 to 64 bytes"},
        {{{"user", {{"id", ""}}}}, HostCode::type, "user id must be 1 to 64 bytes"},
        {{{"user", {{"id", "dXNlcg=="}}}}, HostCode::type, "bad user id"},
        {{{"user", {{"id", 5}}}}, HostCode::type, "missing id"},
        {{{"user", nullptr}}, HostCode::type, "missing id"},
        {{{"challenge", "not base64!"}}, HostCode::type, "bad challenge"},
        {{{"challenge", nullptr}}, HostCode::type, "missing challenge"},
        {{{"rp", {{"id", "other.org"}}}}, HostCode::security, "this site can't use that relying party id"},
        {{{"rp", {{"id", "com"}}}}, HostCode::security, "this site can't use that relying party id"},
        {{{"rp", {{"id", "EXAMPLE.com"}}}}, HostCode::security, "this site can't use that relying party id"},
        {{{"rp", nullptr}}, HostCode::error, nullptr},
    };
    for (const auto& c : cases) {
        Host h;
        auto r = h.ask(create_req(c.patch));
        if (!c.message) EXPECT_TRUE(r) << c.patch.dump() << " " << show(r);
        else expect_error(r, c.code, c.message);
    }
    // These requests have no options, which pins the order of the checks: origin, then relying
    // party, then challenge. The http and androidapp origins lack a challenge as well, yet the
    // relying party error is reported.
    Host h;
    expect_error(h.ask(json::Value{{"type", "passkey_create"}}), HostCode::type, "missing origin");
    expect_error(h.ask(json::Value{{"type", "passkey_create"}, {"origin", "androidapp://com.example"}}), HostCode::security,
                 "no relying party id");
    expect_error(h.ask(json::Value{{"type", "passkey_create"}, {"origin", origin}}), HostCode::type,
                 "missing challenge");
    expect_error(h.ask(json::Value{{"type", "passkey_create"}, {"origin", "http://example.com"}}), HostCode::security,
                 "this site can't use that relying party id");
}

TEST(BrowserPasskeyCreate, BookIsReadOnlyForExcludedCredentials) {
    Host h;
    Counting locked(std::unexpected(HostError::locked()));
    expect_error(h.ask(locked, create_req()), HostCode::locked, "tambrel is locked");
    // The lock is noticed by the edit itself. The attempt is counted although it fails, and the
    // book is not read beforehand.
    EXPECT_EQ(locked.books, 0);
    EXPECT_EQ(locked.edits, 1);

    const std::string id = h.must(create_req())["credential"]["id"];
    // Without an exclude list there is nothing to look up, so creating a passkey costs no read.
    EXPECT_EQ(h.store.books, 0);
    auto excluding = [&](json::Value list) { return create_req({{"excludeCredentials", std::move(list)}}); };
    // The entry with the number 5 is skipped and does not end the search, so the match behind it
    // is still found.
    expect_error(h.ask(excluding({{{"id", 5}}, {{"type", "public-key"}, {"id", id}}})), HostCode::invalid_state,
                 "a passkey for this account is already saved in tambrel");
    EXPECT_EQ(h.store.books, 1);
    EXPECT_EQ(h.stored().size(), 1u);
    // Only texts count, and another credential id does not block.
    EXPECT_TRUE(h.ask(excluding({{{"id", 5}}, {{"id", "AAAA"}}})));
    EXPECT_EQ(h.store.books, 2);
    EXPECT_TRUE(h.ask(excluding(json::Value::array({5}))));
    EXPECT_EQ(h.store.books, 2) << "nothing was excluded";
}

TEST(BrowserPasskeyGetAndList, RelyingPartyAndAllowList) {
    Host h;
    const std::string mine = h.must(create_req())["credential"]["id"];
    json::Value other = create_req({{"rp", {{"id", "other.org"}}}});
    other["origin"] = "https://other.org";
    const std::string theirs = h.must(other)["credential"]["id"];
    const std::string second = h.must(create_req({{"user", {{"id", b64::enc(std::string_view("user-2"))}}}}))["credential"]["id"];

    // The credential exists but belongs to other.org. The answer is the same as for an unknown id,
    // so the site can't learn that it is there.
    json::Value get{{"type", "passkey_get"}, {"origin", origin}, {"credential_id", theirs},
                    {"options", {{"challenge", challenge}, {"rpId", "example.com"}}}};
    expect_error(h.ask(get), HostCode::not_allowed, "no such passkey");
    get["credential_id"] = mine;
    EXPECT_TRUE(h.ask(get));
    get["options"].erase("rpId");
    expect_error(h.ask(get), HostCode::not_allowed, "no such passkey") ;  // the host is the identifier then
    // These characters belong to the standard base64 alphabet and not to the URL one. The passkey
    // would not be found either at this point, so the challenge is evidently checked before the
    // lookup.
    get["options"]["challenge"] = "+/";
    expect_error(h.ask(get), HostCode::type, "bad challenge");
    get.erase("options");
    expect_error(h.ask(get), HostCode::type, "missing challenge");

    json::Value list{{"type", "passkey_list"}, {"origin", origin}, {"rp_id", "example.com"}};
    auto all = h.must(list);
    ASSERT_EQ(all.size(), 2u) << all.dump();
    for (const auto& p : all) {
        // The exact count makes the test fail when a field is added to the list entries, so that
        // nobody exposes one unnoticed.
        EXPECT_EQ(p.size(), 4u) << p.dump();
        EXPECT_FALSE(p.contains("private_key") || p.contains("user_handle"));
        EXPECT_EQ(p["rp_id"], "example.com");
    }
    // An empty allow list means no filter, not that nothing is allowed. Entries that are no text
    // are skipped, as the 7 below shows.
    list["allow"] = json::Value::array();
    EXPECT_EQ(h.must(list).size(), 2u);
    list["allow"] = json::Value::array({7, second});
    auto only = h.must(list);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0]["credential_id"], second);
    // The site may use its own host as the id, but no passkey is saved under it, so the result is
    // an empty list and not an error.
    list["rp_id"] = "login.example.com";
    EXPECT_EQ(h.must(list).size(), 0u);
    list["rp_id"] = "example.org";
    expect_error(h.ask(list), HostCode::security, "this site can't use that relying party id");
    // Unlike creating and signing in, listing does not fall back to the host.
    list.erase("rp_id");
    expect_error(h.ask(list), HostCode::type, "missing rp_id");

    // An IP origin only with its own address as the identifier.
    json::Value ip{{"type", "passkey_list"}, {"origin", "https://192.0.2.7"}, {"rp_id", "192.0.2.7"}};
    EXPECT_TRUE(h.ask(ip)) << show(h.ask(ip));
    // As text this is a tail of the address, just as example.com is of login.example.com, but the
    // parent domain rule must not apply to addresses.
    ip["rp_id"] = "0.2.7";
    expect_error(h.ask(ip), HostCode::security, "this site can't use that relying party id");
}

}  // namespace
}  // namespace tb::browser::passkeys_test
