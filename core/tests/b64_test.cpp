/*
 * Pins down the base64url text of bytes, first through the bare codec and then as the field forms
 * JSON records use. Encoding gives one unpadded text per value, and the decoder is held to
 * refusing other spellings with a Format error. The record tests send a small struct to text and
 * back, then spoil one field at a time and read the error, which gains a "json error: " prefix on
 * the way up.
 */
#include <gtest/gtest.h>

#include <map>

#include "b64.hpp"
#include "hex.hpp"
#include "record_codec.hpp"

using namespace tb;
using crypto::Bytes;

namespace {

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Holder {
    Bytes sig;
    crypto::SecretBytes token;
    Key32 key;
    std::array<std::uint8_t, 32> pk{};
    std::optional<Bytes> note;
    std::optional<Key32> spare;
    static constexpr std::string_view json_name = "Holder";
    static constexpr auto json_fields() {
        using namespace tb::json;
        // The two optional forms differ when empty: opt writes null, as note does, while opt_omit
        // leaves the member out, as spare does.
        return std::tuple{req<b64::bytes>("sig", &Holder::sig),          req<b64::bytes>("token", &Holder::token),
                          req<b64::arr32>("key", &Holder::key),          req<b64::arr32>("pk", &Holder::pk),
                          opt<b64::bytes>("note", &Holder::note),        opt_omit<b64::arr32>("spare", &Holder::spare)};
    }
};

}  // namespace

TEST(B64, Rfc4648Vectors) {
    // RFC 4648 §10, without padding, plus the two characters only base64url has.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
    };
    // The last pair traced: fb ff is 111110 111111 1111, and two zero bits fill the last group,
    // giving 62, 63 and 60, or "-_8".
    for (auto [plain, text] : cases) {
        EXPECT_EQ(b64::enc(text_bytes(plain)), text);
        EXPECT_EQ(b64::dec(text).value(), text_bytes(plain)) << text;
    }
    // 32 bytes are 256 bits: 42 full symbols carry 252 and a 43rd carries the last four, with two
    // spare bits.
    Bytes key(32, 0xff);
    auto t = b64::enc(key);
    EXPECT_EQ(t.size(), 43u);
    EXPECT_EQ(t.find('='), std::string::npos);
    // Lengths 0 to 69 pass through each remainder modulo three many times, so whole and partial
    // last groups are both covered.
    for (int n = 0; n < 70; ++n) {
        auto b = crypto::random_bytes(static_cast<std::size_t>(n));
        EXPECT_EQ(b64::dec(b64::enc(b)).value(), b);
    }
}

TEST(B64, RefusesEveryTextButTheOne) {
    std::string key = b64::enc(Bytes(32, 0xab));  // ends in a symbol with two spare bits
    const char* cases[] = {
        "Zg==", "Zg=", "Zm9v=",           // padding of any kind
        "Zm+v", "Zm/v",                   // the other alphabet
        "Zm9 v", "Zm9v\n", "\tZm9v", " ",  // white space and line breaks
        "Z", "Zm9vY",                     // a single symbol in the last group
        "Zh", "Zm9",                      // leftover bits set: "Zh" is "f" plus 1, "Zm9" is "fo" plus 1
        "Zm9v\xc3\xa9",                   // non-ASCII
    };
    for (const char* c : cases) {
        auto r = b64::dec(c);
        ASSERT_FALSE(r) << c;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format) << c;
        // rfind with position 0 can match only at the start, so this is a prefix check; the rest
        // of the message is left open.
        EXPECT_EQ(r.error().text().rfind("invalid format: base64: ", 0), 0u) << r.error().text();
    }
    EXPECT_FALSE(b64::dec(key + "="));
    std::string flipped = key;
    // The last byte ab ends in 1011, so the last symbol is 101100, "s". One higher is "t", the
    // same 32 bytes with a spare bit set, which must not decode.
    flipped.back() = static_cast<char>(flipped.back() + 1);
    EXPECT_FALSE(b64::dec(flipped)) << flipped;
    EXPECT_TRUE(b64::dec(key));
}

TEST(B64, FieldFormsInRecords) {
    Holder h;
    h.sig = text_bytes("sig");
    h.token = {1, 2, 3};
    h.key = Key32::random();
    h.pk.fill(0x11);
    auto text = json::to_text(h);
    // These 29 characters end just before the key, which is random and so has no fixed text.
    EXPECT_EQ(text.substr(0, 29), "{\"sig\":\"c2ln\",\"token\":\"AQID\",");
    EXPECT_NE(text.find("\"note\":null"), std::string::npos);
    EXPECT_EQ(text.find("spare"), std::string::npos);

    auto back = json::from_text<Holder>(text).value();
    EXPECT_EQ(back.sig, h.sig);
    EXPECT_EQ(back.token, h.token);
    EXPECT_EQ(back.key, h.key);
    EXPECT_EQ(back.pk, h.pk);
    EXPECT_FALSE(back.note);
    EXPECT_FALSE(back.spare);

    // An optional that holds zero bytes is not an absent one: it must come back engaged, where
    // null comes back as nullopt.
    h.note = Bytes{};
    h.spare = Key32::random();
    back = json::from_text<Holder>(json::to_text(h)).value();
    EXPECT_EQ(back.note, Bytes{});
    EXPECT_EQ(back.spare, h.spare);
    auto v = json::to_value(h);
    EXPECT_EQ(v["sig"], "c2ln");
    EXPECT_EQ(v["key"], b64::enc(h.key.bytes()));
}

TEST(B64, FieldFormErrors) {
    std::string k = b64::enc(Bytes(32));
    // Both arguments are raw JSON, so callers bring their own quotes; that is what lets one case
    // pass the bare number 7.
    auto with = [&](std::string key, std::string pk) {
        return "{\"sig\":\"\",\"token\":\"\",\"key\":" + key + ",\"pk\":" + pk + "}";
    };
    // The undamaged record must read first, or the failures below could come from the template
    // itself.
    ASSERT_TRUE(json::from_text<Holder>(with('"' + k + '"', '"' + k + '"')));
    struct Case {
        std::string json;
        std::string err;
    };
    const Case cases[] = {
        {with("\"" + k + "=\"", '"' + k + '"'), "json error: invalid format: base64: "},
        {with('"' + k + '"', "\"" + b64::enc(Bytes(31)) + "\""), "json error: expected 32 bytes"},
        {with('"' + k + '"', "\"" + b64::enc(Bytes(33)) + "\""), "json error: expected 32 bytes"},
        {with("7", '"' + k + '"'), "json error: invalid type: "},
        {"{\"sig\":\"Zm+v\",\"token\":\"\",\"key\":\"" + k + "\",\"pk\":\"" + k + "\"}",
         "json error: invalid format: base64: "},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<Holder>(c.json);
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().text().substr(0, c.err.size()), c.err) << r.error().text();
    }
}

TEST(B64, KeysInMapsUseTheThirtyTwoByteForm) {
    std::map<std::string, Key32> ring{{"1", Key32::random()}, {"2", Key32::random()}};
    auto back = json::from_text<std::map<std::string, Key32>>(json::to_text(ring)).value();
    EXPECT_EQ(back, ring);
    // "AAAA" is good base64 but holds three bytes, so the length check is what refuses it.
    auto r = json::from_text<std::map<std::string, Key32>>("{\"1\":\"AAAA\"}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "json error: expected 32 bytes");
}
