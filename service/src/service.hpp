// The one service object behind the exported interface: the data directory,
// the state of the running core in separately locked slots, and the helpers
// every command family shares. The command families are free functions in
// their own files (dispatch.cpp says how); none is declared here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "crypto.hpp"
#include "dispatch.hpp"
#include "failure.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "link_timings.hpp"
#include "runtime.hpp"
#include "time.hpp"

namespace tb::api {
class ApiClient;
class HttpClient;
struct WebSignIn;
}  // namespace tb::api
namespace tb::bucket {
class Bucket;
}
namespace tb::vault {
struct VaultConfig;
}
namespace tb::secrets {
struct Project;
struct SecretsBook;
}
namespace tb::devtools::push {
struct Endpoints;
}

namespace tb::pairing {
struct LinkRequest;
struct SetupOffer;
}
namespace tb::service::buckets {
struct WriterGate;
}
namespace tb::service::link {
std::optional<std::string> lan_ip();
struct Listener;
}
namespace tb::service::setup {
struct Asked;
struct Via;
}

namespace tb::service {

using ApiClient = api::ApiClient;
using crypto::Key32;
using crypto::SecretString;
using vault::VaultConfig;

// Ends the process with a message: a thread asked again for a lock it holds.
[[noreturn]] void relocked_by_holder();

// A mutex that, in the test build, refuses a thread that already holds it:
// that thread would otherwise wait for itself forever, silently.
class CheckedMutex {
public:
    void lock() {
#ifndef NDEBUG
        if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) relocked_by_holder();
#endif
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
    // Only the holder writes its own id here, so a thread that reads its own
    // id holds the lock.
    std::atomic<std::thread::id> owner_{};
};

// A mutex that hands itself to its waiters in the order they came, so a
// writer waits for at most the writers that asked before it. Refuses a
// relock by its holder in the test build, as CheckedMutex does.
class FairMutex {
public:
    void lock() {
        std::unique_lock guard(mutex_);
#ifndef NDEBUG
        if (owner_ == std::this_thread::get_id()) relocked_by_holder();
#endif
        const std::uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
        owner_ = std::this_thread::get_id();
    }
    void unlock() {
        {
            std::lock_guard guard(mutex_);
            owner_ = std::thread::id();
            ++serving_;
        }
        turn_.notify_all();
    }
    // The holder and the callers waiting.
    std::size_t queued() const {
        std::lock_guard guard(mutex_);
        return static_cast<std::size_t>(next_ - serving_);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;     // the ticket the next caller draws
    std::uint64_t serving_ = 0;  // the ticket that holds the lock
    std::thread::id owner_{};
};

// A piece of mutable state behind its own lock. Nothing waits while holding
// it: operations that wait work on a copy. Whatever is run under the lock
// must not reach for the same slot again.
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
        {
            std::lock_guard lock(mutex_);
            value_.swap(v);
        }
        // the old content goes here, outside the lock
    }
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::nullopt);
    }

private:
    mutable CheckedMutex mutex_;
    std::optional<T> value_;
};

// A repaired book with its copy index, shared by readers (book_access.cpp).
struct RepairedBook;

// The open vault.
struct Unlocked {
    Key32 key;  // the device vault key that seals "vault.bin"
    // Shared with readers, who hold a snapshot for as long as they need it;
    // an edit publishes a new configuration instead of changing this one.
    std::shared_ptr<const VaultConfig> cfg;
    // Opened buckets, shared with the commands using them.
    std::map<BucketId, std::shared_ptr<bucket::Bucket>> bucket_cache;
    // Held while a bucket is being opened, so a second opener waits for it.
    std::map<BucketId, std::shared_ptr<runtime::AsyncMutex>> bucket_opens;
    // The writer gate of each bucket a command wrote into or moved.
    std::map<BucketId, std::shared_ptr<buckets::WriterGate>> bucket_writers;
    // Which publication of the configuration `cfg` is: every opening and
    // every edit of the vault gets a new one.
    std::uint64_t generation = 0;
    // The book of `cfg` as repaired for readers, kept once a reader found
    // that repairing it changes nothing; dropped with `cfg`.
    std::shared_ptr<const RepairedBook> repaired;
    // A repaired book whose repair reported it settled, from which edits
    // made the book of `cfg`: the next edit's repair looks only at what
    // they changed. Kept across publications, dropped with the vault.
    std::shared_ptr<const secrets::SecretsBook> settled;
};

// What an edit of the configuration knows of the repair of its book.
struct BookRepair {
    // A reader found that repairing the book changes nothing.
    bool repaired = false;
    // In: Unlocked::settled. Out: the same for the book the edit leaves.
    std::shared_ptr<const secrets::SecretsBook> settled;
};

