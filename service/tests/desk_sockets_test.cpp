#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <fstream>
#include <thread>

#include "browser/frames.hpp"
#include "deadline.hpp"
#include "desk_agent.hpp"
#include "desk_fixture.hpp"
#include "desktop_cli.hpp"

extern char** environ;

namespace tb::service::desk_test {
namespace {

using desktop_api::Kind;

constexpr uid_t nobody = 65534;

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers each frame with the same frame until the peer closes.
Task<void> echo(desktop_api::Socket peer) {
    for (;;) {
        auto m = co_await browser::read_message(peer);
        if (!m || !*m) co_return;
        auto w = co_await browser::write_message(peer, **m);
        if (!w) co_return;
    }
}

// Sends one byte, then closes.
Task<void> greet(desktop_api::Socket peer) {
    co_await asio::async_write(peer, asio::buffer("!", 1), asio::use_awaitable);
}

void serve_in_slot(Slot<desktop_api::Server>& slot, Service& s, Kind kind, const std::string& path, desktop_api::Serve serve) {
    auto server = desktop_api::start(s, kind, path, std::move(serve));
    ASSERT_TRUE(server) << server.error().chained();
    slot.set(std::move(*server));
}

const std::string empty_frame("\x02\x00\x00\x00{}", 6);

// ---- the run folder and the modes ----

TEST_F(Desk, TheRunFolderEndsPrivateAndEachSocketOwnerOnly) {
    struct Case {
        const char* start;
        const char* socket;
        std::optional<mode_t> folder_before;
    };
    const Case cases[] = {
        {"desktop_bridge_start", "bridge.sock", std::nullopt},
        {"desktop_cli_start", "cli.sock", 0755},
        {"desktop_agent_start", "ssh-agent.sock", 0777},
        {"desktop_bridge_start", "bridge.sock", 0500},
        {"desktop_cli_start", "cli.sock", 0711},
    };
    const auto run = c.dir() / "run";
    for (const auto& row : cases) {
        std::filesystem::remove_all(run);
        if (row.folder_before) {
            std::filesystem::create_directory(run);
            ::chmod(run.c_str(), *row.folder_before);
        }
        auto status = c.must(row.start);
        const std::string path = run_path(row.socket);
        EXPECT_EQ(status, (json::Value{{"running", true}, {"address", path}})) << row.start;
        EXPECT_EQ(mode_of(run.string()) & 07777, 0700u) << row.start;
        EXPECT_TRUE(S_ISSOCK(mode_of(path))) << row.start;
        EXPECT_EQ(mode_of(path) & 07777, 0600u) << row.start;
        empty_desk();
    }
}

// ---- starting ----

TEST_F(Desk, ASecondStartRepliesTheRunningStatusAndBindsNothing) {
    auto first = c.must("desktop_bridge_start");
    const auto path = run_path("bridge.sock");
    const auto inode = inode_of(path);
    EXPECT_EQ(c.must("desktop_bridge_start"), first);
    EXPECT_EQ(inode_of(path), inode);
    auto status = first;
    status["registered"] = false;
    EXPECT_EQ(c.must("desktop_bridge_status"), status);
    // The agent keeps its address while it runs, whatever a new start names.
    auto agent = c.must("desktop_agent_start");
    testing::TempDir elsewhere;
    const auto other = (elsewhere.path() / "agent.sock").string();
    EXPECT_EQ(c.must("desktop_agent_start", {{"address", other}}), agent);
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(Desk, AnotherListenerAtThePathKeepsItsSocket) {
    ASSERT_TRUE(desktop_api::run_dir(c.service()));
    const auto path = run_path("bridge.sock");
    int theirs = listener_at(path);
    ASSERT_GE(theirs, 0);
    const auto inode = inode_of(path);
    auto a = c.call("desktop_bridge_start");
    EXPECT_EQ(a.error(), "something is already listening on " + path);
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(c.must("desktop_bridge_status"), (json::Value{{"running", false}, {"registered", false}}));
    int fd = connect_to(path);
    EXPECT_GE(fd, 0);
    pollfd p{theirs, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1);  // their listener has the new connection waiting
    ::close(fd);
    ::close(theirs);
}

TEST_F(Desk, OnlyAStaleSocketOfThisUserIsReplaced) {
    testing::TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool replaced;
    };
    std::vector<Case> cases = {
        {"a stale socket of this user's", stale_socket, true},
        {"nothing there", [](const std::string&) {}, true},
        {"a regular file", [](const std::string& p) { std::ofstream(p) << "keep me"; }, false},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false},
        {"a link to a stale socket",
         [&](const std::string& p) {
             stale_socket((dir.path() / "target.sock").string());
             std::filesystem::create_symlink(dir.path() / "target.sock", p);
         },
         false},
    };
    if (::getuid() == 0)
        cases.push_back({"a stale socket of another user's",
                         [](const std::string& p) {
                             stale_socket(p);
                             ASSERT_EQ(::lchown(p.c_str(), nobody, nobody), 0);
                         },
                         false});
    int n = 0;
    for (const auto& row : cases) {
        const auto path = (dir.path() / ("agent" + std::to_string(n++))).string();
        row.make(path);
        const auto before = mode_of(path);
        const auto inode = inode_of(path);
        auto a = c.call("desktop_agent_start", {{"address", path}});
        if (row.replaced) {
            EXPECT_EQ(a.reply, (json::Value{{"ok", {{"running", true}, {"address", path}}}})) << row.what;
            EXPECT_TRUE(S_ISSOCK(mode_of(path))) << row.what;
            int fd = connect_to(path);
            EXPECT_GE(fd, 0) << row.what;
            if (fd >= 0) ::close(fd);
        } else {
            EXPECT_EQ(a.error(), "binding " + path + ": Address already in use (os error 98)") << row.what;
            EXPECT_EQ(mode_of(path), before) << row.what;
            EXPECT_EQ(inode_of(path), inode) << row.what;
        }
        EXPECT_EQ(c.must("desktop_agent_stop"), nullptr);
    }
    EXPECT_EQ(file_text((dir.path() / "agent2").string()), "keep me");
    EXPECT_TRUE(S_ISSOCK(mode_of((dir.path() / "target.sock").string())));
}

TEST_F(Desk, APathTooLongForASocketAddressFailsBinding) {
    testing::TempDir dir;
    const std::string base = dir.path().string() + "/";
    const std::string longest = base + std::string(107 - base.size(), 'a');  // 107 bytes and the NUL fill sun_path
    const std::string too_long = base + std::string(108 - base.size(), 'b');
    auto a = c.call("desktop_agent_start", {{"address", too_long}});
    EXPECT_EQ(a.error(), "binding " + too_long + ": File name too long (os error 36)");
    EXPECT_FALSE(std::filesystem::exists(too_long));
    EXPECT_EQ(c.must("desktop_agent_start", {{"address", longest}}).at("address"), longest);
    int fd = connect_to(longest);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
}

// ---- stopping ----

TEST_F(Desk, AConnectionAcceptedBeforeAStopIsStillServed) {
    const auto path = run_path("bridge.sock");
    ASSERT_TRUE(desktop_api::run_dir(c.service()));
    serve_in_slot(desk().bridge, c.service(), Kind::bridge, path, echo);
    int fd = connect_to(path);
    ASSERT_GE(fd, 0);
    write_all(fd, empty_frame);
    EXPECT_EQ(read_n(fd, 6), empty_frame);

    EXPECT_EQ(c.must("desktop_bridge_stop"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(connect_to(path), -ENOENT);
    write_all(fd, empty_frame);
    EXPECT_EQ(read_n(fd, 6), empty_frame);
    ::close(fd);
    EXPECT_EQ(c.must("desktop_bridge_status"), (json::Value{{"running", false}, {"registered", false}}));
    EXPECT_EQ(c.must("desktop_bridge_stop"), nullptr);
}

TEST_F(Desk, ALoopThatEndedReportsNotRunningAndIsReplacedByAStart) {
    auto first = c.must("desktop_bridge_start");
    const auto path = run_path("bridge.sock");
    auto loop = desk().bridge.with([](auto& s) { return s->task; });
    loop->abort();
    loop->wait_ended();
    EXPECT_EQ(c.must("desktop_bridge_status"), (json::Value{{"running", false}, {"registered", false}}));
    EXPECT_EQ(c.must("desktop_bridge_start"), first);
    EXPECT_NE(desk().bridge.with([](auto& s) { return s->task; }), loop);
    int fd = connect_to(path);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
}

// ---- the same-user check ----

// In a child that runs as `uid`: 0 when the connection was closed without a
// byte, 1 when a byte came, 2 when the connect was refused for permission,
// 3 for anything else.
int connect_as(uid_t uid, const std::string& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(errno == EACCES ? 2 : 3);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char b;
        ssize_t n = ::read(fd, &b, 1);
        ::_exit(n == 0 ? 0 : n == 1 ? 1 : 3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Desk, AnotherUsersConnectionIsClosedWithoutAByte) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    const auto path = run_path("bridge.sock");
    ASSERT_TRUE(desktop_api::run_dir(c.service()));
    serve_in_slot(desk().bridge, c.service(), Kind::bridge, path, greet);
    // This user's peer gets the greeting.
    int fd = connect_to(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_to_end(fd), "!");
    ::close(fd);
    // The modes keep the other user out.
    EXPECT_EQ(connect_as(nobody, path), 2);
    ::chmod(c.dir().c_str(), 0711);
    ::chmod((c.dir() / "run").c_str(), 0711);
    EXPECT_EQ(connect_as(nobody, path), 2);
    ::chmod(path.c_str(), 0666);
    // Let in, it is closed unanswered.
    EXPECT_EQ(connect_as(nobody, path), 0);
}

// ---- what a peer's bytes may cost ----

std::string native_u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string big_u32(std::uint32_t v) {
    std::string out;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
    return out;
}

// Each kind's server, started by its command, with a request it answers.
struct Served {
    Kind kind;
    const char* start;
    std::string longest_header;  // a header announcing the largest body
    std::string request;         // a whole request
};

std::vector<Served> served() {
    const std::string hello = R"({"id":1,"type":"hello"})";
    return {
        {Kind::bridge, "desktop_bridge_start", native_u32(browser::max_message), native_u32(hello.size()) + hello},
        {Kind::cli, "desktop_cli_start", native_u32(browser::max_message), native_u32(hello.size()) + hello},
        {Kind::agent, "desktop_agent_start", big_u32(desktop_api::max_agent_message), big_u32(1) + "\x0b"},
    };
}

class Costs : public Desk {
protected:
    void SetUp() override {
        Desk::SetUp();
        c.create_vault();
        bridge_is_this_program(c.service());
    }
    void TearDown() override {
        desktop_api::cli::state().configure(nullptr);
        Desk::TearDown();
    }
    std::string start(const Served& k) {
        json::Value params = json::Value::object();
        if (k.kind == Kind::cli) params["cli_path"] = std::filesystem::read_symlink("/proc/self/exe").string();
        return c.must(k.start, params).value("address", "");
    }
    // Waits for `n` deadlines to be armed; false when they never are.
    bool deadlines(std::size_t n) {
        for (int i = 0; i < 20'000 && mono.watched().size() < n; ++i) std::this_thread::sleep_for(1ms);
        return mono.watched().size() >= n;
    }
    // Until `n` frames begun now are watched for being whole.
    bool frames_watched(std::size_t n) {
        const auto at = mono.now() + desk().timings.get().frame_wait;
        for (int i = 0; i < 20'000; ++i) {
            const auto w = mono.watched();
            if (static_cast<std::size_t>(std::count(w.begin(), w.end(), at)) >= n) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Until the server watches the instant a frame begun now must be whole
    // by: it has seen the first byte. A watch of an earlier frame that is
    // still being let go does not count.
    bool frame_watched() {
        const auto at = mono.now() + desk().timings.get().frame_wait;
        for (int i = 0; i < 20'000; ++i) {
            const auto w = mono.watched();
            if (std::find(w.begin(), w.end(), at) != w.end()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // A new connection answered: the count of open ones went down.
    bool answered_again(const std::string& path, const Served& k) {
        for (int i = 0; i < 2'000; ++i) {
            int fd = connect_to(path);
            if (fd < 0) return false;
            write_all(fd, k.request);
            const bool got = read_n(fd, 4).size() == 4;
            ::close(fd);
            if (got) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

std::size_t resident_bytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t total = 0, resident = 0;
    in >> total >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

bool open_unread(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// 400 connections of one process that each announce the largest body and
// send none of it: as many as one peer may hold are kept, each costing one
// read step; none of them waits for a request, so the rest are closed at
// once; the kept ones are closed 30 s after their first byte.
TEST_F(Costs, HeadersAloneCostLittleAndEachPeerKeepsItsShare) {
    constexpr std::size_t connections = 400;
    const std::size_t kept = desktop_api::most_per_peer;
    for (const auto& k : served()) {
        const std::string path = start(k);
        const std::size_t before = resident_bytes();
        std::vector<int> fds;
        for (std::size_t i = 0; i < connections; ++i) {
            fds.push_back(connect_to(path));
            ASSERT_GE(fds.back(), 0) << i;
            // A peer closed at once may refuse the write: no SIGPIPE.
            (void)::send(fds.back(), k.longest_header.data(), k.longest_header.size(), MSG_NOSIGNAL);
            // Each kept one busy with its frame before the next comes.
            if (i < kept) ASSERT_TRUE(frames_watched(i + 1)) << k.start << " " << i;
        }
        const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
        EXPECT_LT(grown, 50u << 20) << k.start;
        for (std::size_t i = kept; i < connections; ++i) {
            const auto got = read_to_end(fds[i]);
            EXPECT_TRUE(got.empty() || got == "<error>") << k.start << " " << i << ": " << got;
        }
        for (std::size_t i = 0; i < kept; ++i) EXPECT_TRUE(open_unread(fds[i])) << i;
        mono.advance(30s);
        for (std::size_t i = 0; i < kept; ++i) {
            const auto got = read_to_end(fds[i]);
            EXPECT_TRUE(got.empty() || got == "<error>") << k.start << " " << i << ": " << got;
        }
        for (int fd : fds) ::close(fd);
        EXPECT_TRUE(answered_again(path, k)) << k.start;
        empty_desk();
    }
}

// The wait starts with a frame's first byte: an idle connection stays for
// its idle wait, a frame whole a moment before its 30 s is answered, one
// that is not is closed.
TEST_F(Costs, AFrameMustBeWholeThirtySecondsAfterItsFirstByte) {
    for (const auto& k : served()) {
        const std::string path = start(k);
        int idle = connect_to(path), in_time = connect_to(path), late = connect_to(path);
        ASSERT_TRUE(idle >= 0 && in_time >= 0 && late >= 0);
        write_all(in_time, k.request.substr(0, 2));
        ASSERT_TRUE(frame_watched()) << k.start;
        mono.advance(29s);
        write_all(in_time, k.request.substr(2));
        EXPECT_EQ(read_n(in_time, 4).size(), 4u) << k.start;

        write_all(late, k.request.substr(0, 2));
        ASSERT_TRUE(frame_watched()) << k.start;
        mono.advance(29s);
        EXPECT_TRUE(open_unread(late)) << k.start;
        mono.advance(1s);
        const auto got = read_to_end(late);
        EXPECT_TRUE(got.empty() || got == "<error>") << k.start << ": " << got;

        // 59 s without a request is still within the idle wait.
        write_all(idle, k.request);
        EXPECT_EQ(read_n(idle, 4).size(), 4u) << k.start;
        for (int fd : {idle, in_time, late}) ::close(fd);
        empty_desk();
    }
}

// Holds connections for the test: argv[1] the socket, argv[2] how many,
// argv[3] the hex of a whole request. With "speak" each starts its request
// at once. Lines on its input: "finish" sends the rest of each request and
// prints how many were answered; "closed" prints which were closed.
constexpr const char* holder_script = R"(import json, select, socket, sys
request = bytes.fromhex(sys.argv[3])
speak = sys.argv[4] == "speak"
held = []
for i in range(int(sys.argv[2])):
    c = socket.socket(socket.AF_UNIX)
    c.connect(sys.argv[1])
    if speak:
        c.sendall(request[:2])
    held.append(c)
print("ready", flush=True)
for line in sys.stdin:
    if line.strip() == "finish":
        answered = 0
        for c in held:
            try:
                c.sendall(request[2:])
                c.settimeout(20)
                answered += len(c.recv(4, socket.MSG_WAITALL)) == 4
            except OSError:
                pass
        print(answered, flush=True)
    else:
        gone = []
        for i, c in enumerate(held):
            r, _, _ = select.select([c], [], [], 0)
            if r and c.recv(1, socket.MSG_PEEK) == b"":
                gone.append(i)
        print(json.dumps(gone), flush=True)
)";

// A holder process with pipes to its input and output.
class Holder {
public:
    Holder(const std::string& script, const std::string& path, std::size_t n, const std::string& request, bool speak) {
        int to[2], from[2];
        if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
        std::string hex;
        for (unsigned char ch : request) hex += fmt::format("{:02x}", ch);
        std::vector<std::string> args{"/usr/bin/python3", script, path, std::to_string(n), hex, speak ? "speak" : "idle"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from[1], 1);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to[0]);
        ::close(from[1]);
        in_ = to[1];
        out_ = from[0];
    }
    ~Holder() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) tb::testing::within("a holder to end", [&] { ::waitpid(pid_, nullptr, 0); });
        if (out_ >= 0) ::close(out_);
    }
    // The next line it prints; empty when it ended.
    std::string line() {
        std::string out;
        char ch;
        while (::read(out_, &ch, 1) == 1 && ch != '\n') out += ch;
        return out;
    }
    std::string say(const std::string& what) {
        write_all(in_, what + "\n");
        return line();
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

// The connections a server holds and has not let go.
std::size_t holding(Kind kind) {
    return desk().held.with([&](auto& held) {
        std::size_t n = 0;
        for (const auto& [ino, h] : held) n += h.kind == static_cast<std::uint8_t>(kind) && !h.closing;
        return n;
    });
}
bool comes_to(Kind kind, std::size_t n) {
    for (int i = 0; i < 20'000; ++i) {
        if (holding(kind) == n) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// What the holder says of its closed connections once it says `expected`;
// the last answer when it never does.
std::string closed_settles(Holder& h, const std::string& expected) {
    std::string got;
    for (int i = 0; i < 2'000 && (got = h.say("closed")) != expected; ++i) std::this_thread::sleep_for(5ms);
    return got;
}

// Idle connections never shut the next client out: one process keeps its
// share, a full server lets the connection idle longest go for a newcomer,
// and every idle one is closed after the idle wait. Connections that do
// speak are not idle: with 64 of them a newcomer is closed instead.
TEST_F(Costs, IdleConnectionsGiveWayAndEndAfterTheIdleWait) {
    testing::TempDir tmp;
    const auto script = (tmp.path() / "holder.py").string();
    std::ofstream(script) << holder_script;
    const std::size_t share = desktop_api::most_per_peer;
    for (const auto& k : served()) {
        if (k.kind == Kind::bridge) continue;  // only the bridge is let in there
        const std::string path = start(k);
        {
            // Past its share, a process's own longest idle connections go.
            Holder greedy(script, path, share + 4, k.request, false);
            ASSERT_EQ(greedy.line(), "ready") << k.start;
            ASSERT_TRUE(comes_to(k.kind, share)) << k.start;
            EXPECT_EQ(closed_settles(greedy, "[0, 1, 2, 3]"), "[0, 1, 2, 3]") << k.start;
            // Three more fill the server.
            std::vector<std::unique_ptr<Holder>> others;
            for (int i = 0; i < 3; ++i) {
                others.push_back(std::make_unique<Holder>(script, path, share, k.request, false));
                ASSERT_EQ(others.back()->line(), "ready") << k.start;
                // Each counted in before the next is started, which must not
                // inherit them.
                ASSERT_TRUE(comes_to(k.kind, share * (others.size() + 1))) << k.start;
            }
            // A client still gets in, in place of the longest idle one.
            EXPECT_TRUE(answered_again(path, k)) << k.start;
            EXPECT_EQ(closed_settles(greedy, "[0, 1, 2, 3, 4]"), "[0, 1, 2, 3, 4]") << k.start;
            EXPECT_EQ(others[2]->say("closed"), "[]") << k.start;
            // The idle wait ends them all.
            mono.advance(desk().timings.get().idle_wait);
            ASSERT_TRUE(comes_to(k.kind, 0)) << k.start;
            std::string all = "[";
            for (std::size_t i = 0; i < share; ++i) all += (i ? ", " : "") + std::to_string(i);
            all += "]";
            EXPECT_EQ(closed_settles(*others[0], all), all) << k.start;
        }
        {
            // 64 that have begun their requests are not idle.
            std::vector<std::unique_ptr<Holder>> speaking;
            for (std::size_t i = 0; i < desktop_api::most_connections / share; ++i) {
                speaking.push_back(std::make_unique<Holder>(script, path, share, k.request, true));
                ASSERT_EQ(speaking.back()->line(), "ready") << k.start;
                ASSERT_TRUE(frames_watched(share * speaking.size())) << k.start;
            }
            ASSERT_TRUE(frames_watched(desktop_api::most_connections)) << k.start;
            int fd = connect_to(path);
            ASSERT_GE(fd, 0);
            const auto got = read_to_end(fd);
            EXPECT_TRUE(got.empty() || got == "<error>") << k.start << ": " << got;
            ::close(fd);
            for (auto& h : speaking) EXPECT_EQ(h->say("finish"), std::to_string(share)) << k.start;
        }
        empty_desk();
    }
}

TEST(Peer, SameUserReadsThePeersCredentials) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(desktop_api::same_user(pair[0]));
    EXPECT_EQ(desktop_api::peer_pid(pair[0]), ::getpid());
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(desktop_api::peer_program(pair[0]).path, self.string());
    EXPECT_EQ(desktop_api::peer_program(pair[0]).label, self.filename().string());
    ::close(pair[0]);
    ::close(pair[1]);
    // No socket, no credentials.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_FALSE(desktop_api::same_user(pipe_fds[0]));
    EXPECT_FALSE(desktop_api::peer_pid(pipe_fds[0]));
    EXPECT_EQ(desktop_api::peer_program(pipe_fds[0]).path, "");
    EXPECT_EQ(desktop_api::peer_program(pipe_fds[0]).label, "an unknown program");
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST(Peer, TheProgramIsThePeersExecutableName) {
    testing::TempDir dir;
    const auto path = (dir.path() / "peer.sock").string();
    int listener = listener_at(path);
    ASSERT_GE(listener, 0);
    const char* python = "/usr/bin/python3";
    std::string script = "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\ns.recv(1)\n";
    char* argv[] = {const_cast<char*>(python), const_cast<char*>("-c"), script.data(), const_cast<char*>(path.c_str()),
                    nullptr};
    pid_t pid;
    ASSERT_EQ(::posix_spawn(&pid, python, nullptr, nullptr, argv, environ), 0);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20'000), 1);  // a guard, not a wait of the test
    int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(desktop_api::peer_program(peer).path, std::filesystem::canonical(python).string());
    EXPECT_EQ(desktop_api::peer_program(peer).label, std::filesystem::canonical(python).filename().string());
    EXPECT_TRUE(desktop_api::same_user(peer));
    ::close(peer);
    tb::testing::within("the connecting program to end", [&] { ::waitpid(pid, nullptr, 0); });

    // A peer that has gone leaves no executable to name.
    pid_t gone = ::fork();
    if (gone == 0) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : 1);
    }
    int status = 0;
    tb::testing::within("the connecting process to end", [&] { ::waitpid(gone, &status, 0); });
    ASSERT_EQ(WEXITSTATUS(status), 0);
    peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(desktop_api::peer_pid(peer), gone);
    EXPECT_EQ(desktop_api::peer_program(peer).shown(), "an unknown program");
    EXPECT_EQ(desktop_api::peer_program(peer).path, "");
    ::close(peer);
    ::close(listener);
}

}  // namespace
}  // namespace tb::service::desk_test
