#include "bridge.hpp"

#include "lane.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/wait.h>

namespace tb::bridge {

Args args(std::span<const char* const> argv) {
    Args a;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string>* slot = arg == "--socket" ? &a.socket
                                           : arg == "--pipe" ? &a.pipe
                                           : arg == "--app"  ? &a.app
                                                             : nullptr;
        if (!slot) continue;
        if (i + 1 < argv.size()) *slot = argv[++i];
        else slot->reset();
    }
    return a;
}

std::string not_running_reply(std::span<const std::uint8_t> request) {
    using nlohmann::json;
    // The id is written back, and writing recurses: a request nested deeper
    // than any real one counts as unreadable.
    constexpr int max_depth = 128;
    bool too_deep = false;
    auto limit = [&](int depth, json::parse_event_t, json&) {
        if (depth > max_depth) too_deep = true;
        return !too_deep;
    };
    json parsed = json::parse(request.begin(), request.end(), limit, false);
    json id = nullptr;
    if (!too_deep && parsed.is_object()) {
        if (auto it = parsed.find("id"); it != parsed.end()) id = std::move(*it);
    }
    json reply = {
        {"error", {{"code", "app_not_running"}, {"message", "Open the tambrel app to use your logins."}}},
        {"id", std::move(id)},
    };
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

std::optional<asio::local::stream_protocol::endpoint> endpoint(const std::string& path, std::string& error) {
    try {
        return asio::local::stream_protocol::endpoint(path);
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace

asio::awaitable<std::expected<Socket, std::string>> connect(const std::optional<std::string>& path, uid_t uid) {
    if (!path) co_return std::unexpected(std::string("no --socket"));
    std::string error;
    auto ep = endpoint(*path, error);
    if (!ep) co_return std::unexpected(error);
    Socket socket(co_await asio::this_coro::executor);
    auto [ec] = co_await socket.async_connect(*ep, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(ec.message());
    // The frames carry the user's logins: only a server of the same user
    // may have them.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        co_return std::unexpected(std::string(std::strerror(errno)));
    if (peer.uid != uid) co_return std::unexpected(std::string("the socket's server runs as another user"));
    co_return std::move(socket);
}

void launch(const std::string& app) {
    // Everything the children use is made before the fork: after it only
    // async-signal-safe calls are allowed.
    const char* argv[] = {app.c_str(), "--background", nullptr};
    pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        ::setsid();
        // The grandchild is re-parented at once, so nothing is left to reap.
        if (::fork() != 0) ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
        // Holding the browser's channel open would keep it alive after the bridge.
        ::close_range(3, ~0U, 0);
        // The bridge's own ignored broken-pipe signal would otherwise carry over.
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

asio::awaitable<std::optional<Socket>> connect_or_launch(const Args& a, const Options& o) {
    auto first = co_await connect(a.socket, o.peer_uid);
    if (first) co_return std::move(*first);
    if (!a.app) co_return std::nullopt;
    o.start_app(*a.app);
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int i = 0; i < o.attempts; ++i) {
        pause.expires_after(o.pause);
        co_await pause.async_wait(asio::use_awaitable);
        auto next = co_await connect(a.socket, o.peer_uid);
        if (next) co_return std::move(*next);
    }
    co_return std::nullopt;
}

namespace {

using InputLane = Lane<std::optional<Body>>;
using OutputLane = Lane<std::error_code>;

// g++ 12 can destroy temporaries made inside a co_await's arguments twice,
// so every argument below is a named value.
asio::awaitable<std::optional<Body>> read_input(InputLane& lane, int fd) {
    std::function<std::optional<Body>()> job = [fd] { return read_frame(fd); };
    auto r = co_await lane.call(std::move(job));
    if (!r) co_return std::nullopt;
    co_return std::move(*r);
}

// True when the frame was written whole.
asio::awaitable<bool> write_output(OutputLane& lane, int fd, std::shared_ptr<const Body> body) {
    std::function<std::error_code()> job = [fd, body] { return write_frame(fd, *body); };
    auto r = co_await lane.call(std::move(job));
    co_return r && !*r;
}

asio::awaitable<void> browser_to_app(Socket& socket, InputLane& in, int fd) {
    for (;;) {
        auto body = co_await read_input(in, fd);
        if (!body) co_return;
        std::span<const std::uint8_t> view = *body;
        auto ec = co_await write_frame(socket, view);
        if (ec) co_return;
    }
}

asio::awaitable<void> app_to_browser(Socket& socket, OutputLane& out, int fd) {
    for (;;) {
        auto body = co_await read_frame(socket);
        if (!body) co_return;
        auto shared = std::make_shared<const Body>(std::move(*body));
        body.reset();
        bool written = co_await write_output(out, fd, shared);
        if (!written) co_return;
    }
}

}  // namespace

asio::awaitable<void> relay(Socket& socket, const Options& o) {
    using namespace asio::experimental::awaitable_operators;
    auto loop = co_await asio::this_coro::executor;
    InputLane in(loop);
    OutputLane out(loop);
    // The first loop to end cancels the other, mid-frame if need be.
    auto both = browser_to_app(socket, in, o.input) || app_to_browser(socket, out, o.output);
    co_await std::move(both);
    socket.close();
}

asio::awaitable<void> answer_not_running(const Options& o) {
    auto loop = co_await asio::this_coro::executor;
    InputLane in(loop);
    OutputLane out(loop);
    for (;;) {
        auto request = co_await read_input(in, o.input);
        if (!request) co_return;
        auto text = not_running_reply(*request);
        auto reply = std::make_shared<const Body>(text.begin(), text.end());
        bool written = co_await write_output(out, o.output, reply);
        if (!written) co_return;
    }
}

namespace {

asio::awaitable<void> flow(Args a, Options o) {
    try {
        auto socket = co_await connect_or_launch(a, o);
        if (socket) co_await relay(*socket, o);
        else co_await answer_not_running(o);
    } catch (const std::exception&) {
        // Every end of the flow is an ordinary end.
    }
}

}  // namespace

int run(const Args& a, const Options& o) {
    // A peer that closed its end makes a write fail, not the process end.
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<asio::io_context> loop;
    try {
        loop.emplace(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        return 1;
    }
    try {
        asio::co_spawn(*loop, flow(a, o), asio::detached);
        loop->run();
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace tb::bridge
