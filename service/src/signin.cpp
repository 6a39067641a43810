/*
 * Turns a web, dev or kept session into a signed-in account and keeps the vault's bucket list in
 * step with the server. The web, dev and resumed sign-ins end in signed_in, which hands over to
 * after_login when a vault is open and otherwise keeps server and token in memory; login_proxy
 * binds such a kept session to a vault later. after_login saves the account in the vault's
 * configuration, and pull_vault and push_vault do nothing until it is there and the device holds
 * the master key. Configuration edits go through update_cfg, while the two list transfers read a
 * snapshot taken at their start.
 */
#include "record_codec.hpp"
#include "signin.hpp"

#include <algorithm>

#include "api.hpp"
#include "b64.hpp"
#include "emergency_api.hpp"
#include "host.hpp"
#include "keywrap.hpp"
#include "lifecycle.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "service.hpp"
#include "url.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service::signin {

namespace {

json::Value text_or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

// A bucket record as other computers of the account may use it, or none
// for an owned bucket in a folder of this computer. A shared bucket kept in
// a local folder is published without its path: the folder exists only
// here, and other computers then say the bucket lives on another device
// instead of opening a folder of theirs with the same name.
std::optional<vault::BucketRecord> published(const vault::BucketRecord& rec) {
    bool local = rec.backend.type == vault::Backend::Type::local;
    if (rec.role == vault::Role::owner && local) return std::nullopt;
    // Works on a copy, so clearing the path leaves the vault's own record pointing at its folder.
    vault::BucketRecord out = rec;
    if (local) out.backend.path.clear();
    return out;
}

}  // namespace

// ---- sign-in ----

Task<Reply> login_web_start(Service& s, const json::Value& params) {
    auto server = text_param(params, "server");
    if (!server) co_return failed("server");
    std::string base = url::without_trailing_slashes(*server);
    auto info = co_await s.client(base, std::nullopt).web_info();
    CO_TRY(info);
    auto attempt = api::WebSignIn::make(info->sign_in_url);
    // Built before the attempt is moved into the slot on the next line, as the address is copied
    // from it.
    json::Value reply{{"url", attempt.url}, {"callback_scheme", "tambrel"}};
    s.web_signin.set(std::pair{std::move(base), std::make_shared<const api::WebSignIn>(std::move(attempt))});
    co_return reply;
}

Task<Reply> login_web_complete(Service& s, const json::Value& params) {
    // The attempt is used up here, whatever happens next.
    auto pending = s.web_signin.take();
    // Empty when no sign-in was started or an earlier callback already took the attempt, so one
    // start serves at most one completion.
    if (!pending) co_return failed("start sign-in first");
    auto& [server, attempt] = *pending;
    std::string device = s.device_name(params);
    auto c = s.client(server, std::nullopt);
    auto link = text_param(params, "callback_url");
    if (!link) co_return failed("callback_url");
    auto token = attempt->token_from_callback(*link);
    CO_TRY(token);
    // The state and verifier of the kept attempt go along with the link's token, which is why the
    // attempt has to survive between the two commands.
    auto auth = co_await c.handoff_complete(*token, attempt->state, attempt->verifier, device);
    CO_TRY(auth);
    co_return co_await signed_in(s, server, std::move(*auth));
}

Task<Reply> login_dev(Service& s, const json::Value& params) {
    auto server = text_param(params, "server");
    if (!server) co_return failed("server");
    std::string base = url::without_trailing_slashes(*server);
    std::string device = s.device_name(params);
    auto c = s.client(base, std::nullopt);
    auto email = text_param(params, "email");
    if (!email) co_return failed("email");
    auto auth = co_await c.dev_login(*email, device);
    CO_TRY(auth);
    co_return co_await signed_in(s, base, std::move(*auth));
}

// With a vault open the session is bound to it and nothing is kept in memory here. Without one the
// token is first tried with me(), so a token the server refuses leaves the earlier default server
// and token as they were. has_vault in the reply tells whether the account already has an
// identity.
Task<Reply> signed_in(Service& s, std::string server, proto::AuthResp auth) {
    bool open = s.unlocked.with([](std::optional<Unlocked>& u) { return u.has_value(); });
    if (open) co_return co_await after_login(s, std::move(server), std::move(auth));
    auto me = co_await s.client(server, auth.token).me();
    CO_TRY(me);
    s.set_default_server(server);
    s.default_token.set(auth.token);
    co_return json::Value{{"user_id", me->user_id},
                          {"email", text_or_null(me->email)},
                          {"has_vault", me->identity.has_value()},
                          {"server", server}};
}

