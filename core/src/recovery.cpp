#include "recovery.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <ostream>
#include <vector>

#include "base32.hpp"
#include "text.hpp"

namespace tb::recovery {
namespace {

using crypto::SecretString;
// Code points of a typed code; wiped like every other copy of it.
using Chars = std::vector<char32_t, crypto::Wiping<char32_t>>;

constexpr std::string_view prefix = "TBR1";

int value_of(char32_t c) {
    if (c > 0x7f) return -1;
    auto pos = alphabet.find(static_cast<char>(c));
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Full Unicode upper-casing (root locale) into code points; ill-formed UTF-8
// becomes U+FFFD.
Chars upper_chars(std::string_view s) {
    using U16 = std::vector<UChar, crypto::Wiping<UChar>>;
    U16 in(s.size() + 1);
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(in.data(), static_cast<int32_t>(in.size()), &len, s.data(), static_cast<int32_t>(s.size()),
                         0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) return {};
    U16 out(static_cast<std::size_t>(len) * 3 + 1);
    err = U_ZERO_ERROR;
    int32_t up = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), in.data(), len, "", &err);
    if (U_FAILURE(err)) return {};
    Chars chars;
    chars.reserve(static_cast<std::size_t>(up));
    for (int32_t i = 0; i < up;) {
        UChar32 c;
        U16_NEXT(out.data(), i, up, c);
        chars.push_back(static_cast<char32_t>(c));
    }
    return chars;
}

bool is_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

void append_utf8(SecretString& out, char32_t c) {
    char buf[4];
    int32_t n = 0;
    UBool bad = false;
    U8_APPEND(buf, n, 4, static_cast<UChar32>(c), bad);
    if (bad) {
        n = 0;
        U8_APPEND_UNSAFE(buf, n, 0xFFFD);
    }
    out.append(buf, static_cast<std::size_t>(n));
}

template <class It>
SecretString utf8(It first, It last) {
    SecretString out;
    for (auto it = first; it != last; ++it) append_utf8(out, *it);
    return out;
}

bool starts_with_prefix(const Chars& c) {
    if (c.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (c[i] != static_cast<char32_t>(prefix[i])) return false;
    return true;
}

std::expected<RecoveryCode, Problem> decode_chars(const Chars& n);

// The whole typed text as an unprefixed code, every check passing.
bool is_whole_code(const Chars& c) {
    if (c.size() != code_chars) return false;
    for (std::size_t g = 0; g < 11; ++g) {
        std::string five;
        for (std::size_t j = 0; j < 6; ++j)
            if (value_of(c[6 * g + j]) < 0) return false;
        for (std::size_t j = 0; j < 5; ++j) five += static_cast<char>(c[6 * g + j]);
        bool ok = group_check(g, five) == static_cast<char>(c[6 * g + 5]);
        crypto::wipe(five.data(), five.size());
        if (!ok) return false;
    }
    return decode_chars(c).has_value();
}

Chars normalized_chars(std::string_view typed) {
    Chars up = upper_chars(text::trim(typed));
    Chars out;
    out.reserve(up.size());
    for (char32_t c : up) {
        if (is_space(c) || c == '-' || c == '.' || c == '_' || (c >= 0x2010 && c <= 0x2015)) continue;
        if (c == 'I' || c == 'L') c = '1';
        else if (c == 'O') c = '0';
        out.push_back(c);
    }
    if (!starts_with_prefix(out)) return out;
    // A code typed without its prefix may itself begin with "TBR1".
    if (out.size() == code_chars && is_whole_code(out)) return out;
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    return out;
}

std::expected<bool, Problem> check_chars(const Chars& n) {
    for (std::size_t start = 0, group = 1; start < n.size(); start += 6, ++group) {
        std::size_t end = std::min(start + 6, n.size());
        for (std::size_t i = start; i < end; ++i)
            if (value_of(n[i]) < 0) {
                SecretString ch = utf8(n.begin() + static_cast<std::ptrdiff_t>(i),
                                       n.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return std::unexpected(Problem::bad_char(std::string(ch.view()), group));
            }
        if (end - start == 6) {
            std::string five;
            for (std::size_t i = start; i < start + 5; ++i) five += static_cast<char>(n[i]);
            bool ok = group_check(group - 1, five) == static_cast<char>(n[start + 5]);
            crypto::wipe(five.data(), five.size());
            if (!ok) {
                SecretString six = utf8(n.begin() + static_cast<std::ptrdiff_t>(start),
                                        n.begin() + static_cast<std::ptrdiff_t>(end));
                return std::unexpected(Problem::typo(group, std::string(six.view())));
            }
        }
    }
    if (n.size() > code_chars) return std::unexpected(Problem::length(n.size()));
    if (n.size() == code_chars) {
        if (!decode_chars(n)) return std::unexpected(Problem::checksum());
        return true;
    }
    return false;
}

std::expected<RecoveryCode, Problem> decode_chars(const Chars& n) {
    if (n.size() != code_chars) return std::unexpected(Problem::checksum());
    Chars data;  // the five data characters of every group
    data.reserve(55);
    for (std::size_t g = 0; g < 11; ++g)
        for (std::size_t j = 0; j < 5; ++j) data.push_back(n[6 * g + j]);
    std::array<std::uint8_t, 32> key{};
    std::size_t out = 0;
    // The four pad bits must be zero.
    bool ok = base32::decode(std::span(data.data(), 52), value_of, key, out) && out == 32;
    if (ok) {
        auto sum = key_sum(key);
        for (std::size_t i = 0; i < 3; ++i)
            if (data[52 + i] != static_cast<char32_t>(sum[i])) ok = false;
    }
    if (!ok) {
        crypto::wipe(key.data(), key.size());
        return std::unexpected(Problem::checksum());
    }
    RecoveryCode code(key);
    crypto::wipe(key.data(), key.size());
    return code;
}

Chars chars_of(std::string_view s) {
    Chars out;
    for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
        UChar32 c;
        U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace

// ---- problems ----

Problem Problem::length(std::size_t got) {
    Problem p;
    p.kind = Kind::Length;
    p.got = got;
    return p;
}
Problem Problem::bad_char(std::string ch, std::size_t group) {
    Problem p;
    p.kind = Kind::Char;
    p.ch = std::move(ch);
    p.group = group;
    return p;
}
Problem Problem::typo(std::size_t group, std::string text) {
    Problem p;
    p.kind = Kind::Group;
    p.group = group;
    p.text = std::move(text);
    return p;
}
Problem Problem::checksum() { return Problem{}; }

std::string Problem::message() const {
    switch (kind) {
        case Kind::Length: return fmt::format("a recovery code has {} characters after TBR1, not {}", want, got);
        case Kind::Char:
            return fmt::format("group {} of the recovery code has \u201c{}\u201d, which is never in a recovery code",
                               group, ch);
        case Kind::Group: return fmt::format("group {} of the recovery code ({}) has a typo", group, text);
        case Kind::Checksum:
            return "the recovery code doesn't check out; compare every group with your Emergency Kit";
    }
    return {};
}

std::string Problem::debug() const {
    switch (kind) {
        case Kind::Length: return fmt::format("Length {{ got: {}, want: {} }}", got, want);
        case Kind::Char: {
            std::string q = ch == "'" ? "\\'" : ch == "\\" ? "\\\\" : ch;
            return fmt::format("Char {{ ch: '{}', group: {} }}", q, group);
        }
        case Kind::Group: return fmt::format("Group {{ group: {}, text: {} }}", group, debug_quote(text));
        case Kind::Checksum: return "Checksum";
    }
    return {};
}

Error Problem::error() const { return Error(Error::Kind::Format, message()); }

// ---- codes ----

RecoveryCode::RecoveryCode(std::span<const std::uint8_t, 32> bytes) noexcept {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

RecoveryCode RecoveryCode::generate() {
    Key32 k = Key32::random();
    return RecoveryCode(k.bytes());
}

std::ostream& operator<<(std::ostream& os, const RecoveryCode& c) { return os << c.debug(); }

char group_check(std::size_t k, std::string_view five) {
    constexpr std::string_view label = "tambrel/recovery-code/group/v1";
    crypto::SecretBytes in(label.begin(), label.end());
    in.push_back(static_cast<std::uint8_t>(k));
    in.insert(in.end(), five.begin(), five.end());
    auto d = crypto::sha256(in);
    char c = alphabet[d[0] & 31];
    crypto::wipe(d.data(), d.size());
    return c;
}

std::array<char, 3> key_sum(std::span<const std::uint8_t, 32> key) {
    constexpr std::string_view label = "tambrel/recovery-code/v1";
    crypto::SecretBytes in(label.begin(), label.end());
    in.insert(in.end(), key.begin(), key.end());
    auto d = crypto::sha256(in);
    std::array<char, 3> out{alphabet[d[0] >> 3], alphabet[((d[0] & 7) << 2) | (d[1] >> 6)],
                            alphabet[(d[1] >> 1) & 31]};
    crypto::wipe(d.data(), d.size());
    return out;
}

SecretString RecoveryCode::encode() const {
    SecretString chars;  // the 55 code characters
    chars.reserve(55);
    base32::append(chars, bytes_, alphabet.data());  // the last char: one key bit, four zero bits
    for (char c : key_sum(bytes_)) chars += c;

    SecretString out;
    out.reserve(81);
    out.append(prefix.data(), prefix.size());
    for (std::size_t k = 0; k < 11; ++k) {
        std::string_view five(chars.data() + 5 * k, 5);
        out += '-';
        out.append(five.data(), five.size());
        out += group_check(k, five);
    }
    return out;
}

Key32 RecoveryCode::kek() const { return Key32::derive(Key32(bytes_), "tambrel", "tb/wrap/recovery"); }

std::expected<RecoveryCode, Problem> RecoveryCode::parse(std::string_view typed) {
    Chars n = normalized_chars(typed);
    auto p = check_chars(n);
    if (!p) return std::unexpected(std::move(p).error());
    if (n.size() != code_chars) return std::unexpected(Problem::length(n.size()));
    return decode_chars(n);
}

SecretString normalize(std::string_view typed) {
    Chars n = normalized_chars(typed);
    return utf8(n.begin(), n.end());
}

std::expected<bool, Problem> check_partial(std::string_view typed) { return check_chars(normalized_chars(typed)); }

SecretString format_partial(std::string_view typed) {
    Chars n = normalized_chars(typed);
    SecretString out(prefix);
    for (std::size_t i = 0; i < n.size() && i < code_chars; ++i) {
        if (i % 6 == 0) out += '-';
        append_utf8(out, n[i]);
    }
    return out;
}

bool is_recovery_code(std::string_view text) {
    Chars c = upper_chars(text::trim(text));
    constexpr std::string_view start = "TBR1-";
    if (c.size() < start.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (c[i] != static_cast<char32_t>(start[i])) return false;
    return true;
}

std::expected<RecoveryCode, Problem> decode_checked(std::string_view normalized) {
    return decode_chars(chars_of(normalized));
}

}  // namespace tb::recovery
