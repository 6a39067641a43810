#include "url.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>

#include "text.hpp"

namespace tb::url {
namespace {

Error bad(std::string_view why) { return Error(Error::Kind::Format, "invalid URL: " + std::string(why)); }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// Characters no host may hold; '%' is also refused once a domain is decoded.
bool forbidden_in_host(unsigned char c) {
    static constexpr std::string_view forbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);
    return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool forbidden_in_domain(unsigned char c) { return forbidden_in_host(c) || c <= 0x1f || c == '%' || c == 0x7f; }

// ---- IPv4 ----

// One part of an IPv4 address: decimal, "0x" hex or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t n = 0;
    for (char c : s) {
        int d = hex_value(c);
        if (d < 0 || d >= radix) return std::nullopt;
        // Past 2^32 the value only matters as "too big".
        n = std::min<std::uint64_t>(n * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d),
                                    std::uint64_t{1} << 40);
    }
    return n;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

// A domain whose last label is a number is meant as an IPv4 address.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && ipv4_number(last);
}

Result<std::string> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return std::unexpected(bad("invalid IPv4 address"));
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::unexpected(bad("invalid IPv4 address"));
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::unexpected(bad("invalid IPv4 address"));
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return std::unexpected(bad("invalid IPv4 address"));
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

// ---- IPv6 ----

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s) {
    auto fault = [] { return std::unexpected(bad("invalid IPv6 address")); };
    std::array<std::uint16_t, 8> a{};
    std::size_t piece = 0, i = 0;
    std::optional<std::size_t> compress;
    auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':') return fault();
        i = 2;
        compress = ++piece;
    }
    while (i < s.size()) {
        if (piece == 8) return fault();
        if (s[i] == ':') {
            if (compress) return fault();
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && hex_value(at(i)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(i)));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0 || piece > 6) return fault();
            i -= length;
            int seen = 0;
            while (i < s.size()) {
                if (seen > 0) {
                    if (s[i] != '.' || seen >= 4) return fault();
                    ++i;
                }
                if (!is_digit(at(i))) return fault();
                std::optional<unsigned> part;
                while (is_digit(at(i))) {
                    unsigned d = static_cast<unsigned>(at(i) - '0');
                    if (!part) part = d;
                    else if (*part == 0) return fault();
                    else part = *part * 10 + d;
                    if (*part > 255) return fault();
                    ++i;
                }
                a[piece] = static_cast<std::uint16_t>(a[piece] * 0x100 + *part);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return fault();
            break;
        }
        if (at(i) == ':') {
            ++i;
            if (i == s.size()) return fault();
        } else if (i < s.size()) {
            return fault();
        }
        a[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        for (std::size_t p = 7; p != 0 && swaps > 0; --p, --swaps) std::swap(a[p], a[*compress + swaps - 1]);
    } else if (piece != 8) {
        return fault();
    }
    return a;
}

// Lower-case hex pieces; the first longest run of two or more zero pieces
// becomes "::".
std::string ipv6_text(const std::array<std::uint16_t, 8>& a) {
    std::size_t best = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        out += fmt::format("{:x}", a[i]);
        if (i != 7) out += ':';
    }
    return out + "]";
}

// ---- domains ----

const UIDNA* uts46() {
    // Nontransitional, no STD3 rules: the WHATWG options. Immutable once
    // made, so one serves every thread.
    static const UIDNA* idna = [] {
        UErrorCode err = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &err);
        return U_SUCCESS(err) ? made : nullptr;
    }();
    return idna;
}

// Hyphen places and DNS lengths are not checked for web addresses.
constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

using IdnaCall = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

std::optional<std::string> run_idna(IdnaCall call, std::string_view in) {
    const UIDNA* idna = uts46();
    if (!idna || in.size() > 1 << 20) return std::nullopt;
    std::string out(in.size() * 4 + 16, '\0');
    for (int round = 0; round < 2; ++round) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode err = U_ZERO_ERROR;
        int32_t len = call(idna, in.data(), static_cast<int32_t>(in.size()), out.data(),
                           static_cast<int32_t>(out.size()), &info, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(len) + 1, '\0');
            continue;
        }
        if (U_FAILURE(err) || (info.errors & ~ignored_idna_errors) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(len));
        return out;
    }
    return std::nullopt;
}

bool has_ace_label(std::string_view domain) {
    for (auto label : split_dots(domain))
        if (label.size() >= 4 && text::ascii_lower(label.substr(0, 4)) == "xn--") return true;
    return false;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string out;
    // For ASCII without "xn--" labels ToASCII is lower-casing.
    if (is_ascii(domain) && !has_ace_label(domain)) {
        out = text::ascii_lower(domain);
    } else {
        auto mapped = run_idna(uidna_nameToASCII_UTF8, domain);
        if (!mapped) return std::unexpected(bad("invalid international domain name"));
        out = std::move(*mapped);
    }
    if (out.empty()) return std::unexpected(bad("empty host"));
    for (unsigned char c : out)
        if (forbidden_in_domain(c)) return std::unexpected(bad("invalid domain character"));
    return out;
}

