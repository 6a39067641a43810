#include "desktop_api.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser/reply.hpp"
#include "cabi.hpp"
#include "desk_agent.hpp"
#include "desk_commands.hpp"
#include "desk_register.hpp"
#include "desk_sockets.hpp"
#include "desktop_cli.hpp"
#include "params.hpp"
#include "race.hpp"

namespace tb::service::desktop_api {

struct AnswerSlot {
    AnswerSlot(asio::any_io_executor ex, std::optional<GrantKey> grant)
        : channel(std::move(ex), 1), grant(std::move(grant)) {}
    // Room for the one answer, so the answering side never waits.
    asio::experimental::concurrent_channel<void(boost::system::error_code, Answer)> channel;
    // What a remembered answer may grant: the key and program asked about.
    std::optional<GrantKey> grant;
};

struct UnlockWait {
    explicit UnlockWait(asio::any_io_executor ex) : woken(std::move(ex)) {}
    runtime::Signal woken;
    std::atomic<bool> refused{false};
};

Desk::Desk() : event_signal(quiet.get_executor()) {}

// Never destroyed, like the other states the workers use: they may still
// run while the exit handlers do.
Desk& desk() {
    static Desk& d = *new Desk;
    return d;
}

Outcome<Service*> svc() {
    Service* s = cabi::SERVICE.load(std::memory_order_acquire);
    if (!s) return failed("not initialized");
    return s;
}

// ---- events ----

void emit(json::Value event) {
    auto& d = desk();
    d.events.with([&](std::deque<json::Value>& q) { q.push_back(std::move(event)); });
    d.event_signal.notify();
}

void note_change() {
    auto& d = desk();
    d.changes.fetch_add(1, std::memory_order_release);
    d.event_signal.notify();
}

namespace {

// A "changed" event when changes came since the last one told; never for a
// poller that did not ask.
std::optional<json::Value> next_change(bool follows) {
    if (!follows) return std::nullopt;
    auto& d = desk();
    const std::uint64_t now = d.changes.load(std::memory_order_acquire);
    if (d.changes_told.exchange(now) == now) return std::nullopt;
    return json::Value{{"type", "changed"}};
}

std::optional<json::Value> next_queued() {
    return desk().events.with([](std::deque<json::Value>& q) -> std::optional<json::Value> {
        if (q.empty()) return std::nullopt;
        auto e = std::move(q.front());
        q.pop_front();
        return e;
    });
}

// Each event goes to exactly one poller, in queue order. A wake-up that
// comes while a poller is between its look at the queue and its wait is kept
// by the signal; one lost to a poller that timed out at the same moment is
// made up for by that poller's last look.
Task<Reply> next_event(Service& s, const json::Value& params) {
    auto t = desk().timings.get();
    auto wait = t.event_wait;
    if (auto ms = unsigned_param(params, "timeout_ms"))
        wait = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, t.longest_event_wait.count()));
    const auto follows_v = param(params, "changes");
    const bool follows = follows_v && follows_v->is_boolean() && follows_v->get<bool>();
    const Instant deadline = s.mono->now() + wait;
    for (;;) {
        if (auto e = next_queued()) co_return std::move(*e);
        if (auto e = next_change(follows)) co_return std::move(*e);
        if (s.mono->now() >= deadline) co_return nullptr;
        auto waiting = desk().event_signal.wait();
        auto sleeping = runtime::sleep_until(*s.mono, deadline);
        co_await runtime::race(std::move(waiting), std::move(sleeping));
    }
}

}  // namespace

Task<Answer> ask_full(Service& s, json::Value event, std::optional<GrantKey> grant) {
    auto& d = desk();
    const auto wait = d.timings.get().approval_wait;
    const std::uint64_t id = d.next_id.fetch_add(1) + 1;
    auto slot = std::make_shared<AnswerSlot>(co_await asio::this_coro::executor, std::move(grant));
    d.pending.with([&](auto& pending) { pending[id] = slot; });
    event["id"] = id;
    // From the question, as the unlock polls are.
    const Instant deadline = s.mono->now() + wait;
    emit(std::move(event));
    auto receiving = slot->channel.async_receive(asio::as_tuple(asio::use_awaitable));
    auto sleeping = runtime::sleep_until(*s.mono, deadline);
    auto got = co_await runtime::race(std::move(receiving), std::move(sleeping));
    d.pending.with([&](auto& pending) { pending.erase(id); });
    if (auto* received = std::get_if<0>(&got)) {
        auto& [ec, answer] = *received;
        if (!ec) co_return std::move(answer);
    }
    co_return Answer{};
}

Task<bool> ask(Service& s, json::Value event, std::optional<GrantKey> grant) {
    auto answer = co_await ask_full(s, std::move(event), std::move(grant));
    co_return answer.allow;
}

