/*
 * Sends save and check requests through `handle` to a store that counts its book reads and edits,
 * then looks at the reply and at the book the store holds. The counters show how far a request
 * got: a refusal that leaves `edits` alone was decided before the store was asked to change
 * anything. `Host` joins the fixture book, the runtime and the store, and a new one is made
 * wherever earlier saves would alter the answer. The last test works on `Snapshot` directly to
 * show that a locked one never runs the edit.
 */
#include <gtest/gtest.h>

#include "../item_ops_fixture.hpp"
#include "autofill/logins.hpp"
#include "block_on.hpp"
#include "browser/handler.hpp"
#include "browser/snapshot.hpp"
#include "counting_store.hpp"
#include "runtime.hpp"
#include "totp.hpp"

namespace tb::browser::saving_test {
namespace {

using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;

using store_test::Counting;
using store_test::show;

// The store is built from the inherited `book`, which is ready because bases are constructed
// before members.
struct Host : items_test::ThreeVaults {
    runtime::Runtime rt;
    Counting store{book};

    // `handle` gives an empty optional for a request type it doesn't know. That becomes an
    // ordinary error here, so tests that care about the difference call `handle` themselves.
    HostResult<json::Value> ask(const json::Value& request) {
        auto handled = testing::block_on(rt, handle(store, request));
        if (!handled) return std::unexpected(HostError::make(HostCode::error, "<not handled>"));
        return std::move(*handled);
    }
    // Uses EXPECT because gtest's ASSERT macros need a void function. After a failure the caller
    // gets a null value and the test carries on.
    json::Value must(const json::Value& request) {
        auto r = ask(request);
        EXPECT_TRUE(r) << request.dump() << " -> " << show(r);
        return r ? *r : json::Value();
    }
    // Returns a reference, so tests that compare the book before and after a request copy it
    // first.
    const SecretsBook& held() const { return store.held().value(); }
};

// A failed ASSERT leaves only this helper; the calling test goes on. Codes are compared as text so
// that a mismatch prints their names.
void expect_error(const HostResult<json::Value>& r, HostCode code, std::string_view message) {
    ASSERT_FALSE(r) << show(r);
    EXPECT_EQ(code_text(r.error().code), code_text(code)) << r.error().message;
    EXPECT_EQ(r.error().message, message);
}

// Without a password the key is left out altogether, while "" sends an empty one. The two are
// refused at different steps.
const json::Value login_req(std::optional<std::string> password, std::string user = "ann") {
    json::Value r{{"type", "save_login"}, {"url", "https://shop.example.com/login"}, {"username", user}};
    if (password) r["password"] = *password;
    return r;
}

TEST(BrowserSaveLogin, NewThenSameWithNothingChanged) {
    Host h;
    auto first = h.must(login_req("pw1"));
    EXPECT_EQ(first["status"], "new");
    EXPECT_EQ(first["name"], "shop.example.com");
    const SecretsBook after_first = h.held();
    auto second = h.must(login_req("pw1"));
    EXPECT_EQ(second["status"], "same");
    EXPECT_EQ(second["login"], first["login"]);
    EXPECT_EQ(h.held(), after_first);
    EXPECT_EQ(h.store.books, 0) << "a save reads the book only inside its change";
}

// An empty password is text, so it passes the field check and is refused inside the edit. A
// missing or numeric one is refused earlier and leaves `edits` at 1.
TEST(BrowserSaveLogin, EmptyPasswordReachesTheStoreMissingOneDoesNot) {
    Host h;
    expect_error(h.ask(login_req("")), HostCode::error, "invalid format: empty password");
    // Counts edits tried, not edits that succeeded: the book is unchanged although this is 1.
    EXPECT_EQ(h.store.edits, 1);
    EXPECT_FALSE(h.store.changed());
    expect_error(h.ask(login_req(std::nullopt)), HostCode::type, "missing password");
    auto not_text = login_req(std::nullopt);
    not_text["password"] = 7;
    expect_error(h.ask(not_text), HostCode::type, "missing password");
    EXPECT_EQ(h.store.edits, 1);
}

TEST(BrowserSaveLogin, PageChecksComeFirst) {
    Host h;
    json::Value r{{"type", "save_login"}};
    expect_error(h.ask(r), HostCode::type, "missing url");
    r["url"] = "ftp://example.com";
    expect_error(h.ask(r), HostCode::bad_url, "this page can't use saved logins");
    r["url"] = "androidapp://com.example";
    expect_error(h.ask(r), HostCode::bad_url, "this page can't use saved logins");
    EXPECT_EQ(h.store.edits, 0);
    // Plain http is enough for logins, so the request gets past the page check and stops at the
    // next gap, the password.
    r["url"] = "http://example.com/";
    expect_error(h.ask(r), HostCode::type, "missing password");
}

TEST(BrowserCheckLogin, NewSameAndChanged) {
    Host h;
    json::Value check{{"type", "check_login"}, {"url", "https://shop.example.com/"}, {"username", "ann"},
                      {"password", "pw1"}};
    EXPECT_EQ(h.must(check), json::Value::parse(R"({"login":null,"status":"new"})"));
    auto saved = h.must(login_req("pw1"));
    EXPECT_EQ(h.must(check), json::Value({{"login", saved["login"]}, {"status", "same"}}));
    check["password"] = "pw2";
    EXPECT_EQ(h.must(check), json::Value({{"login", saved["login"]}, {"status", "changed"}}));
    // One read for each of the three checks; the save in between adds none.
    EXPECT_EQ(h.store.books, 3);
    // The book is read before the password, so a locked store answers first.
    Counting locked(std::unexpected(HostError::locked()));
    check.erase("password");
    auto r = testing::block_on(h.rt, handle(locked, check));
    ASSERT_TRUE(r);
    expect_error(*r, HostCode::locked, "tambrel is locked");
}

// A missing provider is a field error, while an unknown one gets the general code with the core's
// "invalid format" text.
TEST(BrowserSaveSignInWith, StoresTheProviderLogin) {
    Host h;
    json::Value r{{"type", "save_sign_in_with"}, {"url", "https://app.example.com/"}, {"account", "  ann@x.org \t"}};
    expect_error(h.ask(r), HostCode::type, "missing provider");
    r["provider"] = "nosuch";
    auto unknown = h.ask(r);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, HostCode::error);
    EXPECT_TRUE(unknown.error().message.starts_with("invalid format: unknown sign-in provider")) << show(unknown);
    r["provider"] = "github";
    auto first = h.must(r);
    EXPECT_EQ(first["status"], "new");
    auto item = autofill::item_for_id(h.held(), first["login"].get<std::string>());
    ASSERT_TRUE(item) << item.error().text();
    EXPECT_EQ(item->item.username, "ann@x.org");
    // The account still has its outer spaces here, so it is trimmed before it is compared with the
    // saved login.
    EXPECT_EQ(h.must(r)["status"], "same");
}

// The rows fix the bounds at 1 to 12 for the month and 2000 to 2100 for the year: 1999 and 2101
// are dropped, 2000 and 2100 kept. Each part is judged alone, and a bad one is left out without
// failing the save. The year 31 is not read as 2031, and numbers sent as text are dropped too.
TEST(BrowserSaveCard, ExpiryIsUsedOnlyWhenInRange) {
    struct Case {
        json::Value month, year;
        std::optional<std::uint8_t> want_month;
        std::optional<std::uint16_t> want_year;
    };
    const Case cases[] = {
        {12, 2031, 12, 2031},
        {"12", 2031, {}, 2031},
        {12, 31, 12, {}},
        {0, 2000, {}, 2000},
        {13, 2100, {}, 2100},
        {2.5, 2101, {}, {}},
        {-1, -2031, {}, {}},
        {1, 1999, 1, {}},
        {nullptr, "2031", {}, {}},
    };
    for (const auto& c : cases) {
        // Each row uses the same card number, so a book kept from the row before would not answer
        // "new".
        Host h;
        json::Value r{{"type", "save_card"}, {"url", "https://shop.example.com/pay"}, {"number", "4242 4242 4242 4242"},
                      {"holder", " Ann Lee "}, {"exp_month", c.month}, {"exp_year", c.year}};
        auto saved = h.must(r);
        SCOPED_TRACE(r.dump());
        EXPECT_EQ(saved["status"], "new");
        auto item = autofill::item_for_id(h.held(), saved["card"].get<std::string>());
        ASSERT_TRUE(item) << item.error().text();
        ASSERT_TRUE(item->item.card);
        EXPECT_EQ(item->item.card->holder, "Ann Lee");
        EXPECT_EQ(item->item.card->exp_month, c.want_month);
        EXPECT_EQ(item->item.card->exp_year, c.want_year);
        EXPECT_EQ(h.must(r)["status"], "same");
    }
}

TEST(BrowserSaveCard, SecurePagesOnlyAndNumbersChecked) {
    Host h;
    json::Value r{{"type", "save_card"}, {"url", "http://shop.example.com/"}};
    expect_error(h.ask(r), HostCode::bad_url, "tambrel fills cards and addresses only on secure (https) pages");
    r["url"] = "http://localhost:8080/";
    // Http on localhost counts as secure, so the request now gets as far as the missing number.
    expect_error(h.ask(r), HostCode::type, "missing number");
    r["number"] = "1234";
    expect_error(h.ask(r), HostCode::error, "invalid format: that isn't a card number");
    // Only "1234" reached the store; the two refusals before it came earlier.
    EXPECT_EQ(h.store.edits, 1);

    json::Value check{{"type", "check_card"}, {"url", "https://shop.example.com/"}, {"number", "4242424242424242"}};
    EXPECT_EQ(h.must(check)["status"], "new");
    r["number"] = "4242-4242-4242-4242";
    h.must(r);
    // Saved with hyphens from a localhost page, yet found by bare digits from another site:
    // neither the separators nor the page count in the match.
    EXPECT_EQ(h.must(check)["status"], "same");
}

TEST(BrowserSaveTotp, StoresTheCanonicalLinkOnLoginsOnly) {
    Host h;
    auto saved = h.must(login_req("pw1"));
    const std::string id = saved["login"];
    const std::string given = "otpauth://totp/Shop:ann?secret=jbakq3syrdoz7pza&issuer=Shop";
    json::Value r{{"type", "save_totp"}, {"login", id}};
    expect_error(h.ask(r), HostCode::type, "missing totp");
    r["totp"] = "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV";
    auto bad = h.ask(r);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, HostCode::invalid) << show(bad);
    // Still the one edit of the login save, so a link that doesn't parse is refused before the
    // store is asked.
    EXPECT_EQ(h.store.edits, 1);