Result<std::string> opaque_host(std::string_view host) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : host) {
        if (forbidden_in_host(c)) return std::unexpected(bad("invalid host character"));
        if (c < 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string clean(std::string_view text) {
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

Result<void> parse_authority(std::string_view auth, Url& u) {
    if (auto at = auth.rfind('@'); at != std::string_view::npos) {
        std::string_view info = auth.substr(0, at);
        auth.remove_prefix(at + 1);
        if (auto colon = info.find(':'); colon != std::string_view::npos) {
            u.username = info.substr(0, colon);
            u.password = std::string(info.substr(colon + 1));
        } else {
            u.username = info;
        }
    }
    std::string_view host = auth, port;
    bool has_port = false;
    if (auth.starts_with('[')) {
        auto close = auth.find(']');
        if (close == std::string_view::npos) return std::unexpected(bad("invalid IPv6 address"));
        host = auth.substr(0, close + 1);
        std::string_view after = auth.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::unexpected(bad("invalid IPv6 address"));
            port = after.substr(1);
            has_port = true;
        }
    } else if (auto colon = auth.find(':'); colon != std::string_view::npos) {
        host = auth.substr(0, colon);
        port = auth.substr(colon + 1);
        has_port = true;
    }
    if (has_port && !port.empty()) {
        if (!std::all_of(port.begin(), port.end(), is_digit)) return std::unexpected(bad("invalid port number"));
        std::uint32_t n = 0;
        for (char c : port) {
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
            if (n > 65535) return std::unexpected(bad("invalid port number"));
        }
        u.port = static_cast<std::uint16_t>(n);
    }
    if (is_special(u.scheme)) {
        u.host = TRY(parse_host(host));
    } else if (host.starts_with('[')) {
        u.host = ipv6_text(TRY(parse_ipv6(host.substr(1, host.size() - 2))));
    } else {
        u.host = TRY(opaque_host(host));
    }
    return {};
}

}  // namespace

Result<Url> Url::parse(std::string_view input) {
    std::string text = clean(input);
    std::string_view s = text;
    auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(s.front()))
        return std::unexpected(bad("relative URL without a base"));
    Url u;
    for (char c : s.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return std::unexpected(bad("relative URL without a base"));
        u.scheme += lower_ascii(c);
    }
    s.remove_prefix(colon + 1);

    if (auto hash = s.find('#'); hash != std::string_view::npos) {
        u.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (auto q = s.find('?'); q != std::string_view::npos) {
        u.query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
    }
    if (s.starts_with("//")) {
        s.remove_prefix(2);
        auto end = s.find('/');
        std::string_view auth = s.substr(0, end);
        s = end == std::string_view::npos ? std::string_view{} : s.substr(end);
        TRY_VOID(parse_authority(auth, u));
    } else if (is_special(u.scheme)) {
        return std::unexpected(bad("empty host"));
    }
    u.path = s;
    if (u.path.empty() && is_special(u.scheme)) u.path = "/";
    return u;
}

Result<std::string> parse_host(std::string_view text) {
    if (text.starts_with('[')) {
        if (!text.ends_with(']')) return std::unexpected(bad("invalid IPv6 address"));
        return ipv6_text(TRY(parse_ipv6(text.substr(1, text.size() - 2))));
    }
    std::string ascii = TRY(domain_to_ascii(text::utf8_lossy(percent_decode(text))));
    if (ends_in_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

std::optional<std::string> domain_to_unicode(std::string_view domain) {
    // So is ToUnicode.
    if (is_ascii(domain) && !has_ace_label(domain)) return text::ascii_lower(domain);
    return run_idna(uidna_nameToUnicodeUTF8, domain);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = Url::parse(path);
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (!is_special(scheme) || !host) return "null";
    std::string out = scheme + "://" + *host;
    if (port && port != default_port(scheme)) out += fmt::format(":{}", *port);
    return out;
}

bool Url::is_loopback() const {
    if (!host) return false;
    const std::string& h = *host;
    if (h == "localhost") return true;
    if (h.starts_with('[') && h.size() > 2) {
        std::string inner = h.substr(1, h.size() - 2);
        std::array<unsigned char, 16> b{};
        if (inet_pton(AF_INET6, inner.c_str(), b.data()) != 1) return false;
        static constexpr std::array<unsigned char, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return b == one;
    }
    std::array<unsigned char, 4> v4{};
    return inet_pton(AF_INET, h.c_str(), v4.data()) == 1 && v4[0] == 127;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    auto decode = [](std::string_view part) {
        std::string plus(part);
        std::replace(plus.begin(), plus.end(), '+', ' ');
        return text::utf8_lossy(percent_decode(plus));
    };
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) out.emplace_back(decode(pair), std::string());
        else out.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
    }
    return out;
}

std::string encode_segment(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
            c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string without_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace tb::url