// The new computer's link in progress (link_api.cpp). Memory only.
struct PendingLink {
    // Absent while a "link_receive" waits on it.
    std::shared_ptr<link::Listener> listener;
    std::shared_ptr<const pairing::LinkRequest> request;
    // New for every link; ends the waiting "link_receive" with "cancelled",
    // and tells one link from the next.
    std::shared_ptr<runtime::Signal> cancel;
    Key32 ephemeral_secret;
    Key32 device_secret;  // the seed of the device key in `request`
};

// The set-up code this device shows for a new one (setup_api.cpp). Memory only.
struct Offer {
    // Taken by the first "setup_offer_wait" and never put back.
    std::shared_ptr<link::Listener> listener;
    // The device that asked and waits for the answer; the only owner of
    // its connection, so dropping it closes that.
    std::shared_ptr<setup::Asked> pending;
    std::shared_ptr<const pairing::SetupOffer> offer;
    std::chrono::steady_clock::time_point created;
    // New for every code; ends the waiting "setup_offer_wait" with
    // "cancelled", and tells one code from the next.
    std::shared_ptr<runtime::Signal> cancel;
    Key32 ephemeral_secret;
};

// This device's set-up from another one's code (setup_api.cpp). Memory only.
struct Joining {
    std::shared_ptr<const pairing::LinkRequest> request;
    // How the answer comes; taken by "setup_join_wait". The only owner of
    // the connection to the other device.
    std::shared_ptr<setup::Via> via;
    std::shared_ptr<runtime::Signal> cancel;
    Key32 ephemeral_secret;
    Key32 device_secret;  // the seed of the device key in `request`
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
template <class T>
struct Flat<Result<T>> {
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
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path vault_file() const { return dir_ / "vault.bin"; }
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

    // A decrypted byte range of a stored file, from `offset` into `dest` (at
    // most its size); the number of bytes read, fewer only at the end.
    Outcome<std::size_t> read(std::string bucket, std::string file, std::uint64_t offset, std::span<std::uint8_t> dest);
    Task<Outcome<std::size_t>> read_async(std::string bucket, std::string file, std::uint64_t offset,
                                          std::span<std::uint8_t> dest);

    // The open configuration as it is now, shared: nothing is copied and
    // nothing stays locked while a command uses it. "locked" when no vault
    // is open.
    Outcome<std::shared_ptr<const VaultConfig>> cfg();

    // Runs `op` on the open vault under its lock. It must not wait, save, or
    // call back into the service's vault helpers.
    template <class F>
    detail::flat_t<F, Unlocked> with(F&& op) {
        return unlocked.with([&](std::optional<Unlocked>& u) -> detail::flat_t<F, Unlocked> {
            if (!u) return failed("locked");
            return detail::run_flat<detail::flat_t<F, Unlocked>>(op, *u);
        });
    }

    // Applies `edit` to a copy of the open configuration, seals and saves the
    // copy, then publishes it. What the edit returns comes back once the
    // save succeeded. A failed edit changes nothing, in memory or on disk; a
    // failed save keeps the edit in memory and returns the save's failure.
    // Readers never wait for the edit. When another edit was published
    // after this one took its copy, this one runs again on the newer
    // configuration, so `edit` may run more than once: it must leave what it
    // captures as it found it, and must not call back into the service.
    template <class F>
    detail::flat_t<F, VaultConfig> update_cfg(F&& edit) {
        using R = detail::flat_t<F, VaultConfig>;
        std::optional<R> out;
        auto saved = edit_cfg([&](VaultConfig& cfg) {
            out.emplace(detail::run_flat<R>(edit, cfg));
            return out->has_value();
        });
        if (!saved) return std::unexpected(std::move(saved).error());
        return std::move(*out);
    }

    // ---- the vault book (book_access.cpp) ----
    // A repaired copy of the whole book; needs the full vault on this device.
    Outcome<secrets::SecretsBook> book();
    // The same shared and not copied, with an index that answers the copies
    // of an item: what readers of the whole book use.
    Outcome<std::shared_ptr<const secrets::SecretsBook>> repaired_book();
    // The same without the vaults of workspaces other than the shown one.
    Outcome<secrets::SecretsBook> shown_book();
    // The personal default vault, made (and saved) on first need.
    Outcome<ProjectId> personal_id();
    // The vault new items go to in the shown workspace; "vault_needed" in a
    // team workspace without a vault this person may write to.
    Outcome<ProjectId> default_vault();