namespace {

// Now plus that many minutes; none (a grant until the grants are cleared)
// when that lies beyond the clock's range.
std::optional<Instant> minutes_from(Instant now, std::uint64_t minutes) {
    const auto room = std::chrono::duration_cast<std::chrono::minutes>(Instant::max() - now).count();
    if (minutes > static_cast<std::uint64_t>(room)) return std::nullopt;
    return now + std::chrono::minutes(static_cast<std::int64_t>(minutes));
}

// Grants only what the pending approval asked about: its own key and
// program, never ones the answer names. An answer that names another key
// still decides its approval but leaves no grant.
Reply answer(Service& s, const json::Value& params) {
    auto id = unsigned_param(params, "id");
    if (!id) return failed("id");
    auto allow_v = param(params, "allow");
    const bool allow = allow_v && allow_v->is_boolean() && allow_v->get<bool>();
    const std::string* remember = text_param(params, "remember");
    // When the answer names a key, it must be the one asked about.
    const json::Value* fingerprint = param(params, "fingerprint");
    auto& d = desk();
    auto slot = d.pending.with([&](auto& pending) -> std::shared_ptr<AnswerSlot> {
        auto node = pending.extract(*id);
        return node ? std::move(node.mapped()) : nullptr;
    });
    if (!slot) return failed("no such approval");
    const bool remembered = remember && (*remember == "minutes" || *remember == "until_lock");
    if (allow && remembered && slot->grant && (!fingerprint || *fingerprint == slot->grant->fingerprint)) {
        std::optional<Instant> deadline;
        GrantKey key = *slot->grant;
        // Only a grant until the lock keeps to the terminal it was given in.
        if (*remember == "minutes") {
            deadline = minutes_from(s.mono->now(), unsigned_param(params, "minutes").value_or(10));
            key.session.clear();
        }
        d.ssh_grants.with([&](auto& grants) { grants[std::move(key)] = deadline; });
    }
    (void)slot->channel.try_send(boost::system::error_code{}, Answer{allow, remember ? *remember : "once"});
    return nullptr;
}

Reply activity() {
    return desk().activity.with([](const std::deque<json::Value>& log) {
        json::Value out = json::Value::array();
        for (const auto& e : log) out.push_back(e);
        return out;
    });
}

// ---- the servers' commands ----

Slot<Server>& slot_of(Kind kind) {
    auto& d = desk();
    switch (kind) {
        case Kind::bridge: return d.bridge;
        case Kind::agent: return d.agent;
        case Kind::cli: break;
    }
    return d.cli;
}

Outcome<std::string> address_of(Service& s, Kind kind, const json::Value& params) {
    switch (kind) {
        case Kind::bridge: return bridge_address(s);
        case Kind::agent: return agent_address(s, params);
        case Kind::cli: break;
    }
    return cli_address(s);
}

// A running server is left as it is; one whose loop ended is cleared first.
Reply start_server(Kind kind, const json::Value& params) {
    auto& slot = slot_of(kind);
    auto status = running(slot);
    if (status["running"] == true) return status;
    stop(slot);
    auto s = svc();
    if (!s) return std::unexpected(std::move(s).error());
    auto address = address_of(**s, kind, params);
    if (!address) return std::unexpected(std::move(address).error());
    auto server = start(**s, kind, std::move(*address));
    if (!server) return std::unexpected(std::move(server).error());
    slot.set(std::move(*server));
    return running(slot);
}

Reply stop_server(Kind kind) {
    stop(slot_of(kind));
    return nullptr;
}

struct ServerCommand {
    std::string_view name;
    Kind kind;
    enum { start, stop, status } does;
};

// clang-format off
constexpr ServerCommand server_commands[] = {
    {"desktop_bridge_start",  Kind::bridge, ServerCommand::start},
    {"desktop_bridge_stop",   Kind::bridge, ServerCommand::stop},
    {"desktop_bridge_status", Kind::bridge, ServerCommand::status},
    {"desktop_agent_start",   Kind::agent,  ServerCommand::start},
    {"desktop_agent_stop",    Kind::agent,  ServerCommand::stop},
    {"desktop_agent_status",  Kind::agent,  ServerCommand::status},
    {"desktop_cli_start",     Kind::cli,    ServerCommand::start},
    {"desktop_cli_stop",      Kind::cli,    ServerCommand::stop},
    {"desktop_cli_status",    Kind::cli,    ServerCommand::status},
};
// clang-format on

}  // namespace

// ---- the vault, the activity log, browser errors ----

void forget_grants() {
    desk().ssh_grants.with([](auto& grants) { grants.clear(); });
    cli::state().forget_grants();
}

bool unlocked(Service& s) {
    return s.unlocked.with([](const std::optional<Unlocked>& u) { return u.has_value(); });
}

