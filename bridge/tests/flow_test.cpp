/*
 * Exercises connecting, launching and relaying with real sockets, pipes and processes. The connect
 * and relay tests spawn one coroutine on a fresh loop, run that loop until it has no work left and
 * then take the result from a future, so a task that never ends shows up as a loop that never
 * returns. The launch tests call the real fork and exec path and read back what the started
 * program recorded about itself.
 */
#include "bridge.hpp"
#include "deadline.hpp"
#include "harness.hpp"
#include "testing.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>

namespace tb::bridge {
namespace {

using namespace test;

template <class T>
T on_loop(std::function<asio::awaitable<T>()> task) {
    asio::io_context loop;
    // The coroutine reaches its captures through the closure, which must therefore outlive it;
    // `task` is a parameter and lives until the loop has run. An exception in the coroutine is
    // kept in the future and thrown again by get.
    auto result = asio::co_spawn(loop, task(), asio::use_future);
    tb::testing::within("the loop to run out of work", [&] { loop.run(); });
    return result.get();
}

std::optional<std::string> connect_error(const std::optional<std::string>& path, uid_t uid = ::getuid()) {
    return on_loop<std::optional<std::string>>([&]() -> asio::awaitable<std::optional<std::string>> {
        auto s = co_await connect(path, uid);
        if (s) co_return std::nullopt;
        co_return s.error();
    });
}

TEST(Connect, RefusesWhatIsNoSameUserServer) {
    tb::testing::TempDir dir;
    auto sock = (dir.path() / "bridge.sock").string();
    FramePeer peer(sock);
    std::ofstream(dir.path() / "plain") << "x";
    EXPECT_EQ(connect_error(std::nullopt), "no --socket");
    // A Unix socket address has room for about 108 bytes on Linux, so 200 characters already fail
    // while the endpoint is built, and the exception's text comes back as the error.
    EXPECT_THAT(connect_error(std::string(200, 'a')), ::testing::Optional(::testing::HasSubstr("too long")));
    EXPECT_TRUE(connect_error((dir.path() / "missing.sock").string()));
    EXPECT_TRUE(connect_error((dir.path() / "plain").string()));
    EXPECT_TRUE(connect_error(dir.path().string()));
    EXPECT_TRUE(connect_error(""));
    // The connection itself succeeds here; the refusal comes from comparing the peer's uid with
    // one that is off by one.
    EXPECT_EQ(connect_error(sock, ::getuid() + 1), "the socket's server runs as another user");
    EXPECT_EQ(connect_error(sock), std::nullopt);
}

struct Attempted {
    bool connected = false;
    int launches = 0;
    Clock::duration took{};
};

Attempted attempt(const Args& a, int attempts, std::chrono::milliseconds pause,
                  std::function<void()> on_launch = [] {}) {
    Attempted out;
    asio::io_context loop;
    Options o;
    o.attempts = attempts;
    o.pause = pause;
    // Replaces the real launcher, so no process is started and the callback can change the scene
    // at the moment of launch.
    o.start_app = [&](const std::string& app) {
        EXPECT_EQ(app, a.app);
        ++out.launches;
        on_launch();
    };
    auto start = Clock::now();
    auto r = asio::co_spawn(loop, connect_or_launch(a, o), asio::use_future);
    tb::testing::within("the loop to run out of work", [&] { loop.run(); });
    out.connected = r.get().has_value();
    out.took = Clock::now() - start;
    return out;
}

TEST(ConnectOrLaunch, ConnectsAtOnceToARunningApp) {
    tb::testing::TempDir dir;
    auto sock = (dir.path() / "bridge.sock").string();
    FramePeer peer(sock);
    auto r = attempt({.socket = sock, .app = "/opt/app"}, 60, 10s);
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.launches, 0);
}

TEST(ConnectOrLaunch, WithoutAnAppGivesUpAfterOneAttempt) {
    tb::testing::TempDir dir;
    auto r = attempt({.socket = (dir.path() / "bridge.sock").string()}, 60, 10s);
    EXPECT_FALSE(r.connected);
    EXPECT_EQ(r.launches, 0);
    // A single pause of 10 s would break this bound, so it shows that no retry was begun.
    EXPECT_LT(r.took, 5s);
}

TEST(ConnectOrLaunch, LaunchesOnceThenRetries) {
    tb::testing::TempDir dir;
    auto sock = (dir.path() / "bridge.sock").string();
    // Without a socket path every connect fails at once, yet the launch and all the pauses still
    // take place.
    for (auto socket : {std::optional<std::string>(sock), std::optional<std::string>()}) {
        auto r = attempt({.socket = socket, .app = "/opt/app"}, 6, 40ms);
        EXPECT_FALSE(r.connected);
        EXPECT_EQ(r.launches, 1);
        // Each retry is preceded by its pause, so six of them take at least 240 ms.
        EXPECT_GE(r.took, 6 * 40ms);
    }
    std::optional<FramePeer> peer;
    // The server appears only inside the launch callback: the first connect has failed by then,
    // and a retry after a 40 ms pause finds it. Staying under 240 ms shows that the remaining
    // retries were dropped.
    auto r = attempt({.socket = sock, .app = "/opt/app"}, 6, 40ms, [&] { peer.emplace(sock); });
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.launches, 1);
    EXPECT_GE(r.took, 40ms);
    EXPECT_LT(r.took, 6 * 40ms);
}

