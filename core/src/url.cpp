#include "url.hpp"

#include <arpa/inet.h>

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

// Characters that can never be part of a host name.
bool forbidden_in_host(unsigned char c) {
    static constexpr std::string_view forbidden = "#/:<>?@[\\]^|%";
    return c <= 0x20 || c == 0x7f || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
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
        std::string inner(host.substr(1, host.size() - 2));
        std::array<unsigned char, 16> buf{};
        if (inet_pton(AF_INET6, inner.c_str(), buf.data()) != 1) return std::unexpected(bad("invalid IPv6 address"));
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
    if (!host.starts_with('[')) {
        for (unsigned char c : host)
            if (forbidden_in_host(c)) return std::unexpected(bad("invalid domain character"));
    }
    std::string h;
    h.reserve(host.size());
    for (char c : host) h += lower_ascii(c);
    if (h.empty() && is_special(u.scheme)) return std::unexpected(bad("empty host"));
    u.host = std::move(h);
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
