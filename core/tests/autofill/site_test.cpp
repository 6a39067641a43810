#include <gtest/gtest.h>

#include "autofill/site.hpp"
#include "secrets.hpp"
#include "text.hpp"
#include "../whatwg_fixture.hpp"

namespace tb::autofill {
namespace {

Site web(const char* scheme, const char* host, std::optional<std::uint16_t> port = std::nullopt) {
    return Site{WebOrigin{scheme, host, port}};
}
Site app(const char* package) { return Site{AndroidApp{package}}; }

std::string describe(const std::optional<Site>& s) {
    if (!s) return "no site";
    if (const auto* a = s->app()) return "app " + a->package;
    const auto* w = s->web();
    return w->scheme + " " + w->host + (w->port ? ":" + std::to_string(*w->port) : "");
}

TEST(SiteParse, ReadsSavedAndPageAddresses) {
    struct Case {
        const char* text;
        std::optional<Site> want;
    };
    const Case cases[] = {
        {"  HTTPS://Example.COM./path?q  ", web("https", "example.com")},
        {"example.com", web("https", "example.com")},
        {"Login.Example.com:8443/x", web("https", "login.example.com", 8443)},
        {"https://example.com/?next=https://other.com", web("https", "example.com")},
        {"example.com/?next=https://other.com", std::nullopt},
        {"https://user:pw@example.com/", web("https", "example.com")},
        {"https://example.com..", web("https", "example.com")},
        {"https://.", std::nullopt},
        {"", std::nullopt},
        {" \t\u00a0\u3000 ", std::nullopt},
        {"exa mple.com", std::nullopt},
        // Other schemes.
        {"ftp://example.com/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        // Ports: the scheme's default is no port.
        {"http://example.com:80", web("http", "example.com")},
        {"http://example.com:8080", web("http", "example.com", 8080)},
        {"https://example.com:443", web("https", "example.com")},
        {"https://example.com:80", web("https", "example.com", 80)},
        // Host rules and IDNA.
        {"b\u00fccher.de", web("https", "xn--bcher-kva.de")},
        {"\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com", web("https", "example.com")},
        {"%65xample.com", web("https", "example.com")},
        {"http://0x7f.1:3000", web("http", "127.0.0.1", 3000)},
        {"http://[0:0::1]", web("http", "[::1]")},
        // Apps.
        {"androidapp://Com.Example.App/", app("com.example.app")},
        {"androidapp://com.x//", app("com.x")},
        {"androidapp://", std::nullopt},
        {"androidapp:////", std::nullopt},
        {"AndroidApp://com.example", std::nullopt},
    };
    const auto& node = whatwg::rows();
    for (const auto& c : cases) {
        EXPECT_EQ(describe(Site::parse(c.text)), describe(c.want)) << c.text;
        // The hosts of web addresses are the ones Node's URL parser gives.
        std::string text(text::trim(c.text));
        if (text.empty() || text.starts_with("androidapp://")) continue;
        if (text.find("://") == std::string::npos) text = "https://" + text;
        auto row = node.find(text);
        ASSERT_NE(row, node.end()) << text << " is not in the fixture; run node testing/whatwg_hosts.mjs";
        std::optional<std::string> node_host;
        if (row->second && (row->second->protocol == "http:" || row->second->protocol == "https:")) {
            std::string h = row->second->host;
            while (h.ends_with('.')) h.pop_back();
            if (!h.empty()) node_host = h;
        }
        std::optional<std::string> want_host;
        if (c.want) want_host = c.want->web()->host;
        EXPECT_EQ(want_host, node_host) << text;
    }
}

TEST(MatchSite, ComparesASavedSiteWithThePage) {
    struct Case {
        const char* saved;
        const char* page;
        std::optional<Match> want;
    };
    const Case cases[] = {
        // The https rule and the local hosts.
        {"https://example.com", "http://example.com", std::nullopt},
        {"https://localhost", "http://localhost:5173", Match::exact},
        {"https://app.localhost", "http://app.localhost:3000", Match::exact},
        {"https://127.0.0.1", "http://127.0.0.1", Match::exact},
        {"https://[::1]", "http://[::1]:8080", Match::exact},
        {"https://localhost.evil.example", "http://localhost.evil.example", std::nullopt},
        {"http://example.com", "https://example.com:8443", Match::exact},
        // Ports only under exact.
        {"https://example.com:8443", "https://example.com", Match::site},
        {"https://example.com:8443", "https://example.com:8443", Match::exact},
        {"https://example.com", "https://example.com:8443", Match::exact},
        // Subdomains, without "www." folding.
        {"https://login.example.com", "https://mail.example.com", Match::site},
        {"https://login.example.com", "https://example.com", Match::site},
        {"https://www.example.com", "https://example.com", Match::site},
        {"https://example.com", "https://notexample.com", std::nullopt},
        {"https://example.com", "https://example.org", std::nullopt},
        // Two users of one hosting service.
        {"https://alice.github.io", "https://bob.github.io", std::nullopt},
        {"https://alice.github.io", "https://blog.alice.github.io", Match::site},
        {"https://example.co.uk", "https://other.co.uk", std::nullopt},
        // IP hosts have no registrable domain.
        {"http://192.168.1.1:8080", "http://192.168.1.1:9090", std::nullopt},
        {"http://192.168.1.1:8080", "http://192.168.1.1:8080", Match::exact},
        {"http://192.168.1.1", "http://192.168.1.1:9090", Match::exact},
        // Apps.
        {"androidapp://com.example.app", "androidapp://com.example.app", Match::exact},
        {"androidapp://com.example.app", "androidapp://com.example.other", std::nullopt},
        {"androidapp://com.example.app", "https://example.app", std::nullopt},
        {"https://example.app", "androidapp://com.example.app", std::nullopt},
    };
    for (const auto& c : cases) {
        auto saved = Site::parse(c.saved), page = Site::parse(c.page);
        ASSERT_TRUE(saved && page) << c.saved << " " << c.page;
        EXPECT_EQ(match_site(*saved, *page), c.want) << c.saved << " for " << c.page;
    }
}

TEST(RegistrableDomain, IsTheSuffixAndOneLabel) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"mail.example.com", "example.com"},
        {"a.b.mail.example.co.uk", "example.co.uk"},
        {"x.alice.github.io", "alice.github.io"},
        {"alice.github.io", "alice.github.io"},
        {"foo.localhost", "foo.localhost"},
        {"x.unlistedtld", "x.unlistedtld"},
        {"example.com.", "example.com."},
        {"xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"co.uk", std::nullopt},
        {"github.io", std::nullopt},
        {"com", std::nullopt},
        {"localhost", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"[::1]", std::nullopt},
        {"::1", std::nullopt},
        {".com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [host, want] : cases) EXPECT_EQ(registrable_domain(host), want) << host;
}

TEST(SiteProperties, IpHostsSecureContextsAndKeys) {
    for (const char* h : {"1.2.3.4", "::1", "2001:db8::1", "[anything"}) EXPECT_TRUE(is_ip(h)) << h;
    for (const char* h : {"1.2.3", "1.2.3.4.example", "example.com", "", "::g"}) EXPECT_FALSE(is_ip(h)) << h;

    const std::pair<const char*, bool> secure[] = {
        {"https://example.com", true},       {"androidapp://com.x", true},
        {"http://localhost:8080", true},     {"http://app.localhost", true},
        {"http://127.0.0.1", true},          {"http://[::1]", true},
        {"http://example.com", false},       {"http://127.0.0.2", false},
        {"http://localhost.evil.example", false}, {"http://mylocalhost", false},
    };
    for (const auto& [address, want] : secure) EXPECT_EQ(Site::parse(address)->is_secure(), want) << address;

    const std::pair<const char*, const char*> keys[] = {
        {"androidapp://com.x", "androidapp://com.x"},
        {"https://mail.example.co.uk", "example.co.uk"},
        {"https://alice.github.io/x", "alice.github.io"},
        {"http://192.168.1.1:8080", "192.168.1.1"},
        {"https://localhost", "localhost"},
    };
    for (const auto& [address, want] : keys) EXPECT_EQ(Site::parse(address)->site_key(), want) << address;
}

TEST(ItemUrls, SplitAtWhiteSpaceAndCommas) {
    secrets::SecretItem item;
    EXPECT_TRUE(item_urls(item).empty());
    item.url = "https://a.com, https://b.com\nhttps://c.com";
    EXPECT_EQ(item_urls(item), (std::vector<std::string>{"https://a.com", "https://b.com", "https://c.com"}));
    item.url = " ,,x\u3000y\u00a0z, ";
    EXPECT_EQ(item_urls(item), (std::vector<std::string>{"x", "y", "z"}));
    item.url = "https://a.com, ::bad::, androidapp://com.x";
    ASSERT_EQ(item_sites(item).size(), 2u);
    EXPECT_EQ(item_sites(item)[1], app("com.x"));
}

TEST(OriginOf, SerialisesTheOrigin) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://Example.com:443/x?y", "https://example.com"},
        {"http://example.com:8080/", "http://example.com:8080"},
        {"https://b\u00fccher.de/", "https://xn--bcher-kva.de"},
        {"blob:https://a.com/x", "https://a.com"},
        {"mailto:x@y", "null"},
        {"file:///x", "null"},
        {"example.com", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& [address, want] : cases) EXPECT_EQ(origin_of(address), want) << address;
}

}  // namespace
}  // namespace tb::autofill
