/*
 * Sends lookup requests from the browser side to handle and compares the answers as text. The
 * fixture builds a book with known ids, HeldStore serves that book or a fixed error while
 * recording each read and edit, and run waits for the handler's answer. Comparing an open store
 * with a locked one shows which checks come before the book is read. The later tests follow single
 * request types through matching, refusals and the shape of their replies.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../item_ops_fixture.hpp"
#include "block_on.hpp"
#include "browser/handler.hpp"
#include "testing.hpp"

namespace tb::browser::lookups_test {
namespace {

using items_test::iid;
using items_test::t0;
using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;

const char* const logins_refused = "this page can't use saved logins";
const char* const cards_refused = "tambrel fills cards and addresses only on secure (https) pages";

// A store holding a book or an error, counting what it was asked.
class HeldStore final : public LoginStore {
public:
    explicit HeldStore(SecretsBook b) : held_(std::move(b)) {}
    explicit HeldStore(HostError e) : error_(std::move(e)) {}

    Task<HostResult<SecretsBook>> book(bool fresh) override {
        // Noted before the error is looked at, so a read from a locked store is counted too. The
        // vector's size is the number of reads, its values the fresh flags.
        reads.push_back(fresh);
        if (error_) co_return std::unexpected(*error_);
        // Returns a copy and keeps the book, so one store can answer several requests in a row.
        co_return *held_;
    }
    Task<HostResult<json::Value>> edit(Change) override {
        ++edits;
        // An attempted edit both fails and is counted, so a lookup that tried to change the book
        // would show up.
        co_return std::unexpected(HostError::make(HostCode::error, "no edits here"));
    }

    std::vector<bool> reads;
    int edits = 0;

private:
    // Each constructor sets one of these two, and book relies on it: without an error there must
    // be a held book.
    std::optional<SecretsBook> held_;
    std::optional<HostError> error_;
};

// Waits for the coroutine to finish, so a request built in the call itself stays alive for as long
// as handle refers to it.
Handled run(LoginStore& store, const json::Value& request) {
    return testing::block_on(testing::shared_runtime(), handle(store, request));
}

// "ok:<value>", "<code>: <message>", or "not handled".
std::string shown(const Handled& h) {
    // The outer optional says whether the type was recognised at all, the inner result whether it
    // succeeded. A refused request is therefore not the same as an unhandled one.
    if (!h) return "not handled";
    if (*h) return "ok:" + (*h)->dump();
    return std::string(code_text(h->error().code)) + ": " + h->error().message;
}

SecretItem of_kind(ItemKind kind, std::string value, std::optional<ItemId> id) {
    SecretItem it = items_test::item(std::move(value), t0, id);
    it.kind = kind;
    return it;
}

SecretItem login(const char* url, std::optional<ItemId> id, const char* user = nullptr) {
    SecretItem it = of_kind(ItemKind::password, "pw-" + std::string(url), id);
    it.url = url;
    if (user) it.username = user;
    return it;
}

// Home and Work with a login of each kind of address, a card, an identity
// and an API key.
struct Fixture : items_test::ThreeVaults {
    // The tests refer to items by number: 1 is the GitHub login, 2 a login on plain http, 3 one
    // with a two-factor secret, 4 one whose secret is blank, 5 the card, 6 the identity, 7 the API
    // key and 8 the localhost login. 9 is left unused on purpose of the not-found cases, so a new
    // item should not take it.
    Fixture() {
        put(home, "GitHub", login("https://github.com", iid(1), "octo"));
        // The same id, title and login as in Home. Lookups must show the two copies as one row
        // that names both vaults.
        put(work, "GitHub", login("https://github.com", iid(1), "octo"));
        put(home, "Plain", login("http://plain.example", iid(2)));
        SecretItem coded = login("https://coded.example", iid(3), "me");
        coded.totp = crypto::SecretString("JBFHX9CSUMMI2IFV");
        put(home, "Coded", coded);
        SecretItem blank = login("https://blank.example", iid(4), "me");
        // Spaces and a tab only: the secret is present but must count as no code, both for totp
        // and for the flag in search rows.
        blank.totp = crypto::SecretString("  \t");
        put(home, "Blank code", blank);
        SecretItem card = of_kind(ItemKind::card, "4242424242424242", iid(5));
        card.card = item_fields::CardInfo{.holder = "Ana", .exp_month = 12, .exp_year = 2030};
        put(home, "Visa", card);
        SecretItem person = of_kind(ItemKind::identity, "", iid(6));
        person.identity = item_fields::IdentityInfo{.first_name = "Ana", .last_name = "Lima", .city = "Porto"};
        put(home, "Me", person);
        put(home, "Deploy key", of_kind(ItemKind::api_key, "sk-live", iid(7)));
        put(home, "Local", login("http://localhost:8080", iid(8)));
    }
    static std::string id(std::uint8_t n) { return iid(n).to_string(); }
};

json::Value req(std::string type, json::Value members = json::Value::object()) {
    // Type and id are set last, so they replace members of the same name that a caller passed in.
    members["type"] = std::move(type);
    members["id"] = 1;
    return members;
}

TEST(Lookups, EachTypeChecksItsPageThenReadsTheBookThenItsMembers) {
    Fixture f;
    const HostError locked = HostError::locked();
    // The two answers together show the order of checks. A fill without a login says "missing
    // login" over the book but "locked" over a locked store, so the login is looked at after the
    // read. A fill without a url gives the same answer over both with 0 reads, so the page is
    // checked before it.
    struct Case {
        json::Value request;
        std::string held;    // answer over the fixture book
        std::string locked;  // answer over a locked store
        int reads;           // of the book, over the fixture
    };
    const std::string gh = "https://github.com/login";
    // The paste limit lies between 1000 and 1001 characters: the longer value is answered as no
    // mismatch without touching the book, the shorter one needs it. Types must match exactly, so
    // "Logins" with a capital and "fill " with a trailing space are not handled, and neither is a
    // request whose type is a number or absent, or one that is an array.
    const Case cases[] = {
        {req("fill"), "type: missing url", "type: missing url", 0},
        {req("fill", {{"url", "ftp://github.com"}}), "bad_url: " + std::string(logins_refused),
         "bad_url: " + std::string(logins_refused), 0},
        {req("fill", {{"url", "androidapp://com.github"}}), "bad_url: " + std::string(logins_refused),
         "bad_url: " + std::string(logins_refused), 0},
        {req("fill", {{"url", gh}}), "type: missing login", "locked: tambrel is locked", 1},
        {req("totp", {{"url", gh}, {"login", 7}}), "type: missing login", "locked: tambrel is locked", 1},
        {req("reveal"), "type: missing login", "locked: tambrel is locked", 1},
        {req("fill_card", {{"url", "http://shop.example"}, {"card", f.id(5)}}), "bad_url: " + std::string(cards_refused),
         "bad_url: " + std::string(cards_refused), 0},
        {req("fill_identity", {{"url", "https://shop.example"}}), "type: missing identity",
         "locked: tambrel is locked", 1},
        {req("paste_check", {{"url", gh}}), "type: missing value", "type: missing value", 0},
        {req("paste_check", {{"url", gh}, {"value", std::string(1001, 'x')}}), R"(ok:{"mismatch":false})",
         R"(ok:{"mismatch":false})", 0},
        {req("paste_check", {{"url", gh}, {"value", std::string(1000, 'x')}}), R"(ok:{"mismatch":false})",
         "locked: tambrel is locked", 1},
        {req("lookalike"), "type: missing url", "type: missing url", 0},
        {req("lookalike", {{"url", gh}}), "ok:null", "locked: tambrel is locked", 1},
        {req("logins", {{"url", "ftp://x"}}), "bad_url: " + std::string(logins_refused),
         "bad_url: " + std::string(logins_refused), 0},
        {req("wallet"), "", "locked: tambrel is locked", 1},
        {req("search"), "", "locked: tambrel is locked", 1},
        {req("Logins", {{"url", gh}}), "not handled", "not handled", 0},
        {req("fill ", {{"url", gh}}), "not handled", "not handled", 0},
        {json::Value{{"type", 7}, {"url", gh}}, "not handled", "not handled", 0},
        {json::Value{{"url", gh}}, "not handled", "not handled", 0},
        {json::Value::array({"fill"}), "not handled", "not handled", 0},
    };
    for (const auto& c : cases) {
        // New stores for each case, so the counts start from zero.
        HeldStore held(f.book);
        auto got = shown(run(held, c.request));
        // When held is empty the answer is not compared here, but the number of reads still is.
        if (!c.held.empty()) EXPECT_EQ(got, c.held) << c.request.dump();
        EXPECT_EQ(held.reads.size(), std::size_t(c.reads)) << c.request.dump();
        HeldStore shut(locked);
        EXPECT_EQ(shown(run(shut, c.request)), c.locked) << c.request.dump();
        EXPECT_EQ(held.edits + shut.edits, 0);
    }
}

TEST(Lookups, OnlyLoginsAsksForAFreshBook) {
    Fixture f;
    // The same members go with each type, enough for it to get as far as reading the book. Of
    // these five, logins alone must pass fresh as true.
    for (const char* type : {"logins", "search", "lookalike", "fill", "wallet"}) {
        HeldStore store(f.book);
        (void)run(store, req(type, {{"url", "https://github.com"}, {"login", f.id(1)}}));
        // Must stop the test on a wrong count, because the next line indexes the first read.
        ASSERT_EQ(store.reads.size(), 1u) << type;
        EXPECT_EQ(store.reads[0], std::string_view(type) == "logins") << type;
    }
}

TEST(Lookups, FillAndTotpFollowThePageAndTheLogin) {
    Fixture f;
    struct Case {
        const char* type;
        std::string url;
        std::string login;
        std::string want;
    };
    // A login saved for http may be filled on its own http page, but one saved for https is
    // refused on the http page of the same host. An unknown id (9) and the id of a card (5) get
    // the same answer, so fill does not tell that the card exists. The secret of blanks in 4 is
    // answered just like the absent one in 1.
    const Case cases[] = {
        {"fill", "https://github.com/x", f.id(1), R"(ok:{"password":"pw-https://github.com","username":"octo"})"},
        {"fill", "http://plain.example/a", f.id(2), R"(ok:{"password":"pw-http://plain.example","username":""})"},
        {"fill", "http://github.com/", f.id(1), "not_allowed: that login is not for this site"},
        {"fill", "https://github.com/", f.id(9), "not_allowed: not found: login"},
        {"fill", "https://github.com/", f.id(5), "not_allowed: not found: login"},
        {"fill_card", "http://plain.example/a", f.id(5), "bad_url: " + std::string(cards_refused)},
        {"totp", "https://blank.example", f.id(4), "not_found: this login has no two-factor code"},
        {"totp", "https://github.com", f.id(1), "not_found: this login has no two-factor code"},
    };
    for (const auto& c : cases) {
        HeldStore store(f.book);
        // The id goes in under both names, so that one table can serve fill, totp and fill_card;
        // each type reads the member it knows.
        json::Value r = req(c.type, {{"url", c.url}, {"login", c.login}, {"card", c.login}});
        EXPECT_EQ(shown(run(store, r)), c.want) << c.type << " " << c.url;
    }
    HeldStore store(f.book);
    auto code = run(store, req("totp", {{"url", "https://coded.example"}, {"login", f.id(3)}}));
    ASSERT_TRUE(code && *code) << shown(code);
    const json::Value& v = **code;
    // The code depends on the time of the run, so its length is checked and not its digits. The
    // seconds remaining go from 1 to 30 and do not reach 0.
    EXPECT_EQ(v["code"].get<std::string>().size(), 6u);
    EXPECT_EQ(v["period"], 30);
    EXPECT_GE(v["remaining"].get<int>(), 1);
    EXPECT_LE(v["remaining"].get<int>(), 30);
}

TEST(Lookups, RevealGivesLoginsCardsAndIdentitiesOnly) {
    Fixture f;
    struct Case {
        std::string login;
        std::string want;  // "" for the cases looked at below
    };
    // The API key (7), an unknown id (9) and a text that is no id at all get one and the same
    // answer. Unlike fill, reveal takes no page address. A login without a username gives null,
    // and the blank secret of 4 leaves the totp member out of the reply.
    const Case cases[] = {
        {f.id(2), R"(ok:{"password":"pw-http://plain.example","username":null})"},
        {f.id(4), R"(ok:{"password":"pw-https://blank.example","username":"me"})"},
        {f.id(7), "not_found: no such login"},
        {f.id(9), "not_found: no such login"},
        {"not an id", "not_found: no such login"},
        {f.id(6), R"(ok:{"password":"","username":null})"},
    };
    for (const auto& c : cases) {
        HeldStore store(f.book);
        EXPECT_EQ(shown(run(store, req("reveal", {{"login", c.login}}))), c.want) << c.login;
    }
    HeldStore store(f.book);
    // The first value() asserts that the request was handled, the second that it succeeded; either
    // one throws and fails the test otherwise.
    auto card = run(store, req("reveal", {{"login", f.id(5)}})).value().value();
    // The number is given twice, as the password and inside the card object, and both must stay in
    // step.
    EXPECT_EQ(card["password"], "4242424242424242");
    EXPECT_EQ(card["card"]["number"], "4242424242424242");
    EXPECT_EQ(card["card"]["holder"], "Ana");
    EXPECT_FALSE(card.contains("totp"));
    auto coded = run(store, req("reveal", {{"login", f.id(3)}})).value().value();
    EXPECT_EQ(coded["totp"].get<std::string>().size(), 6u);
}

TEST(Lookups, FillCardAndIdentityWantTheirKindOnASecurePage) {
    Fixture f;
    struct Case {
        const char* type;
        const char* url;
        std::string id;
        std::string want;  // a prefix of the answer
    };
    // Plain http is accepted for localhost but refused for shop.example. The id of the other kind,
    // such as the identity (6) sent as a card, is answered like an id that does not exist.
    const Case cases[] = {
        {"fill_card", "http://localhost:8080/pay", f.id(5), R"(ok:{"brand":"visa","cvv":"","exp_month":12,)"},
        {"fill_card", "https://shop.example", f.id(6), "not_found: no such card"},
        {"fill_card", "https://shop.example", f.id(9), "not_found: no such card"},
        {"fill_identity", "https://shop.example", f.id(5), "not_found: no such identity"},
        {"fill_identity", "https://shop.example", f.id(6), "ok:{"},
        {"fill_identity", "http://shop.example", f.id(6), "bad_url: " + std::string(cards_refused)},
    };
    for (const auto& c : cases) {
        HeldStore store(f.book);
        auto got = shown(run(store, req(c.type, {{"url", c.url}, {"card", c.id}, {"identity", c.id}})));
        // Only the start is compared, so the card case pins the members up to exp_month, and the
        // identity case just that an object came back.
        EXPECT_TRUE(got.starts_with(c.want)) << c.type << " " << c.id << ": " << got;
    }
    HeldStore store(f.book);
    auto person = run(store, req("fill_identity", {{"url", "https://a.example"}, {"identity", f.id(6)}})).value().value();
    EXPECT_EQ(person["full_name"], "Ana Lima");
    EXPECT_EQ(person["city"], "Porto");
}

TEST(Lookups, SearchTakesAtMostFiftyAndMatchesLowerCased) {
    Fixture f;
    // Titles run from "site 00" to "site 59", which is more than the limit of fifty even without
    // the fixture's own items.
    for (int i = 0; i < 60; ++i)
        f.put(f.work, fmt::format("site {:02}", i), login("https://many.example", std::nullopt));
    f.put(f.home, "mixed case", login("https://case.example", iid(10), "Someone"));
    HeldStore store(f.book);
    auto all = run(store, req("search")).value().value();
    EXPECT_EQ(all.size(), 50u);
    // A query that is not a string is treated as no query, not refused: the same fifty rows come
    // back.
    auto none_query = run(store, req("search", {{"query", 7}})).value().value();
    EXPECT_EQ(none_query.size(), 50u);
    // Matches "site 50" to "site 59", ten rows. "site 05" is not among them, since a 0 stands
    // between the space and the 5.
    auto some = run(store, req("search", {{"query", "SITE 5"}})).value().value();
    EXPECT_EQ(some.size(), 10u);
    // The word is in the username and not in the title or the address, so this shows that
    // usernames are searched too.
    auto by_user = run(store, req("search", {{"query", "SOMEONE"}})).value().value();
    ASSERT_EQ(by_user.size(), 1u);
    EXPECT_EQ(by_user[0]["title"], "mixed case");
    // The title "GitHub" does not contain the query, so the match comes from the address. The
    // copies in Home and Work share an id and give one row, with the vaults both joined as text
    // and as a list.
    auto merged = run(store, req("search", {{"query", "GITHUB.COM"}})).value().value();
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0], (json::Value{{"id", f.id(1)}, {"item_id", f.id(1)}, {"title", "GitHub"},
                                      {"location", "Home, Work"}, {"vaults", {"Home", "Work"}},
                                      {"username", "octo"}, {"url", "https://github.com"}, {"totp", false}}));
    auto plain = run(store, req("search", {{"query", "plain"}})).value().value();
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0]["username"], nullptr);
    auto coded = run(store, req("search", {{"query", "coded"}})).value().value();
    // Rows carry a flag and not the code itself. It is true for a usable secret and false for the
    // one made of blanks.
    EXPECT_EQ(coded[0]["totp"], true);
    auto blank = run(store, req("search", {{"query", "blank"}})).value().value();
    EXPECT_EQ(blank[0]["totp"], false);
}

TEST(Lookups, WalletListsCardsAndIdentities) {
    Fixture f;
    HeldStore store(f.book);
    auto w = run(store, req("wallet")).value().value();
    ASSERT_EQ(w["cards"].size(), 1u);
    const auto& card = w["cards"][0];
    EXPECT_EQ(card["id"], f.id(5));
    EXPECT_EQ(card["item_id"], f.id(5));
    EXPECT_EQ(card["vaults"], json::Value({"Home"}));
    // The list shows the last four digits; the full number is asked for through fill_card or
    // reveal.
    EXPECT_EQ(card["last4"], "4242");
    EXPECT_EQ(card["expired"], false);
    ASSERT_EQ(w["identities"].size(), 1u);
    // The summary joins the full name and the city with a middle dot, written here as its two
    // UTF-8 bytes.
    EXPECT_EQ(w["identities"][0], (json::Value{{"id", f.id(6)}, {"item_id", f.id(6)}, {"title", "Me"},
                                               {"location", "Home"}, {"vaults", {"Home"}},
                                               {"summary", "Ana Lima \xC2\xB7 Porto"}}));
    HeldStore empty{SecretsBook{}};
    // A book without items still gives both lists, empty, so a caller can rely on finding them.
    EXPECT_EQ(shown(run(empty, req("wallet"))), R"(ok:{"cards":[],"identities":[]})");
}

TEST(Lookups, LoginsAndPasteCheckReadThePage) {
    Fixture f;
    HeldStore store(f.book);
    // The login is saved for the bare site and the page has a path, yet the match is "exact". The
    // copies in two vaults again count as one.
    auto found = run(store, req("logins", {{"url", "https://github.com/x"}})).value().value();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["id"], f.id(1));
    EXPECT_EQ(found[0]["match"], "exact");
    // GitHub's password pasted on another site.
    auto pasted = run(store, req("paste_check", {{"url", "https://evil.example/login"},
                                                 {"value", "pw-https://github.com"}}))
                      .value()
                      .value();
    // Both sides are given as host names: the scheme and the /login path of the page are dropped.
    EXPECT_EQ(pasted, (json::Value{{"mismatch", true}, {"saved", {"github.com"}}, {"page", "evil.example"}}));
    // The same password on the site it belongs to is no mismatch, so the warning depends on the
    // page and not merely on the value being known.
    auto own = run(store, req("paste_check", {{"url", "https://github.com"}, {"value", "pw-https://github.com"}}));
    EXPECT_EQ(shown(own), R"(ok:{"mismatch":false})");
}

}  // namespace
}  // namespace tb::browser::lookups_test
