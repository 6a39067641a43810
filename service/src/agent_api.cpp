#include "agent_api.hpp"

#include <fmt/format.h>

#include <cctype>
#include <string>

#include "agent_request.hpp"
#include "api.hpp"
#include "params.hpp"
#include "push.hpp"
#include "service.hpp"
#include "text.hpp"
#include "url.hpp"
#include "vault.hpp"

namespace tb::service::agent_api {

Task<Reply> push_call(Service& s, std::string_view name, const json::Value& params) {
    auto raw = text_param(params, "token");
    std::string token = raw ? std::string(text::trim(*raw)) : std::string();
    if (token.empty()) co_return failed("missing token");
    auto c = s.api();
    CO_TRY(c);

    if (name == "push_unregister") {
        // Only the hexadecimal digits go into the path, so no token text can
        // reach another path of the account.
        std::string hex;
        for (char ch : token)
            if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
        // Without a digit the path would name the whole collection.
        if (hex.empty()) co_return std::unexpected(Error(Error::Kind::Format, "the push token has no hexadecimal digits"));
        auto done = co_await c->del("/v1/push-tokens/" + hex);
        CO_TRY(done);
        co_return nullptr;
    }

    auto platform = text_param(params, "platform");
    if (!platform) co_return failed("missing platform");
    auto topic = text_param(params, "topic");
    if (!topic) co_return failed("missing topic");
    auto given = text_param(params, "device_name");
    push::PushTokenReq req{*platform, *topic, token,
                           given && !text::trim(*given).empty() ? *given : s.device_name(params)};
    auto done = co_await c->call(api::Method::Put, "/v1/push-tokens", req);
    CO_TRY(done);
    co_return nullptr;
}

namespace {

template <class T>
json::Value or_null(const std::optional<T>& v) {
    return v ? json::Value(*v) : json::Value(nullptr);
}

json::Value time_or_null(const std::optional<Time>& t) { return t ? json::Value(t->rfc3339()) : json::Value(nullptr); }

// The host of a server address: after "://", before any path, query or
// fragment, after a user part, and without brackets or port.
std::string_view host_of(std::string_view server) {
    if (auto at = server.find("://"); at != std::string_view::npos) server.remove_prefix(at + 3);
    server = server.substr(0, server.find_first_of("/?#"));
    if (auto at = server.rfind('@'); at != std::string_view::npos) server.remove_prefix(at + 1);
    if (server.starts_with('[')) {
        server.remove_prefix(1);
        return server.substr(0, server.find(']'));
    }
    return server.substr(0, server.find(':'));
}

// Who asks, from where: what both forms of a request show.
json::Value who(const agent_request::RequestInfo& r) {
    return {{"id", r.id},
            {"client", r.client},
            {"client_name", agent_request::client_name(r.client)},
            {"machine", or_null(r.machine)},
            {"ip_country", or_null(r.ip_country)},
            {"ip_city", or_null(r.ip_city)}};
}

template <class F>
json::Value list_of(std::span<const agent_request::RequestInfo> requests, F&& one) {
    json::Value out = json::Value::array();
    auto& items = out.get_ref<json::Value::array_t&>();
    items.reserve(requests.size());
    for (const auto& r : requests) items.push_back(one(r));
    return out;
}

}  // namespace

json::Value pending_json(const agent_request::RequestInfo& r) {
    auto j = who(r);
    j["vault_hint"] = or_null(r.vault_hint);
    j["needs_number"] = r.via_address;
    j["created_at"] = r.created_at.rfc3339();
    j["expires_at"] = r.expires_at.rfc3339();
    return j;
}

json::Value recent_json(const agent_request::RequestInfo& r, const Clock& clock) {
    auto j = who(r);
    j["vault"] = or_null(r.vault);
    j["keys"] = r.keys ? json::Value(*r.keys) : json::Value::array();
    j["status"] = r.status;
    j["grant_expires_at"] = time_or_null(r.grant_expires_at);
    j["answered_at"] = time_or_null(r.answered_at);
    j["device_name"] = or_null(r.device_name);
    j["active"] = r.active(clock.now());
    return j;
}

json::Value pending_list(std::span<const agent_request::RequestInfo> requests) {
    return list_of(requests, [](const auto& r) { return pending_json(r); });
}

json::Value recent_list(std::span<const agent_request::RequestInfo> requests, const Clock& clock) {
    return list_of(requests, [&](const auto& r) { return recent_json(r, clock); });
}

json::Value setup_json(std::string_view address, std::string_view server, const Settings& settings) {
    std::string base = url::without_trailing_slashes(std::string(server));
    std::string env = fmt::format("TAMBREL_ACCOUNT={}", address);
    if (base != url::without_trailing_slashes(settings.default_base)) env += fmt::format("\nTAMBREL_SERVER={}", base);
    return {{"address", address},
            {"setup",
             {{"script", fmt::format("curl -fsSL {} | sh && tambrel agent setup claude-code", settings.installer)},
              {"domain", host_of(base)},
              {"env", env}}}};
}

Outcome<std::string> id(const json::Value& params) {
    auto raw = text_param(params, "id");
    auto trimmed = raw ? text::trim(*raw) : std::string_view();
    if (trimmed.empty()) return failed("missing id");
    return std::string(trimmed);
}

void Checked::add(std::string id, std::string key) {
    std::lock_guard lock(m_);
    keys_.insert_or_assign(std::move(id), std::move(key));
}

std::optional<std::string> Checked::key_of(std::string_view id) const {
    std::lock_guard lock(m_);
    auto it = keys_.find(id);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

void Checked::remove(std::string_view id) {
    std::lock_guard lock(m_);
    if (auto it = keys_.find(id); it != keys_.end()) keys_.erase(it);
}

Checked& checked() {
    static Checked set;
    return set;
}

}  // namespace tb::service::agent_api

namespace tb::service {

bool Service::can_answer() {
    auto c = cfg();
    if (!c) return false;
    // A device linked with a scope holds no master key; the copy wipes itself.
    if (!(*c)->master_key()) return false;
    return (*c)->account.has_value();
}

}  // namespace tb::service
