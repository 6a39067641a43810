/*
 * Maps case, trims, counts and checks UTF-8 text, mostly through ICU. Case mapping takes a detour
 * through UTF-16, the form its ICU calls work on: to_u16 decodes, map_case runs the mapping, and
 * to_u8 encodes the result. The other ICU-based scans step over the bytes in place with the U8_
 * macros, which give a negative code point for an ill-formed sequence, and each caller settles
 * what that means for it. Functions that return a view point into the caller's bytes, so those
 * bytes must outlive the result.
 */
#include "text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace tb::text {
namespace {

std::u16string to_u16(std::string_view s) {
    // UTF-16 needs no more units than UTF-8 has bytes, so the input size bounds the output; the
    // extra unit leaves room for a terminator, which the resize cuts off again.
    std::u16string out(s.size() + 1, u'\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len, s.data(),
                         static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(len) : 0);
    return out;
}

std::string to_u8(const std::u16string& s) {
    // One UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    std::string out(s.size() * 3 + 1, '\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len, reinterpret_cast<const UChar*>(s.data()),
                static_cast<int32_t>(s.size()), &err);
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(len) : 0);
    return out;
}

template <class Map>
std::string map_case(std::string_view s, Map fn) {
    auto in = to_u16(s);
    // Full case mapping can lengthen text, up to three units for one: U+0390 upper-cases to U+0399
    // U+0308 U+0301.
    std::u16string out(in.size() * 3 + 1, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = fn(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                     reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), "", &err);
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(len) : 0);
    return to_u8(out);
}

}  // namespace

std::string upper(std::string_view s) { return map_case(s, u_strToUpper); }
std::string lower(std::string_view s) { return map_case(s, u_strToLower); }

std::string_view trim_start(std::string_view s) {
    // For text that is all white space the search returns npos; the min turns that into the size,
    // since substr throws on a start past the end.
    return s.substr(std::min(first_white_space(s, true), s.size()));
}

std::string_view trim_end(std::string_view s) {
    int32_t end = static_cast<int32_t>(s.size());
    while (end > 0) {
        // prev is a trial position: U8_PREV moves it back over one character, and end follows only
        // once that character proves to be white space.
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s.data(), 0, prev, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        end = prev;
    }
    return s.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::size_t first_white_space(std::string_view s, bool negate) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        int32_t next = i;
        UChar32 c;
        U8_NEXT(s.data(), next, n, c);
        // An ill-formed sequence counts as not white space, so trim_start stops at it just as
        // trim_end does. The result is i, where the character begins, not next.
        if ((c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) != negate) return static_cast<std::size_t>(i);
        i = next;
    }
    return std::string_view::npos;
}

}  // namespace tb::text

namespace tb::text {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
    // The macro gives the general category as a single bit, so one AND tests all three number
    // categories.
    auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string to_u8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        // Surrogates and values past U+10FFFF have no UTF-8 form. With them replaced first,
        // U8_APPEND fits in four bytes and bad stays false.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
        char buf[4];
        int32_t len = 0;
        UBool bad = false;
        U8_APPEND(buf, len, 4, static_cast<UChar32>(c), bad);
        out.append(buf, static_cast<std::size_t>(len));
    }
    return out;
}

std::size_t char_count(std::string_view s) {
    std::size_t count = 0;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        ++count;
    }
    return count;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    int32_t i = 0;
    const auto len = static_cast<int32_t>(s.size());
    // i moves by whole characters, so the view doesn't split a sequence: for "aéb" and n = 2 it
    // stops at byte 3.
    for (std::size_t k = 0; k < n && i < len; ++k) {
        UChar32 c;
        U8_NEXT(s.data(), i, len, c);
    }
    return s.substr(0, static_cast<std::size_t>(i));
}

std::string ascii_lower(std::string_view s) {
    // Bytes of multi-byte sequences are 0x80 or higher and so fall outside A-Z; UTF-8 text stays
    // intact.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto len = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < len) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT steps over one maximal ill-formed part at a time.
        U8_NEXT(s.data(), i, len, c);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

}  // namespace tb::text

namespace tb::text {

bool is_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Lead byte: sequence length and the allowed range of the second byte
        // (no overlong forms, no surrogates, nothing past U+10FFFF).
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) len = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4) len = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        else return false;
        // The length test comes first and keeps p[i + 1] in bounds. ED A0 80, which would be the
        // surrogate U+D800, fails here because hi is 0x9F after ED.
        if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += len;
    }
    return true;
}

}  // namespace tb::text
