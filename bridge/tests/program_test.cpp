// The real program on pipes, with a frame server of the test's own as the
// application's socket, or the stub application the bridge starts.
#include "harness.hpp"
#include "testing.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace tb::bridge {
namespace {

using namespace test;

const std::string not_running_prefix =
    R"({"error":{"code":"app_not_running","message":"Open the tambrel app to use your logins."},"id":)";

std::string text(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "<nothing>"; }

struct Connected {
    tb::testing::TempDir dir;
    std::string sock = (dir.path() / "bridge.sock").string();
    FramePeer peer{sock};
    Program bridge;
    Fd app;
    explicit Connected(std::vector<std::string> extra = {}) : bridge(with_socket(sock, std::move(extra))) {
        app = peer.accept();
    }
    static std::vector<std::string> with_socket(const std::string& sock, std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--socket", sock});
        return extra;
    }
};

TEST(Program, RelaysFramesByteForByteBothWays) {
    Connected c;
    ASSERT_GE(c.app.get(), 0);
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{max_frame}}) {
        const Bytes up = pattern(size, 1), down = pattern(size, 2);
        std::jthread writer([&] { c.bridge.send(frame(up)); });
        EXPECT_EQ(read_frame_within(c.app.get()), up) << size;
        writer.join();
        std::jthread answer([&] { write_all(c.app.get(), frame(down)); });
        EXPECT_EQ(read_frame_within(c.bridge.out()), down) << size;
    }
    c.bridge.close_in();
    EXPECT_TRUE(ends_silently(c.app.get()));
    EXPECT_TRUE(c.bridge.exits_zero());
}

