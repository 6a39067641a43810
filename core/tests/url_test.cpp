#include <gtest/gtest.h>

#include <fmt/format.h>

#include "text.hpp"
#include "url.hpp"
#include "whatwg_fixture.hpp"

using namespace tb;
using url::Url;

TEST(Url, SplitsAnAbsoluteAddressIntoItsParts) {
    auto u = Url::parse("  HTTPS://User:pw@Example.COM:8443/a/B%2Fc?x=1&y=2#frag\n").value();
    EXPECT_EQ(u.scheme, "https");
    EXPECT_EQ(u.username, "User");
    EXPECT_EQ(u.password, "pw");
    EXPECT_EQ(u.host, "example.com");
    EXPECT_EQ(u.port, 8443);
    EXPECT_EQ(u.path, "/a/B%2Fc");
    EXPECT_EQ(u.query, "x=1&y=2");
    EXPECT_EQ(u.fragment, "frag");

    auto cb = Url::parse("TamBrel://signin?state=s&token=t").value();
    EXPECT_EQ(cb.scheme, "tambrel");
    EXPECT_EQ(cb.host, "signin");
    EXPECT_EQ(cb.query, "state=s&token=t");
    EXPECT_FALSE(cb.fragment);

    auto v6 = Url::parse("http://[::1]:3000").value();
    EXPECT_EQ(v6.host, "[::1]");
    EXPECT_EQ(v6.port, 3000);
    EXPECT_EQ(v6.path, "/");

    auto opaque = Url::parse("mailto:a@b.c").value();
    EXPECT_FALSE(opaque.host);
    EXPECT_EQ(opaque.path, "a@b.c");
    EXPECT_FALSE(Url::parse("http://h/p?").value().query->size());
}

TEST(Url, RefusesTextThatIsNotAnAbsoluteAddress) {
    const char* bad[] = {"",           "/v1/me",        "example.com/x",  ":nothing",     "1http://x",
                         "ht tp://x",  "http://",       "http://a:99999", "http://a:8x/", "http://[::g]/",
                         "http://a b", "https://a%00b", "http:no-slashes"};
    for (const char* t : bad) {
        auto r = Url::parse(t);
        ASSERT_FALSE(r) << t;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format) << t;
        EXPECT_TRUE(r.error().text().starts_with("invalid format: invalid URL: ")) << r.error().text();
    }
}

// Every address of the fixture: the same host, port and origin as Node's
// WHATWG parser, or refused where Node refuses it.
TEST(Url, HostsAndOriginsAgreeWithTheWhatwgParser) {
    const auto& rows = whatwg::rows();
    ASSERT_GT(rows.size(), 100u) << "fixture missing; run node testing/whatwg_hosts.mjs";
    for (const auto& [input, node] : rows) {
        auto u = Url::parse(input);
        if (!node) {
            EXPECT_FALSE(u) << input << " gave host " << (u && u->host ? *u->host : "(none)");
            continue;
        }
        ASSERT_TRUE(u) << input << ": " << u.error().text();
        EXPECT_EQ(u->scheme + ":", node->protocol) << input;
        EXPECT_EQ(u->host.value_or(""), node->host) << input;
        auto port = u->port && u->port != url::default_port(u->scheme) ? fmt::format("{}", *u->port) : "";
        EXPECT_EQ(port, node->port) << input;
        EXPECT_EQ(u->origin(), node->origin) << input;
    }
}

