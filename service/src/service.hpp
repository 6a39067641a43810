// The one service object behind the exported interface: the data directory,
// the state of the running core in separately locked slots, and the helpers
// every command family shares.
#pragma once

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <map>
#include <type_traits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api.hpp"
#include "crypto.hpp"
#include "dispatch.hpp"
#include "failure.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "runtime.hpp"
#include "vault.hpp"

namespace tb::bucket {
class Bucket;
}
#include "workspaces.hpp"

namespace tb::service {

using ApiClient = api::ApiClient;
using crypto::Key32;
using crypto::SecretString;
using vault::VaultConfig;

// A piece of mutable state behind its own lock. Nothing waits while holding
// it: operations that wait work on a copy.
template <class T>
class Slot {
public:
    // Runs `f` on the content (an optional) under the lock.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }
    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(std::optional<T> v) {
        std::unique_lock lock(mutex_);
        value_.swap(v);
        lock.unlock();  // the old content goes outside the lock
    }
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::nullopt);
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

// The open vault.
struct Unlocked {
    Key32 key;  // the device vault key that seals "vault.bin"
    VaultConfig cfg;
    // Opened buckets, shared with the commands using them.
    std::map<BucketId, std::shared_ptr<bucket::Bucket>> bucket_cache;
};

namespace detail {
// An operation's result as an Outcome, whether or not it was one already.
template <class R>
struct Flat {
    using type = Outcome<R>;
};
template <class T>
struct Flat<Outcome<T>> {
    using type = Outcome<T>;
};
template <class F, class... A>
using flat_t = typename Flat<std::invoke_result_t<F&, A&...>>::type;

template <class R, class F, class... A>
R run_flat(F& f, A&... a) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, A&...>>) {
        f(a...);
        return {};
    } else {
        return f(a...);
    }
}
}  // namespace detail

class Service {
public:
    // Creates the data directory (private, with its missing parents).
    static Outcome<std::unique_ptr<Service>> create(std::filesystem::path dir);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path vault_file() const { return dir_ / "vault.bin"; }
    std::filesystem::path vault_path() const { return vault_file(); }
    std::filesystem::path buckets_dir() const { return dir_ / "buckets"; }
    std::filesystem::path journal_dir() const { return dir_ / "uploads"; }

    runtime::Runtime& runtime() { return *runtime_; }

    // Runs the envelope to its end on the calling thread, which blocks until
    // the command is done. The command's own executor ends with it, so work
    // that outlives the command goes to the workers with runtime().spawn.
    std::string call(std::string request);
    // The envelope: request text in, reply text out; never fails.
    Task<std::string> call_async(std::string request);
    Task<Reply> dispatch(std::string_view name, const json::Value& params);

    // A decrypted byte range of a stored file (at most `length` bytes).
    Outcome<std::vector<std::uint8_t>> read(std::string bucket, std::string file, std::uint64_t offset,
                                            std::uint64_t length);
    Task<Outcome<std::vector<std::uint8_t>>> read_async(std::string bucket, std::string file, std::uint64_t offset,
                                                        std::uint64_t length);

    // A copy of the open configuration, so nothing stays locked while a
    // command waits; "locked" when no vault is open.
    Outcome<VaultConfig> cfg();

    // Runs `op` on the open vault under its lock. It must not wait or save.
    template <class F>
    detail::flat_t<F, Unlocked> with(F&& op) {
        return unlocked.with([&](std::optional<Unlocked>& u) -> detail::flat_t<F, Unlocked> {
            if (!u) return failed("locked");
            return detail::run_flat<detail::flat_t<F, Unlocked>>(op, *u);
        });
    }

    // Applies `edit` to the open configuration and saves it before the lock
    // is released, so two edits never interleave in memory or on disk. A
    // failed save keeps the edit in memory. What the edit returns comes back
    // once the save succeeded.
    template <class F>
    detail::flat_t<F, VaultConfig> update_cfg(F&& edit) {
        using R = detail::flat_t<F, VaultConfig>;
        return unlocked.with([&](std::optional<Unlocked>& u) -> R {
            if (!u) return failed("locked");
            R out = detail::run_flat<R>(edit, u->cfg);
            if (auto saved = save(*u); !saved) return std::unexpected(std::move(saved).error());
            return out;
        });
    }

    // Seals the configuration into "vault.bin". Callers hold the vault lock
    // (or own an Unlocked not yet in the slot).
    Outcome<void> save(const Unlocked& u) const;

    // Clients of the service's HTTP API, all sharing the one HTTP client.
    // The open vault's account: "locked", or "sign in first" without one.
    Outcome<ApiClient> api();
    // The session kept while no vault is open: "sign in first" without a server.
    Outcome<ApiClient> default_api();
    // The vault's account, else the kept session.
    Outcome<ApiClient> account_api();
    ApiClient client(std::string server, std::optional<SecretString> token) const;
    const std::shared_ptr<api::HttpClient>& http() const { return http_; }

    // The name this device goes by: its certificate's while a vault is open,
    // else the "device_name" parameter, else "phone".
    std::string device_name(const json::Value& params);

    // Trailing "/" removed; none empties the slot.
    void set_default_server(std::optional<std::string> server);

