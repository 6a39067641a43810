// Unicode text helpers over ICU: case mapping, trimming, character properties.
#pragma once

#include <string>
#include <string_view>

namespace tb::text {

// Full Unicode case mapping in the root locale ("ß" → "SS", "ı" → "I").
// Invalid UTF-8 sequences become U+FFFD.
std::string upper(std::string_view s);
std::string lower(std::string_view s);

// Removes Unicode White_Space from both ends, the start or the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// The byte offset of the first White_Space character (with `negate`, of the
// first other one), or npos.
std::size_t first_white_space(std::string_view s, bool negate = false);

// Replaces each invalid UTF-8 sequence (each maximal ill-formed part, as
// Unicode recommends) by U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::string_view s);
// Whether s is well-formed UTF-8.
bool is_utf8(std::string_view s);

}  // namespace tb::text

namespace tb::text {

// Unicode properties of one scalar value.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
// C0 and C1 controls: U+0000..U+001F and U+007F..U+009F.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Scalar values of UTF-8 text (invalid sequences become U+FFFD) and back.
std::u32string to_u32(std::string_view s);
std::string to_u8(std::u32string_view s);
// Number of scalar values; an invalid byte counts as one.
std::size_t char_count(std::string_view s);
// The first n scalar values (all of s when it is shorter).
std::string_view first_chars(std::string_view s, std::size_t n);

// Lower-cases A-Z only.
std::string ascii_lower(std::string_view s);

}  // namespace tb::text