void background_sync(Service& s) {
    s.runtime().spawn([](Service& s) -> Task<void> { (void)co_await s.secrets_sync(); }(s));
}

Task<bool> wait_unlocked(Service& s, std::string source) {
    if (unlocked(s)) co_return true;
    auto& d = desk();
    // Listed before the request is queued: a refusal that drops the request
    // also answers this wait.
    auto wait = std::make_shared<UnlockWait>(d.quiet.get_executor());
    d.unlock_waits.with([&](auto& waits) { waits.push_back(wait); });
    struct Leave {
        std::shared_ptr<UnlockWait>& wait;
        ~Leave() {
            desk().unlock_waits.with([&](auto& waits) { std::erase(waits, wait); });
        }
    } leave{wait};
    json::Value request = json::Value::object();
    request["type"] = "unlock_request";
    request["source"] = std::move(source);
    // The polls count from the request: a clock moved by whoever saw the
    // request before this sleeps still ends the first poll.
    const auto t = d.timings.get();
    Instant poll = s.mono->now() + t.unlock_poll;
    emit(std::move(request));
    for (int i = 0; i < t.unlock_polls; ++i, poll = s.mono->now() + t.unlock_poll) {
        auto woken = wait->woken.wait();
        auto sleeping = runtime::sleep_until(*s.mono, poll);
        co_await runtime::race(std::move(woken), std::move(sleeping));
        if (unlocked(s)) co_return true;
        if (wait->refused.load()) co_return false;
    }
    co_return false;
}

void unlock_refused() {
    auto& d = desk();
    d.events.with([](std::deque<json::Value>& q) {
        std::erase_if(q, [](const json::Value& e) {
            return e.is_object() && e.value("type", json::Value()) == "unlock_request" &&
                   e.value("source", json::Value()) != "browser";
        });
    });
    auto waits = d.unlock_waits.get();
    for (auto& wait : waits) {
        wait->refused.store(true);
        wait->woken.notify();
    }
}

void log_activity(Service& s, std::string kind, std::string detail) {
    json::Value entry = json::Value::object();
    entry["at"] = s.clock->now().rfc3339();
    entry["kind"] = std::move(kind);
    entry["detail"] = std::move(detail);
    desk().activity.with([&](std::deque<json::Value>& log) {
        log.push_front(std::move(entry));
        while (log.size() > activity_len) log.pop_back();
    });
}

browser::HostError host_err(const Failure& f) {
    using browser::HostCode;
    using browser::HostError;
    const std::string text = f.chained();
    if (text == "locked") return HostError::locked();
    // A browser error carried through the service keeps its code.
    if (const Coded* c = f.coded(); c && c->message == text) {
        for (auto code = HostCode::locked; code != HostCode::error; code = HostCode(std::uint8_t(code) + 1))
            if (browser::code_text(code) == c->code) return HostError::make(code, c->message);
    }
    return HostError::make(HostCode::error, text);
}

Task<Reply> desktop_call(Service& s, std::string_view name, const json::Value& params) {
    desk();
    if (name == "desktop_next_event") co_return co_await next_event(s, params);
    if (name == "desktop_answer") co_return answer(s, params);
    if (name == "desktop_activity") co_return activity();
    if (name == "desktop_unlock_refused") {
        unlock_refused();
        co_return nullptr;
    }
    if (name == "desktop_forget_grants") {
        forget_grants();
        co_return nullptr;
    }
    // The command-line settings apply also to a server already running.
    if (name == "desktop_cli_start") cli::state().configure(params);
    if (name == "desktop_cli_stop") cli::state().forget_grants();
    if (name == "desktop_cli_revoke") {
        cli::state().revoke(text_param(params, "session"), text_param(params, "scope"));
        co_return nullptr;
    }
    if (name == "desktop_cli_status") {
        auto status = running(desk().cli);
        status["grants"] = cli::state().grants(s.mono->now());
        co_return status;
    }
    if (name == "desktop_browser_register") co_return browser_register(s, params);
    if (name == "desktop_browser_unregister") co_return browser_unregister(s);
    if (serves(name)) co_return co_await desk_command(s, name, params);
    for (const auto& c : server_commands) {
        if (c.name != name) continue;
        switch (c.does) {
            case ServerCommand::start: co_return start_server(c.kind, params);
            case ServerCommand::stop: co_return stop_server(c.kind);
            case ServerCommand::status: {
                if (c.kind == Kind::agent) co_return agent_status(s);
                auto status = running(slot_of(c.kind));
                if (c.kind == Kind::bridge) status["registered"] = bridge_registered(s);
                co_return status;
            }
        }
    }
    co_return std::unexpected(unknown_method(name));
}

}  // namespace tb::service::desktop_api
