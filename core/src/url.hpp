// Web addresses: parsing into their parts with the WHATWG host rules and
// IDNA, origins, form decoding, and the percent escaping of a path segment.
// The one URL parser of the core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace tb::url {

struct Url {
    std::string scheme;                 // lower case, without ":"
    std::string username;               // as written (still escaped)
    std::optional<std::string> password;
    // http, https, ws, wss and ftp: the serialised host (an ASCII domain
    // after IDNA, IPv4 dotted, IPv6 compressed in brackets). Other schemes:
    // the opaque host as written, percent-escaping controls and non-ASCII.
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;  // as written; a scheme's default is not filled in
    std::string path;                   // as written
    std::optional<std::string> query;   // after "?", up to "#"
    std::optional<std::string> fragment;

    // Absolute addresses only: "scheme:" then the rest. Leading and trailing
    // spaces and control characters are ignored, tabs and line breaks inside
    // dropped. Fails with Format "invalid URL: ..." naming the fault.
    static Result<Url> parse(std::string_view text);

    // True for "localhost", 127.0.0.0/8 and [::1].
    bool is_loopback() const;
    // The ASCII serialisation of the origin: scheme "://" host, then ":" and
    // the port when it is not the scheme's default; "null" for an opaque
    // origin. A blob: address has the origin of the http(s) address it holds.
    std::string origin() const;
};

// 80 for http and ws, 443 for https and wss, 21 for ftp.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host of an http(s) address from its text as written between "//" and
// the port: percent escapes decoded, IDNA ToASCII (UTS #46,
// nontransitional), IPv4 in its decimal, octal and hex forms, IPv6 in
// brackets. Fails with Format "invalid URL: ..." naming the fault.
Result<std::string> parse_host(std::string_view text);

// A domain for display: UTS #46 ToUnicode of each label; nothing when a label
// is not valid IDNA.
std::optional<std::string> domain_to_unicode(std::string_view domain);

// Form-encoded pairs ("a=1&b=x+y"): "+" is a space, percent escapes are
// decoded, invalid UTF-8 in the result becomes U+FFFD. Pairs keep their order.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

// application/x-www-form-urlencoded bytes appended to `out` (any string
// type, a wiping one included): letters, digits and "*-._" kept, space as
// "+", every other byte as "%XX".
template <class S>
void form_encode(S& out, std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}
inline std::string form_encode(std::string_view s) {
    std::string out;
    form_encode(out, s);
    return out;
}

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

// Escapes every byte outside A-Z a-z 0-9 - . _ ~, so the result is one path
// segment whatever the text holds.
std::string encode_segment(std::string_view s);

// "https://host/api//" → "https://host/api": a server address as the client
// joins paths onto it.
std::string without_trailing_slashes(std::string s);

}  // namespace tb::url