    r["totp"] = given;
    EXPECT_EQ(h.must(r), json::Value({{"saved", true}, {"login", id}, {"name", saved["name"]}}));
    auto item = autofill::item_for_id(h.held(), id);
    ASSERT_TRUE(item && item->item.totp);
    EXPECT_EQ(item->item.totp->view(), totp::Totp::parse(given).value().to_uri().view());
    // Shows that the given link differs from the canonical one; otherwise the line above would
    // also pass if the text were stored as sent.
    EXPECT_NE(item->item.totp->view(), given);

    // A copy of the book with an item that isn't a login. An id of the wrong kind answers "not
    // found: login", an id that no item has answers "not found: item".
    SecretsBook with_note = h.held();
    with_note.projects.at(h.home).env_data_mut(h.env(h.home)).items.insert_or_assign(
        "a note", items_test::item("text", items_test::t0, items_test::iid(0x42)));
    Counting notes(with_note);
    r["login"] = items_test::iid(0x42).to_string();
    auto on_note = testing::block_on(h.rt, handle(notes, r));
    ASSERT_TRUE(on_note);
    expect_error(*on_note, HostCode::error, "not found: login");
    EXPECT_FALSE(notes.changed());
    r["login"] = items_test::iid(0x55).to_string();
    expect_error(h.ask(r), HostCode::error, "not found: item");
}

