/*
 * Carries out the push-token and agent-request commands: each reads its JSON parameters, calls the
 * account's server through the client from Service::api, and shapes the reply. agent_call finds a
 * handler by name in one table. A request is first confirmed, by claiming its code or by typing
 * its number, which stores a Binding in the process-wide Checked set under the request's id.
 * agent_approve then fetches the request again and seals vault items to it only if its key and
 * share still equal that Binding. Approving, denying or revoking drops the Binding once the server
 * has accepted the call.
 */
#include "agent_api.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "agent_request.hpp"
#include "api.hpp"
#include "book.hpp"
#include "params.hpp"
#include "push.hpp"
#include "service.hpp"
#include "text.hpp"
#include "url.hpp"
#include "vault.hpp"

namespace tb::service::agent_api {

// Any name other than "push_unregister" is handled as a registration, so the caller has to pass
// only the two push commands. The token is trimmed and checked for both before a client is asked
// for.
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
    // The token goes out trimmed, while the platform, topic and device name go out as given. A
    // device name that is absent or only whitespace falls back to the service's own.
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
    // The path is cut before the search for '@', since an '@' in a path or query would otherwise
    // be taken for the end of a user part.
    server = server.substr(0, server.find_first_of("/?#"));
    if (auto at = server.rfind('@'); at != std::string_view::npos) server.remove_prefix(at + 1);
    // Brackets are handled before the port, because an IPv6 address has colons of its own and the
    // cut at the first ':' would shorten it.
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
    // Starting from an explicit array makes an empty span come out as [] and not as null.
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
    // Looked up in the Checked set at each call, so the same request turns from true to false once
    // it has been confirmed here.
    j["needs_number"] = !bound(r);
    j["created_at"] = r.created_at.rfc3339();
    j["expires_at"] = r.expires_at.rfc3339();
    return j;
}

json::Value recent_json(const agent_request::RequestInfo& r, const Clock& clock) {
    auto j = who(r);
    j["vault"] = or_null(r.vault);
    // Absent keys become an empty array, while the other optional fields here become null.
    j["keys"] = r.keys ? json::Value(*r.keys) : json::Value::array();
    j["status"] = r.status;
    j["grant_expires_at"] = time_or_null(r.grant_expires_at);
    j["answered_at"] = time_or_null(r.answered_at);
    j["device_name"] = or_null(r.device_name);
    // Worked out at the moment of the call, so a list that is kept for a while can show a grant as
    // active after it has ended.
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
    // Both sides lose their trailing slashes before they are compared, so a server that differs
    // from the default only by a final slash adds no TAMBREL_SERVER line.
    std::string base = url::without_trailing_slashes(std::string(server));
    std::string env = fmt::format("TAMBREL_ACCOUNT={}", address);
    if (base != url::without_trailing_slashes(settings.default_base)) env += fmt::format("\nTAMBREL_SERVER={}", base);
    return {{"address", address},
            {"setup",
             {{"script", fmt::format("curl -fsSL {} | sh && tambrel agent setup claude-code", settings.installer)},
              {"domain", host_of(base)},
              {"env", env}}}};
}

// An absent id and one made only of whitespace give the same failure, so callers never hold an
// empty id.
Outcome<std::string> id(const json::Value& params) {
    auto raw = text_param(params, "id");
    auto trimmed = raw ? text::trim(*raw) : std::string_view();
    if (trimmed.empty()) return failed("missing id");
    return std::string(trimmed);
}

// ---- the agent_ commands ----

