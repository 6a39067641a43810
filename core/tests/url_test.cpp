#include <gtest/gtest.h>

#include "text.hpp"
#include "url.hpp"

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
                         "http://a b", "https://a%41b", "http:no-slashes"};
    for (const char* t : bad) {
        auto r = Url::parse(t);
        ASSERT_FALSE(r) << t;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format) << t;
        EXPECT_TRUE(r.error().text().starts_with("invalid format: invalid URL: ")) << r.error().text();
    }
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
