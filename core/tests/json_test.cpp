/*
 * Pins down how C++ records, raw values and plain texts travel through the JSON layer, mostly by
 * comparing exact output and exact error messages. Small local structs list their members in
 * json_fields; j::from_text, j::from_body and j::from_value fill them, and j::to_text and
 * j::to_value write them back. Several tests push one table of inputs through more than one
 * reader, because the body reader adds a line and column to faults that the plain record reader
 * reports bare. Others use nlohmann's parser as an independent reference. The tests share record
 * types but no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "b64.hpp"
#include "boxed.hpp"
#include "json.hpp"
#include "record_codec.hpp"
#include "checked.hpp"

using tb::testing::error_in;

using namespace tb;
namespace j = tb::json;

namespace {

// Smallest record: one required u32. It is used as a list element, inside a box and as a target of
// its own, so inputs such as {} or {"n":-1} provoke faults inside nested records.
struct Inner {
    std::uint32_t n = 0;
    static constexpr std::string_view json_name = "Inner";
    static constexpr auto json_fields() { return std::tuple{j::req("n", &Inner::n)}; }
    friend bool operator==(const Inner&, const Inner&) = default;
};

// Covers five ways of declaring a member. A req member must be present. An opt member reads
// absence or null as none and is written as null. A def member keeps its initializer when absent
// but refuses null. The two omit forms are left out of the text when empty, which is why at and
// tags vanish from the output while an empty list is written as []. There is no operator==, so
// round trips are compared as text.
struct Rec {
    std::string name;
    std::optional<std::string> email;
    bool travel = false;
    // The default is deliberately distinguishable from a zeroed integer: reading an absent count
    // must give 7, which shows that the struct's own initializer survives the read.
    std::int64_t count = 7;
    std::vector<Inner> list;
    std::optional<Time> at;
    std::vector<std::string> tags;
    // This name surfaces in error messages, as in "expected struct Rec", so renaming it changes
    // what the tests below must expect.
    static constexpr std::string_view json_name = "Rec";
    // The order of this tuple is the order in which j::to_text writes members. It has no influence
    // on reading, where the order of the text decides.
    static constexpr auto json_fields() {
        return std::tuple{j::req("name", &Rec::name),       j::opt("email", &Rec::email),
                          j::def("travel", &Rec::travel),    j::def("count", &Rec::count),
                          j::def("list", &Rec::list),        j::opt_omit("at", &Rec::at),
                          j::def_omit("tags", &Rec::tags)};
    }
};

// Collects members it does not know into extra through j::rest instead of skipping them, and
// writes them after the declared ones.
struct Open {
    std::string kind;
    j::Value extra;
    static constexpr std::string_view json_name = "Open";
    static constexpr auto json_fields() { return std::tuple{j::req("kind", &Open::kind), j::rest(&Open::extra)}; }
};

}  // namespace

TEST(JsonRecord, ReadsWithDefaultsOptionalsAndUnknownMembers) {
    // The repeated "a" sits inside the unknown member zz, which is skipped, so it raises no
    // duplicate error. Duplicates are refused for members the record declares.
    auto r = j::from_text<Rec>(R"({"zz":{"deep":[1,{"a":1,"a":2}]},"name":"x","email":null})").value();
    EXPECT_EQ(r.name, "x");
    EXPECT_FALSE(r.email);
    EXPECT_FALSE(r.travel);
    EXPECT_EQ(r.count, 7);
    EXPECT_TRUE(r.list.empty());
    EXPECT_FALSE(r.at);
    EXPECT_EQ(j::to_text(r), R"({"name":"x","email":null,"travel":false,"count":7,"list":[]})");
}

TEST(JsonRecord, ReadingErrors) {
    struct Case {
        const char* in;
        const char* err;
    };
    // The range cases sit right at the edges of u32: 4294967296 is 2^32, one more than the largest
    // value, and -1 is one less than the smallest. Both are integers, so they give "invalid
    // value", whereas 5.0 for an integer member is already the wrong type. Faults inside list
    // elements carry no path, just the inner message.
    const Case cases[] = {
        {R"({})", "json error: missing field `name`"},
        {R"({"email":"a"})", "json error: missing field `name`"},
        {R"({"name":"a","name":"b"})", "json error: duplicate field `name`"},
        {R"({"name":"a","email":"b","email":"b"})", "json error: duplicate field `email`"},
        {R"(null)", "json error: invalid type: null, expected struct Rec"},
        {R"([1])", "json error: invalid type: sequence, expected struct Rec"},
        {R"({"name":5})", "json error: invalid type: integer `5`, expected a string"},
        {R"({"name":"a","travel":null})", "json error: invalid type: null, expected a boolean"},
        {R"({"name":"a","count":5.0})", "json error: invalid type: floating point `5.0`, expected i64"},
        {R"({"name":"a","list":[{"n":1},{"n":4294967296}]})",
         "json error: invalid value: integer `4294967296`, expected u32"},
        {R"({"name":"a","list":[{"n":1},{}]})", "json error: missing field `n`"},
        {R"({"name":"a","list":[{"n":-1}]})", "json error: invalid value: integer `-1`, expected u32"},
        {R"({"name":"a","at":"2024-05-01"})", "json error: invalid RFC 3339 time \"2024-05-01\""},
    };
    for (const auto& c : cases) {
        auto r = j::from_text<Rec>(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().text(), c.err) << c.in;
        EXPECT_TRUE(r.error().is(Error::Kind::Json));
    }
    // Unlike the type and field errors above, a syntax error carries its position even through the
    // plain reader.
    auto syntax = j::from_text<Rec>(R"({"name":"a",})");
    ASSERT_FALSE(syntax);
    EXPECT_NE(syntax.error().text().find("line 1"), std::string::npos) << syntax.error().text();
}

TEST(JsonRecord, FirstFaultInTheTextWins) {
    struct Case {
        const char* in;
        const char* err;
    };
    const Case cases[] = {
        // Members are read in the order of the text, not of the record.
        {R"({"count":"x","name":5})", "json error: invalid type: string \"x\", expected i64"},
        {R"({"count":"x","name":"a","name":"b"})", "json error: invalid type: string \"x\", expected i64"},
        {R"({"name":"a","name":"b","count":"x"})", "json error: duplicate field `name`"},
        // A repeated member is refused when it is met again; its first value is read before that.
        {R"({"name":5,"name":"b"})", "json error: invalid type: integer `5`, expected a string"},
        {R"({"name":"a","name":5})", "json error: duplicate field `name`"},
        // Missing members are looked for only after the whole object was read.
        {R"({"travel":1})", "json error: invalid type: integer `1`, expected a boolean"},
        {R"({"list":[{"n":1},{"n":"2"}],"zz":{"name":1}})", "json error: invalid type: string \"2\", expected u32"},
    };
    for (const auto& c : cases) {
        auto r = j::from_text<Rec>(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().text(), c.err) << c.in;
    }
    // Hidden bookkeeping never reaches kept members or maps.
    auto m = j::from_text<std::map<std::string, j::Value>>(R"({"a":{"b":1,"b":2},"c":[{"d":1}]})").value();
    // The inner object is not a record, so its repeated "b" is accepted and the last value, 2,
    // wins.
    EXPECT_EQ(j::dump(j::to_value(m)), R"({"a":{"b":2},"c":[{"d":1}]})");
}

TEST(JsonRecord, BodyErrorsSayWhere) {
    struct Case {
        const char* in;
        const char* err;
    };
    // Columns count from 1 and point at the last character of the offending token. In the first
    // case the second "name" spans columns 13 to 18, hence 18; the number 12 in the fourth spans
    // 22 to 23, hence 23. A missing field is noticed at the closing brace of its object, and a
    // wrongly typed sequence is reported at its closing bracket, column 4 in " [1] ".
    const Case cases[] = {
        {R"({"name":"a","name":"b"})", "json error: duplicate field `name` at line 1 column 18"},
        {R"({"email":"a"})", "json error: missing field `name` at line 1 column 13"},
        {"{\n  \"name\": 5\n}", "json error: invalid type: integer `5`, expected a string at line 2 column 11"},
        {R"({"name":"a","travel":12 })", "json error: invalid type: integer `12`, expected a boolean at line 1 column 23"},
        {R"({"name":"a","list":[{"n":1},{}]})", "json error: missing field `n` at line 1 column 30"},
        {R"({"name":"a","at":"2024-05-01"})",
         "json error: invalid RFC 3339 time \"2024-05-01\" at line 1 column 29"},
        {"null", "json error: invalid type: null, expected struct Rec at line 1 column 4"},
        {" [1] ", "json error: invalid type: sequence, expected struct Rec at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto r = j::from_body<Rec>(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().text(), c.err) << c.in;
        EXPECT_TRUE(r.error().is(Error::Kind::Json));
        // Stored records keep the plain reader's message.
        auto plain = j::from_text<Rec>(c.in);
        // Goes through the same inputs again with from_text: the fault is the same but the text
        // must hold no position.
        EXPECT_EQ(error_in(plain).text().find(" at line "), std::string::npos) << c.in;
    }
    // A top-level list works like a record: the -1 occupies columns 15 and 16, and the message
    // names its last character.
    auto list = j::from_body<std::vector<Inner>>(R"([{"n":1},{"n":-1}])");
    EXPECT_EQ(error_in(list).text(), "json error: invalid value: integer `-1`, expected u32 at line 1 column 16");
    auto ok = j::from_body<Rec>(R"({"zz":{"a":1,"a":2},"name":"x"})").value();
    EXPECT_EQ(ok.name, "x");
}

TEST(JsonRecord, OmittedMembersAndDeclaredOrder) {
    Rec r;
    r.name = "n";
    r.email = "e@x";
    r.travel = true;
    r.list = {{1}, {2}};
    // The offset is folded into UTC on writing, so 10:00 at +02:00 comes out as 08:00 with Z, and
    // the fraction keeps its three digits.
    r.at = Time::parse("2024-05-01T10:00:00.250+02:00").value();
    r.tags = {"b", "a"};
    auto text = j::to_text(r);
    EXPECT_EQ(text,
              R"({"name":"n","email":"e@x","travel":true,"count":7,"list":[{"n":1},{"n":2}],)"
              R"("at":"2024-05-01T08:00:00.250Z","tags":["b","a"]})");
    // Reading the text and writing it again must reproduce it byte for byte, which covers each
    // member without needing a comparison operator on Rec.
    auto back = j::from_text<Rec>(text).value();
    EXPECT_EQ(j::to_text(back), text);
    // The value form sorts keys at every depth.
    EXPECT_EQ(j::dump(j::to_value(r)),
              R"({"at":"2024-05-01T08:00:00.250Z","count":7,"email":"e@x","list":[{"n":1},{"n":2}],)"
              R"("name":"n","tags":["b","a"],"travel":true})");
}

TEST(JsonRecord, RestKeepsUnknownMembersVerbatim) {
    auto r = j::from_text<Open>(R"({"z":{"b":[1,2.5,"x"],"a":null},"kind":"note","a":"\u00e9"})").value();
    EXPECT_EQ(j::to_text(r), R"({"kind":"note","a":"é","z":{"a":null,"b":[1,2.5,"x"]}})");
    // A repeated unknown member keeps its last value and leaves no trace.
    auto d = j::from_text<Open>(R"({"kind":"k","x":{"y":1,"y":2}})").value();
    EXPECT_EQ(j::to_text(d), R"({"kind":"k","x":{"y":2}})");
}

TEST(JsonWrite, EscapeSet) {
    // Mixes characters that have a short escape, control characters that have none, and characters
    // that must pass untouched: the slash, 0x7f and multi-byte UTF-8. The space after \x7f also
    // ends that hex escape in the C++ literal.
    std::string s = "q\" b\\ /\b\f\n\r\t\x01\x1f\x7f é€";
    j::Out out;
    j::write_string(out, s);
    const char* want = "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é€\"";
    EXPECT_EQ(out.view(), want);
    // write_string and dump must agree on escaping, otherwise a string would be spelled
    // differently as a record member and inside a raw value.
    EXPECT_EQ(j::dump(j::Value(s)), want);
    j::Out bad;
    // 0xff can never occur in UTF-8, so it is written as the replacement character U+FFFD, bytes
    // EF BF BD. The literal is split because \xffb would be taken as one longer hex escape.
    j::write_string(bad, "a\xff" "b");
    EXPECT_EQ(bad.view(), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonWrite, ValueKeysInByteOrder) {
    // Keys compare as unsigned bytes: "_" is 0x5F and precedes "a" at 0x61, "A" is 0x41 and
    // precedes "z" at 0x7A, and the two-byte key starting with 0xC3 comes last. A signed
    // comparison would put it first.
    j::Value v = {{"b", 1}, {"a", {{"z", 1}, {"\xc3\xa9", 2}, {"A", 3}}}, {"_", nullptr}};
    EXPECT_EQ(j::dump(v), "{\"_\":null,\"a\":{\"A\":3,\"z\":1,\"\xc3\xa9\":2},\"b\":1}");
}

// Numbers read to the nearest double, as another parser reads them, so a
// number written reads back as the same number.
TEST(JsonParse, NumbersReadToTheNearestDouble) {
    // These are the hard cases of decimal conversion. 9007199254740993 is 2^53 + 1, exactly
    // halfway between two doubles; 5e-324 is the smallest positive double and
    // 1.7976931348623157e308 the largest; 2.2250738585072011e-308 lies at the border between
    // subnormal and normal numbers. The last one does not fit in 64 bits and so is read as
    // floating point.
    for (std::string_view n : {"2.2222222222222225e+82", "2.2222222222222222e+82", "0.1", "1e23", "9007199254740993.0",
                               "1.7976931348623157e308", "5e-324", "2.2250738585072011e-308", "-0.0",
                               "123456789012345678901234567890"}) {
        std::string text = fmt::format(R"({{"x":[{}]}})", n);
        auto ours = j::parse(text).value();
        EXPECT_EQ(ours, nlohmann::json::parse(text)) << n;
        auto written = j::dump(ours);
        // Writing, reading and writing again must be stable, so the written digits have to
        // identify the double uniquely.
        EXPECT_EQ(j::dump(j::parse(written).value()), written) << n;
    }
}

TEST(JsonParse, PlainParseKeepsLastDuplicateAndLimitsDepth) {
    EXPECT_EQ(j::parse(R"({"a":1,"a":2})").value()["a"], 2);
    EXPECT_FALSE(j::parse("\"\xff\""));
    // Both nested texts are well formed, so depth alone decides here: 200 levels are refused and
    // 100 are read.
    EXPECT_FALSE(j::parse(std::string(200, '[') + std::string(200, ']')));
    EXPECT_TRUE(j::parse(std::string(100, '[') + std::string(100, ']')));
    EXPECT_FALSE(j::parse("1 2"));
}

// Each value and member name counts once against the budget, containers
// included; the first one past it stops the read where it stands.
TEST(JsonParse, ValueBudgetCountsEveryValueAndName) {
    struct Case {
        std::string_view text;
        std::size_t budget;
        const char* error;  // none: read
    };
    // In {"a":1,"b":2} the object, the name "a" and the value 1 use up a budget of 3, so the name
    // "b" is the one too many. A number past the budget is reported at its last digit: the
    // 20-digit integer spans columns 23 to 42. For a container the column is the number of
    // characters before its bracket, 7 for the third inner list.
    const Case cases[] = {
        {"[1,2]", 3, nullptr},
        {"[1,2,3]", 3, "more than 3 values at line 1 column 6"},
        {R"({"a":1})", 3, nullptr},
        {R"({"a":1,"b":2})", 3, "more than 3 values at line 1 column 9"},
        {"[[],[]]", 3, nullptr},
        {"[[],[],[]]", 3, "more than 3 values at line 1 column 7"},
        {R"(["x",true,null,1.5,-1,18446744073709551615])", 7, nullptr},
        {R"(["x",true,null,1.5,-1,18446744073709551615])", 6, "more than 6 values at line 1 column 42"},
        {"7", 1, nullptr},
        {"7", 0, "more than 0 values at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto r = j::parse(c.text, c.budget);
        if (!c.error) {
            // gtest evaluates the streamed operands on failure alone, so error() is not called on
            // a successful read.
            EXPECT_TRUE(r) << c.text << ": " << r.error().message();
            continue;
        }
        ASSERT_FALSE(r) << c.text;
        // message() is the bare reason, without the "json error: " prefix that text() puts in
        // front.
        EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
}

namespace {

// Combines a required string, an optional one and a map, so that odd names can be tried both as
// unknown members and as map keys.
struct Me {
    std::string user_id;
    std::optional<std::string> email;
    std::map<std::string, std::int64_t> counts;
    static constexpr std::string_view json_name = "Me";
    static constexpr auto json_fields() {
        return std::tuple{j::req("user_id", &Me::user_id), j::opt("email", &Me::email),
                          j::def("counts", &Me::counts)};
    }
};

}  // namespace

// Texts that spell the names of bookkeeping an earlier reader kept inside the
// parsed value: they are plain members now, read or skipped like any other.
TEST(JsonHostile, MarkerNamesAreOrdinaryKeys) {
    const std::string dup = R"("\u0000tb-dup")", ord = R"("\u0000tb-ord")";
    struct Case {
        std::string in;
        const char* err;  // nullptr: reads as user "u"
    };
    const Case cases[] = {
        {"{" + dup + R"(:[1],"user_id":"u"})", nullptr},
        {"{" + dup + R"(:["user_id"],"user_id":"u"})", nullptr},
        {"{" + ord + R"(:[0,0,["user_id",1,1,1,1]],"user_id":"u"})", nullptr},
        {"{" + ord + R"(:[],"user_id":"u"})", nullptr},
        {R"({"user_id":"u",)" + ord + ":7}", nullptr},
        {"{" + ord + ":{}," + dup + R"(:null,"user_id":"u"})", nullptr},
        {R"({"user_id":"u","counts":{)" + dup + ":1}}", nullptr},
        {"{" + dup + R"(:["email"],"user_id":"u","email":"a"})", nullptr},
        // Near misses: still refused for what they are.
        {"{" + dup + R"(:1})", "json error: missing field `user_id`"},
        {R"({"user_id":"u","user_id":"v",)" + dup + ":[]}", "json error: duplicate field `user_id`"},
        {R"({"user_id":"u","counts":{)" + ord + R"(:"x"}})", "json error: invalid type: string \"x\", expected i64"},
    };
    for (const auto& c : cases) {
        // Both readers must agree on each case, on whether it reads and on the reason for a
        // refusal.
        auto r = j::from_body<Me>(c.in);
        auto plain = j::from_text<Me>(c.in);
        if (!c.err) {
            ASSERT_TRUE(r) << c.in << ": " << r.error().text();
            EXPECT_EQ(r->user_id, "u") << c.in;
            ASSERT_TRUE(plain) << c.in;
        } else {
            ASSERT_FALSE(r) << c.in;
            // The body reader appends a position after the message, so a prefix is compared here,
            // while the plain reader's text has to match in full.
            EXPECT_TRUE(r.error().text().starts_with(c.err)) << c.in << ": " << r.error().text();
            ASSERT_FALSE(plain) << c.in;
            EXPECT_EQ(plain.error().text(), c.err) << c.in;
        }
    }
    // A map key, a kept member and a raw value that equal a marker name are kept.
    auto m = j::from_text<Me>(R"({"user_id":"u","counts":{"\u0000tb-dup":1,"\u0000tb-ord":2,"a":3}})").value();
    EXPECT_EQ(m.counts.size(), 3u);
    // The length of 7 is needed: the zero byte would end the string at once if it were built from
    // a bare pointer.
    EXPECT_EQ(m.counts.at(std::string("\0tb-dup", 7)), 1);
    EXPECT_EQ(m.counts.at(std::string("\0tb-ord", 7)), 2);
    auto o = j::from_text<Open>(R"({"kind":"k","\u0000tb-dup":["kind"],"\u0000tb-ord":[1]})").value();
    EXPECT_EQ(j::to_text(o), R"({"kind":"k","\u0000tb-dup":["kind"],"\u0000tb-ord":[1]})");
    auto v = j::from_text<j::Value>(R"({"a":{"\u0000tb-dup":["b"],"b":1}})").value();
    EXPECT_EQ(v["a"].size(), 2u);
    EXPECT_EQ(j::parse(R"({"\u0000tb-dup":1})").value().size(), 1u);
}

TEST(JsonHostile, DeepLongAndMalformedTexts) {
    // Nesting beyond 128 levels is refused where it starts, however deep it goes.
    for (std::size_t depth : {129u, 1000u, 200000u}) {
        // The column stays 128 for all three depths because reading stops at the 129th bracket,
        // which has 128 characters before it. The same text must come from all three readers.
        std::string text(depth, '[');
        for (auto r : {error_in(j::from_body<Me>(text)), error_in(j::from_text<j::Value>(text)), error_in(j::parse(text))}) {
            EXPECT_TRUE(r.is(Error::Kind::Json));
            EXPECT_EQ(r.text(), "json error: recursion limit exceeded at line 1 column 128") << depth;
        }
    }
    // Together with the depth of 129 above, this fixes the limit exactly: 128 levels still read.
    std::string deep128 = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(j::parse(deep128));
    EXPECT_TRUE(j::from_text<j::Value>(deep128));

    // A 5 MB string member reads whole.
    std::string big(5 << 20, 'x');
    big[12345] = '\n';
    // A raw line break is not allowed inside a JSON string, so the text gets the two-character
    // escape in place of the byte at 12345. The replacement works on a copy, which leaves big as
    // the value that reading must give back.
    std::string text = R"({"user_id":")" + std::string(big).replace(12345, 1, "\\n") + R"("})";
    auto r = j::from_body<Me>(text).value();
    EXPECT_EQ(r.user_id, big);

    struct Case {
        std::string in;
        const char* err;
    };
    // For faults at the character level the column counts the characters already accepted. In the
    // three cases with bad UTF-8 that is 12, up to and including the opening quote. A lone
    // surrogate is noticed after its whole escape, at 18. The byte order mark is refused before
    // anything is accepted, at 0.
    const Case cases[] = {
        {"\xEF\xBB\xBF{\"user_id\":\"u\"}", "json error: syntax error at line 1 column 0"},
        {"{\"user_id\":\"\xff\"}", "json error: syntax error at line 1 column 12"},
        {"{\"user_id\":\"\xc3\"}", "json error: syntax error at line 1 column 12"},
        {"{\"user_id\":\"\xed\xa0\x80\"}", "json error: syntax error at line 1 column 12"},
        {R"({"user_id":"\ud800"})", "json error: syntax error at line 1 column 18"},
        {R"({"user_id":"u"} x)", "json error: extra data at line 1 column 16"},
        {R"({"user_id":"u")", "json error: incomplete JSON at line 1 column 14"},
        {"", "json error: incomplete JSON at line 1 column 0"},
    };
    for (const auto& c : cases) {
        // The position is part of the message for all three readers, so one expected text serves
        // them all.
        for (auto e : {error_in(j::from_body<Me>(c.in)), error_in(j::from_text<Me>(c.in)), error_in(j::parse(c.in))}) {
            EXPECT_TRUE(e.is(Error::Kind::Json));
            EXPECT_EQ(e.text(), c.err) << c.in;
        }
    }
}

// Syntax errors name the place, never the text read before it.
TEST(JsonHostile, SyntaxErrorsCarryNoText) {
    const std::string secret = "tok-5ecret-5ecret";
    // Four ways to break the syntax after the string has been read: a trailing comma, a missing
    // brace, a stray number and a misspelled literal.
    for (std::string text : {"{\"token\":\"" + secret + "\",}", "{\"token\":\"" + secret + "\"", "{\"token\":\"" + secret + "\" 1",
                             "[\"" + secret + "\",tru]"}) {
        for (auto e : {error_in(j::parse(text)), error_in(j::from_body<Me>(text))}) {
            // Looking for a fragment instead of the whole string also catches a message that
            // quotes just part of it.
            EXPECT_EQ(e.text().find("5ecret"), std::string::npos) << e.text();
            // "last read" is the wording with which nlohmann's own parse errors introduce the
            // input they quote.
            EXPECT_EQ(e.text().find("last read"), std::string::npos) << e.text();
            EXPECT_NE(e.text().find(" at line 1 column "), std::string::npos) << e.text();
        }
    }
}

// Places come from byte offsets; a long body places its fault exactly.
TEST(JsonHostile, PlacesInLongBodies) {
    std::string body = "[";
    for (int i = 0; i < 5000; ++i) body += "{\n\"n\": " + std::to_string(i) + "},";
    body += "{\n\"n\": \"x\\\"y\"}]";
    auto e = error_in(j::from_body<std::vector<Inner>>(body));
    EXPECT_EQ(e.text(), "json error: invalid type: string \"x\\\"y\", expected u32 at line 5002 column 11");
    // Swaps the last element for one on a single line. That line then reads "n": 4999},{"m":1}]
    // and the closing brace, where the missing field is noticed, is its 18th character.
    std::string missing = body.substr(0, body.rfind('{')) + "{\"m\":1}]";
    EXPECT_EQ(error_in(j::from_body<std::vector<Inner>>(missing)).text(),
              "json error: missing field `n` at line 5001 column 18");
}

namespace {
// Both members are of secret types, and their type is what makes the reader leave the found value
// out of its messages.
struct Login {
    crypto::SecretString token;
    crypto::Key32 key;
    static constexpr std::string_view json_name = "Login";
    static constexpr auto json_fields() { return std::tuple{j::def("token", &Login::token), j::def("key", &Login::key)}; }
};
}  // namespace

// A member holding a secret is described by its kind alone; others keep the value.
TEST(JsonHostile, SecretMembersAreNotQuoted) {
    struct Case {
        const char* in;
        const char* err;
    };
    // The key case has the right type but too few bytes: AAAA decodes to 3. Its message states the
    // required size and not the text it was given.
    const Case cases[] = {
        {R"({"token":12345678})", "json error: invalid type: integer, expected a string"},
        {R"({"token":-5})", "json error: invalid type: integer, expected a string"},
        {R"({"token":1.5})", "json error: invalid type: floating point, expected a string"},
        {R"({"token":true})", "json error: invalid type: boolean, expected a string"},
        {R"({"token":[1]})", "json error: invalid type: sequence, expected a string"},
        {R"({"key":4242})", "json error: invalid type: integer, expected a string"},
        {R"({"key":"AAAA"})", "json error: expected 32 bytes"},
    };
    for (const auto& c : cases) {
        auto r = j::from_text<Login>(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().text(), c.err) << c.in;
    }
    // Near miss: a plain text member still shows what it found.
    EXPECT_EQ(error_in(j::from_text<Me>(R"({"user_id":12345678})")).text(),
              "json error: invalid type: integer `12345678`, expected a string");
}

// The token list keeps tokens and unescaped strings in fixed blocks; texts
// far larger than one block read exactly as an independent parser reads them.
TEST(JsonTape, LargeTextsReadAsAnotherParserReadsThem) {
    // The numbers include the smallest signed and the largest unsigned 64-bit integer, so both
    // integer kinds are compared at their limits.
    std::string text = R"({"kind":"k","nums":[-9223372036854775808,18446744073709551615,0,-1,1.5e300,0.1,true,false,null],)";
    text += R"("strings":[)";
    for (int i = 0; i < 30000; ++i) {
        if (i) text += ',';
        std::string s = "s" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'y');
        // In the JSON text this is an escaped quote, a q, an escaped backslash, an accented letter
        // and a surrogate pair. Every third string therefore has to be unescaped, and its value is
        // shorter than its spelling.
        if (i % 3 == 0) s += "\\\"q\\\\\\u00e9\\ud83d\\ude00";
        // Hits i = 1, 7001, 14001, 21001 and 28001. The line break escape at the end means that
        // even these long strings must be unescaped rather than taken as they stand.
        if (i % 7000 == 1) s += std::string(100000, 'z') + "\\n";  // longer than a block of its own
        text += '"' + s + '"';
    }
    text += R"(],"after":{"\u0041":"\tend"}})";

    auto ours = j::parse(text).value();
    auto theirs = nlohmann::json::parse(text);
    EXPECT_TRUE(ours == theirs);
    EXPECT_EQ(j::dump(ours), j::dump(theirs));

    // The same through a record: unknown members are kept verbatim, or
    // skipped where nothing keeps them.
    auto open = j::from_text<Open>(text).value();
    EXPECT_EQ(open.kind, "k");
    // kind goes into its own member, so removing it from the reference leaves exactly what extra
    // should hold.
    theirs.erase("kind");
    EXPECT_TRUE(open.extra == theirs);
    // n comes after the large unknown member, so it is found just when skipping ends at precisely
    // the right place.
    EXPECT_EQ(j::from_text<Inner>(R"({"skipped":)" + j::dump(theirs) + R"(,"n":5})").value().n, 5u);

    // A value read as a record copies its strings into the token list.
    EXPECT_TRUE(j::from_value<j::Value>(ours).value() == ours);
    EXPECT_TRUE(j::from_value<Open>(ours).value().extra == theirs);
}

namespace {
// Declares the box with opt_omit, the same way Rec declares its optional time.
struct Boxes {
    Boxed<Inner> inner;
    static constexpr std::string_view json_name = "Boxes";
    static constexpr auto json_fields() { return std::tuple{j::opt_omit("inner", &Boxes::inner)}; }
};
}  // namespace

// A member held on the heap reads and writes as an optional one, and its
// copies are its own.
TEST(JsonRecord, BoxedMembersActAsOptionals) {
    struct Case {
        const char* in;
        // Empty means that the box must be empty after reading; otherwise it is the number the
        // boxed record must hold.
        std::optional<std::uint32_t> n;
        const char* out;
    };
    const Case cases[] = {
        {R"({})", {}, R"({})"},
        {R"({"inner":null})", {}, R"({})"},
        {R"({"inner":{"n":3}})", 3u, R"({"inner":{"n":3}})"},
    };
    for (const auto& c : cases) {
        auto r = j::from_text<Boxes>(c.in).value();
        EXPECT_EQ(r.inner.has_value(), c.n.has_value()) << c.in;
        if (c.n) EXPECT_EQ(r.inner->n, *c.n) << c.in;
        EXPECT_EQ(j::to_text(r), c.out) << c.in;
    }
    // An absent box is fine, but one that is present must hold a complete record, so the required
    // n is still checked.
    EXPECT_EQ(error_in(j::from_text<Boxes>(R"({"inner":{}})")).text(), "json error: missing field `n`");

    Boxed<Inner> a = Inner{1};
    Boxed<Inner> b = a;
    // Writing through b must leave a at 1. If the two shared the heap object, both checks that
    // follow would fail.
    b->n = 2;
    EXPECT_EQ(a->n, 1u);
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == Inner{1});
    a.reset();
    EXPECT_TRUE(a == std::nullopt);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.value_or(Inner{9}).n, 9u);
}

namespace {
// Uses one sequence and one map, since the box has to pass on the different interfaces of both.
struct Sparses {
    Sparse<std::vector<std::uint32_t>> list;
    Sparse<std::map<std::string, std::string>> names;
    static constexpr std::string_view json_name = "Sparses";
    static constexpr auto json_fields() {
        return std::tuple{j::def_omit("list", &Sparses::list), j::def_omit("names", &Sparses::names)};
    }
};
}  // namespace

// A container held on the heap reads, writes and compares as the container:
// an empty one is the same as none, and its copies are its own.
TEST(JsonRecord, SparseMembersActAsTheirContainers) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", R"({})"},
        {R"({"list":[],"names":{}})", R"({})"},
        {R"({"list":[2,1],"names":{"b":"x","a":"y"}})", R"({"list":[2,1],"names":{"a":"y","b":"x"}})"},
    };
    for (const auto& [in, out] : cases) {
        auto r = j::from_text<Sparses>(in).value();
        EXPECT_EQ(j::to_text(r), out) << in;
        // The first two cases are written as {}, so this also shows that a list left out of the
        // text reads back equal to the empty one.
        EXPECT_EQ(j::from_text<Sparses>(j::to_text(r)).value().list, r.list) << in;
    }
    EXPECT_EQ(error_in(j::from_text<Sparses>(R"({"list":{}})")).text(), "json error: invalid type: map, expected a sequence");

    // An empty box: lookups find nothing and leave it empty.
    Sparses none;
    // find and end are separate calls on a box that holds no container, and they still have to
    // return equal iterators.
    EXPECT_TRUE(none.names.find("a") == none.names.end());
    EXPECT_TRUE(none.list.begin() == none.list.end());
    EXPECT_EQ(none.names.erase("a"), 0u);
    EXPECT_FALSE(none.names.contains("a"));
    EXPECT_TRUE(none.list == std::vector<std::uint32_t>{});
    EXPECT_TRUE(none.names == Sparses{}.names);

    Sparses a;
    a.list.push_back(1);
    a.names["k"] = "v";
    Sparses b = a;
    b.list[0] = 2;
    b.names["k"] = "w";
    EXPECT_EQ(a.list.get(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(a.names.at("k"), "v");
    EXPECT_FALSE(a.list == b.list);
    // A list that was filled and then emptied must equal one that was never filled; whether the
    // box once held a container must not show in a comparison.
    b.list.clear();
    b.list = std::vector<std::uint32_t>{};
    EXPECT_TRUE(b.list == none.list);
    EXPECT_TRUE(b.list.empty());
    b = a;
    EXPECT_TRUE(b.list == a.list && b.names == a.names);
}

TEST(UnknownVariant, NamesTheChoicesAsTheReaderDoes) {
    // The wording changes with the number of choices, so the four calls cover none, one, two
    // joined by "or", and a longer list.
    const std::string_view one[] = {"a"}, two[] = {"a", "b"}, three[] = {"a", "b", "c"};
    EXPECT_EQ(j::unknown_variant("x", {}).text(), "json error: unknown variant `x`, there are no variants");
    EXPECT_EQ(j::unknown_variant("x", one).text(), "json error: unknown variant `x`, expected `a`");
    EXPECT_EQ(j::unknown_variant("x", two).text(), "json error: unknown variant `x`, expected `a` or `b`");
    EXPECT_EQ(j::unknown_variant("x", three).text(), "json error: unknown variant `x`, expected one of `a`, `b`, `c`");
}
