#include "autofill/site.hpp"

#include <arpa/inet.h>
#include <libpsl.h>

#include <array>

#include "secrets.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tb::autofill {
namespace {

constexpr std::string_view app_prefix = "androidapp://";

// Loaded once: the newer of libpsl's own list and the system's.
const psl_ctx_t* suffix_list() {
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

}  // namespace

std::optional<Site> Site::parse(std::string_view input) {
    std::string_view text = text::trim(input);
    if (text.empty()) return std::nullopt;
    if (text.size() > app_prefix.size() - 1 && text.starts_with(app_prefix)) {
        std::string_view package = text.substr(app_prefix.size());
        while (package.ends_with('/')) package.remove_suffix(1);
        if (package.empty()) return std::nullopt;
        return Site{AndroidApp{text::ascii_lower(package)}};
    }
    auto u = text.find("://") != std::string_view::npos ? url::Url::parse(text)
                                                         : url::Url::parse("https://" + std::string(text));
    if (!u || (u->scheme != "http" && u->scheme != "https") || !u->host) return std::nullopt;
    std::string_view host = *u->host;
    while (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty()) return std::nullopt;
    WebOrigin web{u->scheme, text::ascii_lower(host), std::nullopt};
    if (u->port && u->port != url::default_port(u->scheme)) web.port = u->port;
    return Site{std::move(web)};
}

std::string Site::site_key() const {
    if (const auto* a = app()) return std::string(app_prefix) + a->package;
    const auto& host = web()->host;
    return registrable_domain(host).value_or(host);
}

bool Site::is_secure() const {
    const auto* w = web();
    return !w || w->scheme == "https" || is_local_host(w->host);
}

std::string_view match_name(Match m) { return m == Match::exact ? "exact" : "site"; }

bool is_ip(std::string_view host) {
    if (host.starts_with('[')) return true;
    std::string h(host);
    std::array<unsigned char, 16> buf{};
    return inet_pton(AF_INET, h.c_str(), buf.data()) == 1 || inet_pton(AF_INET6, h.c_str(), buf.data()) == 1;
}

bool is_local_host(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host.ends_with(".localhost");
}

std::optional<std::size_t> suffix_start(std::string_view host, bool listed_only) {
    const psl_ctx_t* list = suffix_list();
    if (!list || host.empty()) return std::nullopt;
    const int type = PSL_TYPE_ANY | (listed_only ? PSL_TYPE_NO_STAR_RULE : 0);
    const std::string h(host);
    for (std::size_t at = 0; at < h.size() && h.compare(at, std::string::npos, ".") != 0;) {
        if (psl_is_public_suffix2(list, h.c_str() + at, type)) return at;
        auto dot = h.find('.', at);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return std::nullopt;
}

std::optional<std::string> registrable_domain(std::string_view host) {
    if (is_ip(host)) return std::nullopt;
    auto start = suffix_start(host);
    if (!start || *start < 2) return std::nullopt;
    auto dot = host.rfind('.', *start - 2);
    std::size_t label = dot == std::string_view::npos ? 0 : dot + 1;
    if (label + 1 == *start) return std::nullopt;  // an empty label before the suffix
    return std::string(host.substr(label));
}

std::optional<Match> match_site(const Site& saved, const Site& page) {
    if (const auto* app = saved.app()) {
        const auto* other = page.app();
        if (other && other->package == app->package) return Match::exact;
        return std::nullopt;
    }
    const auto* s = saved.web();
    const auto* p = page.web();
    if (!p) return std::nullopt;
    if (s->scheme == "https" && p->scheme != "https" && !is_local_host(p->host)) return std::nullopt;
    if (s->host == p->host && (!s->port || s->port == p->port)) return Match::exact;
    auto saved_domain = registrable_domain(s->host);
    if (saved_domain && saved_domain == registrable_domain(p->host)) return Match::site;
    return std::nullopt;
}

std::vector<std::string> item_urls(const secrets::SecretItem& item) {
    std::vector<std::string> out;
    if (!item.url) return out;
    std::u32string piece;
    for (char32_t c : text::to_u32(*item.url)) {
        if (c == U',' || text::is_white_space(c)) {
            if (!piece.empty()) out.push_back(text::to_u8(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) out.push_back(text::to_u8(piece));
    return out;
}

std::vector<Site> item_sites(const secrets::SecretItem& item) {
    std::vector<Site> out;
    for (const auto& address : item_urls(item))
        if (auto site = Site::parse(address)) out.push_back(std::move(*site));
    return out;
}

std::optional<Match> item_match(const secrets::SecretItem& item, const Site& page) {
    std::optional<Match> best;
    for (const auto& site : item_sites(item)) {
        auto m = match_site(site, page);
        if (m == Match::exact) return m;
        if (m) best = m;
    }
    return best;
}

std::optional<std::string> origin_of(std::string_view address) {
    auto u = url::Url::parse(address);
    if (!u) return std::nullopt;
    return u->origin();
}

}  // namespace tb::autofill
