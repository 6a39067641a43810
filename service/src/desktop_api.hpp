// The desktop family ("desktop_", "login_device_", "qr_decode") and the
// process-wide desktop state it shares with the local socket servers: the
// events the front end polls for and answers, the SSH grants its answers
// leave, the activity log and the three server slots. The servers
// themselves are in desk_sockets.hpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "dispatch.hpp"
#include "runtime.hpp"
#include "service.hpp"
#include "time.hpp"

namespace tb::browser {
struct HostError;
}

namespace tb::service::desktop_api {

using namespace std::chrono_literals;

// The waits of the desktop state, in one place so tests can shorten them.
struct Timings {
    // "desktop_next_event" without a "timeout_ms", and the longest it waits.
    std::chrono::milliseconds event_wait = 25s;
    std::chrono::milliseconds longest_event_wait = 60s;
    // An approval nobody answered in this time counts as refused.
    std::chrono::milliseconds approval_wait = 120s;
    // How often and how many times a requester looks for the unlocked vault.
    std::chrono::milliseconds unlock_poll = 250ms;
    int unlock_polls = 240;
    // Before accepting again after a failed accept, so a listener out of
    // descriptors does not spin.
    std::chrono::milliseconds accept_retry = 100ms;
    // A peer's frame must be whole this long after its first byte.
    std::chrono::milliseconds frame_wait = 30s;
    // A connection that starts no request for this long is closed.
    std::chrono::milliseconds idle_wait = 60s;
    // How long a fresh browser read waits for the sync it started.
    std::chrono::milliseconds browser_sync_wait = 10s;
};

inline constexpr std::size_t activity_len = 50;

// State that always holds a value, behind its own lock. Whatever runs
// under the lock must not wait or reach for another lock.
template <class T>
class Locked {
public:
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }
    T get() {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    CheckedMutex mutex_;
    T value_{};
};

// The user's answer to one approval: allowed, and how long to remember it
// ("once", "minutes", "until_lock", or any text the front end sent).
struct Answer {
    bool allow = false;
    std::string remember;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// The receiving side of one approval's answer (desktop_api.cpp).
struct AnswerSlot;

// The accept loop of a running server (desk_sockets.hpp).
struct AcceptLoop;

// One `wait_unlocked` in progress (desktop_api.cpp).
struct UnlockWait;

// A running socket server.
struct Server {
    std::string address;  // the socket path
    std::shared_ptr<AcceptLoop> task;
};

// The program's full path, and for a grant until the lock the terminal
// session it was given in (empty for others).
struct GrantKey {
    std::string fingerprint;
    std::string program;
    std::string session;
    friend auto operator<=>(const GrantKey&, const GrantKey&) = default;
};

// An accepted connection as its server counts it.
struct Held {
    std::uint8_t kind = 0;  // the server's
    pid_t peer = 0;
    int handle = -1;  // a duplicate of its descriptor, to shut it from here
    // Since when it has waited for the first byte of a request; none while
    // a request is read or answered.
    std::optional<Instant> idle_since;
    bool closing = false;
    std::uint64_t order = 0;  // of acceptance, among equal waits
    // The process that wrote the first byte of the request being read, as
    // the kernel tells it; 0 when unknown.
    pid_t writer = 0;
};

// The process-wide desktop state, made on first use and never reset. Each
// field has its own lock; no code holds two at once, and none across a wait.
struct Desk {
    Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // The approvals waiting for an answer, by id.
    Locked<std::map<std::uint64_t, std::shared_ptr<AnswerSlot>>> pending;
    // SSH grants remembered from answers: no deadline lasts until the
    // grants are cleared.
    Locked<std::map<GrantKey, std::optional<Instant>>> ssh_grants;
    // A device-code sign-in started and not finished: (server, device code).
    Slot<std::pair<std::string, std::string>> device_signin;
    // Runs nothing: the signal needs an executor that outlives every
    // service, and each waiter resumes on its own.
    asio::io_context quiet;
    // Wakes one waiting "desktop_next_event", or keeps one wake-up for the
    // next; not behind a lock.
    runtime::Signal event_signal;
    // Events for the front end, oldest first; unbounded.
    Locked<std::deque<json::Value>> events;
    // Changes published to the open vault, and how many of them a poller
    // that follows changes has been told of: one "changed" event stands for
    // all changes since, so the count costs no memory however many come.
    std::atomic<std::uint64_t> changes{0};
    std::atomic<std::uint64_t> changes_told{0};
    // The unlock waits now running, each woken by a refused unlock.
    Locked<std::vector<std::shared_ptr<UnlockWait>>> unlock_waits;
    Slot<Server> bridge;
    Slot<Server> agent;
    Slot<Server> cli;
    // Newest first, at most activity_len.
    Locked<std::deque<json::Value>> activity;
    // The last approval id given out; ids start at 1.
    std::atomic<std::uint64_t> next_id{0};
    Locked<Timings> timings;
    // When the last sync a browser read started began; none before the first.
    Locked<std::optional<Instant>> last_browser_sync;
    // The connections of every server, by the inode of their socket.
    Locked<std::map<ino_t, Held>> held;
    // The browser programs by browser name, instead of where each browser
    // is installed (tests).
    Locked<std::optional<std::vector<std::pair<std::string, std::string>>>> browser_programs;
};

Desk& desk();

// The process-wide service; "not initialized" before the core was started.
Outcome<Service*> svc();

// Queues an event for the front end and wakes one poller.
void emit(json::Value event);
// The open vault changed, whoever changed it: a poller that asked for
// changes gets one "changed" event once the queue is empty.
void note_change();
// Queues the event with a new "id" and waits for its answer; an approval
// not answered in time is refused, with an empty remember text. An allowing
// answer that asks to be remembered leaves an SSH grant for `grant` and for
// nothing else, and only while the approval is pending.
Task<Answer> ask_full(Service& s, json::Value event, std::optional<GrantKey> grant = std::nullopt);
Task<bool> ask(Service& s, json::Value event, std::optional<GrantKey> grant = std::nullopt);

// Drops the SSH and the command-line grants: "desktop_forget_grants", and
// every lock of the vault.
void forget_grants();

bool unlocked(Service& s);
// True at once while the vault is unlocked; else asks the front end to
// unlock (one "unlock_request" from `source`) and looks again for a while,
// or until the front end says its unlock failed.
Task<bool> wait_unlocked(Service& s, std::string source);
// "desktop_unlock_refused": the unlock the front end ran ended locked.
// Every running wait answers false now, and the unlock requests still
// queued are dropped: each was one of theirs, or one whose wait has ended.
void unlock_refused();

// Starts one vault sync on the service's runtime and drops its outcome, so
// the caller's reply never waits for the network.
void background_sync(Service& s);

// Adds an entry to the activity log, at the service's current time.
void log_activity(Service& s, std::string kind, std::string detail);

// The browser error of a service failure: "locked" exactly is the locked
// error, a failure that carries a browser code keeps it, anything else is
// its whole text with the code "error".
browser::HostError host_err(const Failure& f);

// Every name routed to the family; those not served are unknown methods.
Task<Reply> desktop_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::desktop_api
