// The "secrets_" family's service tokens, webhooks and access log.
#include "secrets_tokens.hpp"

#include <map>

#include "api.hpp"
#include "book.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "record_codec.hpp"
#include "secrets_api.hpp"
#include "secrets_records.hpp"
#include "service.hpp"
#include "text.hpp"
#include "tokens.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service::secrets_tokens {

namespace {

using secrets::SecretsBook;
using secrets_api::edit_reply;
using secrets_api::opt;
using secrets_api::positive;
using secrets_api::vault_ids;

constexpr std::string_view offline_text = "can't reach the server right now; try again when online";

// The latest representable expiry: the end of year 9999.
constexpr std::int64_t last_second = 253'402'300'799;

// Runs a whole sync and lets the caller go on only if its reply says synced is true. A failed sync
// and the "signed_out", "offline" and "busy" replies all end in the same offline_text, so callers
// that want a sign-in message check s.api() first.
Task<Outcome<void>> synced_or_offline(Service& s) {
    auto running = s.secrets_sync();
    auto reply = co_await std::move(running);
    const json::Value* synced = reply ? param(*reply, "synced") : nullptr;
    if (!synced || *synced != true) co_return std::unexpected(Failure::plain(std::string(offline_text)));
    co_return Outcome<void>{};
}

// Returns a copy of the id, so callers don't keep a pointer into the book across a co_await.
Outcome<ProjectId> vault_of(const SecretsBook& book, const json::Value& params) {
    return TRY(book.vault(TRY(secrets_api::s(params, "vault"))))->manifest.id;
}

// The book decides which tokens are listed; the server only adds when each was last used. A token
// the server knows but the book lacks doesn't appear.
Task<Reply> tokens(Service& s, const json::Value& params) {
    auto book = s.book();
    CO_TRY(book);
    std::map<TokenId, proto::TokenInfo> seen;
    // Being signed out or offline is no error here: seen stays empty and last_used_at becomes null
    // in each row.
    if (auto api = s.api()) {
        auto listed = co_await api->secret_tokens();
        if (listed)
            for (auto& t : *listed) seen.emplace(t.token_id, std::move(t));
    }
    // These pointers refer into book, which therefore has to stay alive and unchanged until the
    // rows are built.
    std::vector<const secrets::Project*> vaults;
    // A vault named by the caller is listed whatever workspace is shown, and a deleted one gives
    // an empty list. Without a name, the shown workspace decides.
    if (opt(params, "vault")) {
        auto named = book->vault(*opt(params, "vault"));
        CO_TRY(named);
        if (!(*named)->manifest.deleted) vaults.push_back(*named);
    } else {
        auto shown = workspaces::shown(s);
        CO_TRY(shown);
        for (const auto& [id, p] : book->projects)
            if (!p.manifest.deleted && shown->shows(p.team)) vaults.push_back(&p);
    }
    json::Value out = json::Value::array();
    for (const auto* v : vaults)
        for (const auto& [id, t] : v->manifest.tokens) {
            if (t.revoked) continue;
            auto used = seen.find(id);
            // False both for a token the server didn't list and for one listed without a last use;
            // it guards the two dereferences in the row below.
            const bool known = used != seen.end() && used->second.last_used_at;
            out.push_back({{"created_at", t.created_at.rfc3339()},
                           {"expires_at", t.expires_at ? json::Value(t.expires_at->rfc3339()) : json::Value(nullptr)},
                           {"id", id.to_string()},
                           {"last_used_at", known ? json::Value(used->second.last_used_at->rfc3339()) : json::Value(nullptr)},
                           {"name", t.name},
                           {"vault", v->manifest.name},
                           {"vault_id", v->manifest.id.to_string()}});
        }
    co_return out;
}

// Keeps a token's record as revoked: a sync may already have uploaded it,
// and a record that vanished would come back from the server unrevocable.
Outcome<void> mark_revoked(Service& s, const ProjectId& vault, const TokenId& token) {
    // Looks the record up again inside the edit, because the book may have changed since the
    // caller read it. If the vault or token is gone, nothing is changed.
    return s.edit_book([&](SecretsBook& book) {
        auto p = book.projects.find(vault);
        if (p == book.projects.end()) return;
        auto t = p->second.manifest.tokens.find(token);
        if (t != p->second.manifest.tokens.end()) t->second.revoked = true;
    });
}

// The order matters: sign-in and parameters are checked before any network work, then a sync, then
// the token is made in the book, and only then is it registered. That way a registered token has a
// record that token_revoke can find.
Task<Reply> token_create(Service& s, const json::Value& params) {
    auto api = s.api();
    if (!api) co_return std::unexpected(std::move(api).error().context("sign in to create service tokens"));
    auto name_param = secrets_api::s(params, "name");
    CO_TRY(name_param);
    const std::string name(text::trim(*name_param));
    std::optional<Time> expires_at;
    if (auto days = positive(params, "expires_days")) {
        const Time now = s.clock->now();
        // Comparing whole days first keeps the multiplication below from overflowing. With 172,900
        // seconds left before last_second the quotient is 2, so 2 days pass and end 100 seconds
        // before the limit, while 3 are refused.
        if (*days > static_cast<std::uint64_t>((last_second - now.secs) / 86'400))
            co_return std::unexpected(Failure::plain("expires_days is too far in the future"));
        expires_at = now.plus_secs(static_cast<std::int64_t>(*days) * 86'400);
    }
    auto online = co_await synced_or_offline(s);
    CO_TRY(online);

    struct Made {
        ProjectId vault;
        secrets::ServiceToken token;
        proto::CreateTokenReq request;
    };
    // The vault is resolved on the book being edited, after the sync, and Made carries out by
    // value what is needed once the edit has ended.
    auto made = s.edit_book([&](SecretsBook& book) -> Outcome<Made> {
        auto [vault, env] = TRY(vault_ids(book, params));
        auto [token, request] = TRY(secrets::new_token(book, vault, env, name, expires_at, *s.clock));
        return Made{vault, std::move(token), std::move(request)};
    });
    CO_TRY(made);
    auto registered = co_await api->post("/v1/secrets/tokens", made->request);
    // The result of marking is dropped so that the caller gets the registration error, which is
    // the cause.
    if (!registered) {
        (void)mark_revoked(s, made->vault, made->token.id);
        co_return std::unexpected(Failure(std::move(registered).error()));
    }
    // The token is already registered, so a failed sync is ignored: returning its error would
    // withhold the token text from the caller.
    auto again = s.secrets_sync();
    (void)co_await std::move(again);
    co_return json::Value{{"id", made->token.id.to_string()}, {"token", std::string(made->token.expose().view())}};
}

// The server revokes first. If that fails, the book is untouched and the token stays listed, so
// the command can be repeated; marking first would hide a token that still works.
Task<Reply> token_revoke(Service& s, const json::Value& params) {
    auto book = s.book();
    CO_TRY(book);
    auto query = secrets_api::s(params, "token");
    CO_TRY(query);
    auto found = secrets::find_token(*book, *query);
    CO_TRY(found);
    auto api = s.api();
    CO_TRY(api);
    auto revoked = co_await api->revoke_secret_token(found->second);
    CO_TRY(revoked);
    auto marked = mark_revoked(s, found->first, found->second);
    CO_TRY(marked);
    co_return co_await edit_reply(s, json::Value(nullptr));
}

std::string hooks_path(const ProjectId& vault) { return "/v1/secrets/projects/" + vault.to_string() + "/webhooks"; }

Task<Reply> webhooks(Service& s, const json::Value& params) {
    auto book = s.book();
    CO_TRY(book);
    auto vault = vault_of(*book, params);
    CO_TRY(vault);
    auto api = s.api();
    CO_TRY(api);
    auto hooks = co_await api->get<std::vector<proto::WebhookInfo>>(hooks_path(*vault));
    CO_TRY(hooks);
    co_return secrets_records::webhook_entries(*hooks);
}

Task<Reply> webhook_create(Service& s, const json::Value& params) {
    auto api = s.api();
    if (!api) co_return std::unexpected(std::move(api).error().context("sign in to add webhooks"));
    auto online = co_await synced_or_offline(s);
    CO_TRY(online);
    // Read after the sync, so a vault that the sync just brought in can be found.
    auto book = s.book();
    CO_TRY(book);
    auto vault = vault_of(*book, params);
    CO_TRY(vault);
    auto url = secrets_api::s(params, "url");
    CO_TRY(url);
    const std::string* label = text_param(params, "label");
    proto::CreateWebhookReq request{std::string(text::trim(*url)),
                                    label ? std::string(text::trim(*label)) : std::string()};
    auto made = co_await api->create_secret_webhook(*vault, std::move(request));
    CO_TRY(made);
    // The secret is handed out in this reply; the rows of webhook_entries don't include it.
    co_return json::Value{{"id", made->webhook.id}, {"secret", std::string(made->secret.view())}};
}

// The vault, the client and the checked webhook id of delete and test.
struct HookCall {
    ProjectId vault;
    ApiClient api;
    std::string webhook;
};

// A plain function, so TRY can return early where the coroutines need CO_TRY. The webhook id goes
// through webhook_id_path before it becomes part of a request path, and the result owns its values
// because book ends here.
Outcome<HookCall> hook_call(Service& s, const json::Value& params) {
    auto book = TRY(s.book());
    const ProjectId vault = TRY(vault_of(book, params));
    auto api = TRY(s.api());
    auto webhook = TRY(api::webhook_id_path(TRY(secrets_api::s(params, "webhook"))));
    return HookCall{vault, std::move(api), std::move(webhook)};
}

Task<Reply> webhook_delete(Service& s, const json::Value& params) {
    auto call = hook_call(s, params);
    CO_TRY(call);
    auto gone = co_await call->api.delete_secret_webhook(call->vault, call->webhook);
    CO_TRY(gone);
    co_return json::Value(nullptr);
}

// A delivery that fails is still a successful command, told through ok, status and error. Only a
// failed request to the server ends in an error reply.
Task<Reply> webhook_test(Service& s, const json::Value& params) {
    auto call = hook_call(s, params);
    CO_TRY(call);
    auto tried = co_await call->api.post<proto::WebhookTestResp>(hooks_path(call->vault) + "/" + call->webhook + "/test");
    CO_TRY(tried);
    co_return json::Value{{"error", tried->error ? json::Value(*tried->error) : json::Value(nullptr)},
                          {"ok", tried->ok},
                          {"status", tried->status ? json::Value(*tried->status) : json::Value(nullptr)}};
}

Task<Reply> access_log(Service& s, const json::Value& params) {
    auto book = s.book();
    CO_TRY(book);
    std::optional<ProjectId> vault;
    if (auto named = opt(params, "vault")) {
        auto found = book->vault(*named);
        CO_TRY(found);
        vault = (*found)->manifest.id;
    }
    std::uint32_t limit = 100;
    // Values are capped at 1000 while still 64 bits wide; narrowing first would turn 4,294,967,297
    // into 1. So 5000 gives 1000 and 0 stays 0, while -5, 2.5 or text leave the default of 100.
    // The second branch takes non-negative numbers stored as signed.
    if (const json::Value* v = param(params, "limit")) {
        if (v->is_number_unsigned()) limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), 1000));
        else if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
            limit = static_cast<std::uint32_t>(std::min<std::int64_t>(v->get<std::int64_t>(), 1000));
    }
    auto api = s.api();
    CO_TRY(api);
    auto entries = co_await api->secret_logs(limit, vault);
    CO_TRY(entries);
    auto shown = workspaces::shown(s);
    CO_TRY(shown);
    // Naming a vault turns the workspace filter off, so its entries are kept even when another
    // workspace is shown.
    co_return secrets_records::log_entries(*entries, *book, *shown, vault.has_value());
}

}  // namespace

// An empty result means the name belongs to another family, while a command that failed returns a
// Reply holding the error. The service and params are held by reference across suspensions, so the
// caller must keep both alive until the task ends.
Task<std::optional<Reply>> call(Service& s, std::string_view name, const json::Value& params) {
    if (name == "secrets_tokens") co_return co_await tokens(s, params);
    if (name == "secrets_token_create") co_return co_await token_create(s, params);
    if (name == "secrets_token_revoke") co_return co_await token_revoke(s, params);
    if (name == "secrets_webhooks") co_return co_await webhooks(s, params);
    if (name == "secrets_webhook_create") co_return co_await webhook_create(s, params);
    if (name == "secrets_webhook_delete") co_return co_await webhook_delete(s, params);
    if (name == "secrets_webhook_test") co_return co_await webhook_test(s, params);
    if (name == "secrets_log") co_return co_await access_log(s, params);
    co_return std::nullopt;
}

}  // namespace tb::service::secrets_tokens
