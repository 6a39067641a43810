// What the bridge's tests drive it with: frames as bytes, descriptors read
// with a deadline, a frame server of the test's own on a Unix socket, and the
// real program on pipes.
#pragma once

#include "frame.hpp"
#include "paths.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tb::bridge::test {

// The programs under test, in the build tree this test program runs from.
inline std::string bridge_program() { return tb::testing::build_dir() + "/bin/tambrel-bridge"; }
inline std::string stub_app() { return tb::testing::build_dir() + "/bridge/bridge_stub_app"; }

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline Bytes prefix(std::uint32_t len) {
    auto p = length_prefix(len);
    return {p.begin(), p.end()};
}

inline Bytes frame(const Bytes& body) {
    Bytes out = prefix(static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes frame(std::string_view body) { return frame(bytes(body)); }

// Bytes of every value, zeros included, so a relay that treats bodies as text shows.
inline Bytes pattern(std::size_t n, std::uint8_t seed = 0) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 131 + seed);
    return out;
}

inline bool write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

inline Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    return {Fd(fds[0]), Fd(fds[1])};
}

// Up to `n` bytes, fewer when the stream ends or the deadline passes.
inline Bytes read_some(int fd, std::size_t n, std::chrono::milliseconds within) {
    Bytes out;
    auto deadline = Clock::now() + within;
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        std::uint8_t buf[65536];
        ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// One frame's body, or nothing when the stream ends, cuts it or is silent too long.
inline std::optional<Bytes> read_frame_within(int fd, std::chrono::milliseconds within = 20s) {
    auto head = read_some(fd, 4, within);
    if (head.size() < 4) return std::nullopt;
    std::uint32_t len;
    std::memcpy(&len, head.data(), 4);
    auto body = read_some(fd, len, within);
    if (body.size() < len) return std::nullopt;
    return body;
}

// True when the stream ends within the deadline with no byte before its end
// (a socket closed with data of ours unread ends with a reset).
inline bool ends_silently(int fd, std::chrono::milliseconds within = 20s) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    std::uint8_t b;
    ssize_t n = ::read(fd, &b, 1);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// A frame server of the test's own: listens on `path`, hands out connections.
class FramePeer {
public:
    explicit FramePeer(const std::filesystem::path& path) : path_(path) {
        listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_.get(), 8) != 0)
            throw std::runtime_error("listen " + path.string() + ": " + std::strerror(errno));
    }
    ~FramePeer() { ::unlink(path_.c_str()); }

    // The next connection, or an invalid descriptor when none comes in time.
    Fd accept(std::chrono::milliseconds within = 20s) {
        pollfd p{listener_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return Fd();
        return Fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    std::filesystem::path path_;
    Fd listener_;
};

// The real program on pipes; killed by its id if the test leaves it running.
class Program {
public:
    explicit Program(const std::vector<std::string>& args, const std::string& program = bridge_program()) {
        auto in = make_pipe(), out = make_pipe();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("spawn " + program + ": " + std::strerror(rc));
        in_ = std::move(in.write);
        out_ = std::move(out.read);
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    int in() const { return in_.get(); }
    int out() const { return out_.get(); }
    void close_in() { in_.reset(); }
    void close_out() { out_.reset(); }
    bool send(const Bytes& b) { return write_all(in(), b); }

    // The wait status once the program has ended, or nothing when it runs on past the deadline.
    std::optional<int> wait(std::chrono::milliseconds within = 20s) {
        auto deadline = Clock::now() + within;
        while (!status_) {
            int st;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) status_ = st;
            else if (Clock::now() > deadline) return std::nullopt;
            else ::usleep(5000);
        }
        return status_;
    }
    // True when the program ended by itself with status 0 in time.
    bool exits_zero(std::chrono::milliseconds within = 20s) {
        auto st = wait(within);
        return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    Fd in_, out_;
};

}  // namespace tb::bridge::test
