#include "browser_api.hpp"

#include <string>
#include <utility>

#include "api.hpp"
#include "autofill/logins.hpp"
#include "book.hpp"
#include "browser/handler.hpp"
#include "browser/snapshot.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "service.hpp"
#include "url.hpp"
#include "vault.hpp"

namespace tb::service::browser_api {
namespace {

using browser::HostCode;
using browser::HostError;
using browser::HostResult;
using secrets::SecretsBook;

constexpr std::string_view scoped_vault = "this browser is linked to some buckets only; logins need the full vault";

// The book a request works on, as the vault holds it now, or the error every
// access of the request gets.
HostResult<SecretsBook> held_book(Service& s) {
    auto copied = s.with([](const Unlocked& u) -> HostResult<SecretsBook> {
        // Only its presence matters: the key is wiped at once.
        if (!u.cfg->master_key()) return std::unexpected(HostError::make(HostCode::error, scoped_vault));
        return u.cfg->secrets;
    });
    if (!copied) return std::unexpected(HostError::locked());
    return std::move(*copied);
}

// The changed copy replaces the book it was taken from. When another command
// (a sync storing its pass, say) changed the book meanwhile, the request's
// changes are folded into that book as a sync folds edits in; where they
// can't be, the request is refused rather than dropping the other change.
Outcome<void> write_back(Service& s, const SecretsBook& taken, SecretsBook changed) {
    const bool splits = repair_splits(taken);
    return s.update_cfg([&](VaultConfig& cfg) -> Outcome<void> {
        if (cfg.secrets == taken) {
            cfg.secrets = changed;
            return {};
        }
        auto folded = rebased(taken.projects, splits, cfg.secrets, changed);
        if (!folded) return failed("the vault changed meanwhile; try again");
        cfg.secrets = std::move(*folded);
        return {};
    });
}

Task<Reply> browser_host(Service& s, const json::Value& params) {
    const json::Value* request = param(params, "request");
    if (!request) co_return failed("request");
    auto held = held_book(s);
    std::optional<SecretsBook> taken;
    if (held) taken = *held;
    browser::Snapshot store(std::move(held));

    auto handled = co_await browser::handle(store, *request);
    const bool changed = store.changed();
    if (changed) {
        auto written = write_back(s, *taken, std::move(store).take().value());
        if (!written) co_return std::unexpected(std::move(written).error());
    }
    // No request type of the handler's own carries the code "unknown".
    json::Value out = handled ? browser::reply(nullptr, std::move(*handled))
                              : browser::unknown_reply(nullptr, browser::request_type(*request));
    out.erase("id");
    out["changed"] = changed;
    co_return out;
}

Reply browser_status(Service& s) {
    return s.with([](const Unlocked& u) -> Reply {
        const auto& account = u.cfg->account;
        json::Value email = account && account->email ? json::Value(*account->email) : json::Value(nullptr);
        json::Value server = account ? json::Value(account->server) : json::Value(nullptr);
        return json::Value{{"email", std::move(email)},
                           {"logins", autofill::all_logins(u.cfg->secrets).size()},
                           {"server", std::move(server)}};
    });
}

Task<Reply> device_start(Service& s, const json::Value& params) {
    const std::string* given = text_param(params, "server");
    if (!given) co_return failed("server");
    std::string server = url::without_trailing_slashes(*given);
    auto checked = api::check_server(server);
    CO_TRY(checked);
    const std::string* name = text_param(params, "device_name");
    std::string device = name && !name->empty() ? *name : std::string("Browser extension");
    auto started = co_await s.client(server, std::nullopt).device_start(std::move(device));
    CO_TRY(started);
    s.device_signin.set(std::pair{server, started->device_code});
    co_return json::Value{{"verify_url", started->verify_url},
                          {"user_code", started->user_code},
                          {"interval_secs", started->interval_secs}};
}

Task<Reply> device_poll(Service& s) {
    auto pending = s.device_signin.get();
    if (!pending) co_return failed("start sign-in first");
    auto [server, code] = std::move(*pending);
    auto polled = co_await s.client(server, std::nullopt).device_poll(code);
    CO_TRY(polled);
    if (!*polled) co_return json::Value{{"pending", true}};
    // Cleared before the account is read: a failed read drops the token.
    s.device_signin.set(std::nullopt);
    SecretString token = std::move((*polled)->token);
    auto me = co_await s.client(server, token).me();
    CO_TRY(me);
    s.set_default_server(server);
    s.default_token.set(std::move(token));
    co_return json::Value{{"user_id", me->user_id},
                          {"email", me->email ? json::Value(*me->email) : json::Value(nullptr)},
                          {"has_vault", me->identity.has_value()},
                          {"server", server}};
}

Task<Reply> forget(Service& s) {
    s.device_signin.set(std::nullopt);
    auto token = s.default_token.take();
    auto server = s.default_server.get();
    if (token && server) (void)co_await s.client(*server, std::move(token)).logout();
    co_return nullptr;
}

}  // namespace

Task<Reply> browser_call(Service& s, std::string_view name, const json::Value& params) {
    if (name == "browser_host") co_return co_await browser_host(s, params);
    if (name == "browser_status") co_return browser_status(s);
    if (name == "account_device_start") co_return co_await device_start(s, params);
    if (name == "account_device_poll") co_return co_await device_poll(s);
    if (name == "account_forget") co_return co_await forget(s);
    co_return std::unexpected(unknown_method(name));
}

}  // namespace tb::service::browser_api
