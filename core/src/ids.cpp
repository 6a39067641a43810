#include "ids.hpp"

#include <algorithm>

#include "crypto.hpp"
#include "text.hpp"

namespace tb::ids {
namespace {
constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
}

std::string encode(const Raw& raw) {
    std::string out;
    out.reserve(26);
    append(out, raw);
    return out;
}

void put(char* out, const Raw& raw) {
    std::uint32_t acc = 0;
    int bits = 0;
    for (auto b : raw) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 5) {
            *out++ = alphabet[(acc >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) *out = alphabet[(acc << (5 - bits)) & 31];
}

Result<Raw> decode(std::string_view text) {
    // ASCII upper-cases to itself but for the letters; anything else takes
    // the full Unicode mapping (which turns some letters into ASCII ones).
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string up;
    if (ascii) {
        up.assign(text);
        for (char& c : up)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    } else {
        up = text::upper(text);
    }
    auto bad = [&] { return fail(Error::Format, "bad id: " + std::string(text)); };
    switch (up.size() % 8) {
        case 0: case 2: case 4: case 5: case 7: break;
        default: return bad();
    }
    Raw raw;
    std::size_t n = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : up) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= '2' && c <= '7') v = c - '2' + 26;
        else return bad();
        acc = (acc << 5) | static_cast<std::uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            if (n < raw.size()) raw[n] = static_cast<std::uint8_t>(acc >> (bits - 8));
            ++n;
            bits -= 8;
        }
        acc &= (1u << bits) - 1;
    }
    if (acc != 0) return bad();  // leftover bits of the last character must be zero
    if (n != raw.size()) return fail(Error::Format, "bad id length: " + std::string(text));
    return raw;
}

Raw random_raw() {
    Raw raw;
    crypto::random_fill(raw);
    return raw;
}

}  // namespace tb::ids