namespace {

using agent_request::RequestInfo;

// A JSON integer within the signed 64-bit range; none for anything else.
std::optional<std::int64_t> int64_param(const json::Value& params, std::string_view key) {
    const json::Value* v = param(params, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    // The unsigned case is tested by itself because a value above the signed maximum would wrap to
    // a negative one: 9223372036854775808 gives none. A number written as 5.0 is a float to the
    // JSON library and was already turned away above.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return v->get<std::int64_t>();
}

// The checked number as typed: a text unchanged, a whole number of at most
// six digits with the leading zeros JSON cannot carry, any other number as
// JSON prints it.
std::optional<std::string> number_text(const json::Value& params) {
    const json::Value* v = param(params, "number");
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    // Small whole numbers are padded with zeros on the left to number_len. A negative or larger
    // one, such as -5 or 1000000, falls through to the plain printed form, and read_number decides
    // about it later.
    if (v->is_number_integer() && (v->is_number_unsigned() || v->get<std::int64_t>() >= 0) &&
        v->get<std::uint64_t>() <= 999'999)
        return fmt::format("{:0{}}", v->get<std::uint64_t>(), agent_request::number_len);
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

bool bound_by(const RequestInfo& r, const std::optional<Binding>& b) {
    // Both halves must match. A request without a share, or with the same key but another share,
    // does not count as bound.
    return b && r.pake && b->key == r.ephemeral && b->pake == *r.pake;
}

// Confirms the request's key and share as reported now, for what the owner
// typed; a request whose key or share can't be used is not confirmed.
Outcome<void> confirm(const RequestInfo& r, std::string_view shown) {
    // The decoded key and share are thrown away; the two calls are there to fail before anything
    // is stored. The share must be present by the time r.pake is dereferenced below.
    TRY(r.ephemeral_key());
    TRY(r.pake_share());
    checked().add(r.id, Binding{r.ephemeral, *r.pake, crypto::SecretString(shown)});
    return {};
}

// The wanted item names, or none for the whole vault.
Outcome<std::optional<std::vector<std::string>>> wanted_names(const json::Value& params) {
    const json::Value* v = param(params, "keys");
    // The nullopt is a success that means the whole vault. An empty list is something else: it
    // selects no item, and grant_of then fails with "nothing to give".
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_array()) return failed("keys is a list of names, or null for the whole vault");
    std::vector<std::string> names;
    for (const auto& e : *v)
        if (e.is_string()) names.push_back(e.get<std::string>());
    return names;
}

Failure number_needed() { return coded("number_needed", "check the number the agent showed first"); }

Task<Reply> agent_requests(Service& s, const json::Value&) {
    // A device that can't answer gets empty lists, not an error, and no call is made to the
    // server.
    if (!s.can_answer()) co_return json::Value{{"pending", json::Value::array()}, {"recent", json::Value::array()}};
    auto c = s.api();
    CO_TRY(c);
    auto list = co_await c->agent_requests();
    CO_TRY(list);
    co_return json::Value{{"pending", pending_list(list->pending)}, {"recent", recent_list(list->recent, *s.clock)}};
}

Task<Reply> agent_requests_wait(Service& s, const json::Value& params) {
    // A missing or unusable "since" counts as 0, the start of the Unix epoch in milliseconds.
    const std::int64_t since = int64_param(params, "since").value_or(0);
    if (!s.can_answer()) co_return json::Value{{"pending", json::Value::array()}, {"since", since}, {"idle", true}};
    auto c = s.api();
    CO_TRY(c);
    auto list = co_await c->agent_requests_wait(since);
    CO_TRY(list);
    // Starting from the caller's value keeps the mark from moving back: with since 1000 and
    // requests created at 900 and 1500 the reply says 1500, and with none waiting it says 1000
    // again.
    std::int64_t next = since;
    for (const auto& r : list->pending) next = std::max(next, r.created_at.unix_ms());
    co_return json::Value{{"pending", pending_list(list->pending)}, {"since", next}};
}

Task<Reply> agent_request_claim(Service& s, const json::Value& params) {
    const std::string* code = text_param(params, "code");
    if (!code) co_return failed("missing code");
    // Only the lookup part goes to the server; the rest keys the exchange.
    auto lookup = agent_request::code_lookup(*code);
    if (!lookup)
        co_return std::unexpected(coded("unknown_code",
                                        "a code has 13 letters and digits, as the agent shows it: type all of them"));
    auto c = s.api();
    CO_TRY(c);
    auto claimed = co_await c->agent_request_claim(*lookup);
    // Only a 404 from the server becomes "unknown_code"; any other failure is passed on as it is
    // by the CO_TRY below.
    if (!claimed && claimed.error().is(Error::Kind::Api) && claimed.error().status() == 404)
        co_return std::unexpected(coded("unknown_code",
                                        "no request with that code is waiting; it may have expired (10 minutes): "
                                        "ask the agent to send a new one"));
    CO_TRY(claimed);
    // The whole normalized code is stored, not just its lookup part, since agent_approve keys the
    // exchange with it. This comes before pending_json, which then reports "needs_number" as
    // false.
    auto bound_here = confirm(*claimed, agent_request::normalize_code(*code));
    CO_TRY(bound_here);
    co_return pending_json(*claimed);
}

Task<Reply> agent_request_check_number(Service& s, const json::Value& params) {
    auto request_id = id(params);
    CO_TRY(request_id);
    auto number = number_text(params);
    if (!number) co_return failed("missing number");
    // Fetched anew, so that the key and share bound below are the ones the server reports at this
    // moment.
    auto r = co_await agent_pending(s, *request_id);
    CO_TRY(r);
    // Whatever the server says of the request's way in, the number is what
    // binds its key to this device. Only its form is checked here: whether
    // it is the agent's decides whether the agent can open the approval.
    if (auto digits = agent_request::read_number(*number)) {
        auto bound_here = confirm(*r, *digits);
        CO_TRY(bound_here);
        co_return json::Value{{"ok", true}};
    }
    auto c = s.api();
    CO_TRY(c);
    // Text that can't be read as a check number denies the request on the server instead of
    // leaving it open for another try. The reply is then "ok" false, which is a normal result and
    // not an error.
    auto denied = co_await c->agent_request_deny(*request_id, "wrong_number");
    CO_TRY(denied);
    checked().remove(*request_id);
    co_return json::Value{{"ok", false}};
}

Task<Reply> agent_request_deny(Service& s, const json::Value& params) {
    auto request_id = id(params);
    CO_TRY(request_id);
    auto c = s.api();
    CO_TRY(c);
    auto denied = co_await c->agent_request_deny(*request_id, std::nullopt);
    CO_TRY(denied);
    // Reached only after the server took the denial; if that call fails, the Binding stays and the
    // request can still be approved.
    checked().remove(*request_id);
    co_return nullptr;
}

Task<Reply> agent_request_revoke(Service& s, const json::Value& params) {
    // A locked or signed-out device fails before the id is looked at.
    auto c = s.api();
    CO_TRY(c);
    auto request_id = id(params);
    CO_TRY(request_id);
    auto revoked = co_await c->agent_request_revoke(*request_id);
    CO_TRY(revoked);
    checked().remove(*request_id);
    co_return nullptr;
}

// The set-up block of the account's address, as it is or newly issued.
Task<Reply> address_block(Service& s, bool rotate) {
    auto c = s.api();
    CO_TRY(c);
    // Only the chosen call is made, so a plain look at the address never issues a new one. The
    // client c lives in this coroutine's frame and so outlasts the awaited task.
    auto asking = rotate ? c->agent_address_rotate() : c->agent_address();
    auto a = co_await std::move(asking);
    CO_TRY(a);
    co_return setup_json(a->address, c->base);
}

Task<Reply> agent_address(Service& s, const json::Value&) { return address_block(s, false); }
Task<Reply> agent_address_rotate(Service& s, const json::Value&) { return address_block(s, true); }

// What an approval gives: the package and the names of the items in it.
struct Grant {
    agent_request::GrantPackage package;
    std::vector<std::string> given;  // ascending
};

// Builds the package from the local book without any server call. The caller must have checked the
// range of hours, which is used here as it comes.
Outcome<Grant> grant_of(Service& s, std::string request_id, std::string_view vault,
                        std::optional<std::vector<std::string>> wanted, std::int64_t hours) {
    auto book = TRY(s.book());
    auto [project, env] = TRY(book.resolve_vault(vault));
    auto data = book.env_data(project, env);
    // Deleted entries are still in the map and have to be dropped here. Wanted names that match
    // nothing are passed over: asking for A and B when B is deleted gives A alone, and the grant
    // fails only when no item is left.
    erase_if(data.items, [&](const auto& e) {
        return e.second.deleted || (wanted && std::ranges::find(*wanted, e.first) == wanted->end());
    });
    if (data.items.empty()) return failed(fmt::format("nothing to give: {} has none of those items", data.project_name));
    Grant g;
    g.given.reserve(data.items.size());
    // The names, the project name and the default flag are read before data is moved into the
    // package below.
    for (const auto& e : data.items) g.given.push_back(e.first);
    g.package.request_id = std::move(request_id);
    g.package.vault = data.project_name;
    g.package.is_default = data.is_default;
    g.package.data = std::move(data);
    // Holds the names as they were asked for, or none for the whole vault; Grant::given holds the
    // names that were found.
    g.package.keys = std::move(wanted);
    g.package.expires_at = s.clock->now().plus_secs(hours * 3600);
    return g;
}

// Ties a command name to its handler. The handlers share one signature, so those without
// parameters of their own still accept the JSON value.
struct Command {
    std::string_view name;
    Task<Reply> (*run)(Service&, const json::Value&);
};

// clang-format off
const Command commands[] = {
    {"agent_requests",             agent_requests},
    {"agent_requests_wait",        agent_requests_wait},
    {"agent_request_claim",        agent_request_claim},
    {"agent_request_check_number", agent_request_check_number},
    {"agent_request_approve",      agent_approve},
    {"agent_request_deny",         agent_request_deny},
    {"agent_request_revoke",       agent_request_revoke},
    {"agent_address",              agent_address},
    {"agent_address_rotate",       agent_address_rotate},
};
// clang-format on

}  // namespace

Task<Reply> agent_call(Service& s, std::string_view name, const json::Value& params) {
    auto it = std::ranges::find(commands, name, &Command::name);
    if (it == std::end(commands)) co_return std::unexpected(unknown_method(name));
    auto running = it->run(s, params);
    co_return co_await std::move(running);
}

// The id is taken by value because the coroutine suspends for the server call before it compares,
// and a view of the caller's text might not last that long.
Task<Outcome<RequestInfo>> agent_pending(Service& s, std::string request_id) {
    auto c = s.api();
    CO_TRY(c);
    auto list = co_await c->agent_requests();
    CO_TRY(list);
    for (auto& r : list->pending)
        if (r.id == request_id) co_return std::move(r);
    co_return std::unexpected(coded("not_pending", "the request is no longer waiting for an answer"));
}

Task<Reply> agent_approve(Service& s, const json::Value& params) {
    // All parameters are checked before the first server call, so a malformed approval costs no
    // round trip.
    auto request_id = id(params);
    CO_TRY(request_id);
    auto hours = int64_param(params, "hours");
    if (!hours) co_return failed("missing hours");
    if (*hours < 1 || *hours > 24) co_return failed("hours must be between 1 and 24");
    const std::string* vault_text = text_param(params, "vault");
    const std::string_view vault = vault_text ? text::trim(*vault_text) : std::string_view();
    if (vault.empty()) co_return failed("missing vault");
    auto wanted = wanted_names(params);
    CO_TRY(wanted);

    auto r = co_await agent_pending(s, *request_id);
    CO_TRY(r);
    // Sealed only to a key and share this device bound, by claiming the code
    // here or by a number typed here, and to none the server reports after
    // that; the server's "via_address" decides nothing.
    const auto binding = checked().of(*request_id);
    if (!bound_by(*r, binding)) co_return std::unexpected(number_needed());

    // The vault is read only after the Binding has matched; an unconfirmed request ends above with
    // "number_needed".
    auto grant = grant_of(s, *request_id, vault, std::move(*wanted), *hours);
    CO_TRY(grant);
    auto key = r->ephemeral_key();
    CO_TRY(key);
    auto share = r->pake_share();
    CO_TRY(share);
    // One exchange gives two results: the key goes into the sealing below and stays here, while
    // the share is sent along with the approval.
    auto answer = agent_request::answer(binding->shown, *key, *share, *request_id);
    CO_TRY(answer);
    auto sealed = agent_request::seal_grant(*key, answer->key, grant->package);
    CO_TRY(sealed);
    // Checked before sending, so an oversized package fails here. The error keeps its own code if
    // it has one, else it gets "too_large".
    if (auto fits = agent_request::check_sealed_size(*sealed); !fits)
        co_return std::unexpected(coded(fits.error().code().value_or("too_large"), fits.error().message()));

    auto cfg = s.cfg();
    CO_TRY(cfg);
    // Only the sealed package and the list of names are moved out. The expiry must stay in the
    // grant, because the reply reads it after the call.
    agent_request::ApproveReq body{std::move(*sealed),
                                   crypto::Bytes(answer->share.begin(), answer->share.end()),
                                   grant->package.vault,
                                   std::move(grant->given),
                                   grant->package.expires_at,
                                   (*cfg)->device_id,
                                   (*cfg)->device_cert.name};
    auto c = s.api();
    CO_TRY(c);
    auto approved = co_await c->agent_request_approve(*request_id, body);
    CO_TRY(approved);
    // Removed last, so an approval that failed at any earlier step can be repeated without typing
    // the code or number again.
    checked().remove(*request_id);
    co_return json::Value{{"expires_at", grant->package.expires_at.rfc3339()}};
}

void Checked::add(std::string id, Binding binding) {
    std::lock_guard lock(m_);
    // Confirming the same id again replaces the earlier Binding, so the key, share and typed text
    // always come from one confirmation.
    bindings_.insert_or_assign(std::move(id), std::move(binding));
}

std::optional<Binding> Checked::of(std::string_view id) const {
    std::lock_guard lock(m_);
    auto it = bindings_.find(id);
    if (it == bindings_.end()) return std::nullopt;
    // Returned as a copy made while the lock is held; a reference could be left dangling by a
    // remove on another thread.
    return it->second;
}

std::optional<std::string> Checked::key_of(std::string_view id) const {
    // The lock is taken and released inside of, so it must not be held here as well: std::mutex
    // can't be locked twice by one thread.
    auto b = of(id);
    if (!b) return std::nullopt;
    return std::move(b->key);
}

void Checked::remove(std::string_view id) {
    std::lock_guard lock(m_);
    // Removing an id that was never confirmed does nothing, so callers needn't look first.
    if (auto it = bindings_.find(id); it != bindings_.end()) bindings_.erase(it);
}

Checked& checked() {
    // Allocated once and never destroyed, so it can still be used while other static objects are
    // torn down at exit. The language makes this first initialization happen once even if several
    // threads arrive together.
    static Checked& set = *new Checked;
    return set;
}

bool bound(const agent_request::RequestInfo& r) { return bound_by(r, checked().of(r.id)); }

}  // namespace tb::service::agent_api

namespace tb::service {

// True only if the configuration can be read, it holds a master key and an account is set. The
// request lists use it to decide whether to ask the server at all.
bool Service::can_answer() {
    auto c = cfg();
    if (!c) return false;
    // A device linked with a scope holds no master key; the copy wipes itself.
    if (!(*c)->master_key()) return false;
    return (*c)->account.has_value();
}

}  // namespace tb::service
