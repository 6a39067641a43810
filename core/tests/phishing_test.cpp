#include <gtest/gtest.h>

#include "autofill/site.hpp"
#include "item_ops_fixture.hpp"
#include "phishing.hpp"
#include "record_codec.hpp"

namespace tb::phishing {
namespace {

using items_test::iid;
using items_test::t0;
using secrets::SecretItem;

// The host a browser would report for the address.
std::string host(const char* address) { return autofill::Site::parse(address).value().web()->host; }

std::string why(std::optional<Reason> r) { return r ? std::string(reason_name(*r)) : "none"; }

TEST(LookalikeOf, NamesTheTrickOrNothing) {
    struct Case {
        std::string page, saved;
        const char* want;
    };
    const Case cases[] = {
        // Characters drawn alike.
        {host("\u0430pple.com"), "apple.com", "homograph"},
        {"apple.com", host("\u0430pple.com"), "homograph"},
        {"g00gle.com", "google.com", "homograph"},
        {"G00GLE.com.", "google.com", "homograph"},
        {"paypa1.com", "paypal.com", "homograph"},
        {"rnicrosoft.com", "microsoft.com", "homograph"},
        {"vvikipedia.org", "wikipedia.org", "homograph"},
        {host("\uff47oogle.com"), "google.com", "none"},  // full width in a host is plain ASCII after IDNA
        // Edits: one from 5 characters, two from 8, neighbours swapped count once.
        {"apples.com", "apple.com", "typo"},
        {"appie.com", "apple.com", "typo"},
        {"banks.com", "bank.com", "none"},
        {"fazebooc.com", "facebook.com", "typo"},
        {"drapbax.com", "dropbox.com", "none"},
        {"fazebooc1.com", "facebook.com", "none"},
        {"amzaon.com", "amazon.com", "typo"},
        {"example.com", "github.com", "none"},
        // The saved domain ahead of another domain.
        {"paypal.com.secure-login.net", "paypal.com", "subdomain"},
        {"www.paypal.com.secure-login.net", "paypal.com", "subdomain"},
        {"paypal-com.secure-login.net", "paypal.com", "none"},
        {"login.paypal.com", "paypal.com", "none"},
        // The same label under another suffix, and the same site.
        {"example.de", "example.com", "none"},
        {"shop.example.co.uk", "example.co.uk", "none"},
        // Private hosts are never compared.
        {"192.168.1.2", "192.168.1.1", "none"},
        {"intranet", "intranet2", "none"},
        {"apples.localhost", "apple.localhost", "none"},
        {"apples.home.arpa", "apple.home.arpa", "none"},
        {"apples.unlistedtld", "apple.unlistedtld", "none"},
        {"apples.com", "apple.unlistedtld", "none"},
        {"github.io", "githab.io", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(why(lookalike_of(c.page, c.saved)), c.want) << c.page << " / " << c.saved;
}

TEST(Skeleton, FoldsLookAlikeCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"\uff27\uff4f\uff4f\uff47\uff4c\uff45", "google"},
        {"g00gle", "google"},
        {"PAYPA1|", "paypall"},
        {"a-b_c", "abc"},
        {"rnrn", "mm"},
        {"rrn", "rm"},
        {"vvv", "wv"},
        {"rvvn", "rwn"},
        {"\u0430\u0440\u0440\u04cf\u0435", "apple"},
        {"\u00c9t\u00e9", "ete"},
        {"\u0130", "i\u0307"},  // full lower-case mapping: two characters
        {"\u4e2d\u6587", "\u4e2d\u6587"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(skeleton(in), want) << in;
}

TEST(Distance, CountsCharacterEditsWithNeighbourSwaps) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t want;
    };
    const Case cases[] = {
        {"", "", 0},          {"abc", "", 3},   {"ab", "ba", 1},
        {"kitten", "sitting", 3}, {"ca", "abc", 3},  // each substring edited once
        {"\u00e9", "e", 1},   {"\u0430\u0431", "\u0430\u0431", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(distance(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(Names, SplitPrivateAndUnicode) {
    using Split = std::optional<std::pair<std::string, std::string>>;
    const std::pair<const char*, Split> splits[] = {
        {"example.co.uk", std::pair{"example", "co.uk"}},
        {"example.com.", std::pair{"example", "com"}},
        {"alice.github.io", std::pair{"alice", "github.io"}},
        {"a.b.example.com", std::pair{"a.b.example", "com"}},
        {"co.uk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [in, want] : splits) EXPECT_EQ(split(in), want) << in;

    for (const char* h : {"10.0.0.1", "::1", "[::1]", "", "intranet", "localhost", "app.localhost", "nas.home.arpa",
                          "x.unlistedtld"})
        EXPECT_TRUE(is_private(h)) << h;
    for (const char* h : {"example.com", "localhost.example.com", "home.arpa.example.com", "x.co.uk"})
        EXPECT_FALSE(is_private(h)) << h;

    EXPECT_EQ(unicode("xn--bcher-kva.de"), "b\u00fccher.de");
    EXPECT_EQ(unicode("Example.COM"), "example.com");
    EXPECT_EQ(unicode("xn--ab--c.com"), "xn--ab--c.com");
}

SecretItem login(const char* url, const char* value = "pw", std::optional<ItemId> id = std::nullopt) {
    SecretItem it = items_test::item(value, t0, id);
    it.kind = secrets::ItemKind::password;
    it.url = url;
    return it;
}

TEST(Lookalike, PrefersHomographThenTheFirstInLoginOrder) {
    items_test::ThreeVaults f;
    f.put(f.home, "a", login("https://applf.com"));
    f.put(f.home, "b", login("androidapp://com.apple, https://apple.com"));
    f.put(f.home, "c", login("https://paypal.com"));
    f.put(f.work, "d", login("https://paypals.com"));
    f.put(f.home, "e", login("https://b\u00fccher.de"));

    auto r = lookalike(f.book, "https://\u0430pple.com/login");
    ASSERT_TRUE(r);
    EXPECT_EQ(json::Codec<Lookalike>::value(*r).dump(),
              R"({"page":"xn--pple-43d.com","reason":"homograph","saved":"apple.com"})");
    // Two typos: the first login wins.
    auto typo = lookalike(f.book, "https://paypall.com");
    ASSERT_TRUE(typo);
    EXPECT_EQ(typo->saved, "paypal.com");
    EXPECT_EQ(typo->reason, Reason::typo);
    // Saved names are shown in Unicode, the page's as it came.
    auto idn = lookalike(f.book, "https://www.bucher.de");
    ASSERT_TRUE(idn);
    EXPECT_EQ(idn->saved, "b\u00fccher.de");
    EXPECT_EQ(idn->page, "bucher.de");
    // A page with a login of its own, on a saved domain, an app or no page at all.
    for (const char* page : {"https://paypal.com/x", "https://www.paypal.com", "https://paypals.com",
                             "androidapp://com.apple", "", "https://example.org"})
        EXPECT_FALSE(lookalike(f.book, page)) << page;
}

TEST(PasteMismatch, NamesUpToThreeOfThePasswordsSites) {
    items_test::ThreeVaults f;
    f.put(f.home, "app", login("androidapp://com.bank.app", "app-secret"));
    f.put(f.home, "many 1", login("https://a.com https://b.com", "shared"));
    f.put(f.home, "many 2", login("https://b.com, https://xn--bcher-kva.de\nhttps://d.com https://e.com", "shared"));
    f.put(f.home, "here", login("https://mine.example", "mine"));
    f.put(f.work, "here too", login("https://other.example", "mine"));

    using Labels = std::optional<std::vector<std::string>>;
    EXPECT_EQ(paste_mismatch(f.book, "https://evil.example", "app-secret"),
              Labels(std::vector<std::string>{"androidapp://com.bank.app"}));
    EXPECT_EQ(paste_mismatch(f.book, "https://evil.example", "  shared\n"),
              Labels(std::vector<std::string>{"a.com", "b.com", "b\u00fccher.de"}));
    // The password belongs to this page through one of its items.
    EXPECT_EQ(paste_mismatch(f.book, "https://login.mine.example", "mine"), std::nullopt);
    EXPECT_EQ(paste_mismatch(f.book, "https://evil.example", "mine"),
              Labels(std::vector<std::string>{"mine.example", "other.example"}));
    for (const char* pasted : {"", "  ", "unknown", "shared!"})
        EXPECT_EQ(paste_mismatch(f.book, "https://evil.example", pasted), std::nullopt) << pasted;
    EXPECT_EQ(paste_mismatch(f.book, "", "shared"), std::nullopt);
}

}  // namespace
}  // namespace tb::phishing
