#include "text.hpp"

#include <gtest/gtest.h>

namespace tb::text {
namespace {

TEST(IsUtf8, AcceptsWellFormedTextOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"plain ASCII\n", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91", true},  // é € 🔑
        {"\xF4\x8F\xBF\xBF", true},                       // U+10FFFF
        {"\xED\x9F\xBF", true},                           // U+D7FF, just below the surrogates
        {"\xFF", false},
        {"\xC3", false},             // cut short
        {"\xC3\x28", false},         // bad continuation
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong "/"
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"ok\xE2\x82", false},       // cut at the end
        {"\x80", false},             // a lone continuation byte
    };
    for (const auto& [s, want] : cases) EXPECT_EQ(is_utf8(s), want) << ::testing::PrintToString(std::string(s));
}

}  // namespace
}  // namespace tb::text
