// tambrel-bridge: the browser extension's native-messaging host. Relays the
// frames of standard input and output, unchanged, to the application's
// bridge socket; starts the application in the background when nobody
// answers, and answers each request itself while it still cannot be reached.
#pragma once

#include "frame.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace tb::bridge {

struct Args {
    std::optional<std::string> socket;
    std::optional<std::string> pipe;  // accepted, never used
    std::optional<std::string> app;
};

// The command line, the program's own name first.
Args args(std::span<const char* const> argv);

// The reply to a request while the application cannot be reached: the
// request's "id" (null when there is none to read) beside the error.
std::string not_running_reply(std::span<const std::uint8_t> request);

// The socket at `path`, its peer running as `uid`.
asio::awaitable<std::expected<Socket, std::string>> connect(const std::optional<std::string>& path, uid_t uid);

// Starts the application's program with the single argument "--background",
// in a session of its own with descriptors 0 to 2 on /dev/null, so nothing
// it prints reaches the browser's channel. Never waits for it; a failure to
// start it is ignored.
void launch(const std::string& app);

struct Options {
    int input = STDIN_FILENO;
    int output = STDOUT_FILENO;
    int attempts = 60;
    std::chrono::milliseconds pause{250};
    uid_t peer_uid = ::getuid();
    std::function<void(const std::string&)> start_app = launch;
};

// One connect; with an app, one launch and up to `attempts` more connects,
// `pause` apart.
asio::awaitable<std::optional<Socket>> connect_or_launch(const Args& a, const Options& o);
// Both directions at once until the first ends.
asio::awaitable<void> relay(Socket& socket, const Options& o);
// Every request answered with the not-running reply until input ends.
asio::awaitable<void> answer_not_running(const Options& o);

// The whole program on a loop of its own: 0 at every end of the flow, 1 with
// "Failed building the Runtime" and the cause on standard error when the
// loop cannot be made.
int run(const Args& a, const Options& o = {});

}  // namespace tb::bridge