    // Runs `change` on the repaired stored book and saves the configuration
    // before any other edit can start: exactly once, under the vault-file
    // lock. A failed change leaves the book and "vault.bin" as they were; a
    // failed save keeps the change in memory and returns the save's failure.
    // The change must not call back into the service's vault helpers.
    template <class F>
    detail::flat_t<F, secrets::SecretsBook> edit_book(F&& change) {
        using R = detail::flat_t<F, secrets::SecretsBook>;
        std::optional<R> out;
        auto saved = change_book([&](secrets::SecretsBook& book) {
            out.emplace(detail::run_flat<R>(change, book));
            return out->has_value();
        });
        if (!saved) return std::unexpected(std::move(saved).error());
        return std::move(*out);
    }
    // The edit for changes that can add items. Every edit already works on
    // a copy that replaces the stored book only when the change succeeds.
    template <class F>
    detail::flat_t<F, secrets::SecretsBook> edit_book_adding(F&& change) {
        return edit_book(std::forward<F>(change));
    }

    // ---- shared vaults (team_vaults.cpp) ----
    // A new vault of the team (a workspace id), held with the caller's own
    // role; it reaches the server with the next sync.
    Task<Outcome<ProjectId>> create_shared_vault(std::string team, std::string name);

    // ---- the vault sync (secrets_sync.cpp) ----
    // Up to four passes while the book keeps changing under them, one pass
    // of the service at a time, in the order they asked. A caller whose turn
    // comes after a pass that started after it asked and was stored takes
    // that pass's reply: the pass did what its own would have done.
    Task<Reply> secrets_sync();
    // One pass; none when it could not be stored because the book or the
    // teams changed meanwhile in a way it can't fold in.
    Task<Outcome<std::optional<json::Value>>> secrets_sync_once();
    // After a change: the process-wide service wakes its one background
    // sync and answers at once; any other service syncs in place.
    Task<json::Value> sync_after_change();
    // A test's stand-in for secrets_sync, run wherever that would run.
    std::function<Task<Reply>()> sync_seam;

    // Proof that the caller holds the vault-file lock: the lock every writer
    // of "vault.bin" and everyone who opens or drops the vault holds, so two
    // writers never mix their files through the shared temporary name and
    // the slot always holds what the file last received. Readers of the slot
    // never take it.
    class FileLock {
        friend class Service;
        FileLock() = default;
    };
    template <class F>
    decltype(auto) holding_file(F&& f) {
        std::lock_guard lock(file_mutex_);
        const FileLock held{};
        return std::forward<F>(f)(held);
    }
    // Seals the configuration into "vault.bin".
    Outcome<void> save(const FileLock&, const Key32& key, const VaultConfig& cfg);
    // Puts `next` in the slot with a new generation (none empties it) and
    // hands back what was there, to be dropped outside the slot's lock.
    std::optional<Unlocked> swap_vault(const FileLock&, std::optional<Unlocked> next);
    // A test's hook, run while a save holds the vault-file lock, just before
    // the file is written.
    std::function<void()> while_writing;
    // The saves holding or waiting for the vault-file lock.
    std::size_t saves_queued() const { return file_mutex_.queued(); }

    // Clients of the service's HTTP API, all sharing the one HTTP client.
    // The open vault's account: "locked", or "sign in first" without one.
    Outcome<ApiClient> api();
    // The session kept while no vault is open: "sign in first" without a server.
    Outcome<ApiClient> default_api();
    // The vault's account, else the kept session.
    Outcome<ApiClient> account_api();
    ApiClient client(std::string server, std::optional<SecretString> token) const;
    const std::shared_ptr<api::HttpClient>& http() const { return http_; }

    // Whether this device may answer agent requests: unlocked, holding the
    // whole vault and signed in (agent_api.cpp). Never fails.
    bool can_answer();

    // The name this device goes by: its certificate's while a vault is open,
    // else the "device_name" parameter, else "phone".
    std::string device_name(const json::Value& params);

    // Trailing "/" removed; none empties the slot.
    void set_default_server(std::optional<std::string> server);

    // The time the service goes by; tests put a fixed clock here.
    const Clock* clock = &Clock::system();
    // The monotonic clock of deadlines and waits; tests put one they move.
    const MonoClock* mono = &MonoClock::system();
    // The address a new code announces on the local network; tests put
    // their own here.
    std::function<std::optional<std::string>()> lan_ip = link::lan_ip;
    // Where pushes go; none: the services' public hosts. Tests put their
    // loopback fake here.
    std::shared_ptr<const devtools::push::Endpoints> push_endpoints;
    // The waits of linking and setting up; tests shorten them.
    link::Timings link_timings;