// The threads of this process now.
std::size_t thread_count() {
    // Linux lists one directory entry here for each thread of the process.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The socket's end stops the relay although standard input stays open and
// its reader blocked; input that comes later finds the thread alone.
TEST(Relay, EndsWhenTheAppClosesDespiteAnOpenInput) {
    // The deadlines' watching thread starts with the first deadline: it is
    // counted among the threads this process has alone.
    tb::testing::within("nothing", [] {});
    const std::size_t alone = thread_count();
    auto in = make_pipe(), out = make_pipe();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Fd app(fds[1]);
    Options o;
    o.input = in.read.get();
    o.output = out.write.get();
    std::jthread peer([&] {
        write_all(app.get(), frame("{\"id\":1}"));
        app.reset();
    });
    asio::io_context loop;
    Socket socket(loop, asio::local::stream_protocol(), fds[0]);
    auto start = Clock::now();
    auto done = asio::co_spawn(loop, relay(socket, o), asio::use_future);
    tb::testing::within("the loop to run out of work", [&] { loop.run(); });
    done.get();
    EXPECT_LT(Clock::now() - start, 5s);
    // The frame is sure to be in the pipe: the relay waits for each write to finish before it
    // reads the socket again and sees the close.
    EXPECT_EQ(read_frame_within(out.read.get(), 1s), bytes("{\"id\":1}"));
    // The abandoned reader takes the late frame and ends; the pipe is closed
    // only once it is drained, so no later test's descriptor is read. A
    // reader whose read had not begun when the relay ended was joined then,
    // and nothing is left to drain it.
    write_all(in.write.get(), frame("late"));
    // Joined before the count below, which would otherwise include this thread.
    peer.join();
    const tb::testing::Deadline drained("the abandoned reader to end or the late frame to stay unread");
    // FIONREAD gives the bytes still in the pipe. Either an empty pipe or a thread count back at
    // `alone` ends the wait.
    for (int unread = 1; unread > 0 && thread_count() > alone;) {
        ASSERT_EQ(::ioctl(in.read.get(), FIONREAD, &unread), 0);
        std::this_thread::sleep_for(1ms);
    }
}

// Browser input that ends stops the relay while the app stays silent.
TEST(Relay, EndsWhenInputEndsDespiteASilentApp) {
    auto in = make_pipe(), out = make_pipe();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Fd app(fds[1]);
    Options o;
    o.input = in.read.get();
    o.output = out.write.get();
    write_all(in.write.get(), frame("[]"));
    // The frame stays readable after the write end is closed; the reader meets the end of input
    // only when it looks for the next prefix.
    in.write.reset();
    asio::io_context loop;
    Socket socket(loop, asio::local::stream_protocol(), fds[0]);
    auto done = asio::co_spawn(loop, relay(socket, o), asio::use_future);
    tb::testing::within("the loop to run out of work", [&] { loop.run(); });
    done.get();
    EXPECT_EQ(read_frame_within(app.get(), 1s), bytes("[]"));
    // The relay closes its socket when it ends, which the app's side sees as the end of the
    // stream.
    EXPECT_TRUE(ends_silently(app.get(), 1s));
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The program's name stands in parentheses and may itself hold spaces or a ")", so the last
    // one is taken. In "7 (a) b) S 1" the text two places after it is "S 1": the state, then the
    // parent.
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    return ppid;
}

TEST(Launch, StartsTheAppDetachedWithOnlyTheBackgroundFlag) {
    tb::testing::TempDir dir;
    auto record = dir.path() / "record";
    ::setenv("TB_STUB_RECORD", record.c_str(), 1);
    ::setenv("TB_STUB_SOCKET", (dir.path() / "stub.sock").c_str(), 1);
    ::setenv("TB_STUB_DELAY_MS", "-1", 1);
    // An ignored signal stays ignored across fork and exec, so this makes the "sigpipe=default"
    // check below depend on the launcher's own reset.
    std::signal(SIGPIPE, SIG_IGN);
    launch(stub_app());
    std::signal(SIGPIPE, SIG_DFL);
    // Nothing of ours is left to reap: the intermediate child is gone.
    int status;
    // With WNOHANG a child still running would give 0; -1 means there is no child at all.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    std::string line;
    // The launcher does not wait for the program to run, so the record is polled for up to 400
    // times 10 ms, about 4 s.
    for (int i = 0; i < 400 && line.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        line = read_file(record);
    }
    ::unsetenv("TB_STUB_DELAY_MS");
    ASSERT_FALSE(line.empty());
    pid_t stub = std::stoi(line.substr(4));
    EXPECT_NE(parent_of(stub), ::getpid());
    // The count of 2 is the program's own path plus the flag.
    EXPECT_NE(line.find(" argc=2 arg=--background fd0=/dev/null fd1=/dev/null fd2=/dev/null sigpipe=default sid="), std::string::npos)
        << line;
    // The space before and the newline after make the whole number match, so session 12 is not
    // found within 123.
    EXPECT_EQ(line.find(" sid=" + std::to_string(::getsid(0)) + "\n"), std::string::npos) << line;
    ::kill(stub, SIGKILL);
}

TEST(Launch, IgnoresAProgramThatCannotStart) {
    tb::testing::TempDir dir;
    // A missing file and a directory both fail at exec in the grandchild, which then exits with
    // 127; that status never reaches this process, as the grandchild is not its child.
    launch((dir.path() / "missing").string());
    launch(dir.path().string());
    int status;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

}  // namespace
}  // namespace tb::bridge
