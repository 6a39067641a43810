/*
 * Checks the typed ids: their 26-character base32 text, parsing in any letter case, debug names,
 * ordering and JSON form. An id wraps 16 raw bytes, and the tests go between bytes and text
 * through from_bytes, to_string and parse. Failures are compared by full message, since parse
 * tells undecodable text apart from text that decodes to the wrong size.
 */
#include <gtest/gtest.h>

#include <map>

#include "ids.hpp"
#include "record_codec.hpp"
#include "text.hpp"
#include "checked.hpp"

using tb::testing::element_at;

using namespace tb;

TEST(Ids, PrintThenParseRoundTrips) {
    for (int i = 0; i < 64; ++i) {
        auto id = ProjectId::random();
        auto text = id.to_string();
        // 16 bytes are 128 bits, and 26 characters of 5 bits hold 130, so the last character
        // carries two spare bits that must be zero.
        ASSERT_EQ(text.size(), 26u);
        for (char c : text) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7')) << text;
        EXPECT_EQ(ProjectId::parse(text).value(), id);
        EXPECT_EQ(ProjectId::parse(text::upper(text)).value(), id);
    }
    EXPECT_EQ(FileId{}.to_string(), "aaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(BucketId{}.debug(), "BucketId(aaaaaaaaaaaaaaaaaaaaaaaaaa)");
}

TEST(Ids, DebugTextNamesEachType) {
    ids::Raw raw{};
    raw[0] = 0xFF;
    const std::string text = ProjectId::from_bytes(raw).to_string();
    const std::pair<std::string, std::string> cases[] = {
        {EnvId::from_bytes(raw).debug(), "EnvId"},       {FileId::from_bytes(raw).debug(), "FileId"},
        {ItemId::from_bytes(raw).debug(), "ItemId"},     {LinkId::from_bytes(raw).debug(), "LinkId"},
        {TeamId::from_bytes(raw).debug(), "TeamId"},     {TokenId::from_bytes(raw).debug(), "TokenId"},
        {BucketId::from_bytes(raw).debug(), "BucketId"}, {DeviceId::from_bytes(raw).debug(), "DeviceId"},
        {ProjectId::from_bytes(raw).debug(), "ProjectId"},
    };
    for (const auto& [debug, name] : cases) EXPECT_EQ(debug, name + "(" + text + ")");
}

TEST(Ids, ParseFailures) {
    std::string good = DeviceId::random().to_string();
    struct Case {
        std::string in;
        const char* prefix;
    };
    // Text of 24 characters decodes to 15 bytes and 32 characters to 20, so these report a bad
    // length, as does empty text. 25 characters are no whole base32 encoding and count as a bad
    // id. The message ends with the input as given.
    const Case cases[] = {
        {good + "=", "invalid format: bad id: "},
        {good.substr(0, 10) + " " + good.substr(11), "invalid format: bad id: "},
        {good.substr(0, 10) + "-" + good.substr(11), "invalid format: bad id: "},
        {"aaaaaaaaaaaaaaaaaaaaaaaaab", "invalid format: bad id: "},  // non-zero leftover bits
        {good.substr(0, 25), "invalid format: bad id: "},
        {good.substr(0, 24), "invalid format: bad id length: "},
        {good + "aaaaaa", "invalid format: bad id length: "},
        {"", "invalid format: bad id length: "},
        {"aaaaaaaaaaaaaaaaaaaaaaaaa1", "invalid format: bad id: "},
    };
    for (const auto& c : cases) {
        auto r = TeamId::parse(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().text(), c.prefix + c.in);
    }
}

TEST(Ids, MixedCaseAndFullUpperCasing) {
    // U+017F (long s) upper-cases to "S"; it is accepted the way any case form is.
    auto id = ItemId::parse("saaaaaaaaaaaaaaaaaaaaaaaaa").value();
    // The literal is split because "a" is a hex digit and would be read as part of the \xBF
    // escape. The long s takes two bytes, so the text has 27 bytes but 26 characters.
    std::string with_long_s = "\xC5\xBF" "aaaaaaaaaaaaaaaaaaaaaaaaa";
    EXPECT_EQ(ItemId::parse(with_long_s).value(), id);
    EXPECT_EQ(ItemId::parse("SaAaAaaaaaaaaaaaaaaaaaaaaa").value(), id);
}

// ASCII texts skip the Unicode mapping; every ASCII character must read as
// it reads after that mapping.
TEST(Ids, AsciiReadsAsAfterFullUpperCasing) {
    std::string good = ItemId::random().to_string();
    for (int c = 1; c < 0x80; ++c) {
        std::string s = good;
        // Position 7 is well before the last character, so spare bits play no part and only the
        // character itself decides.
        s[7] = static_cast<char>(c);
        auto fast = ItemId::parse(s);
        auto mapped = ItemId::parse(text::upper(s));
        ASSERT_EQ(fast.has_value(), mapped.has_value()) << c;
        if (fast) EXPECT_EQ(*fast, *mapped) << c;
    }
}

TEST(Ids, OrderIsByRawBytesNotText) {
    ids::Raw low{}, high{};
    high[0] = 0xFF;
    auto a = LinkId::from_bytes(low), b = LinkId::from_bytes(high);
    EXPECT_EQ(element_at(a.to_string(), 0), 'a');
    EXPECT_EQ(element_at(b.to_string(), 0), '7');
    EXPECT_LT(a, b);
    // 0xFF starts with five one bits, which print as "7", and "7" sorts before "a" in ASCII.
    // Ordering by text would therefore put b first; the map is also filled with b first, so the
    // expected output can only come from raw byte order.
    std::map<LinkId, int> m{{b, 2}, {a, 1}};
    EXPECT_EQ(json::to_text(m), "{\"" + a.to_string() + "\":1,\"" + b.to_string() + "\":2}");
}

TEST(Ids, JsonFormReportsTheCoreText) {
    auto r = json::from_text<EnvId>("\"xyz\"");
    ASSERT_FALSE(r);
    // The parse error's full text, with its own prefix, becomes the message of the Json error.
    EXPECT_EQ(r.error().text(), "json error: invalid format: bad id: xyz");
    auto id = EnvId::random();
    EXPECT_EQ(json::from_text<EnvId>(json::to_text(id)).value(), id);
}