    // Empty while the vault is locked or there is none.
    Slot<Unlocked> unlocked;
    // The session kept while no vault is unlocked (memory only).
    Slot<std::string> default_server;
    Slot<SecretString> default_token;
    // A device-code sign-in started by the browser family: (server, device code).
    Slot<std::pair<std::string, std::string>> device_signin;
    // A browser sign-in waiting for its link: (server, attempt).
    Slot<std::pair<std::string, std::shared_ptr<const api::WebSignIn>>> web_signin;
    // The identity (its JSON text) each share lookup showed, by user id, so
    // a share goes to the person whose safety number was compared.
    Slot<std::map<std::string, std::string>> shown_identities;
    // At most one link of this computer as a new one.
    Slot<PendingLink> pending_link;
    // The link code each listing of link requests showed, by message id, so
    // allowing seals the vault to the request whose confirmation was shown.
    Slot<std::map<std::string, std::string>> shown_link_codes;
    // At most one set-up code shown, and one set-up from another's code.
    Slot<Offer> offer;
    Slot<Joining> joining;

private:
    Service(std::filesystem::path dir, std::unique_ptr<runtime::Runtime> rt, std::shared_ptr<api::HttpClient> http);

    // update_cfg without its types: `edit` says whether it succeeded.
    Outcome<void> edit_cfg(const std::function<bool(VaultConfig&)>& edit);
    // The same with the file lock held from the copy to the publication, so
    // `edit` runs exactly once; it is told what is known of the repair of
    // the copy's book and leaves there what is known after it.
    Outcome<void> edit_held(const std::function<bool(VaultConfig&, BookRepair&)>& edit);
    // edit_held's work, for a caller that holds the lock already.
    Outcome<void> edit_holding(const FileLock&, const std::function<bool(VaultConfig&, BookRepair&)>& edit);
    // edit_book without its types.
    Outcome<void> change_book(const std::function<bool(secrets::SecretsBook&)>& change);
    // Under the file lock: writes `sealed` and puts `next` in the slot when
    // the open vault is still at `generation`; false when another edit won.
    Outcome<bool> publish(const FileLock& held, std::uint64_t generation, std::shared_ptr<const VaultConfig> next,
                          crypto::BytesView sealed, std::shared_ptr<const secrets::SecretsBook> settled);
    Outcome<void> write_vault(const FileLock&, crypto::BytesView sealed);

    std::filesystem::path dir_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<api::HttpClient> http_;
    // Fair: saves are served in the order they asked.
    FairMutex file_mutex_;
    // Two passes of one device at once would only conflict at the server.
    runtime::AsyncMutex sync_turn_;
    std::atomic<std::uint64_t> sync_passes_{0};  // passes started; counted under sync_turn_
    // The last stored pass's number and reply; under sync_turn_.
    std::optional<std::pair<std::uint64_t, json::Value>> last_synced_;
    std::uint64_t generations_ = 0;  // the last generation given out; under file_mutex_
};

// The background sync after changes (secrets_sync.cpp): a change not yet
// picked up by a sync, and the one background task running.
extern std::atomic<bool> SYNC_AGAIN;
extern std::atomic<bool> SYNC_RUNNING;

// 16 lower-case hex digits that mark the mailbox messages of one exchange:
// the first 8 bytes of SHA-256 of the key.
std::string hex_tag(std::span<const std::uint8_t, 32> key);

// Ends the process with a message: block_here on a runtime worker.
[[noreturn]] void blocked_on_worker();

// The io_context a call runs on, leased from a pool that lives as long as
// the process: a worker that resumes the call's coroutine may still be
// waking the context's thread after the call has ended, so a context is
// never destroyed at the end of a call.
class CallerContext {
public:
    CallerContext();
    ~CallerContext();
    CallerContext(const CallerContext&) = delete;
    CallerContext& operator=(const CallerContext&) = delete;
    asio::io_context& get() { return *context_; }

private:
    asio::io_context* context_;
};

// Drives `task` to its end on the calling thread. Never call it from a
// worker: a worker that blocks here starves the tasks it would wait for.
template <class T>
T block_here(Task<T> task) {
    if (runtime::Runtime::on_worker()) blocked_on_worker();
    CallerContext lease;
    asio::io_context& here = lease.get();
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

// Whether repairing the book splits a vault of several live slots, moving
// items and vaults (book_access.cpp); other repairs keep them in place.
bool repair_splits(const secrets::SecretsBook& book);

// `other` with the vaults `edited` changed since both were `taken` folded
// in, as a pull folds a vault in; none when the edit is more than a merge
// carries (a vault removed or made on both sides, a team's vault, a repair
// that splits a vault). `taken_splits` is repair_splits of the taken book.
std::optional<secrets::SecretsBook> rebased(const std::map<ProjectId, secrets::Project>& taken, bool taken_splits,
                                            const secrets::SecretsBook& other, const secrets::SecretsBook& edited);

// The reply texts of the envelope, written compactly with sorted keys.
std::string ok_reply(const json::Value& value);
std::string error_reply(const Failure& f);
// The reply text of a command; an exception that escapes it becomes the
// error reply "internal error".
Task<std::string> reply_to(Task<Reply> command);

}  // namespace tb::service
