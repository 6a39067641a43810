// The three local socket servers: the run folder and the socket paths,
// starting, stopping and reporting a server, the accept loop with its
// same-user check, and what Linux tells about the peer of a connection.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <boost/asio/local/stream_protocol.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop_api.hpp"

namespace tb::service::desktop_api {

using Socket = asio::local::stream_protocol::socket;

enum class Kind : std::uint8_t { bridge, agent, cli };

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
Task<void> serve_bridge(Service& s, Socket peer);
Task<void> serve_agent(Service& s, Socket peer, std::string program);
Task<void> serve_cli(Service& s, Socket peer, std::optional<pid_t> pid);

// ---- the peer of a connected Unix socket ----

// Whether the peer runs under this process's real user id; false when its
// credentials cannot be read.
bool same_user(int fd);
std::optional<pid_t> peer_pid(int fd);
// The file name of the peer's executable, else "an unknown program".
std::string peer_program(int fd);

}  // namespace tb::service::desktop_api