Reply login_kept(Service& s) {
    if (s.unlocked.with([](std::optional<Unlocked>& u) { return u.has_value(); })) return nullptr;
    auto server = s.default_server.get();
    auto token = s.default_token.get();
    // Both halves are needed: logout clears the token but leaves the server, and then there is no
    // session to hand out.
    if (!server || !token) return nullptr;
    return json::Value{{"server", *server}, {"token", std::string(token->view())}};
}

Task<Reply> login_resume(Service& s, const json::Value& params) {
    auto server = text_param(params, "server");
    if (!server) co_return failed("server");
    auto token = text_param(params, "token");
    if (!token || token->empty()) co_return failed("token");
    // Besides the token, nothing is filled in below. after_login would store the missing user id
    // and email in the vault, while the path without a vault asks the server for them.
    if (s.unlocked.with([](std::optional<Unlocked>& u) { return u.has_value(); })) co_return failed("a vault is open");
    proto::AuthResp auth;
    auth.token = SecretString(*token);
    co_return co_await signed_in(s, url::without_trailing_slashes(*server), std::move(auth));
}

// Binds the session to the open vault by comparing identities. An account without one receives
// this vault's owner identity, an account with the same one passes, and one with another is logged
// out and refused. The configuration is touched only after that, so a refused sign-in leaves the
// account saved earlier in place.
Task<Reply> after_login(Service& s, std::string server, proto::AuthResp auth) {
    auto owner = s.with([](Unlocked& u) { return u.cfg->owner; });
    CO_TRY(owner);
    std::optional<SecretString> token;
    // login_proxy passes an empty token when none is kept; the client is then made without a token
    // instead of with an empty one.
    if (!auth.token.empty()) token = auth.token;
    auto c = s.client(server, token);
    auto me = co_await c.me();
    CO_TRY(me);
    if (!me->identity) {
        auto put = co_await c.put_identity(*owner);
        CO_TRY(put);
    } else if (*me->identity != *owner) {
        // End the session that was just made; the vault keeps what it had.
        (void)co_await c.logout();
        co_return failed("this account belongs to a different vault; sign in with the account this vault was made with");
    }
    auto stored = s.update_cfg([&](vault::VaultConfig& cfg) {
        cfg.account = vault::Account{server, auth.user_id, auth.email, auth.token};
    });
    CO_TRY(stored);
    // Comes after the account is saved, because pull_vault returns 0 for a configuration without
    // an account. A failed pull does not undo the sign-in; it is reported as 0 restored buckets.
    auto pulled = co_await pull_vault(s);
    co_return json::Value{{"user_id", auth.user_id},
                          {"email", text_or_null(auth.email)},
                          {"restored_buckets", pulled.value_or(0)}};
}

Task<Reply> login_proxy(Service& s) {
    auto c = s.default_api();
    CO_TRY(c);
    auto me = co_await c->me();
    CO_TRY(me);
    // The kept session is only a server and a token, so the user id and email that after_login
    // stores are taken from the me reply.
    proto::AuthResp auth;
    auth.token = s.default_token.get().value_or(SecretString());
    auth.user_id = me->user_id;
    auth.email = me->email;
    auto server = s.default_server.get();
    if (!server) co_return failed("sign in first");
    co_return co_await after_login(s, std::move(*server), std::move(auth));
}

// ---- account keys ----

