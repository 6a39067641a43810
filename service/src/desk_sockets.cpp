#include "desk_sockets.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fmt/format.h>
#include <system_error>

#include "browser/frames.hpp"
#include "browser/registration.hpp"
#include "params.hpp"
#include "race.hpp"
#include "text.hpp"

namespace tb::service::desktop_api {

// The acceptor and its strand: aborting posts its close there.
struct Listener {
    explicit Listener(asio::any_io_executor ex) : strand(asio::make_strand(ex)), acceptor(strand) {}
    asio::strand<asio::any_io_executor> strand;
    asio::local::stream_protocol::acceptor acceptor;
};

namespace {

constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);

std::string as_text(const std::filesystem::path& p) { return text::utf8_lossy(p.native()); }

std::error_code last_error() { return {errno, std::system_category()}; }

// The socket address of a path; none when it does not fit (or holds a NUL,
// which would cut it short).
std::optional<sockaddr_un> address_of(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path || path.find('\0') != std::string::npos) return std::nullopt;
    std::memcpy(a.sun_path, path.data(), path.size());
    return a;
}

// Whether something accepts connections at the path. A full backlog still
// means a listener.
bool answers(const std::string& path) {
    auto a = address_of(path);
    if (!a) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool yes = ::connect(fd, reinterpret_cast<const sockaddr*>(&*a), sizeof *a) == 0 || errno == EAGAIN ||
               errno == EINPROGRESS;
    ::close(fd);
    return yes;
}

// Removes the file at the path only when it is a socket of this user's: the
// agent's path is whatever text the front end sends, and a mistyped one
// must not delete the file it names. Errors are ignored.
void remove_own_socket(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) ::unlink(path.c_str());
}

// A listening socket bound at the path, its file narrowed to 0600.
Outcome<int> listen_at(const std::string& path) {
    auto binding = [&](std::error_code ec) {
        return std::unexpected(Failure::io(ec).context(fmt::format("binding {}", path)));
    };
    auto a = address_of(path);
    if (!a) return binding(std::make_error_code(path.find('\0') == std::string::npos ? std::errc::filename_too_long
                                                                                     : std::errc::invalid_argument));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return binding(last_error());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*a), sizeof *a) != 0) {
        auto ec = last_error();
        ::close(fd);
        return binding(ec);
    }
    if (::listen(fd, SOMAXCONN) != 0 || ::chmod(path.c_str(), 0600) != 0) {
        auto ec = last_error();
        ::close(fd);
        ::unlink(path.c_str());
        return std::unexpected(Failure::io(ec));
    }
    return fd;
}

// Whether the peer is the bridge program that the browser registration
// wrote into its launcher; anything else on the bridge socket is turned
// away before a frame is read.
bool registered_bridge(Service& s, const PeerProgram& peer) {
    if (peer.path.empty()) return false;
    auto run = run_dir(s);
    if (!run) return false;
    auto program = browser::registration::launcher_program(*run / browser::registration::launcher_name);
    if (!program) return false;
    std::error_code ec;
    auto real = std::filesystem::canonical(*program, ec);
    return !ec && real.native() == peer.path;
}

// One accepted connection, on its own task.
Task<void> hand_over(Service& s, Kind kind, Socket peer, Serve serve) {
    if (serve) {
        co_await serve(std::move(peer));
        co_return;
    }
    const int fd = peer.native_handle();
    switch (kind) {
        case Kind::bridge: {
            const auto look = [&s, fd] {
                auto p = peer_program(fd);
                const bool known = registered_bridge(s, p);
                return std::pair(std::move(p), known);
            };
            auto [program, ours] = co_await s.runtime().blocking(look);
            if (!ours) {
                log_activity(s, "bridge_refused", program.shown());
                break;
            }
            co_await serve_bridge(s, std::move(peer));
            break;
        }
        case Kind::agent: {
            const auto look = [fd] { return peer_program(fd); };
            auto program = co_await s.runtime().blocking(look);
            co_await serve_agent(s, std::move(peer), std::move(program));
            break;
        }
        case Kind::cli: {
            auto pid = peer_pid(fd);
            co_await serve_cli(s, std::move(peer), pid);
            break;
        }
    }
}

// Runs a connection's task and then counts it as gone.
Task<void> counted(Task<void> task, std::shared_ptr<std::atomic<std::size_t>> open) {
    struct Leave {
        std::atomic<std::size_t>& open;
        ~Leave() { open.fetch_sub(1); }
    } leave{*open};
    co_await std::move(task);
}

Task<void> accept_loop(Service& s, Kind kind, std::shared_ptr<Listener> listener, std::shared_ptr<AcceptLoop> loop,
                       Serve serve) {
    struct Done {
        AcceptLoop& loop;
        ~Done() {
            loop.done = true;
            loop.done.notify_all();
        }
    } done{*loop};
    auto& acceptor = listener->acceptor;
    auto retry = desk().timings.get().accept_retry;
    // Only this loop adds to it, so the cap cannot be passed.
    auto open = std::make_shared<std::atomic<std::size_t>>(0);
    while (acceptor.is_open()) {
        // Connections run on the whole runtime, not on the listener's strand.
        auto [ec, peer] = co_await acceptor.async_accept(s.runtime().executor(), as_tuple);
        if (ec) {
            if (acceptor.is_open() && ec != asio::error::operation_aborted) co_await runtime::sleep(retry);
            continue;
        }
        // Another user's peer is closed before anything is read or written.
        if (!same_user(peer.native_handle())) continue;
        // Beyond the cap it is closed at once, unread.
        if (open->load() >= most_connections) continue;
        open->fetch_add(1);
        s.runtime().spawn(counted(hand_over(s, kind, std::move(peer), serve), open));
    }
}

}  // namespace

