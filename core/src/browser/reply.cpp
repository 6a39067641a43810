#include "browser/reply.hpp"

#include <fmt/format.h>

#include <ostream>

#include "autofill/site.hpp"

namespace tb::browser {
namespace {

using autofill::Site;

// The page's url and its site, when the url is a text and parses into a web origin.
struct Page {
    std::string url;
    std::optional<Site> site;
};

HostResult<Page> read_page(const json::Value& request) {
    auto url = str_field(request, "url");
    if (!url) return std::unexpected(std::move(url).error());
    auto site = Site::parse(*url);
    if (site && !site->web()) site.reset();
    return Page{std::string(*url), std::move(site)};
}

}  // namespace

std::string_view code_text(HostCode code) {
    switch (code) {
        case HostCode::locked: return "locked";
        case HostCode::bad_url: return "bad_url";
        case HostCode::security: return "security";
        case HostCode::type: return "type";
        case HostCode::not_found: return "not_found";
        case HostCode::not_allowed: return "not_allowed";
        case HostCode::not_supported: return "not_supported";
        case HostCode::invalid_state: return "invalid_state";
        case HostCode::invalid: return "invalid";
        case HostCode::error: break;
    }
    return "error";
}

HostError HostError::locked() { return make(HostCode::locked, "tambrel is locked"); }

HostError HostError::from_json(const Error& e) {
    return make(HostCode::error, e.is(Error::Kind::Json) ? e.message() : e.text());
}

HostError HostError::from(const Error& e) { return make(HostCode::error, e.text()); }

std::ostream& operator<<(std::ostream& os, const HostError& e) {
    return os << "HostError { code: " << code_text(e.code) << ", message: " << debug_quote(e.message) << " }";
}

HostResult<std::string_view> str_field(const json::Value& request, std::string_view name) {
    if (request.is_object()) {
        auto it = request.find(name);
        if (it != request.end() && it->is_string()) return std::string_view(it->get_ref<const std::string&>());
    }
    return std::unexpected(HostError::make(HostCode::type, fmt::format("missing {}", name)));
}

HostResult<std::string> page(const json::Value& request) {
    auto p = read_page(request);
    if (!p) return std::unexpected(std::move(p).error());
    // The prefix test is on the bytes as sent: "HTTP://" on an ordinary host
    // does not pass it.
    const bool plain_http = p->url.starts_with("http://");
    if (p->site && (p->site->is_secure() || plain_http)) return std::move(p->url);
    return std::unexpected(HostError::make(HostCode::bad_url, "this page can't use saved logins"));
}

HostResult<std::string> secure_page(const json::Value& request) {
    auto p = read_page(request);
    if (!p) return std::unexpected(std::move(p).error());
    if (p->site && p->site->is_secure()) return std::move(p->url);
    return std::unexpected(
        HostError::make(HostCode::bad_url, "tambrel fills cards and addresses only on secure (https) pages"));
}

HostResult<std::string> rp_from(std::optional<std::string_view> rp_id, std::string_view origin) {
    if (rp_id) return std::string(*rp_id);
    auto site = Site::parse(origin);
    if (site && site->web()) return site->web()->host;
    return std::unexpected(HostError::make(HostCode::security, "no relying party id"));
}

json::Value reply(json::Value id, HostResult<json::Value> outcome) {
    json::Value out = json::Value::object();
    out["id"] = std::move(id);
    if (outcome) {
        out["ok"] = std::move(*outcome);
    } else {
        HostError& e = outcome.error();
        out["error"] = json::Value{{"code", std::string(code_text(e.code))}, {"message", std::move(e.message)}};
    }
    return out;
}

json::Value unknown_reply(json::Value id, std::string_view type) {
    json::Value out = json::Value::object();
    out["id"] = std::move(id);
    out["error"] = json::Value{{"code", "unknown"}, {"message", "unknown request " + std::string(type)}};
    return out;
}

}  // namespace tb::browser
