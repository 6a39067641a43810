/*
 * Works out which process is behind a command-line connection, decides whether it may ask for
 * values, and keeps the grants that spare later requests the question. The caller record is built
 * from /proc and checked against the process the socket reports; the checks on programs and
 * agents, and the grants by session, all read from that record. One mutex guards the settings and
 * grants, and is never held while the user is asked. Asking goes through the desktop event queue
 * and only reports the answer: a grant exists only once `remember` is called.
 */
#include "desktop_cli.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fmt/format.h>

#include "params.hpp"
#include "text.hpp"

namespace tb::service::desktop_api::cli {
namespace {

constexpr std::size_t max_chain = 16;

std::optional<pid_t> parent_of(pid_t pid) {
    auto stat = proc_stat(pid);
    if (!stat) return std::nullopt;
    return stat->parent;
}

// Cut at the first newline or NUL and made valid UTF-8, since a process may set any bytes here and
// the name can end up in a JSON event.
std::optional<std::string> comm_of(pid_t pid) {
    auto comm = read_small(fmt::format("/proc/{}/comm", pid));
    if (!comm) return std::nullopt;
    if (auto nl = comm->find('\n'); nl != std::string::npos) comm->resize(nl);
    if (auto nul = comm->find('\0'); nul != std::string::npos) comm->resize(nul);
    return text::utf8_lossy(*comm);
}

struct KnownAgent {
    std::string_view file;
    std::string_view name;
};
// Files are in lower case because the lookup lowers only its input. The count must match the rows:
// a spare entry would have an empty file and match an empty name.
constexpr std::array<KnownAgent, 10> known_agents{{
    {"claude", "Claude Code"},
    {"codex", "Codex"},
    {"cursor", "Cursor"},
    {"cursor helper", "Cursor"},
    {"cursor helper (plugin)", "Cursor"},
    {"cursor-agent", "Cursor"},
    {"gemini", "Gemini CLI"},
    {"aider", "Aider"},
    {"opencode", "opencode"},
    {"windsurf", "Windsurf"},
}};

// A grant for a caller whose session is unknown would be shared by every
// such caller; they are asked each time instead.
bool grantable(std::string_view session) { return !session.empty() && session != "sid:-1"; }

// Fractions are dropped, so 59.9 seconds count as 59; negative when `to` lies before `from`.
std::int64_t whole_secs(Instant from, Instant to) {
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

std::string_view optional_text(const json::Value& v, std::string_view key) {
    auto t = text_param(v, key);
    return t ? std::string_view(*t) : std::string_view();
}

}  // namespace

// ---- the caller ----

std::optional<ProcInfo> proc_info(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto parent = parent_of(pid);
    if (!parent) return std::nullopt;
    // Only an unreadable parent fails the lookup. A path or name that can't be read becomes empty,
    // so the process can still be part of a chain.
    return ProcInfo{*parent, exe_path(pid).value_or(""), comm_of(pid).value_or("")};
}

std::string file_name(std::string_view path) {
    auto slash = path.rfind('/');
    // A path ending in a slash comes back whole rather than as an empty name: "/usr/bin/x" gives
    // "x", "/usr/bin/" stays as it is.
    if (slash == std::string_view::npos || slash + 1 == path.size()) return std::string(path);
    return std::string(path.substr(slash + 1));
}

// Files, not texts: a link, a path in another case or a planted
// "<path> (deleted)" names no other file.
bool same_file(const Caller& caller, const std::string& path) {
    if (!caller.process || caller.path.ends_with(" (deleted)")) return false;
    auto file = file_key(path);
    return file && *file == caller.process->exe;
}

std::optional<std::string> agent_named(std::string_view path) {
    std::string file = text::ascii_lower(file_name(path));
    if (file.ends_with(".exe")) file.resize(file.size() - 4);
    for (const auto& a : known_agents)
        if (file == a.file) return std::string(a.name);
    // Here the last part of the path is not the program's name: "/x/claude/versions/abc" yields
    // "abc", which no row matches, so the directory decides.
    if (path.find("/claude/versions/") != std::string_view::npos ||
        path.find("\\claude\\versions\\") != std::string_view::npos)
        return "Claude Code";
    return std::nullopt;
}

Caller caller_unix(std::optional<pid_t> pid) {
    Caller c;
    if (!pid || *pid <= 0) return c;
    if (auto info = proc_info(*pid)) {
        c.path = info->path;
        c.name = info->path.empty() ? info->comm : file_name(info->path);
    }
    // A failed getsid gives "sid:-1", which `grantable` turns down.
    c.session = fmt::format("sid:{}", static_cast<long>(::getsid(*pid)));
    if (auto exe = exe_file(*pid); exe && !c.path.empty()) c.process = PeerProcess{*pid, *exe, 0, 0};
    pid_t current = *pid;
    // Collects ancestors only, nearest first, and stops below pid 1. For a caller 600 under 500
    // under 400 under 1, the chain holds 500 and 400. The step limit bounds the walk even if
    // processes change while it reads them.
    for (std::size_t step = 0; step < max_chain; ++step) {
        auto here = proc_info(current);
        if (!here || here->parent < 2) break;
        auto up = proc_info(here->parent);
        if (!up) break;
        // A name an ancestor gives itself can only add a refusal here.
        if (!c.agent) c.agent = agent_named(up->shown());
        c.chain.push_back(file_name(up->shown()));
        current = here->parent;
    }
    return c;
}

// On a mismatch the path and process are emptied, which makes `allowed_program` answer false,
// while the name, session and chain stay for display.
Caller connected_caller(int fd) {
    auto process = peer_process(fd);
    if (!process) {
        // What the process calls itself is still shown; it passes no check.
        Caller unknown = caller_unix(peer_pid(fd));
        unknown.path.clear();
        unknown.process.reset();
        return unknown;
    }
    Caller c = caller_unix(process->pid);
    // The executable read for the record must be the one the connection's
    // process runs; else the record names another program.
    if (!c.process || c.process->exe != process->exe) {
        c.path.clear();
        c.process.reset();
        return c;
    }
    c.process = process;
    return c;
}

// ---- errors ----

Err err(const Failure& f) {
    // The code is kept only while the coded error's text is also the failure's message; otherwise
    // the message goes out under the plain code "error".
    if (const Coded* c = f.coded(); c && c->message == f.message()) return {c->message, c->code};
    return {f.message(), "error"};
}

// ---- the state ----

bool live(const Grant& g, Instant now) {
    // Use renews only the idle limit. The life limit runs from when the grant was made, so a grant
    // in constant use still ends.
    return whole_secs(g.made, now) < grant_life_secs && whole_secs(g.used, now) < grant_idle_secs;
}

void State::configure(const json::Value& params) {
    auto on = [&](std::string_view key) {
        auto v = param(params, key);
        return v && v->is_boolean() && v->get<bool>();
    };
    // Built from scratch, so each call replaces every setting: a switch that is absent or not a
    // boolean turns off, and an empty "cli_path" counts as none.
    Settings next;
    if (auto p = text_param(params, "cli_path"); p && !p->empty()) next.cli_path = *p;
    next.allow_other = on("allow_other");
    next.shell_auto = on("shell_auto");
    next.test_ignore_parent_agents = on("test_ignore_parent_agents");
    std::lock_guard lock(mutex_);
    settings_ = std::move(next);
}

Settings State::settings() {
    std::lock_guard lock(mutex_);
    return settings_;
}

bool State::allowed_program(const Caller& caller) {
    // Resolving touches the file system, so it happens outside the lock.
    // Only the executable the kernel names counts, never a name the
    // process gave itself.
    if (caller.path.empty()) return false;
    const Settings now = settings();
    if (now.cli_path && same_file(caller, *now.cli_path)) return true;
    const std::string name = text::ascii_lower(file_name(caller.path));
    return caller.process && now.allow_other && (name == "tambrel" || name == "tambrel.exe");
}

std::optional<Err> State::no_agents(const Caller& caller, const json::Value& request) {
    std::optional<std::string> agent;
    // The setting ignores only an agent found among the ancestors; one the request names itself is
    // still refused below.
    if (!settings().test_ignore_parent_agents) agent = caller.agent;
    if (!agent) {
        if (auto own = optional_text(request, "agent"); !own.empty()) agent = std::string(own);
    }
    if (!agent) return std::nullopt;
    return Err{fmt::format("{} can't read values from tambrel. Ask the user to run `tambrel agent grant -p VAULT "
                           "--ttl 8h` in their own terminal; then `tambrel run` works with the output masked.",
                           *agent),
               "agent"};
}

bool State::approved(const std::string& session, std::span<const std::string> scopes, Instant now) {
    // Nothing to approve, so this holds even for a session that could not have a grant.
    if (scopes.empty()) return true;
    if (!grantable(session)) return false;
    std::lock_guard lock(mutex_);
    std::erase_if(grants_, [&](const auto& e) { return !live(e.second, now); });
    // All scopes are checked before one is renewed: with a grant for "a" only, asking for "a" and
    // "b" returns false and leaves the idle time of "a" alone. It also means `at` below finds
    // every key, as the lock is held throughout.
    for (const auto& scope : scopes)
        if (!grants_.contains({session, scope})) return false;
    for (const auto& scope : scopes) grants_.at({session, scope}).used = now;
    return true;
}

void State::remember(const Caller& caller, std::span<const std::string> scopes, Instant now) {
    if (!grantable(caller.session)) return;
    std::lock_guard lock(mutex_);
    // Remembering a scope again replaces its grant and restarts both limits.
    for (const auto& scope : scopes) grants_[{caller.session, scope}] = Grant{caller.name, now, now};
}

json::Value State::grants(Instant now) {
    json::Value out = json::Value::array();
    std::lock_guard lock(mutex_);
    std::erase_if(grants_, [&](const auto& e) { return !live(e.second, now); });
    for (const auto& [key, g] : grants_) {
        // The nearer limit counts, rounded down to minutes: 119 seconds left shows 1, and a grant
        // in its last minute shows 0 though it is still live.
        const auto left = std::min(grant_life_secs - whole_secs(g.made, now), grant_idle_secs - whole_secs(g.used, now));
        out.push_back({{"session", key.first}, {"scope", key.second}, {"program", g.program}, {"minutes_left", left / 60}});
    }
    return out;
}

void State::revoke(const std::string* session, const std::string* scope) {
    std::lock_guard lock(mutex_);
    std::erase_if(grants_, [&](const auto& e) {
        // A null argument matches everything, so a session alone drops all its scopes and two
        // nulls drop every grant.
        return (!session || e.first.first == *session) && (!scope || e.first.second == *scope);
    });
}

void State::forget_grants() {
    std::lock_guard lock(mutex_);
    grants_.clear();
}

State& state() {
    // Never freed, so code still running during exit can keep using it.
    static State& s = *new State;
    return s;
}

// ---- the approval ----

Task<CliResult<Approval>> approve(Service& s, std::string action, const Caller& caller,
                                  std::vector<std::string> scopes, std::vector<std::string> names,
                                  const json::Value& request, json::Value extra) {
    json::Value event = json::Value::object();
    event["type"] = "cli_approve";
    event["action"] = std::move(action);
    event["program"] = caller.name;
    event["chain"] = caller.chain;
    event["session"] = caller.session;
    event["scopes"] = std::move(scopes);
    event["names"] = std::move(names);
    event["command"] = std::string(optional_text(request, "argv"));
    // Applied last, so a key in `extra` replaces a field set above; "id" is set later, in
    // `ask_full`, and can't be replaced from here.
    if (extra.is_object())
        for (auto& [key, value] : extra.items()) event[key] = std::move(value);
    // No grant key is passed, so the answer leaves no SSH grant. A question that times out comes
    // back as not allowed and ends as "denied" too.
    auto answer = co_await ask_full(s, std::move(event));
    if (!answer.allow) co_return std::unexpected(Err{"not allowed in tambrel", "denied"});
    // Only "until_lock" asks to be remembered here; "once" and "minutes" both allow just this
    // request.
    co_return Approval{answer.remember == "until_lock"};
}

}  // namespace tb::service::desktop_api::cli
