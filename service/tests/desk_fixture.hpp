// A service made the process-wide one, on a monotonic clock the test moves,
// with the desktop state emptied before and after; and plain blocking
// clients of a Unix socket.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <string>

#include "block_on.hpp"
#include "browser/registration.hpp"
#include "cabi.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "desk_sockets.hpp"
#include "desktop_api.hpp"
#include "fixed_time.hpp"

namespace tb::service::desk_test {

using namespace std::chrono_literals;
using desktop_api::desk;

// XDG_CONFIG_HOME as it was before a test pointed the registration
// elsewhere (bridge_is_this_program).
struct ConfigHome {
    bool moved = false;
    std::optional<std::string> before;
};
inline ConfigHome& config_home() {
    static ConfigHome c;
    return c;
}

inline void empty_desk() {
    auto& d = desk();
    d.browser_programs.with([](auto& b) { b.reset(); });
    // Connections of an earlier test's service count against no cap here.
    d.held.with([](auto& held) {
        for (auto& [ino, h] : held) ::close(h.handle);
        held.clear();
    });
    if (auto& home = config_home(); home.moved) {
        if (home.before) ::setenv("XDG_CONFIG_HOME", home.before->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        home = {};
    }
    desktop_api::stop(d.bridge);
    desktop_api::stop(d.agent);
    desktop_api::stop(d.cli);
    d.events.with([](auto& q) { q.clear(); });
    d.pending.with([](auto& p) { p.clear(); });
    d.ssh_grants.with([](auto& g) { g.clear(); });
    d.activity.with([](auto& a) { a.clear(); });
    d.timings.with([](auto& t) { t = desktop_api::Timings{}; });
    d.changes_told.store(d.changes.load());
}

// The result of work on another thread that waits on the moved clock. When
// a failed expectation leaves it unfinished, going out of scope moves the
// clock on until the work ends, so the test fails instead of hanging.
template <class T>
class Later {
public:
    Later(std::future<T> f, ManualMonoClock& clock) : f_(std::move(f)), clock_(clock) {}
    Later(Later&&) = default;
    ~Later() {
        if (!f_.valid()) return;
        tb::testing::within("work on another thread to end as the clock moves", [&] {
            while (f_.wait_for(0s) != std::future_status::ready) clock_.advance(1h);
        });
    }
    T get() {
        return tb::testing::within("work on another thread", [&] { return f_.get(); });
    }
    bool done() const { return f_.wait_for(0s) == std::future_status::ready; }

private:
    std::future<T> f_;
    ManualMonoClock& clock_;
};

class Desk : public ::testing::Test {
protected:
    void SetUp() override {
        c.service().mono = &mono;
        c.service().clock = &test_time::clock0;
        cabi::SERVICE.store(&c.service());
        empty_desk();
    }
    void TearDown() override {
        empty_desk();
        cabi::SERVICE.store(nullptr);
    }

    // A command on another thread, for one that waits on the moved clock.
    Later<test::Answer> later(std::string method, json::Value params = nullptr) {
        return {std::async(std::launch::async, [this, method, params] { return c.call(method, params); }), mono};
    }
    template <class T>
    Later<T> on_runtime(Task<T> task) {
        return {std::async(std::launch::async,
                           [this, t = std::move(task)]() mutable { return testing::block_on(c.service().runtime(), std::move(t)); }),
                mono};
    }

    std::string run_path(const char* name) const { return (c.dir() / "run" / name).string(); }

    // Declared first, so the service and its sleeping tasks go before it.
    ManualMonoClock mono;
    test::Computer c;
};

// The launcher the browser registration writes, naming this test program
// as the bridge, and a Chromium manifest for it in a configuration folder
// of the data folder's, with the program that started this one as
// Chromium: the program's own connections to the bridge socket are then
// the bridge's.
inline void bridge_is_this_program(Service& s) {
    auto run = desktop_api::run_dir(s);
    ASSERT_TRUE(run);
    auto launcher = browser::registration::write_launcher(*run, std::filesystem::read_symlink("/proc/self/exe"), {});
    ASSERT_TRUE(launcher);
    auto& home = config_home();
    if (!home.moved) {
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) home.before = x;
        home.moved = true;
    }
    const auto config = s.dir() / "config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_TRUE(browser::registration::register_host(*launcher, "chromium", {}));
    std::error_code ec;
    const auto parent = std::filesystem::read_symlink("/proc/" + std::to_string(::getppid()) + "/exe", ec);
    ASSERT_FALSE(ec) << "the program that started this one: " << ec.message();
    desk().browser_programs.with([&](auto& b) {
        b = std::vector<std::pair<std::string, std::string>>{{"chromium", parent.string()}};
    });
}

// ---- a blocking client ----

// A connected socket, or minus the errno of the connect.
inline int connect_to(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), std::min(path.size(), sizeof a.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        ::close(fd);
        return -e;
    }
    // A guard against a server that never answers, not a wait of the test.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Everything the peer sends until it closes; "<timeout>" when it keeps
// the connection open without sending.
inline std::string read_to_end(int fd) {
    std::string out;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN ? out + "<timeout>" : out + "<error>";
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Exactly n bytes, or fewer when the peer closed first.
inline std::string read_n(int fd, std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, out.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

// A server that has already closed the connection ends the write (no
// SIGPIPE): what the test reads next shows how it ended.
inline void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());  // a pipe
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return;
        ASSERT_GT(n, 0) << std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

inline mode_t mode_of(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode;
}
inline ino_t inode_of(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

// A socket file bound at the path and left behind by a listener that is gone.
inline void stale_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    ::close(fd);
}

// A listener of the test's own at the path.
inline int listener_at(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace tb::service::desk_test
