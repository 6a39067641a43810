/*
 * Checks the frame reader and writer in two forms: blocking calls on a descriptor and coroutines
 * on an Asio socket. One table of input streams drives both readers, so a difference between them
 * fails one test on a named row. The writers are compared with literal bytes: a four-byte length,
 * lowest byte first, then the body. Where a transfer may not fit a pipe's or socket's buffer, one
 * end runs on its own thread.
 */
#include "deadline.hpp"
#include "harness.hpp"
#include "testing.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace tb::bridge {
namespace {

using namespace test;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Input streams and what reading frames from them gives: the bodies in
// order, then nothing; `rest` is what must still be unread after the last
// read (an oversized frame's body is never read).
struct Stream {
    const char* name;
    Bytes input;
    std::vector<Bytes> bodies;
    Bytes rest;
};

std::vector<Stream> streams() {
    const Bytes big = pattern(max_frame);
    // A cut frame leaves no rest, because its partial bytes are consumed: prefix(100) with 50
    // bytes ends with all 54 read. An oversized length stops the reader after those four bytes, so
    // "body" stays unread.
    return {
        {"empty input", {}, {}, {}},
        {"two of four length bytes", {5, 0}, {}, {}},
        {"empty body", prefix(0), {{}}, {}},
        {"body of every byte value", frame(pattern(256)), {pattern(256)}, {}},
        {"two frames back to back", cat({frame("{}"), frame("[1]")}), {bytes("{}"), bytes("[1]")}, {}},
        {"exactly the limit", frame(big), {big}, {}},
        {"one byte over the limit", cat({prefix(max_frame + 1), bytes("body")}), {}, bytes("body")},
        {"largest length", cat({prefix(0xFFFFFFFF), bytes("body")}), {}, bytes("body")},
        {"limit after a frame", cat({frame("a"), prefix(max_frame + 1), bytes("b")}), {bytes("a")}, bytes("b")},
        {"cut body", cat({prefix(100), pattern(50)}), {}, {}},
        {"frame then a cut one", cat({frame("ok"), prefix(3), bytes("ab")}), {bytes("ok")}, {}},
    };
}

TEST(BlockingFrames, ReadFromAFile) {
    tb::testing::TempDir dir;
    for (const auto& s : streams()) {
        auto path = dir.path() / "input";
        // The temporary stream is destroyed at the end of this statement, which flushes the bytes
        // before the file is opened for reading.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(s.input.data()), static_cast<std::streamsize>(s.input.size()));
        Fd fd(::open(path.c_str(), O_RDONLY));
        for (const auto& body : s.bodies) {
            auto got = read_frame(fd.get());
            ASSERT_TRUE(got) << s.name;
            EXPECT_EQ(*got, body) << s.name;
        }
        // One read past the last body must give nothing, whether the stream ended, was cut or
        // announced too much.
        EXPECT_FALSE(read_frame(fd.get())) << s.name;
        EXPECT_EQ(read_some(fd.get(), 1 << 21, 0ms), s.rest) << s.name;
    }
}

TEST(BlockingFrames, ReadFromAPipeFedSlowly) {
    auto p = make_pipe();
    // The frame is 200,004 bytes, sent as 25 pieces of 7,777 and a last one of 5,579, so the
    // reader has to join many short reads.
    const Bytes body = pattern(200'000);
    // Declared after the pipe and the body, so it joins before either is destroyed.
    std::jthread writer([&, w = p.write.get()] {
        auto f = frame(body);
        for (std::size_t at = 0; at < f.size(); at += 7'777) {
            write_all(w, std::span(f).subspan(at, std::min<std::size_t>(7'777, f.size() - at)));
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(read_frame(p.read.get()), body);
}

TEST(BlockingFrames, WriteLengthThenBody) {
    auto p = make_pipe();
    // The result is an error code, so false means success.
    EXPECT_FALSE(write_frame(p.write.get(), bytes("{}")));
    EXPECT_FALSE(write_frame(p.write.get(), {}));
    // Only 10 of the 100 bytes asked for exist; closing the write end lets the read stop there
    // instead of waiting out its second.
    p.write.reset();
    EXPECT_EQ(read_some(p.read.get(), 100, 1s), (Bytes{2, 0, 0, 0, '{', '}', 0, 0, 0, 0}));
}

TEST(BlockingFrames, WriteToAClosedPipeIsAnError) {
    // With the default action the signal would kill the test process before the write could return
    // its error.
    std::signal(SIGPIPE, SIG_IGN);
    auto p = make_pipe();
    p.read.reset();
    EXPECT_EQ(write_frame(p.write.get(), bytes("{}")), std::errc::broken_pipe);
}

// The same streams through the socket codec, fed by a peer that closes its end.
TEST(SocketFrames, ReadTheSameAsTheBlockingReader) {
    for (const auto& s : streams()) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        Fd peer(fds[1]);
        asio::io_context loop;
        Socket socket(loop, asio::local::stream_protocol(), fds[0]);
        // Writes from a thread because nothing reads until the loop runs, and a large row could
        // fill the buffer. The shutdown gives the reader its end of stream while the descriptor
        // stays open.
        std::jthread writer([&] {
            write_all(peer.get(), s.input);
            ::shutdown(peer.get(), SHUT_WR);
        });
        auto reads = asio::co_spawn(
            loop,
            [&]() -> asio::awaitable<std::vector<Bytes>> {
                std::vector<Bytes> got;
                while (auto body = co_await read_frame(socket)) got.push_back(std::move(*body));
                co_return got;
            },
            asio::use_future);
        tb::testing::within("the loop to run out of work", [&] { loop.run(); });
        // The zero-wait read of the rest sees only what has already arrived, so the writer must be
        // finished first.
        writer.join();
        EXPECT_EQ(reads.get(), s.bodies) << s.name;
        EXPECT_EQ(read_some(socket.native_handle(), 1 << 21, 0ms), s.rest) << s.name;
    }
}

TEST(SocketFrames, WriteLengthThenBody) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Fd peer(fds[1]);
    asio::io_context loop;
    Socket socket(loop, asio::local::stream_protocol(), fds[0]);
    const Bytes big = pattern(max_frame, 9);
    std::jthread reader;
    Bytes seen;
    // Asks for the exact total, 6 bytes for the small frame and 4 + max_frame for the big one, so
    // it returns without the socket being closed.
    reader = std::jthread([&] { seen = read_some(peer.get(), 6 + 4 + max_frame, 20s); });
    auto done = asio::co_spawn(
        loop,
        [&]() -> asio::awaitable<void> {
            Bytes small = bytes("{}");
            std::span<const std::uint8_t> a = small, b = big;
            EXPECT_FALSE(co_await write_frame(socket, a));
            EXPECT_FALSE(co_await write_frame(socket, b));
        },
        asio::use_future);
    tb::testing::within("the loop to run out of work", [&] { loop.run(); });
    // Rethrows an exception that escaped the coroutine.
    done.get();
    // The thread fills `seen`, so it must end before the comparison.
    reader.join();
    EXPECT_EQ(seen, cat({Bytes{2, 0, 0, 0, '{', '}'}, frame(big)}));
}

}  // namespace
}  // namespace tb::bridge
