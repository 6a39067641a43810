// Unicode text helpers over ICU: full case mapping and trimming.
#pragma once

#include <string>
#include <string_view>

namespace tb::text {

// Full Unicode case mapping in the root locale ("ß" → "SS", "ı" → "I").
// Invalid UTF-8 sequences become U+FFFD.
std::string upper(std::string_view s);
std::string lower(std::string_view s);

// Removes Unicode White_Space from both ends.
std::string_view trim(std::string_view s);

}  // namespace tb::text
