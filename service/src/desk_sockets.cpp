#include "desk_sockets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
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
#include "desk_register.hpp"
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
    // The kernel then names the writer of every byte that arrives, also of
    // the bytes sent before a connection is accepted.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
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
// wrote into its launcher, started by a browser the registration wrote a
// manifest for; anything else on the bridge socket is turned away before a
// frame is read. A program of the user's that runs the launcher itself
// would otherwise relay for the extension.
bool registered_bridge(Service& s, const PeerProgram& peer) {
    if (!peer.process) return false;
    auto run = run_dir(s);
    if (!run) return false;
    auto program = browser::registration::launcher_program(*run / browser::registration::launcher_name);
    if (!program) return false;
    auto bridge = file_key(program->native());
    return bridge && *bridge == peer.process->exe && started_by_browser(s, peer.process->pid);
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
            co_await serve_bridge(s, std::move(peer), program.process);
            break;
        }
        case Kind::agent: {
            const auto look = [fd] { return peer_program(fd); };
            auto program = co_await s.runtime().blocking(look);
            co_await serve_agent(s, std::move(peer), std::move(program));
            break;
        }
        case Kind::cli:
            co_await serve_cli(s, std::move(peer));
            break;
    }
}

std::optional<ino_t> inode_of(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return st.st_ino;
}

// Counts the connection in, or says no. A set that is full gives up the
// connection of it that has waited longest for a request: a peer holding
// idle connections cannot shut out the next client. Only the accept loop
// adds, so no cap is passed.
bool admit(Kind kind, int fd, Instant now) {
    const auto inode = inode_of(fd);
    if (!inode) return false;
    const pid_t peer = peer_pid(fd).value_or(0);
    return desk().held.with([&](std::map<ino_t, Held>& held) {
        std::size_t all = 0, theirs = 0;
        Held* longest_all = nullptr;
        Held* longest_theirs = nullptr;
        auto longer = [](Held* best, Held& h) {
            if (!h.idle_since) return best;
            if (!best || std::pair(*h.idle_since, h.order) < std::pair(*best->idle_since, best->order)) return &h;
            return best;
        };
        for (auto& [ino, h] : held) {
            if (h.closing || h.kind != static_cast<std::uint8_t>(kind)) continue;
            ++all;
            longest_all = longer(longest_all, h);
            if (h.peer != peer) continue;
            ++theirs;
            longest_theirs = longer(longest_theirs, h);
        }
        Held* gives_way = nullptr;
        if (theirs >= most_per_peer) {
            if (!longest_theirs) return false;
            gives_way = longest_theirs;
        } else if (all >= most_connections) {
            if (!longest_all) return false;
            gives_way = longest_all;
        }
        const int handle = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (handle < 0) return false;
        if (gives_way) {
            // Its task sees the end of the stream and ends; it leaves the
            // count then.
            ::shutdown(gives_way->handle, SHUT_RDWR);
            gives_way->closing = true;
        }
        static std::uint64_t accepted = 0;
        held[*inode] = Held{static_cast<std::uint8_t>(kind), peer, handle, now, false, ++accepted};
        return true;
    });
}

// The process that wrote the next byte waiting on the connection; 0 when
// the kernel does not say.
pid_t next_writer(int fd) {
    char byte;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec io{&byte, 1};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    if (::recvmsg(fd, &m, MSG_PEEK | MSG_DONTWAIT) != 1) return 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred who{};
            std::memcpy(&who, CMSG_DATA(c), sizeof who);
            return who.pid;
        }
    return 0;
}

// Marks the connection as waiting for a request, or as busy with one whose
// first byte `writer` wrote.
void set_idle(int fd, std::optional<Instant> since, pid_t writer = 0) {
    const auto inode = inode_of(fd);
    if (!inode) return;
    desk().held.with([&](std::map<ino_t, Held>& held) {
        if (auto it = held.find(*inode); it != held.end()) {
            it->second.idle_since = since;
            it->second.writer = writer;
        }
    });
}

pid_t writer_of(int fd) {
    const auto inode = inode_of(fd);
    if (!inode) return 0;
    return desk().held.with([&](std::map<ino_t, Held>& held) {
        auto it = held.find(*inode);
        return it == held.end() ? 0 : it->second.writer;
    });
}

