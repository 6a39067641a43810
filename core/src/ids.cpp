#include "ids.hpp"

#include <algorithm>

#include "base32.hpp"
#include "crypto.hpp"
#include "text.hpp"

namespace tb::ids {
namespace {
constexpr const char* alphabet = base32::lower_alphabet;
}

std::string encode(const Raw& raw) {
    std::string out;
    out.reserve(26);
    append(out, raw);
    return out;
}

void put(char* out, const Raw& raw) {
    struct At {
        char* p;
        At& operator+=(char c) {
            *p++ = c;
            return *this;
        }
    } at{out};
    base32::append(at, raw, alphabet);
}

Result<Raw> decode(std::string_view text) {
    // ASCII upper-cases to itself but for the letters, so its letters are
    // read in either case; anything else takes the full Unicode mapping
    // (which turns some letters into ASCII ones).
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string up;
    if (!ascii) up = text::upper(text);
    const std::string_view chars = ascii ? text : std::string_view(up);
    auto bad = [&] { return fail(Error::Kind::Format, "bad id: " + std::string(text)); };
    switch (chars.size() % 8) {
        case 0: case 2: case 4: case 5: case 7: break;
        default: return bad();
    }
    Raw raw;
    std::size_t n = 0;
    auto value_of = [](char c) {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a';
        if (c >= '2' && c <= '7') return c - '2' + 26;
        return -1;
    };
    // Leftover bits of the last character must be zero.
    if (!base32::decode(chars, value_of, raw, n)) return bad();
    if (n != raw.size()) return fail(Error::Kind::Format, "bad id length: " + std::string(text));
    return raw;
}

Raw random_raw() {
    Raw raw;
    crypto::random_fill(raw);
    return raw;
}

}  // namespace tb::ids