// RFC 3492's sample strings as host names: the published encodings, lower
// case, behind "xn--"; back to the text (its ASCII letters lower-cased) for
// display. (S) is no host name at all.
TEST(Url, InternationalNamesUseTheRfc3492Encodings) {
    struct Case {
        const char* text;
        const char* punycode;
    };
    const Case cases[] = {
        {"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
         "egbpdaj6bu4bxfgehfvwxn"},
        {"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        {"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
        {"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
        {"\u05DC\u05DE\u05D4\u05D4\u05DD\u05E4\u05E9\u05D5\u05D8\u05DC\u05D0\u05DE\u05D3\u05D1\u05E8\u05D9\u05DD"
         "\u05E2\u05D1\u05E8\u05D9\u05EA",
         "4dbcagdahymbxekheh6e0a7fei0b"},
        {"\u092F\u0939\u0932\u094B\u0917\u0939\u093F\u0928\u094D\u0926\u0940\u0915\u094D\u092F\u094B\u0902\u0928"
         "\u0939\u0940\u0902\u092C\u094B\u0932\u0938\u0915\u0924\u0947\u0939\u0948\u0902",
         "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
        {"\u306A\u305C\u307F\u3093\u306A\u65E5\u672C\u8A9E\u3092\u8A71\u3057\u3066\u304F\u308C\u306A\u3044\u306E"
         "\u304B",
         "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
        {"\uC138\uACC4\uC758\uBAA8\uB4E0\uC0AC\uB78C\uB4E4\uC774\uD55C\uAD6D\uC5B4\uB97C\uC774\uD574\uD55C\uB2E4"
         "\uBA74\uC5BC\uB9C8\uB098\uC88B\uC744\uAE4C",
         "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
        {"\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433\u043E\u0432\u043E"
         "\u0440\u044F\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438",
         "b1abfaaepdrnnbgefbaDotcwatmq2g4l"},
        {"Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol", "PorqunopuedensimplementehablarenEspaol-fmd56a"},
        {"T\u1EA1isaoh\u1ECDkh\u00F4ngth\u1EC3ch\u1EC9n\u00F3iti\u1EBFngVi\u1EC7t",
         "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
        {"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
        {"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
        {"Hello-Another-Way-\u305D\u308C\u305E\u308C\u306E\u5834\u6240", "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
        {"\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B2", "2-u9tlzr9756bt3uc0v"},
        {"Maji\u3067Koi\u3059\u308B5\u79D2\u524D", "MajiKoi5-783gue6qz075azm5e"},
        {"\u30D1\u30D5\u30A3\u30FCde\u30EB\u30F3\u30D0", "de-jg4avhby1noc0d"},
        {"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
    };
    for (const auto& c : cases) {
        std::string ace = "xn--" + text::ascii_lower(c.punycode);
        auto u = Url::parse(fmt::format("http://{}/", c.text));
        ASSERT_TRUE(u) << c.punycode;
        EXPECT_EQ(u->host, ace);
        EXPECT_EQ(url::parse_host(ace).value(), ace);
        EXPECT_EQ(url::domain_to_unicode(ace), text::ascii_lower(c.text)) << c.punycode;
    }
    EXPECT_FALSE(Url::parse("http://-> $1.00 <-/"));
}

TEST(Url, DomainsForDisplayAreUnicodeOnlyWhenValid) {
    EXPECT_EQ(url::domain_to_unicode("www.xn--bcher-kva.de"), "www.b\u00fccher.de");
    EXPECT_EQ(url::domain_to_unicode("example.com"), "example.com");
    EXPECT_EQ(url::domain_to_unicode("xn--fa-hia.de"), "fa\u00df.de");
    // Bad punycode, a label that decodes to ASCII, an invalid joiner.
    for (const char* bad : {"xn--ab--c.com", "xn--abc-.com", "xn--a-ecp.com", "a\u200db.com"})
        EXPECT_FALSE(url::domain_to_unicode(bad)) << bad;
}

TEST(Url, LoopbackHosts) {
    struct Case {
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        {"http://localhost:8080", true},       {"http://LOCALHOST/", true},
        {"http://127.0.0.1:1", true},          {"http://127.200.3.4", true},
        {"http://[::1]/", true},               {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://127.0.0.1.evil.example/", false}, {"http://localhost.evil.example/", false},
        {"http://128.0.0.1/", false},          {"http://[::2]/", false},
        {"http://127.0.0.1@evil.example/", false}, {"http://evil.example#@127.0.0.1", false},
        {"http://2130706433/", true},          {"http://0x7f.1/", true},
        {"http://%6cocalhost/", true},         {"http://[0::0:1]/", true},
        {"mailto:x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Url::parse(c.url).value().is_loopback(), c.loopback) << c.url;
}

TEST(Url, FormDecodingReadsPlusAsSpaceAndKeepsOrder) {
    auto pairs = url::form_decode("a=1&&b=x+y%21&c&a=%zz%4&d=%C3%A9%FF&=v");
    std::vector<std::pair<std::string, std::string>> want = {
        {"a", "1"}, {"b", "x y!"}, {"c", ""}, {"a", "%zz%4"}, {"d", "\xC3\xA9\xEF\xBF\xBD"}, {"", "v"}};
    EXPECT_EQ(pairs, want);
    EXPECT_TRUE(url::form_decode("").empty());
}

TEST(Url, SegmentEscapingLeavesOnlyUnreservedBytes) {
    EXPECT_EQ(url::encode_segment("Az09-._~"), "Az09-._~");
    EXPECT_EQ(url::encode_segment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
    EXPECT_EQ(url::encode_segment(".."), "..");
    EXPECT_EQ(url::encode_segment("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(url::percent_decode(url::encode_segment("x/../y\n")), "x/../y\n");
}

TEST(Url, TrailingSlashesAreDroppedOnlyAtTheEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/api//", "https://h/api"},
        {"https://h/api", "https://h/api"},
        {"https://h//api/", "https://h//api"},
        {"///", ""},
        {"", ""},
        {"https://h/api /", "https://h/api "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(url::without_trailing_slashes(in), out) << in;
}

TEST(Utf8Lossy, ReplacesEachIllFormedPart) {
    EXPECT_EQ(text::utf8_lossy("plain é"), "plain é");
    EXPECT_EQ(text::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated three-byte sequence is one ill-formed part.
    EXPECT_EQ(text::utf8_lossy("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(text::utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(text::utf8_lossy("<html>\x80</html>"), "<html>\xEF\xBF\xBD</html>");
}