    // Empty while the vault is locked or there is none.
    Slot<Unlocked> unlocked;
    // ---- the vault on this computer ----
    Reply status();
    Reply unlock(const json::Value& params);
    Reply lock();
    Reply reset();
    // Seals `cfg` under the device vault key into "vault.bin" and opens it.
    Outcome<void> install(std::string_view vault_key, VaultConfig cfg);
    Task<Reply> create_vault(const json::Value& params);
    Task<Reply> open_with_passkey(const json::Value& params);
    Task<Reply> open_with_recovery_code(const json::Value& params);
    Task<Reply> open_with_master(const Key32& master, const json::Value& params);
    // Stores a new recovery wrap of the master key; the code to print.
    Task<Outcome<SecretString>> put_recovery_code(const Key32& master);
    Task<Reply> recovery_code_new();
    Reply recovery_code_check(const json::Value& params);
    Reply identity();

    // ---- signing in ----
    Task<Reply> login_web_start(const json::Value& params);
    Task<Reply> login_web_complete(const json::Value& params);
    Task<Reply> login_dev(const json::Value& params);
    Task<Reply> login_proxy();
    // Where every sign-in ends: bound to the open vault, else kept in memory.
    Task<Reply> signed_in(std::string server, proto::AuthResp auth);
    Task<Reply> after_login(std::string server, proto::AuthResp auth);

    // ---- account keys and the synced bucket list ----
    Task<Reply> account_keys();
    Task<Reply> passkey_add(const json::Value& params);
    // The number of buckets the server's list added.
    Task<Outcome<std::uint64_t>> pull_vault();
    Task<Outcome<void>> push_vault();
    // How often the push reads again after a conflict (409) before it gives up.
    static constexpr int push_conflict_retries = 5;
    // Keeps the table of index segments seen of a bucket.
    Outcome<void> remember(const BucketId& bucket, std::map<DeviceId, std::uint64_t> seen);

    // ---- account commands of the dispatch ----
    Task<Reply> me();
    Task<Reply> logout();
    Task<Reply> delete_account();
    Task<Reply> approve_sign_in(const json::Value& params);
    Task<Reply> passkey_remove(const json::Value& params);
    Task<Reply> sync();
    Task<Reply> push_call(std::string_view name, const json::Value& params);

    // ---- workspaces ----
    Outcome<ShownWorkspace> shown();
    // Records the account's own and selected workspace; never fails.
    void remember_workspaces(std::optional<std::string> own, std::optional<std::string> current);

    // ---- emergency kits ----
    Task<void> emergency_seal_soon(bool force);

    // The session kept while no vault is unlocked (memory only).
    Slot<std::string> default_server;
    Slot<SecretString> default_token;
    // A device-code sign-in started by the browser family: (server, device code).
    Slot<std::pair<std::string, std::string>> device_signin;
    // A browser sign-in waiting for its link: (server, attempt).
    Slot<std::pair<std::string, api::WebSignIn>> web_signin;

private:
    Service(std::filesystem::path dir, std::unique_ptr<runtime::Runtime> rt, std::shared_ptr<api::HttpClient> http)
        : dir_(std::move(dir)), runtime_(std::move(rt)), http_(std::move(http)) {}

    std::filesystem::path dir_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<api::HttpClient> http_;
};

// Drives `task` to its end on the calling thread.
template <class T>
T block_here(Task<T> task) {
    asio::io_context here;
    std::optional<T> out;
    std::exception_ptr thrown;
    asio::co_spawn(here, std::move(task), [&](std::exception_ptr e, T v) {
        thrown = e;
        if (!e) out.emplace(std::move(v));
    });
    here.run();
    if (thrown) std::rethrow_exception(thrown);
    return std::move(*out);
}

// The reply texts of the envelope, written compactly with sorted keys.
std::string ok_reply(const json::Value& value);
std::string error_reply(const Failure& f);

// A command's parameters as the record R: an object by member names, an array
// by position in the record's member order.
template <json::Record R>
Outcome<R> p(const json::Value& params);

namespace detail {
template <class F>
std::string_view field_key(const F& f) {
    if constexpr (requires { f.key; }) return f.key;
    else return {};
}
}  // namespace detail

template <json::Record R>
Outcome<R> p(const json::Value& params) {
    const json::Value* v = &params;
    json::Value by_name;
    if (params.is_array()) {
        constexpr auto fields = R::json_fields();
        constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
        if (params.size() > count)
            return std::unexpected(Failure::plain(fmt::format("bad parameters: invalid length {}, expected struct {} with {} elements",
                                                              params.size(), R::json_name, count)));
        by_name = json::Value::object();
        std::size_t i = 0;
        std::apply(
            [&](const auto&... f) {
                ((i < params.size() && !detail::field_key(f).empty()
                      ? void(by_name[std::string(detail::field_key(f))] = params[i++])
                      : void()),
                 ...);
            },
            fields);
        v = &by_name;
    }
    auto r = json::from_value<R>(*v);
    if (!r) return std::unexpected(Failure::plain("bad parameters: " + r.error().message()));
    return std::move(*r);
}

}  // namespace tb::service

namespace tb::service {

// "tbid1:" and the base64url of the identity's JSON.
std::string identity_code(const keys::IdentityPublic& identity);
// The "prf" parameter: a passkey's 32-byte PRF output.
Outcome<Key32> prf_bytes(const json::Value& params);
// The live check of a recovery code being typed.
json::Value recovery_check(std::string_view text);

}  // namespace tb::service
