#include "agent_server.hpp"

#include <charconv>

#include "agent_request.hpp"
#include "b64.hpp"
#include "ids.hpp"
#include "time.hpp"
#include "url.hpp"

namespace tb::testing {

using nlohmann::json;

namespace {

constexpr std::int64_t lifetime_ms = 10 * 60 * 1000;

std::string time_text(std::int64_t ms) { return Time::from_unix_ms(ms).rfc3339(); }

json text_or_null(const json& request, const char* key) {
    auto it = request.find(key);
    return it != request.end() && it->is_string() ? *it : json(nullptr);
}

std::optional<std::int64_t> parse_since(std::string_view query) {
    std::string since;
    for (auto& [k, v] : url::form_decode(query))
        if (k == "since") since = v;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(since.data(), since.data() + since.size(), n);
    if (since.empty() || ec != std::errc() || end != since.data() + since.size()) return std::nullopt;
    return n;
}

}  // namespace

bool AgentRequests::owns(std::string_view path) {
    return path == "/v1/agent/requests" || path == "/v1/agent-requests" || path.starts_with("/v1/agent-requests/") ||
           path == "/v1/account/agent-address";
}

AgentRequests::Answer AgentRequests::put(const json& request) {
    Answer a;
    {
        std::lock_guard lock(m_);
        a = put_locked(request);
    }
    news_.notify_all();
    return a;
}

AgentRequests::Answer AgentRequests::put_locked(const json& request) {
    if (!request.is_object() || !request.value("client", json()).is_string() ||
        !request.value("ephemeral", json()).is_string())
        return route_error(400, "a request needs a client and a one-time key", "bad_request");
    Request r;
    if (auto to = request.find("address"); to != request.end() && to->is_string()) {
        const auto& wanted = to->get_ref<const std::string&>();
        for (const auto& [user, address] : addresses_)
            if (address == wanted) r.user = user;
        if (r.user.empty()) return route_error(404, "no account has that address", "unknown_address");
    } else {
        auto code = request.value("code", json());
        r.code = agent_request::normalize_code(code.is_string() ? code.get<std::string>()
                                                                : *agent_request::code_lookup(agent_request::new_code()));
    }
    r.created_ms = Time::from_sys(std::chrono::system_clock::now()).unix_ms();
    std::string id = "ar-" + ids::encode(ids::random_raw());
    r.info = {{"id", id},
              {"client", request["client"]},
              {"machine", text_or_null(request, "machine")},
              {"ip_country", text_or_null(request, "ip_country")},
              {"ip_city", text_or_null(request, "ip_city")},
              {"vault_hint", text_or_null(request, "vault_hint")},
              {"ephemeral", request["ephemeral"]},
              {"pake", request.value("pake", json())},
              {"via_address", r.code.empty()},
              {"status", "pending"},
              {"reason", nullptr},
              {"vault", nullptr},
              {"keys", nullptr},
              {"grant_expires_at", nullptr},
              {"device_name", nullptr},
              {"created_at", time_text(r.created_ms)},
              {"expires_at", time_text(r.created_ms + lifetime_ms)},
              {"answered_at", nullptr}};
    json reply{{"id", id}, {"code", r.code.empty() ? json(nullptr) : json(agent_request::format_code(r.code))}};
    order_.push_back(id);
    requests_.emplace(id, std::move(r));
    return {200, reply};
}

std::optional<std::string> AgentRequests::answer_of(const std::string& id) const {
    std::lock_guard lock(m_);
    auto it = requests_.find(id);
    if (it == requests_.end() || !it->second.sealed) return std::nullopt;
    return it->second.answer;
}

Result<agent_request::GrantPackage> AgentRequests::open_approval(const agent_request::Asking& agent,
                                                                 const std::string& id) const {
    auto sealed = sealed_of(id);
    auto answer = answer_of(id);
    if (!sealed || !answer) return fail(Error::Kind::Other, "nothing was approved");
    return agent_request::open_grant(agent, id, TRY(b64::dec(*answer)), TRY(b64::dec(*sealed)));
}

json AgentRequests::request(const std::string& id) const {
    std::lock_guard lock(m_);
    auto it = requests_.find(id);
    return it == requests_.end() ? json() : it->second.info;
}

void AgentRequests::update(const std::string& id, const json& changes) {
    {
        std::lock_guard lock(m_);
        requests_.at(id).info.update(changes);
    }
    news_.notify_all();
}

std::optional<std::string> AgentRequests::sealed_of(const std::string& id) const {
    std::lock_guard lock(m_);
    auto it = requests_.find(id);
    return it == requests_.end() ? std::nullopt : it->second.sealed;
}

std::string AgentRequests::address_of(const std::string& user) {
    std::lock_guard lock(m_);
    return current_address(user);
}

const std::string& AgentRequests::current_address(const std::string& user) {
    auto [it, fresh] = addresses_.try_emplace(user);
    if (fresh) it->second = agent_request::new_address();
    return it->second;
}

void AgentRequests::set_hold(std::chrono::milliseconds hold) {
    std::lock_guard lock(m_);
    hold_ = hold;
}

void AgentRequests::stop() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    news_.notify_all();
}

