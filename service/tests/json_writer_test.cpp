// The reply writer against nlohmann's compact dump, and the hand-over of what
// it wrote to a C caller.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cabi.hpp"
#include "json_writer.hpp"
#include "service.hpp"

namespace tb::service {
namespace {

std::string dumped(const json::Value& v) { return v.dump(-1, ' ', false, json::Value::error_handler_t::replace); }

// What a writer of its own bytes wrote, as text.
std::string bytes_of(JsonWriter& w) {
    const json::Value v = w.written();
    return std::string(written_text(v));
}

// Texts are looked at eight bytes at a time: each byte that must be escaped
// or checked as UTF-8, at every place of a text longer than two such words,
// in both kinds of writer (the byte writer starting with too little room).
TEST(JsonWriter, EscapesEveryByteThatNeedsItWhereverItStands) {
    const std::vector<std::string> specials = {std::string(1, '\0'), "\x01", "\x1f", "\"", "\\",
                                               "\x7f", "\x80", "\xc3\xa9", "\xff", "\xe6\x97\xa5"};
    for (const auto& special : specials)
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string s(17, 'a');
            s.insert(at, special);
            const std::string want = dumped(json::Value(s));
            std::string text;
            JsonWriter(text).text(s);
            EXPECT_EQ(text, want) << "byte " << int(static_cast<unsigned char>(special[0])) << " at " << at;
            JsonWriter bytes(1);
            bytes.text(s);
            EXPECT_EQ(bytes_of(bytes), want) << "byte " << int(static_cast<unsigned char>(special[0])) << " at " << at;
        }
    // Every printable byte but the quote and the backslash is written as it is.
    std::string printable;
    for (char c = 0x20; c < 0x7f; ++c)
        if (c != '"' && c != '\\') printable += c;
    std::string text;
    JsonWriter(text).text(printable);
    EXPECT_EQ(text, '"' + printable + '"');
}

// A text given in two pieces is the text of both together: a character
// split between them is one character, not two faults.
TEST(JsonWriter, TwoPiecesAreWrittenAsOneText) {
    const std::pair<std::string, std::string> cases[] = {
        {"tb://Personal/", "Login 00001"}, {"", ""},           {"tb://A/", ""},
        {"tb://\xc3", "\xa9t\xc3\xa9/x"},  {"tb://\"q\"/", "n"}, {"tb://v/", "tab\there \xff"},
    };
    for (const auto& [head, tail] : cases) {
        const std::string want = dumped(json::Value(head + tail));
        std::string text;
        JsonWriter(text).text(head, tail);
        EXPECT_EQ(text, want) << head << tail;
        JsonWriter bytes(1);
        bytes.text(head, tail);
        EXPECT_EQ(bytes_of(bytes), want) << head << tail;
    }
}

// A C caller gets exactly the reply text of the outcome, whether the list
// was written already or not, and the fixed reply for a text holding a NUL.
TEST(JsonWriter, ACallerGetsTheReplyTextOfEachOutcome) {
    auto list = [](std::string_view item) {
        JsonWriter w(2);
        w.raw("[");
        w.raw(item);
        w.raw("]");
        return w.written();
    };
    const Reply outcomes[] = {
        list(R"({"a":"x"})"),
        list(""),
        Reply(json::Value{{"b", 1}, {"a", {"x", nullptr}}}),
        Reply(nullptr),
        Reply(std::unexpected(Failure::plain("locked"))),
    };
    for (const auto& outcome : outcomes) {
        char* got = cabi::out_outcome(outcome);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), reply_text(outcome));
        cabi::wipe(got);
        std::free(got);
    }
    ASSERT_TRUE(outcomes[0].has_value());
    EXPECT_EQ(reply_text(outcomes[0]), R"({"ok":[{"a":"x"}]})");

    char* nul = cabi::out_outcome(list(std::string_view("\"\0\"", 3)));
    ASSERT_NE(nul, nullptr);
    EXPECT_EQ(std::string(nul), cabi::nul_byte);
    std::free(nul);
}

}  // namespace
}  // namespace tb::service