// Types match whole and by exact case, and a type that isn't text is not handled either. The empty
// optional must come back without any read or edit.
TEST(BrowserSaving, OtherTypesAreNotHandled) {
    Host h;
    for (const char* type : {"Save_login", "save_logins", "", "logins_save"}) {
        auto r = testing::block_on(h.rt, handle(h.store, json::Value{{"type", type}, {"url", "https://x.example/"}}));
        EXPECT_FALSE(r) << type;
    }
    EXPECT_FALSE(testing::block_on(h.rt, handle(h.store, json::Value{{"type", 7}})));
    EXPECT_EQ(h.store.books + h.store.edits, 0);
}

TEST(BrowserSnapshot, FailedEditKeepsTheHeldBookAndLaterEditsStartFromIt) {
    Host h;
    const SecretsBook before = h.held();
    expect_error(h.ask(login_req("")), HostCode::error, "invalid format: empty password");
    EXPECT_EQ(h.held(), before);
    EXPECT_FALSE(h.store.changed());
    h.must(login_req("pw1"));
    EXPECT_TRUE(h.store.changed());
    Snapshot locked(std::unexpected(HostError::locked()));
    // Counts calls of the edit function, to show that the lock is reported without running it.
    int runs = 0;
    auto r = testing::block_on(h.rt, locked.edit([&](SecretsBook&) -> Result<json::Value> {
        ++runs;
        return json::Value();
    }));
    expect_error(r, HostCode::locked, "tambrel is locked");
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace tb::browser::saving_test