// ---- paths ----

Outcome<std::filesystem::path> run_dir(Service& s) {
    auto dir = s.dir() / "run";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(Failure::io(ec));
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    if (ec) return std::unexpected(Failure::io(ec));
    return dir;
}

namespace {
Outcome<std::string> in_run_dir(Service& s, const char* name) {
    auto dir = run_dir(s);
    if (!dir) return std::unexpected(std::move(dir).error());
    return as_text(*dir / name);
}
}  // namespace

Outcome<std::string> bridge_address(Service& s) { return in_run_dir(s, "bridge.sock"); }
Outcome<std::string> cli_address(Service& s) { return in_run_dir(s, "cli.sock"); }

Outcome<std::string> agent_address(Service& s, const json::Value& params) {
    if (auto a = text_param(params, "address"); a && !a->empty()) return *a;
    return in_run_dir(s, "ssh-agent.sock");
}

// ---- servers ----

void AcceptLoop::abort() {
    auto l = listener.lock();
    if (!l) return;
    asio::post(l->strand, [l] {
        boost::system::error_code ignored;
        l->acceptor.close(ignored);
    });
}

Outcome<Server> start(Service& s, Kind kind, std::string address, Serve serve) {
    if (answers(address)) return failed(fmt::format("something is already listening on {}", address));
    remove_own_socket(address);
    auto fd = listen_at(address);
    if (!fd) return std::unexpected(std::move(fd).error());
    auto listener = std::make_shared<Listener>(s.runtime().executor());
    boost::system::error_code ec;
    listener->acceptor.assign(asio::local::stream_protocol(), *fd, ec);
    if (ec) {
        ::close(*fd);
        ::unlink(address.c_str());
        return std::unexpected(Failure::io(ec));
    }
    auto loop = std::make_shared<AcceptLoop>();
    loop->listener = listener;
    auto strand = listener->strand;
    asio::co_spawn(strand, accept_loop(s, kind, std::move(listener), loop, std::move(serve)), [](std::exception_ptr e) {
        if (e) std::fputs("tambrel: a socket server's accept loop failed\n", stderr);
    });
    return Server{std::move(address), std::move(loop)};
}

void stop(Slot<Server>& slot) {
    auto server = slot.take();
    if (!server) return;
    server->task->abort();
    remove_own_socket(server->address);
}

json::Value running(Slot<Server>& slot) {
    auto address = slot.with([](std::optional<Server>& s) -> std::optional<std::string> {
        if (!s || s->task->ended()) return std::nullopt;
        return s->address;
    });
    json::Value out = json::Value::object();
    out["running"] = address.has_value();
    if (address) out["address"] = *address;
    return out;
}


// ---- reading in time ----

template <class T>
Task<std::optional<T>> read_in_time(Service& s, Socket& peer, Task<T> read) {
    auto [ec] = co_await peer.async_wait(Socket::wait_read, as_tuple);
    if (ec) co_return std::nullopt;
    const Instant deadline = s.mono->now() + desk().timings.get().frame_wait;
    auto won = co_await runtime::race(std::move(read), runtime::sleep_until(*s.mono, deadline));
    if (auto* r = std::get_if<0>(&won)) co_return std::move(*r);
    co_return std::nullopt;
}

template Task<std::optional<Result<std::optional<json::Value>>>> read_in_time(Service&, Socket&,
                                                                               Task<Result<std::optional<json::Value>>>);
template Task<std::optional<std::optional<crypto::Bytes>>> read_in_time(Service&, Socket&,
                                                                        Task<std::optional<crypto::Bytes>>);

Task<Result<std::optional<json::Value>>> read_frame(Service& s, Socket& peer) {
    auto frame = co_await read_in_time(s, peer, browser::read_message(peer));
    if (!frame) co_return fail(Error::io(std::make_error_code(std::errc::timed_out)));
    co_return std::move(*frame);
}

// ---- the peer ----

namespace {
std::optional<ucred> credentials(int fd) {
    ucred c{};
    socklen_t len = sizeof c;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &len) != 0 || len != sizeof c) return std::nullopt;
    return c;
}
}  // namespace

bool same_user(int fd) {
    auto c = credentials(fd);
    return c && c->uid == ::getuid();
}

std::optional<pid_t> peer_pid(int fd) {
    auto c = credentials(fd);
    // 0: the peer is in another process namespace.
    if (!c || c->pid <= 0) return std::nullopt;
    return c->pid;
}

std::optional<std::string> exe_path(pid_t pid) {
    char buf[4096];
    auto link = fmt::format("/proc/{}/exe", pid);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
    return text::utf8_lossy(std::string_view(buf, static_cast<std::size_t>(n)));
}

PeerProgram peer_program(int fd) {
    PeerProgram unknown{"", "an unknown program"};
    auto pid = peer_pid(fd);
    if (!pid) return unknown;
    auto path = exe_path(*pid);
    if (!path) return unknown;
    auto name = std::filesystem::path(*path).filename();
    if (name.empty()) return unknown;
    return {std::move(*path), as_text(name)};
}

}  // namespace tb::service::desktop_api
