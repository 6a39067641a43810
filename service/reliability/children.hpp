// Child processes for the crash tests, and the file helpers of these tests:
// a body run in a forked child that reports numbers or texts to the parent
// through a pipe and may be killed at any point. Children never return into the test program: they end with _exit,
// so nothing of the parent's state is torn down twice.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "deadline.hpp"

namespace tb::reliability {

class Child {
public:
    // Runs body(report_fd) in a child; its result is the child's exit status.
    template <class F>
    static Child start(F body) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
        pid_t pid = ::fork();
        if (pid < 0) std::abort();
        if (pid == 0) {
            ::close(fds[0]);
            int code = body(fds[1]);
            ::_exit(code);
        }
        ::close(fds[1]);
        return Child(pid, fds[0]);
    }

    Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)), from_(std::exchange(o.from_, -1)) {}
    Child(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) kill();
        if (from_ >= 0) ::close(from_);
    }

    // The next number the child reported; none once it has ended, or when
    // it has said nothing for wait_limit (it is then killed).
    std::optional<std::uint64_t> next() {
        std::uint64_t v = 0;
        if (!read_all(&v, sizeof v)) return std::nullopt;
        return v;
    }

    // The next text the child said; none once it has ended, or when it has
    // said nothing for wait_limit (it is then killed).
    std::optional<std::string> text() {
        std::uint32_t len = 0;
        if (!read_all(&len, sizeof len)) return std::nullopt;
        std::string out(len, '\0');
        if (!read_all(out.data(), len)) return std::nullopt;
        return out;
    }

    // True once the child has ended (it is then reaped).
    bool done() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

    // SIGKILL, then the wait status.
    int kill() {
        if (pid_ <= 0) return 0;
        ::kill(pid_, SIGKILL);
        return wait();
    }
    // The wait status; a child that has not ended within wait_limit is
    // killed, and its status says so.
    int wait() {
        int status = 0;
        if (pid_ <= 0) return 0;
        const auto due = std::chrono::steady_clock::now() + testing::wait_limit;
        for (;;) {
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() >= due) ::kill(pid_, SIGKILL);
            ::usleep(1000);
        }
        pid_ = -1;
        return status;
    }

private:
    // False once the child has ended, or when it has sent nothing for
    // wait_limit (it is then killed).
    bool read_all(void* into, std::size_t n) {
        auto* p = static_cast<char*>(into);
        for (std::size_t got = 0; got < n;) {
            pollfd ready{from_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, int(std::chrono::milliseconds(testing::wait_limit).count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) {
                kill();
                return false;
            }
            ssize_t r = ::read(from_, p + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    Child(pid_t pid, int from) : pid_(pid), from_(from) {}
    pid_t pid_;
    int from_;
};

// The child's side of a report; a parent gone ends the child.
inline void report(int fd, std::uint64_t v) {
    if (::write(fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) ::_exit(9);
}

// A text for the parent, in one write: a pipe never splits a write of up to
// PIPE_BUF bytes, so a kill leaves whole texts only.
inline void say(int fd, std::string_view text) {
    if (text.size() + sizeof(std::uint32_t) > PIPE_BUF) ::_exit(8);
    char buf[PIPE_BUF];
    auto len = static_cast<std::uint32_t>(text.size());
    std::memcpy(buf, &len, sizeof len);
    std::memcpy(buf + sizeof len, text.data(), text.size());
    if (::write(fd, buf, sizeof len + text.size()) != static_cast<ssize_t>(sizeof len + text.size())) ::_exit(9);
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string out(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline bool exited_ok(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
inline bool was_killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

}  // namespace tb::reliability
