// Signing in to a server account, binding it to the open vault, the
// account's key wraps, and keeping the bucket list in step with the server.
#include <algorithm>

#include "api.hpp"
#include "b64.hpp"
#include "emergency_api.hpp"
#include "host.hpp"
#include "keywrap.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "service.hpp"
#include "url.hpp"

namespace tb::service {

namespace {

json::Value text_or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

template <class T>
std::unexpected<Failure> failure_of(Result<T>&& r) {
    return std::unexpected(Failure(std::move(r).error()));
}

// A bucket record as other computers of the account may use it, or none
// for an owned bucket in a folder of this computer. A shared bucket kept in
// a local folder is published without its path: the folder exists only
// here, and other computers then say the bucket lives on another device
// instead of opening a folder of theirs with the same name.
std::optional<vault::BucketRecord> published(const vault::BucketRecord& rec) {
    bool local = rec.backend.type == vault::Backend::Type::local;
    if (rec.role == vault::Role::owner && local) return std::nullopt;
    vault::BucketRecord out = rec;
    if (local) out.backend.path.clear();
    return out;
}

}  // namespace

// ---- sign-in ----

Task<Reply> Service::login_web_start(const json::Value& params) {
    auto server = text_param(params, "server");
    if (!server) co_return failed("server");
    std::string base = url::without_trailing_slashes(*server);
    auto info = co_await client(base, std::nullopt).web_info();
    if (!info) co_return failure_of(std::move(info));
    auto attempt = api::WebSignIn::make(info->sign_in_url);
    json::Value reply{{"url", attempt.url}, {"callback_scheme", "tambrel"}};
    web_signin.set(std::pair{std::move(base), std::move(attempt)});
    co_return reply;
}

Task<Reply> Service::login_web_complete(const json::Value& params) {
    // The attempt is used up here, whatever happens next.
    auto pending = web_signin.take();
    if (!pending) co_return failed("start sign-in first");
    auto& [server, attempt] = *pending;
    std::string device = device_name(params);
    auto c = client(server, std::nullopt);
    auto link = text_param(params, "callback_url");
    if (!link) co_return failed("callback_url");
    auto token = attempt.token_from_callback(*link);
    if (!token) co_return failure_of(std::move(token));
    auto auth = co_await c.handoff_complete(*token, attempt.state, attempt.verifier, device);
    if (!auth) co_return failure_of(std::move(auth));
    co_return co_await signed_in(server, std::move(*auth));
}

Task<Reply> Service::login_dev(const json::Value& params) {
    auto server = text_param(params, "server");
    if (!server) co_return failed("server");
    std::string base = url::without_trailing_slashes(*server);
    std::string device = device_name(params);
    auto c = client(base, std::nullopt);
    auto email = text_param(params, "email");
    if (!email) co_return failed("email");
    auto auth = co_await c.dev_login(*email, device);
    if (!auth) co_return failure_of(std::move(auth));
    co_return co_await signed_in(base, std::move(*auth));
}

Task<Reply> Service::signed_in(std::string server, proto::AuthResp auth) {
    bool open = unlocked.with([](std::optional<Unlocked>& u) { return u.has_value(); });
    if (open) co_return co_await after_login(std::move(server), std::move(auth));
    auto me = co_await client(server, auth.token).me();
    if (!me) co_return failure_of(std::move(me));
    set_default_server(server);
    default_token.set(auth.token);
    co_return json::Value{{"user_id", me->user_id},
                          {"email", text_or_null(me->email)},
                          {"has_vault", me->identity.has_value()},
                          {"server", server}};
}

Task<Reply> Service::after_login(std::string server, proto::AuthResp auth) {
    auto owner = with([](Unlocked& u) { return u.cfg.owner; });
    if (!owner) co_return std::unexpected(std::move(owner).error());
    std::optional<SecretString> token;
    if (!auth.token.empty()) token = auth.token;
    auto c = client(server, token);
    auto me = co_await c.me();
    if (!me) co_return failure_of(std::move(me));
    if (!me->identity) {
        auto put = co_await c.put_identity(*owner);
        if (!put) co_return failure_of(std::move(put));
    } else if (*me->identity != *owner) {
        // End the session that was just made; the vault keeps what it had.
        (void)co_await c.logout();
        co_return failed("this account belongs to a different vault; sign in with the account this vault was made with");
    }
    auto stored = update_cfg([&](vault::VaultConfig& cfg) {
        cfg.account = vault::Account{server, auth.user_id, auth.email, auth.token};
    });
    if (!stored) co_return std::unexpected(std::move(stored).error());
    auto pulled = co_await pull_vault();
    co_return json::Value{{"user_id", auth.user_id},
                          {"email", text_or_null(auth.email)},
                          {"restored_buckets", pulled.value_or(0)}};
}

Task<Reply> Service::login_proxy() {
    auto c = default_api();
    if (!c) co_return std::unexpected(std::move(c).error());
    auto me = co_await c->me();
    if (!me) co_return failure_of(std::move(me));
    proto::AuthResp auth;
    auth.token = default_token.get().value_or(SecretString());
    auth.user_id = me->user_id;
    auth.email = me->email;
    auto server = default_server.get();
    if (!server) co_return failed("sign in first");
    co_return co_await after_login(std::move(*server), std::move(auth));
}

// ---- account keys ----

Task<Reply> Service::account_keys() {
    auto c = api();
    if (!c) c = default_api();
    if (!c) co_return std::unexpected(std::move(c).error());
    auto me = co_await c->me();
    if (!me) co_return failure_of(std::move(me));
    std::vector<proto::KeyWrapInfo> wraps;
    if (me->identity) {
        auto listed = co_await c->get<std::vector<proto::KeyWrapInfo>>("/v1/key-wraps");
        if (!listed) co_return failure_of(std::move(listed));
        wraps = std::move(*listed);
    }
    json::Value passkeys = json::Value::array();
    bool recovery = false;
    for (const auto& w : wraps) {
        if (w.kind == "recovery") recovery = true;
        else if (w.kind == "passkey") passkeys.push_back(w.credential_id);
    }
    co_return json::Value{{"has_vault", me->identity.has_value()}, {"recovery_code", recovery}, {"passkeys", passkeys}};
}

Task<Reply> Service::passkey_add(const json::Value& params) {
    auto master = with([](Unlocked& u) { return u.cfg.master_key(); });
    if (!master) co_return std::unexpected(std::move(master).error());
    if (!*master) co_return failed("only a device with the whole vault can add a passkey");
    auto credential = text_param(params, "credential_id");
    if (!credential) co_return failed("credential_id");
    auto prf = prf_bytes(params);
    if (!prf) co_return std::unexpected(std::move(prf).error());
    auto c = api();
    if (!c) co_return std::unexpected(std::move(c).error());
    auto wrap = keywrap::wrap_for_passkey(**master, *prf, *credential);
    auto stored = co_await c->put_key_wrap("passkey", *credential, wrap, keys::MasterKey(**master));
    if (!stored) co_return failure_of(std::move(stored));
    co_return nullptr;
}

// ---- the synced bucket list ----

Task<Outcome<std::uint64_t>> Service::pull_vault() {
    auto cfg = this->cfg();
    if (!cfg) co_return std::unexpected(std::move(cfg).error());
    auto master = cfg->master_key();
    if (!cfg->account || !master) co_return 0;
    auto c = api();
    if (!c) co_return std::unexpected(std::move(c).error());
    auto resp = co_await c->get_vault();
    if (!resp) co_return failure_of(std::move(resp));
    if (!resp->blob) co_return 0;
    auto blob = b64::dec(*resp->blob);
    if (!blob) co_return failure_of(std::move(blob));
    auto synced = vault::SyncedVault::open(*master, *blob);
    if (!synced) co_return failure_of(std::move(synced));
    std::uint64_t added = 0;
    auto stored = update_cfg([&](vault::VaultConfig& v) {
        for (auto& rec : synced->buckets) {
            bool known = std::ranges::any_of(v.buckets, [&](const auto& b) { return b.id == rec.id; });
            if (known) continue;
            v.buckets.push_back(std::move(rec));
            ++added;
        }
    });
    if (!stored) co_return std::unexpected(std::move(stored).error());
    co_return added;
}

Task<Outcome<void>> Service::push_vault() {
    auto cfg = this->cfg();
    if (!cfg) co_return std::unexpected(std::move(cfg).error());
    auto master = cfg->master_key();
    if (!cfg->account || !master) co_return Outcome<void>{};
    auto c = api();
    if (!c) co_return std::unexpected(std::move(c).error());
    for (int attempt = 0;; ++attempt) {
        auto resp = co_await c->get_vault();
        if (!resp) co_return failure_of(std::move(resp));
        vault::SyncedVault list;
        if (resp->blob) {
            auto blob = b64::dec(*resp->blob);
            if (!blob) co_return failure_of(std::move(blob));
            auto theirs = vault::SyncedVault::open(*master, *blob);
            if (!theirs) co_return failure_of(std::move(theirs));
            list = std::move(*theirs);
        }
        for (const auto& rec : cfg->buckets) {
            auto pub = published(rec);
            if (!pub) continue;
            std::erase_if(list.buckets, [&](const auto& b) { return b.id == pub->id; });
            list.buckets.push_back(std::move(*pub));
        }
        auto sealed = list.seal(*master);
        if (!sealed) co_return failure_of(std::move(sealed));
        auto put = co_await c->put_vault(b64::enc(*sealed), resp->version);
        if (put) co_return Outcome<void>{};
        const Error& e = put.error();
        if (!(e.is(Error::Api) && e.status() == 409)) co_return failure_of(std::move(put));
        // Another computer keeps writing: read again a few times, then give
        // up rather than loop for as long as the server answers 409.
        if (attempt == push_conflict_retries)
            co_return failed("the server's bucket list kept changing while it was being saved; sync again later");
        co_await host::imp::sleep(std::chrono::milliseconds(20) * (attempt + 1));
    }
}

Outcome<void> Service::remember(const BucketId& bucket, std::map<DeviceId, std::uint64_t> seen) {
    return update_cfg([&](vault::VaultConfig& cfg) { cfg.seen[bucket] = std::move(seen); });
}

// ---- account commands of the dispatch ----

Task<Reply> Service::me() {
    auto c = account_api();
    if (!c) co_return std::unexpected(std::move(c).error());
    auto me = co_await c->me();
    if (!me) co_return failure_of(std::move(me));
    auto own = with([](Unlocked& u) { return u.cfg.own_workspace; });
    if (!own) co_return std::unexpected(std::move(own).error());
    std::optional<std::string> personal = *own;
    if (!personal) {
        if (auto list = co_await c->workspaces()) {
            auto it = std::ranges::find_if(*list, [](const auto& w) { return w.is_default; });
            if (it != list->end()) personal = it->id;
        }
    }
    remember_workspaces(personal, me->current_workspace_id);
    co_return json::to_value(*me);
}

Task<Reply> Service::logout() {
    if (auto c = account_api()) (void)co_await c->logout();
    default_token.set(std::nullopt);
    bool open = unlocked.with([](std::optional<Unlocked>& u) { return u.has_value(); });
    if (open) {
        auto done = update_cfg([](vault::VaultConfig& cfg) { cfg.account.reset(); });
        if (!done) co_return std::unexpected(std::move(done).error());
    }
    co_return nullptr;
}

Task<Reply> Service::delete_account() {
    auto c = account_api();
    if (!c) co_return std::unexpected(std::move(c).error());
    auto deleted = co_await c->delete_account();
    if (!deleted) co_return failure_of(std::move(deleted));
    default_token.set(std::nullopt);
    bool open = unlocked.with([](std::optional<Unlocked>& u) { return u.has_value(); });
    if (open) {
        auto done = update_cfg([](vault::VaultConfig& cfg) {
            cfg.account.reset();
            std::erase_if(cfg.buckets, [](const auto& b) { return b.backend.type == vault::Backend::Type::platform; });
        });
        if (!done) co_return std::unexpected(std::move(done).error());
    }
    co_return nullptr;
}

Task<Reply> Service::approve_sign_in(const json::Value& params) {
    auto c = api();
    if (!c) co_return std::unexpected(std::move(c).error());
    auto code = text_param(params, "user_code");
    if (!code) co_return failed("user_code");
    auto done = co_await c->device_approve(*code);
    if (!done) co_return failure_of(std::move(done));
    co_return nullptr;
}

Task<Reply> Service::passkey_remove(const json::Value& params) {
    auto c = account_api();
    if (!c) co_return std::unexpected(std::move(c).error());
    auto credential = text_param(params, "credential_id");
    if (!credential) co_return failed("credential_id");
    auto done = co_await c->delete_passkey_wrap(*credential);
    if (!done) co_return failure_of(std::move(done));
    co_await emergency_seal_soon(true);
    co_return nullptr;
}

Task<Reply> Service::sync() {
    auto added = co_await pull_vault();
    if (!added) co_return std::unexpected(std::move(added).error());
    auto pushed = co_await push_vault();
    if (!pushed) co_return std::unexpected(std::move(pushed).error());
    co_return *added;
}

}  // namespace tb::service
