// The three local socket servers: the run folder and the socket paths,
// starting, stopping and reporting a server, the accept loop with its
// same-user check, and what Linux tells about the peer of a connection.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop_api.hpp"

namespace tb::service::desktop_api {

using Socket = asio::local::stream_protocol::socket;
// Awaits an operation for its error code and result instead of a throw.
inline constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);

enum class Kind : std::uint8_t { bridge, agent, cli };

// A file as the kernel tells files apart: a link, a copy or a name never
// passes for another file.
struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

// The peer process of a connection as it was when it connected. Each
// request is checked against it again (`still_connected`): a process that
// exec'd another program since, or that shares the connection with
// another process, is no longer this peer.
struct PeerProcess {
    pid_t pid = 0;
    FileKey exe;
    std::uint64_t started = 0;  // clock ticks after boot
    ino_t socket = 0;           // the peer's end of the connection
};

// The peer's executable: its full path, what grants and logs go by, and
// its file name, the label shown. An unreadable or deleted one has an
// empty path, the label "an unknown program" and no process.
struct PeerProgram {
    std::string path;
    std::string label;
    std::optional<PeerProcess> process;
    std::string session;  // "sid:N"; empty when unknown
    // The path, else the label.
    const std::string& shown() const { return path.empty() ? label : path; }
};

// ---- paths ----

// <data dir>/run, made if missing and narrowed to the owner (0700) always.
Outcome<std::filesystem::path> run_dir(Service& s);
Outcome<std::string> bridge_address(Service& s);
Outcome<std::string> cli_address(Service& s);
// The "address" parameter when it is a non-empty text (no run folder is
// made then), else the run folder's "ssh-agent.sock".
Outcome<std::string> agent_address(Service& s, const json::Value& params);

// ---- servers ----

// The listening socket of a server, owned by its accept loop.
struct Listener;

// A server's accept loop as its starter holds it. Safe to keep after the
// runtime the loop ran on is gone.
struct AcceptLoop {
    // Closes the listener; the loop ends soon after, and the connections it
    // accepted run on. Any thread.
    void abort();
    bool ended() const { return done.load(); }
    // Blocks the calling thread until the loop has ended.
    void wait_ended() const { done.wait(false); }

    std::weak_ptr<Listener> listener;
    std::atomic<bool> done{false};
};

// Connections each server keeps at once, and of those, the connections of
// one peer process. A newcomer past either takes the place of the
// connection of that set that has waited longest for a request; when none
// waits, the newcomer is closed.
inline constexpr std::size_t most_connections = 64;
inline constexpr std::size_t most_per_peer = 16;

// What serves an accepted connection instead of its kind's server (tests).
using Serve = std::function<Task<void>(Socket)>;

// Binds the socket at `address` (0600) and accepts on the service's
// runtime, each connection of this user's as its own task. Refused while
// something answers there; a stale socket of this user's is replaced, and
// any other file at the path is left alone (binding then fails).
Outcome<Server> start(Service& s, Kind kind, std::string address, Serve serve = {});
// Empties the slot, ends its accept loop and removes its socket.
void stop(Slot<Server>& slot);
// {"running": false}, or {"running": true, "address": …} while the slot
// holds a server whose accept loop has not ended.
json::Value running(Slot<Server>& slot);

// The servers of the kinds, each given one connection of this user's.
Task<void> serve_bridge(Service& s, Socket peer, std::optional<PeerProcess> process = std::nullopt);
Task<void> serve_agent(Service& s, Socket peer, PeerProgram program);
Task<void> serve_cli(Service& s, Socket peer);

// `read` started once the peer's first byte is there and given the frame
// wait (Timings) from then; none when it takes longer, when no byte comes
// within the idle wait, or when waiting for that byte fails. The caller
// closes the connection then.
template <class T>
Task<std::optional<T>> read_in_time(Service& s, Socket& peer, Task<T> read);
// The next frame of a bridge or command-line peer, as the frame reader
// gives it; an error when it is not whole in time.
Task<Result<std::optional<json::Value>>> read_frame(Service& s, Socket& peer);

// ---- the peer of a connected Unix socket ----

// Whether the peer runs under this process's real user id; false when its
// credentials cannot be read.
bool same_user(int fd);
std::optional<pid_t> peer_pid(int fd);
// A process's executable as the kernel names it; none when it cannot be
// read (the process is gone, or made itself undumpable).
std::optional<std::string> exe_path(pid_t pid);
// The file at the path, links followed; none when it cannot be read.
std::optional<FileKey> file_key(const std::string& path);
// The executable a process runs, as a file; none when it cannot be read or
// was deleted (its name then ends in " (deleted)", which a planted link of
// that name must not answer for).
std::optional<FileKey> exe_file(pid_t pid);
// Fields 4 and 22 of /proc/<pid>/stat.
struct ProcStat {
    pid_t parent = 0;
    std::uint64_t started = 0;
};
std::optional<ProcStat> proc_stat(pid_t pid);
// The first 4 KiB of a small file such as one of /proc's; none when it
// cannot be read or is empty.
std::optional<std::string> read_small(const std::string& path);
// The peer's process, its executable and its end of the connection; none
// when any of them cannot be read.
std::optional<PeerProcess> peer_process(int fd);
// Whether the process still runs the executable it connected with, wrote
// the first byte of the request just read from `fd` (the server's end),
// holds the connection, and is the only process of this user that does.
bool still_connected(const PeerProcess& p, int fd);
PeerProgram peer_program(int fd);
// The program of a connection for a request: the one it connected as while
// that process is still the connection's only holder, else the unknown
// program. Runs on the blocking pool.
Task<PeerProgram> program_now(Service& s, const PeerProgram& at_connect, int fd);

}  // namespace tb::service::desktop_api
