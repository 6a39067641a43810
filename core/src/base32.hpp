// Unpadded base32 over any 32-character alphabet (RFC 4648 bit order): ids
// and recovery codes use it with their own alphabets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tb::base32 {

// The RFC 4648 alphabet in lower case.
inline constexpr char lower_alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

// Appends the characters of `bytes`; the last one carries zero bits past the end.
template <class S>
void append(S& out, std::span<const std::uint8_t> bytes, const char* alphabet) {
    std::uint32_t acc = 0;
    int bits = 0;
    for (auto b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += alphabet[(acc >> bits) & 31];
        }
        acc &= (1u << bits) - 1;
    }
    if (bits > 0) out += alphabet[(acc << (5 - bits)) & 31];
}

// Decodes `chars`, each mapped to its value by `value_of` (negative: not in
// the alphabet), into `out`; `n` counts every whole byte, also those past
// the end of `out`. False for a character outside the alphabet or non-zero
// bits left after the last whole byte.
template <class Chars, class ValueOf>
bool decode(const Chars& chars, ValueOf value_of, std::span<std::uint8_t> out, std::size_t& n) {
    std::uint32_t acc = 0;
    int bits = 0;
    n = 0;
    for (auto c : chars) {
        int v = value_of(c);
        if (v < 0) return false;
        acc = (acc << 5) | static_cast<std::uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            if (n < out.size()) out[n] = static_cast<std::uint8_t>(acc >> bits);
            ++n;
        }
        acc &= (1u << bits) - 1;
    }
    return acc == 0;
}

}  // namespace tb::base32