void AgentRequests::lapse() {
    auto now = Time::from_sys(std::chrono::system_clock::now()).unix_ms();
    for (auto& [id, r] : requests_)
        if (r.info["status"] == "pending" && r.created_ms + lifetime_ms <= now) r.info["status"] = "expired";
}

json AgentRequests::pending_since(const std::string& user, std::int64_t since) {
    lapse();
    json list = json::array();
    for (const auto& id : order_) {
        const auto& r = requests_.at(id);
        if (r.user == user && r.info["status"] == "pending" && r.created_ms > since) list.push_back(r.info);
    }
    return list;
}

AgentRequests::Answer AgentRequests::wait(std::unique_lock<std::mutex>& lk, const std::string& user,
                                          std::int64_t since) {
    auto until = std::chrono::steady_clock::now() + hold_;
    for (;;) {
        auto list = pending_since(user, since);
        if (!list.empty() || stopping_) return {200, {{"pending", list}}};
        if (news_.wait_until(lk, until) == std::cv_status::timeout)
            return {200, {{"pending", pending_since(user, since)}}};
    }
}

AgentRequests::Answer AgentRequests::route(const std::string& user, const std::string& method,
                                           const std::string& path, std::string_view query, const json& body) {
    if (method == "POST" && path == "/v1/agent/requests") return put(body);
    if (user.empty()) return route_error(401, "unauthorized", "unauthorized");
    std::unique_lock lk(m_);
    if (path == "/v1/account/agent-address") {
        if (method == "POST") addresses_[user] = agent_request::new_address();
        else if (method != "GET") return route_error(405, "method not allowed", "bad_request");
        return {200, {{"address", current_address(user)}}};
    }
    if (method == "GET" && path == "/v1/agent-requests") {
        lapse();
        json pending = json::array(), recent = json::array();
        for (const auto& id : order_) {
            const auto& r = requests_.at(id);
            if (r.user != user) continue;
            (r.info["status"] == "pending" ? pending : recent).push_back(r.info);
        }
        return {200, {{"pending", pending}, {"recent", recent}}};
    }
    if (method == "GET" && path == "/v1/agent-requests/wait") {
        auto since = parse_since(query);
        if (!since) return route_error(400, "since is a whole number", "bad_request");
        return wait(lk, user, *since);
    }
    if (method == "POST" && path == "/v1/agent-requests/claim") {
        if (!body.is_object() || !body.value("code", json()).is_string())
            return route_error(400, "a claim needs a code", "bad_request");
        auto code = agent_request::normalize_code(body["code"].get<std::string>());
        lapse();
        for (auto& [id, r] : requests_) {
            if (code.empty() || r.code != code || !r.user.empty() || r.info["status"] != "pending") continue;
            r.user = user;
            return {200, r.info};
        }
        return route_error(404, "no request with that code is waiting", "not_found");
    }
    std::string rest = path.substr(std::string_view("/v1/agent-requests/").size());
    auto slash = rest.find('/');
    if (slash == std::string::npos || method != "POST") return route_error(404, "no route for " + method + " " + path, "not_found");
    return answer(user, method, url::percent_decode(rest.substr(0, slash)), rest.substr(slash + 1), body);
}

AgentRequests::Answer AgentRequests::answer(const std::string& user, const std::string& method, const std::string& id,
                                            const std::string& action, const json& body) {
    auto it = requests_.find(id);
    if (it == requests_.end() || it->second.user != user) return route_error(404, "no such request", "not_found");
    auto& r = it->second;
    lapse();
    const auto now = time_text(Time::from_sys(std::chrono::system_clock::now()).unix_ms());
    const bool pending = r.info["status"] == "pending";
    if (action == "approve") {
        if (!pending) return route_error(409, "the request is not waiting", "not_pending");
        if (!body.is_object() || !body.value("sealed", json()).is_string() || !body.value("vault", json()).is_string() ||
            !body.value("grant_expires_at", json()).is_string())
            return route_error(400, "an approval needs sealed, vault and grant_expires_at", "bad_request");
        r.sealed = body["sealed"].get<std::string>();
        r.answer = body.value("pake", json()).is_string() ? body["pake"].get<std::string>() : std::string();
        r.info.update({{"status", "approved"},
                       {"vault", body["vault"]},
                       {"keys", body.value("keys", json())},
                       {"grant_expires_at", body["grant_expires_at"]},
                       {"device_name", body.value("device_name", json())},
                       {"answered_at", now}});
        return {200, r.info};
    }
    if (action == "deny") {
        if (!pending) return route_error(409, "the request is not waiting", "not_pending");
        if (!body.is_object()) return route_error(400, "a denial needs a reason, or null", "bad_request");
        r.info.update({{"status", "denied"}, {"reason", body.value("reason", json())}, {"answered_at", now}});
        return {200, r.info};
    }
    if (action == "revoke") {
        if (!body.is_null()) return route_error(400, "a revocation has the body null", "bad_request");
        if (r.info["status"] != "approved" && r.info["status"] != "picked_up")
            return route_error(409, "the request holds no grant", "not_active");
        r.info["status"] = "revoked";
        return {200, r.info};
    }
    return route_error(404, "no route for " + method + " " + action, "not_found");
}

}  // namespace tb::testing
