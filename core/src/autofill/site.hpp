// Sites of saved logins and pages: a web origin or an Android app, the
// registrable domain of a host, and whether a saved site matches a page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tb::secrets {
struct SecretItem;
}

namespace tb::autofill {

struct WebOrigin {
    std::string scheme;                 // "http" or "https"
    std::string host;                   // ASCII lower case, no trailing dots; IPv6 in brackets
    std::optional<std::uint16_t> port;  // only when not the scheme's default
    friend bool operator==(const WebOrigin&, const WebOrigin&) = default;
};

struct AndroidApp {
    std::string package;  // ASCII lower case
    friend bool operator==(const AndroidApp&, const AndroidApp&) = default;
};

struct Site {
    std::variant<WebOrigin, AndroidApp> form;

    // A saved or page address: trimmed; "androidapp://" and a package, or a
    // web address ("https://" put in front when it has no "://") with an
    // http or https scheme and a host.
    static std::optional<Site> parse(std::string_view text);
    // "androidapp://" and the package, else the registrable domain of the
    // host, else the host.
    std::string site_key() const;
    // Apps, https, and the local hosts over http.
    bool is_secure() const;

    const WebOrigin* web() const { return std::get_if<WebOrigin>(&form); }
    const AndroidApp* app() const { return std::get_if<AndroidApp>(&form); }
    friend bool operator==(const Site&, const Site&) = default;
};

enum class Match : std::uint8_t { exact, site };
// "exact" or "site".
std::string_view match_name(Match m);

// An IPv4 or IPv6 address (without brackets), or any text starting with "[".
bool is_ip(std::string_view host);
// "localhost", "127.0.0.1", "[::1]" or a name under ".localhost".
bool is_local_host(std::string_view host);

// Where the host's longest public suffix begins, by the public suffix list
// with its private section. With `listed_only` the implicit rule that makes
// any unlisted top-level label a suffix does not count. A trailing "." stays
// part of the suffix.
std::optional<std::size_t> suffix_start(std::string_view host, bool listed_only = false);
// The public suffix and the one label before it; none for IP addresses and
// for hosts that are themselves a suffix. A trailing "." is kept.
std::optional<std::string> registrable_domain(std::string_view host);

// The saved site first: the order matters for the https rule.
std::optional<Match> match_site(const Site& saved, const Site& page);

// The item's web address field split at Unicode white space and ",",
// empty pieces dropped.
std::vector<std::string> item_urls(const secrets::SecretItem& item);
// The sites of those addresses that parse, in order.
std::vector<Site> item_sites(const secrets::SecretItem& item);
// The best match of any of the item's sites with the page.
std::optional<Match> item_match(const secrets::SecretItem& item, const Site& page);

// The ASCII serialisation of the address's origin ("null" when opaque);
// none when the text does not parse. No scheme is assumed.
std::optional<std::string> origin_of(std::string_view url);

}  // namespace tb::autofill