// Requests and replies cross: the app answers one request while the next
// is already on its way, so neither direction waits for the other.
TEST(Program, RelaysBothDirectionsAtOnce) {
    Connected c;
    ASSERT_GE(c.app.get(), 0);
    constexpr int rounds = 50;
    std::jthread browser([&] {
        for (int i = 0; i < rounds; ++i) c.bridge.send(frame(pattern(30'000, static_cast<std::uint8_t>(i))));
    });
    std::jthread app([&] {
        for (int i = 0; i < rounds; ++i) write_all(c.app.get(), frame(pattern(30'000, static_cast<std::uint8_t>(i + 100))));
    });
    for (int i = 0; i < rounds; ++i) {
        EXPECT_EQ(read_frame_within(c.app.get()), pattern(30'000, static_cast<std::uint8_t>(i)));
        EXPECT_EQ(read_frame_within(c.bridge.out()), pattern(30'000, static_cast<std::uint8_t>(i + 100)));
    }
    browser.join();
    c.app.reset();
    EXPECT_TRUE(c.bridge.exits_zero());
}

// A length over the limit ends the program although the body never comes
// and both channels stay open: the body is not waited for, nothing answered.
TEST(Program, EndsOnALengthOverTheLimitFromEitherSide) {
    for (bool from_browser : {true, false}) {
        Connected c;
        ASSERT_GE(c.app.get(), 0);
        Bytes head = prefix(max_frame + 1);
        head.insert(head.end(), {'{', '}'});
        if (from_browser) c.bridge.send(head);
        else write_all(c.app.get(), head);
        EXPECT_TRUE(c.bridge.exits_zero()) << from_browser;
        EXPECT_TRUE(ends_silently(c.app.get())) << from_browser;
        EXPECT_TRUE(ends_silently(c.bridge.out())) << from_browser;
    }
}

TEST(Program, EndsOnACutFrameFromEitherSide) {
    for (const Bytes& cut : {Bytes{100, 0}, [] {
             Bytes b = prefix(100);
             auto body = pattern(50);
             b.insert(b.end(), body.begin(), body.end());
             return b;
         }()}) {
        for (bool from_browser : {true, false}) {
            Connected c;
            ASSERT_GE(c.app.get(), 0);
            if (from_browser) {
                c.bridge.send(cut);
                c.bridge.close_in();
            } else {
                write_all(c.app.get(), cut);
                ::shutdown(c.app.get(), SHUT_WR);
            }
            EXPECT_TRUE(c.bridge.exits_zero()) << from_browser << " " << cut.size();
            EXPECT_TRUE(ends_silently(c.app.get())) << from_browser;
            EXPECT_TRUE(ends_silently(c.bridge.out())) << from_browser;
        }
    }
}

// The app's end ends the program at once, while the browser's channel is still open.
TEST(Program, EndsWhenTheAppCloses) {
    Connected c;
    ASSERT_GE(c.app.get(), 0);
    write_all(c.app.get(), frame(R"({"id":1,"ok":{}})"));
    c.app.reset();
    EXPECT_EQ(text(read_frame_within(c.bridge.out())), R"({"id":1,"ok":{}})");
    EXPECT_TRUE(c.bridge.exits_zero(5s));
}

// A browser that closed its end: the next write fails and ends the program
// with status 0, not by the broken-pipe signal.
TEST(Program, ABrowserThatLeftEndsTheProgramQuietly) {
    {
        Connected c;
        ASSERT_GE(c.app.get(), 0);
        c.bridge.close_out();
        write_all(c.app.get(), frame("{}"));
        EXPECT_TRUE(c.bridge.exits_zero());
    }
    {
        tb::testing::TempDir dir;
        Program bridge({"--socket", (dir.path() / "none.sock").string()});
        bridge.close_out();
        bridge.send(frame(R"({"id":1})"));
        EXPECT_TRUE(bridge.exits_zero());
    }
}

TEST(Program, AnswersItselfWhenNoAppListens) {
    tb::testing::TempDir dir;
    Program bridge({"--socket", (dir.path() / "bridge.sock").string()});
    struct Case {
        std::string request, id;
    };
    const Case cases[] = {
        {R"({"id":7,"type":"hello"})", "7"},
        {R"({"id":"x"})", R"("x")"},
        {R"({"id":{"b":1,"a":2}})", R"({"a":2,"b":1})"},
        {R"([{"id":1}])", "null"},
        {R"({"id":)", "null"},
        {"", "null"},
        {R"({"type":"hello"})", "null"},
        {std::string(200'000, '['), "null"},
    };
    auto start = Clock::now();
    bool first = true;
    for (const auto& c : cases) {
        bridge.send(frame(c.request));
        EXPECT_EQ(text(read_frame_within(bridge.out())), not_running_prefix + c.id + "}") << c.request;
        // No attempts are made without an app: the first answer comes at once.
        if (first) {
            EXPECT_LT(Clock::now() - start, 2s);
        }
        first = false;
    }
    // A frame over the limit ends the answering too, without a reply.
    bridge.send(prefix(max_frame + 1));
    EXPECT_TRUE(bridge.exits_zero());
    EXPECT_TRUE(ends_silently(bridge.out()));
}

// What the launcher and the browser pass, read as the bridge reads it: the
// answer tells whether the bridge reached the app (relayed) or answered
// itself.
TEST(Program, ReadsItsArgumentsAsTheLauncherWritesThem) {
    tb::testing::TempDir dir;
    auto sock = (dir.path() / "bridge.sock").string(), missing = (dir.path() / "missing.sock").string();
    struct Case {
        std::vector<std::string> args;
        bool relays;
    };
    const Case cases[] = {
        {{"--socket", sock}, true},
        {{"--socket", missing, "--socket", sock}, true},
        {{"--socket", sock, "--socket", missing}, false},
        {{"--socket", sock, "--socket"}, false},
        {{"--socket=" + sock}, false},
        {{"--pipe", "x", "--socket", sock, "--pipe"}, true},
        {{"--socket", sock, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "--parent-window=0"}, true},
        {{"--socket", sock, "--unknown", "--Socket", missing}, true},
    };
    FramePeer peer(sock);
    for (const auto& c : cases) {
        std::string row;
        for (const auto& a : c.args) row += a + " ";
        Program bridge(c.args);
        bridge.send(frame(R"({"id":5})"));
        if (c.relays) {
            Fd app = peer.accept();
            ASSERT_GE(app.get(), 0) << row;
            EXPECT_EQ(text(read_frame_within(app.get())), R"({"id":5})") << row;
            write_all(app.get(), frame("relayed"));
            EXPECT_EQ(text(read_frame_within(bridge.out())), "relayed") << row;
        } else {
            EXPECT_EQ(text(read_frame_within(bridge.out())), not_running_prefix + "5}") << row;
        }
        bridge.close_in();
        EXPECT_TRUE(bridge.exits_zero()) << row;
    }
}

struct Stub {
    tb::testing::TempDir dir;
    std::filesystem::path record = dir.path() / "record";
    std::string sock = (dir.path() / "bridge.sock").string();
    explicit Stub(const char* delay_ms) {
        ::setenv("TB_STUB_RECORD", record.c_str(), 1);
        ::setenv("TB_STUB_SOCKET", sock.c_str(), 1);
        ::setenv("TB_STUB_DELAY_MS", delay_ms, 1);
    }
    ~Stub() {
        for (const auto& line : lines()) ::kill(std::stoi(line.substr(4)), SIGKILL);
        ::unsetenv("TB_STUB_DELAY_MS");
    }
    std::vector<std::string> lines() const {
        std::ifstream f(record);
        std::vector<std::string> out;
        for (std::string l; std::getline(f, l);) out.push_back(l);
        return out;
    }
};

// The app starts listening three seconds after its launch: the bridge keeps
// trying and relays once it answers, having started it exactly once.
TEST(Program, StartsTheAppAndRelaysOnceItListens) {
    Stub stub("3000");
    auto start = Clock::now();
    Program bridge({"--socket", stub.sock, "--app", stub_app()});
    bridge.send(frame(R"({"id":1,"type":"hello"})"));
    EXPECT_EQ(text(read_frame_within(bridge.out(), 30s)), R"({"id":1,"type":"hello"})");
    auto took = Clock::now() - start;
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 15s);
    auto lines = stub.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" argc=2 arg=--background fd0=/dev/null fd1=/dev/null fd2=/dev/null sigpipe=default sid="),
              std::string::npos)
        << lines[0];
    // A session of its own, not the one the bridge runs in.
    EXPECT_NE(lines[0].substr(lines[0].rfind(" sid=")), " sid=" + std::to_string(::getsid(0))) << lines[0];
    bridge.close_in();
    EXPECT_TRUE(bridge.exits_zero());
}

// An app that never listens: every attempt runs (about fifteen seconds)
// before the answers begin, and input that ended meanwhile is seen after.
TEST(Program, AnswersAfterTheAttemptsWhenTheAppNeverListens) {
    Stub stub("-1");
    auto start = Clock::now();
    Program bridge({"--socket", stub.sock, "--app", stub_app()});
    bridge.send(frame(R"({"id":2})"));
    bridge.close_in();
    EXPECT_EQ(text(read_frame_within(bridge.out(), 40s)), not_running_prefix + "2}");
    EXPECT_GE(Clock::now() - start, 15s);
    EXPECT_TRUE(bridge.exits_zero());
    EXPECT_EQ(stub.lines().size(), 1u);
}

}  // namespace
}  // namespace tb::bridge
