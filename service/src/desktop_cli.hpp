// The command-line socket: who the calling program is, whether it may talk
// to us, the settings the front end sends, the per-terminal grants that
// spare a dialog, the approval itself, and the requests of a connection.
#pragma once

#include <sys/types.h>

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desk_sockets.hpp"
#include "desktop_api.hpp"

namespace tb::secrets {
struct SecretsBook;
}
namespace tb::item_fields {
struct SecretRef;
}

namespace tb::service::desktop_api::cli {

// The program at the other end of a connection, as it was when it connected.
struct Caller {
    std::string path;     // its executable; empty when unknown
    // The file name of path; when the executable cannot be read, the
    // process's own name, which it sets itself: shown, never trusted.
    std::string name;
    std::string session;  // "sid:N"; empty when the process is unknown
    std::vector<std::string> chain;  // ancestors' file names, nearest first, at most 16
    std::optional<std::string> agent;  // the nearest ancestor that is an AI coding agent
    // Its process and executable as a file; none for an unknown program,
    // which is never the shipped client.
    std::optional<PeerProcess> process;
};

struct ProcInfo {
    pid_t parent = 0;
    std::string path;  // the executable; empty when it cannot be read
    std::string comm;  // the short name the process gives itself
    // The path, else the short name: for showing only.
    const std::string& shown() const { return path.empty() ? comm : path; }
};

std::optional<ProcInfo> proc_info(pid_t pid);
std::string file_name(std::string_view path);
// Whether the caller runs the file at the path: the same device and inode,
// never a path text (a deleted executable is never the file).
bool same_file(const Caller& caller, const std::string& path);
// The display name of an AI coding agent's program, by its path.
std::optional<std::string> agent_named(std::string_view path);
Caller caller_unix(std::optional<pid_t> pid);
// The caller of a connection: its process as the connection names it.
Caller connected_caller(int fd);

// A refused request: the message and the code the client tests.
struct Err {
    std::string message;
    std::string code;
    friend bool operator==(const Err&, const Err&) = default;
};
template <class T>
using CliResult = std::expected<T, Err>;

// A failure of the core: a coded one keeps its code, any other its top
// message with the code "error".
Err err(const Failure& f);

struct Settings {
    std::optional<std::string> cli_path;  // the program shipped with the app
    bool allow_other = false;             // also programs named "tambrel"
    bool shell_auto = false;              // shell reads need no grant
    bool test_ignore_parent_agents = false;
};

struct Grant {
    std::string program;
    Instant made;
    Instant used;
};

inline constexpr std::int64_t grant_life_secs = 43'200;
inline constexpr std::int64_t grant_idle_secs = 600;

// Live below 12 hours since made and 10 minutes since last used, in whole seconds.
bool live(const Grant& g, Instant now);

// The process-wide settings and grants behind one lock, never held with
// the vault's. Callers read "now" before calling.
class State {
public:
    void configure(const json::Value& params);
    Settings settings();
    bool allowed_program(const Caller& caller);
    std::optional<Err> no_agents(const Caller& caller, const json::Value& request);
    // A live grant for every scope (none needed for no scopes); refreshes them.
    bool approved(const std::string& session, std::span<const std::string> scopes, Instant now);
    void remember(const Caller& caller, std::span<const std::string> scopes, Instant now);
    json::Value grants(Instant now);
    void revoke(const std::string* session, const std::string* scope);
    void forget_grants();

private:
    CheckedMutex mutex_;
    Settings settings_;
    // (session, scope)
    std::map<std::pair<std::string, std::string>, Grant> grants_;
};

State& state();

struct Approval {
    bool remember = false;
};

// A "cli_approve" event, answered by the user; "not allowed in tambrel"
// when declined or not answered in time.
Task<CliResult<Approval>> approve(Service& s, std::string action, const Caller& caller,
                                  std::vector<std::string> scopes, std::vector<std::string> names,
                                  const json::Value& request, json::Value extra);

// The "vault" member when it is a non-empty text.
std::optional<std::string> target(const json::Value& request);
// The vault of a reference (its own, else the default) and its storage slot.
Outcome<std::pair<ProjectId, EnvId>> resolve_ref(const secrets::SecretsBook& book, const item_fields::SecretRef& ref,
                                                 const std::optional<std::string>& default_vault);

Task<CliResult<json::Value>> handle(Service& s, const Caller& caller, const json::Value& request);
// Answers the connection's requests one after the other until it ends.
Task<void> serve(Service& s, Socket peer, Caller caller);

}  // namespace tb::service::desktop_api::cli