Task<Reply> account_keys(Service& s) {
    auto c = s.api();
    // The vault's own account comes first; the session kept in memory serves when that one is not
    // available.
    if (!c) c = s.default_api();
    CO_TRY(c);
    auto me = co_await c->me();
    CO_TRY(me);
    std::vector<proto::KeyWrapInfo> wraps;
    // An account without an identity is answered as having no recovery code and no passkeys,
    // without asking for the wraps.
    if (me->identity) {
        auto listed = co_await c->get<std::vector<proto::KeyWrapInfo>>("/v1/key-wraps");
        CO_TRY(listed);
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

Task<Reply> passkey_add(Service& s, const json::Value& params) {
    auto master = s.with([](Unlocked& u) { return u.cfg->master_key(); });
    CO_TRY(master);
    // Two layers: the outcome around the key was checked above, and this is the empty key of a
    // vault that does not hold the master key.
    if (!*master) co_return failed("only a device with the whole vault can add a passkey");
    auto credential = text_param(params, "credential_id");
    if (!credential) co_return failed("credential_id");
    auto prf = lifecycle::prf_bytes(params);
    CO_TRY(prf);
    auto c = s.api();
    CO_TRY(c);
    auto wrap = keywrap::wrap_for_passkey(**master, *prf, *credential);
    auto stored = co_await c->put_key_wrap("passkey", *credential, wrap, keys::MasterKey(**master));
    CO_TRY(stored);
    co_return nullptr;
}

// ---- the synced bucket list ----

Task<Outcome<std::uint64_t>> pull_vault(Service& s) {
    auto snapshot = s.cfg();
    CO_TRY(snapshot);
    const vault::VaultConfig& cfg = **snapshot;
    auto master = cfg.master_key();
    // Nothing to sync with, or no key to open the list: this counts as no buckets added, not as a
    // failure, so sync still succeeds.
    if (!cfg.account || !master) co_return 0;
    auto c = s.api();
    CO_TRY(c);
    auto resp = co_await c->get_vault();
    CO_TRY(resp);
    if (!resp->blob) co_return 0;
    auto blob = b64::dec(*resp->blob);
    CO_TRY(blob);
    auto synced = vault::SyncedVault::open(*master, *blob);
    CO_TRY(synced);
    std::uint64_t added = 0;
    auto stored = s.update_cfg([&](vault::VaultConfig& v) {
        added = 0;  // the edit may run again on a newer configuration
        for (const auto& rec : synced->buckets) {
            // Compared by id only, so a bucket already here keeps its local record even where the
            // server's differs, and nothing is removed. With A and B here and B and C on the
            // server, only C is added and the result is 1.
            bool known = std::ranges::any_of(v.buckets, [&](const auto& b) { return b.id == rec.id; });
            if (known) continue;
            v.buckets.push_back(rec);
            ++added;
        }
    });
    CO_TRY(stored);
    co_return added;
}

Task<Outcome<void>> push_vault(Service& s) {
    auto snapshot = s.cfg();
    CO_TRY(snapshot);
    const vault::VaultConfig& cfg = **snapshot;
    auto master = cfg.master_key();
    if (!cfg.account || !master) co_return Outcome<void>{};
    auto c = s.api();
    CO_TRY(c);
    // Each round reads the server's list afresh and merges the same local snapshot into it, so
    // what another computer wrote in between is kept.
    for (int attempt = 0;; ++attempt) {
        auto resp = co_await c->get_vault();
        CO_TRY(resp);
        vault::SyncedVault list;
        if (resp->blob) {
            auto blob = b64::dec(*resp->blob);
            CO_TRY(blob);
            auto theirs = vault::SyncedVault::open(*master, *blob);
            CO_TRY(theirs);
            list = std::move(*theirs);
        }
        for (const auto& rec : cfg.buckets) {
            auto pub = published(rec);
            if (!pub) continue;
            // The local record replaces the one with its id, and entries unknown here stay. A
            // server list of A and C merged with A and B from here becomes C, A, B, with A as this
            // computer has it. A bucket missing here is therefore not taken off the server's list.
            std::erase_if(list.buckets, [&](const auto& b) { return b.id == pub->id; });
            list.buckets.push_back(std::move(*pub));
        }
        auto sealed = list.seal(*master);
        CO_TRY(sealed);
        // The version just read goes with the write; a 409 means that it no longer matches and the
        // merge has to be done again.
        auto put = co_await c->put_vault(b64::enc(*sealed), resp->version);
        if (put) co_return Outcome<void>{};
        const Error& e = put.error();
        if (!(e.is(Error::Kind::Api) && e.status() == 409)) co_return std::unexpected(std::move(put).error());
        // Another computer keeps writing: read again a few times, then give
        // up rather than loop for as long as the server answers 409.
        if (attempt == push_conflict_retries)
            co_return failed("the server's bucket list kept changing while it was being saved; sync again later");
        // Waits 20, 40, 60, 80 and 100 ms after the first five conflicts; the sixth, at attempt 5,
        // ends the loop above. That makes six writes and 300 ms of waiting at most.
        co_await host::imp::sleep(std::chrono::milliseconds(20) * (attempt + 1));
    }
}

Outcome<void> remember(Service& s, const BucketId& bucket, std::map<DeviceId, std::uint64_t> seen) {
    // Raised device by device, never lowered: commands on one bucket finish
    // in any order, and an older table saved last must not undo a newer one.
    return s.update_cfg([&](vault::VaultConfig& cfg) {
        auto& kept = cfg.seen[bucket];
        // A device not in the table yet starts at 0 and takes the new number. Kept a=7 with seen
        // a=5, b=2 gives a=7, b=2.
        for (const auto& [device, seq] : seen) kept[device] = std::max(kept[device], seq);
    });
}

// ---- account commands of the dispatch ----

Task<Reply> me(Service& s) {
    auto c = s.account_api();
    CO_TRY(c);
    auto me = co_await c->me();
    CO_TRY(me);
    auto own = s.with([](Unlocked& u) { return u.cfg->own_workspace; });
    CO_TRY(own);
    std::optional<std::string> personal = *own;
    if (!personal) {
        // A failed listing is passed over: the personal workspace stays unknown and the command
        // still answers.
        if (auto list = co_await c->workspaces()) {
            auto it = std::ranges::find_if(*list, [](const auto& w) { return w.is_default; });
            if (it != list->end()) personal = it->id;
        }
    }
    workspaces::remember_workspaces(s, personal, me->current_workspace_id);
    co_return json::to_value(*me);
}

Task<Reply> logout(Service& s) {
    // Must run before the token is forgotten below, as the call may need it. Its failure is
    // ignored, so signing out here works without the server.
    if (auto c = s.account_api()) (void)co_await c->logout();
    s.default_token.set(std::nullopt);
    bool open = s.unlocked.with([](std::optional<Unlocked>& u) { return u.has_value(); });
    if (open) {
        auto done = s.update_cfg([](vault::VaultConfig& cfg) { cfg.account.reset(); });
        CO_TRY(done);
    }
    co_return nullptr;
}

Task<Reply> delete_account(Service& s) {
    auto c = s.account_api();
    CO_TRY(c);
    // Unlike in logout, a failure on the server stops the command before any local state changes,
    // so the account can still be used to try again.
    auto deleted = co_await c->delete_account();
    CO_TRY(deleted);
    s.default_token.set(std::nullopt);
    bool open = s.unlocked.with([](std::optional<Unlocked>& u) { return u.has_value(); });
    if (open) {
        auto done = s.update_cfg([](vault::VaultConfig& cfg) {
            cfg.account.reset();
            // Buckets on the platform backend leave the vault together with the account; records
            // on other backends stay.
            std::erase_if(cfg.buckets, [](const auto& b) { return b.backend.type == vault::Backend::Type::platform; });
        });
        CO_TRY(done);
    }
    co_return nullptr;
}

Task<Reply> approve_sign_in(Service& s, const json::Value& params) {
    auto c = s.api();
    CO_TRY(c);
    auto code = text_param(params, "user_code");
    if (!code) co_return failed("user_code");
    auto done = co_await c->device_approve(*code);
    CO_TRY(done);
    co_return nullptr;
}

Task<Reply> passkey_remove(Service& s, const json::Value& params) {
    auto c = s.account_api();
    CO_TRY(c);
    auto credential = text_param(params, "credential_id");
    if (!credential) co_return failed("credential_id");
    auto done = co_await c->delete_passkey_wrap(*credential);
    CO_TRY(done);
    // Reached only once the server has deleted the wrap; a failed delete returns above.
    co_await emergency_api::seal_soon(s, true);
    co_return nullptr;
}

Task<Reply> sync(Service& s) {
    // Pulls first, so the snapshot the push takes already holds the buckets just added. A failed
    // pull skips the push, and the reply is the number of buckets pulled.
    auto added = co_await pull_vault(s);
    CO_TRY(added);
    auto pushed = co_await push_vault(s);
    CO_TRY(pushed);
    co_return *added;
}

}  // namespace tb::service::signin