// Runs a connection's task and then counts it as gone.
Task<void> counted(Task<void> task, ino_t inode) {
    struct Leave {
        ino_t inode;
        ~Leave() {
            desk().held.with([&](std::map<ino_t, Held>& held) {
                auto it = held.find(inode);
                if (it == held.end()) return;
                ::close(it->second.handle);
                held.erase(it);
            });
        }
    } leave{inode};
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
    while (acceptor.is_open()) {
        // Connections run on the whole runtime, not on the listener's strand.
        auto [ec, peer] = co_await acceptor.async_accept(s.runtime().executor(), as_tuple);
        if (ec) {
            if (acceptor.is_open() && ec != asio::error::operation_aborted) co_await runtime::sleep(retry);
            continue;
        }
        // A program the app starts must not hold a connection open.
        ::fcntl(peer.native_handle(), F_SETFD, FD_CLOEXEC);
        // Another user's peer is closed before anything is read or written.
        if (!same_user(peer.native_handle())) continue;
        // Beyond the caps, with nothing idle to give way, it is closed at
        // once, unread.
        const int fd = peer.native_handle();
        if (!admit(kind, fd, s.mono->now())) continue;
        const ino_t inode = *inode_of(fd);
        s.runtime().spawn(counted(hand_over(s, kind, std::move(peer), serve), inode));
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

namespace {
Task<bool> readable(Socket& peer) {
    auto [ec] = co_await peer.async_wait(Socket::wait_read, as_tuple);
    co_return !ec;
}
}  // namespace

template <class T>
Task<std::optional<T>> read_in_time(Service& s, Socket& peer, Task<T> read) {
    const auto timings = desk().timings.get();
    const int fd = peer.native_handle();
    set_idle(fd, s.mono->now());
    auto waited = co_await runtime::race(readable(peer), runtime::sleep_until(*s.mono, s.mono->now() + timings.idle_wait));
    auto* ready = std::get_if<0>(&waited);
    if (!ready || !*ready) co_return std::nullopt;
    set_idle(fd, std::nullopt, next_writer(fd));
    const Instant deadline = s.mono->now() + timings.frame_wait;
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

std::optional<FileKey> file_key(const std::string& path) {
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileKey{st.st_dev, st.st_ino};
}

std::optional<FileKey> exe_file(pid_t pid) {
    auto path = exe_path(pid);
    if (!path || path->ends_with(" (deleted)")) return std::nullopt;
    // The link's target as the kernel holds it, not the text it shows.
    struct stat st{};
    if (::stat(fmt::format("/proc/{}/exe", pid).c_str(), &st) != 0 || st.st_nlink == 0) return std::nullopt;
    return FileKey{st.st_dev, st.st_ino};
}

std::optional<std::string> read_small(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out(4096, '\0');
    ssize_t n = ::read(fd, out.data(), out.size());
    ::close(fd);
    if (n <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

namespace {

std::optional<std::uint64_t> number(std::string_view word) {
    if (word.empty() || word.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char ch : word) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return v;
}

// The inode of the other end of a connected Unix socket, as the kernel's
// socket diagnostics tell it.
std::optional<ino_t> peer_socket(int fd) {
    const auto own = inode_of(fd);
    if (!own || *own > 0xffffffffu) return std::nullopt;
    int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return std::nullopt;
    struct {
        nlmsghdr head;
        unix_diag_req req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = AF_UNIX;
    ask.req.udiag_states = ~0u;
    ask.req.udiag_ino = static_cast<std::uint32_t>(*own);
    ask.req.udiag_show = UDIAG_SHOW_PEER;
    ask.req.udiag_cookie[0] = ask.req.udiag_cookie[1] = ~0u;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<ino_t> out;
    alignas(nlmsghdr) char buf[8192];
    if (::sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof ask) {
        ssize_t n = ::recv(nl, buf, sizeof buf, 0);
        auto* h = reinterpret_cast<nlmsghdr*>(buf);
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(unix_diag_msg))) {
            auto* msg = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
            int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
            for (auto* a = reinterpret_cast<rtattr*>(msg + 1); RTA_OK(a, left); a = RTA_NEXT(a, left))
                if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
                    std::uint32_t peer = 0;
                    std::memcpy(&peer, RTA_DATA(a), sizeof peer);
                    if (peer != 0) out = peer;
                }
        }
    }
    ::close(nl);
    return out;
}

// Whether one of the process's descriptors is the socket; none when they
// cannot be read.
std::optional<bool> holds(pid_t pid, std::string_view link) {
    DIR* dir = ::opendir(fmt::format("/proc/{}/fd", pid).c_str());
    if (!dir) return std::nullopt;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        char buf[64];
        ssize_t n = ::readlinkat(::dirfd(dir), e->d_name, buf, sizeof buf);
        if (n > 0 && std::string_view(buf, static_cast<std::size_t>(n)) == link) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Whether the process holds the socket and no other process of this user
// does, as far as their descriptors can be read.
bool sole_holder(pid_t pid, ino_t socket) {
    const std::string link = fmt::format("socket:[{}]", socket);
    if (holds(pid, link) != true) return false;
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool alone = true;
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(proc)) {
        auto other = number(e->d_name);
        if (!other || *other == static_cast<std::uint64_t>(pid)) continue;
        struct stat st{};
        if (::fstatat(::dirfd(proc), e->d_name, &st, 0) != 0 || st.st_uid != me) continue;
        if (holds(static_cast<pid_t>(*other), link) == true) {
            alone = false;
            break;
        }
    }
    ::closedir(proc);
    return alone;
}

}  // namespace

std::optional<ProcStat> proc_stat(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto stat = read_small(fmt::format("/proc/{}/stat", pid));
    if (!stat) return std::nullopt;
    // The name in field 2 may hold spaces and parentheses, so counting
    // starts after its last ")": field 3 is the first word then.
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest(*stat);
    rest.remove_prefix(close + 1);
    std::vector<std::string_view> words;
    while (!rest.empty() && words.size() < 20) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto end = rest.find(' ');
        words.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (words.size() < 20) return std::nullopt;
    auto parent = number(words[1]);
    auto started = number(words[19]);
    if (!parent || !started || *parent > 0x7fffffff) return std::nullopt;
    return ProcStat{static_cast<pid_t>(*parent), *started};
}

std::optional<PeerProcess> peer_process(int fd) {
    auto pid = peer_pid(fd);
    if (!pid) return std::nullopt;
    // The start time first: an executable read after it belongs to the
    // same process, as the check of each request asks again.
    auto stat = proc_stat(*pid);
    auto exe = exe_file(*pid);
    auto socket = peer_socket(fd);
    if (!stat || !exe || !socket) return std::nullopt;
    return PeerProcess{*pid, *exe, stat->started, *socket};
}

bool still_connected(const PeerProcess& p, int fd) {
    // A process that shares the connection may hide its descriptors (an
    // undumpable one) or keep them in flight; the bytes it writes still
    // name it.
    if (writer_of(fd) != p.pid) return false;
    auto stat = proc_stat(p.pid);
    if (!stat || stat->started != p.started) return false;
    if (exe_file(p.pid) != p.exe) return false;
    return sole_holder(p.pid, p.socket);
}

PeerProgram peer_program(int fd) {
    PeerProgram unknown{"", "an unknown program", std::nullopt, ""};
    auto process = peer_process(fd);
    if (!process) return unknown;
    auto path = exe_path(process->pid);
    if (!path || path->ends_with(" (deleted)")) return unknown;
    auto name = std::filesystem::path(*path).filename();
    if (name.empty()) return unknown;
    auto session = fmt::format("sid:{}", static_cast<long>(::getsid(process->pid)));
    return {std::move(*path), as_text(name), std::move(process), std::move(session)};
}

Task<PeerProgram> program_now(Service& s, const PeerProgram& at_connect, int fd) {
    if (!at_connect.process) co_return at_connect;
    const PeerProcess p = *at_connect.process;
    const auto still = [p, fd] { return still_connected(p, fd); };
    const bool same = co_await s.runtime().blocking(still);
    if (same) co_return at_connect;
    co_return PeerProgram{"", "an unknown program", std::nullopt, ""};
}

}  // namespace tb::service::desktop_api
