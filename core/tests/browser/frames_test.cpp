/*
 * Runs read_message and write_message over a connected pair of local sockets. For reading, one
 * coroutine sends raw bytes and closes its end while another collects the results; for writing,
 * the roles are turned round and the raw bytes are captured. Both sides share one io_context, so a
 * frame larger than the socket buffer still gets through, as the reader empties it while the
 * writer waits. The last test joins the two halves into a round trip.
 */
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <vector>

#include "browser/frames.hpp"

namespace tb::browser::frames_test {
namespace {

using Socket = asio::local::stream_protocol::socket;
using Read = Result<std::optional<json::Value>>;

// Copies the length in the host's own byte order, so on a little-endian machine 2 becomes 02 00 00
// 00.
std::string prefix(std::uint32_t len) {
    std::string p(4, '\0');
    std::memcpy(p.data(), &len, 4);
    return p;
}

struct Fed {
    std::vector<Read> reads;
    std::size_t left = 0;  // bytes still unread after the last read_message
};

// The bytes are taken by value so that they live in the coroutine while the write is pending.
// Closing the socket is what gives the reader its end of stream.
Task<void> write_then_end(Socket& s, std::string bytes) {
    co_await asio::async_write(s, asio::buffer(bytes), asio::use_awaitable);
    s.close();
}

// Counts what is left only when asked: after the end of the stream was
// seen, a further read would wait for an edge that never comes.
Task<void> read_then_drain(Socket& s, int reads, bool drain, Fed& out) {
    for (int i = 0; i < reads; ++i) {
        auto r = co_await read_message(s);
        out.reads.push_back(std::move(r));
    }
    if (!drain) co_return;
    std::array<char, 4096> buf;
    for (;;) {
        // as_tuple hands the error back as a value instead of throwing, so the end of the stream
        // simply ends the loop, after any bytes that came with it are counted.
        auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        out.left += n;
        if (ec) break;
    }
}

// Sends `bytes` and then the end of the stream; reads `reads` messages.
Fed feed(std::string bytes, int reads = 1, bool drain = false) {
    // Declared before the sockets, so it is destroyed after them. The coroutines hold references
    // to these locals, which is fine because run returns only once both have finished.
    asio::io_context io;
    Socket a(io), b(io);
    asio::local::connect_pair(a, b);
    Fed out;
    asio::co_spawn(io, write_then_end(a, std::move(bytes)), asio::detached);
    asio::co_spawn(io, read_then_drain(b, reads, drain, out), asio::detached);
    io.run();
    return out;
}

// "value:<json>", "none", or the error's text.
std::string shown(const Read& r) {
    // Three outcomes: a failed result, a result without a value for the end of the stream, and a
    // message.
    if (!r) return r.error().text();
    if (!*r) return "none";
    return "value:" + json::dump(**r);
}

Task<void> write_all(Socket& s, std::vector<json::Value> values) {
    for (const auto& v : values) {
        auto w = co_await write_message(s, v);
        // EXPECT and not ASSERT, because ASSERT expands to a plain return, which a coroutine does
        // not allow.
        EXPECT_TRUE(w) << w.error().text();
    }
    s.close();
}

Task<void> read_raw(Socket& s, std::string& out) {
    std::array<char, 4096> buf;
    for (;;) {
        auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        out.append(buf.data(), n);
        if (ec) break;
    }
}

// The bytes write_message puts on the stream for these values.
std::string written(std::vector<json::Value> values) {
    asio::io_context io;
    Socket a(io), b(io);
    asio::local::connect_pair(a, b);
    std::string out;
    asio::co_spawn(io, write_all(a, std::move(values)), asio::detached);
    asio::co_spawn(io, read_raw(b, out), asio::detached);
    io.run();
    return out;
}

TEST(ReadMessage, FollowsTheFrameEdges) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> reads;  // shown(), in order
        std::size_t left;
    };
    // An end inside the length prefix reads as none, just like an end between frames; once the
    // length is complete, a missing body byte is an error. The prefix must also fit the JSON
    // exactly: 3 bytes of "{}x" are refused because of the x.
    const Case cases[] = {
        {"a whole frame, then the end", prefix(2) + "{}", {"value:{}", "none"}, 0},
        {"two frames back to back", prefix(1) + "1" + prefix(3) + "[2]", {"value:1", "value:[2]", "none"}, 0},
        {"nothing at all", "", {"none"}, 0},
        {"2 of 4 length bytes", prefix(2).substr(0, 2), {"none"}, 0},
        {"3 of 4 length bytes", prefix(2).substr(0, 3), {"none"}, 0},
        {"an end inside the body", prefix(10) + "{\"a\":", {"io error: End of file (os error 2)"}, 0},
        {"length 0", prefix(0), {"json error: *"}, 0},
        {"trailing characters", prefix(3) + "{}x", {"json error: *"}, 0},
        // Refused lengths read no body byte: the 10 bytes after them stay.
        {"1,048,577", prefix(max_message + 1) + std::string(10, 'x'), {"invalid format: message too large"}, 10},
        {"0xFFFFFFFF", prefix(0xFFFFFFFF) + std::string(10, 'x'), {"invalid format: message too large"}, 10},
    };
    for (const auto& c : cases) {
        // Draining is asked for only where bytes should remain; in the other cases left keeps its
        // starting 0.
        auto fed = feed(c.bytes, static_cast<int>(c.reads.size()), c.left > 0);
        ASSERT_EQ(fed.reads.size(), c.reads.size()) << c.what;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            // "…: *" stands for any text of that kind.
            auto got = shown(fed.reads[i]);
            // For "json error: *" the first 12 characters of the answer are kept and a star is
            // added, so the parser's own wording is not compared.
            if (c.reads[i].ends_with('*')) got = got.substr(0, c.reads[i].size() - 1) + '*';
            EXPECT_EQ(got, c.reads[i]) << c.what << " #" << i << ": " << shown(fed.reads[i]);
        }
        EXPECT_EQ(fed.left, c.left) << c.what;
    }
}

TEST(ReadMessage, TakesABodyOfExactlyTheLimit) {
    // The two quotes count towards the body, hence max_message - 2 letters.
    const std::string body = '"' + std::string(max_message - 2, 'a') + '"';
    ASSERT_EQ(body.size(), max_message);
    auto fed = feed(prefix(max_message) + body, 2);
    ASSERT_TRUE(fed.reads[0] && *fed.reads[0]) << shown(fed.reads[0]);
    EXPECT_EQ(fed.reads[0]->value().get_ref<const std::string&>().size(), max_message - 2);
    EXPECT_EQ(shown(fed.reads[1]), "none");
}

TEST(WriteMessage, WritesTheNativeLengthThenCompactSortedJson) {
    // The size 6 is given because the literal holds zero bytes; without it the string would end
    // after the first byte.
    EXPECT_EQ(written({json::Value::object()}), std::string("\x02\x00\x00\x00{}", 6));
    auto v = json::parse(R"({"b": [1, 2.5, null], "a": {"z": "\u00e9", "y": true}})").value();
    // 42 counts bytes, not characters: the é is written as itself and takes two. The keys come out
    // sorted, though b was parsed first.
    EXPECT_EQ(written({v}), prefix(42) + R"({"a":{"y":true,"z":"é"},"b":[1,2.5,null]})");
}

TEST(Frames, WrittenValuesReadBackEqual) {
    // The largest 64-bit number would be rounded if it went through a double, and the long string
    // needs a length beyond 16 bits: 70,002 with its quotes.
    const std::vector<json::Value> values = {
        json::Value::object(),
        json::parse(R"({"id": 7, "type": "get_logins", "url": "https://example.com/a?b=c"})").value(),
        json::Value::array({1, -2, 3.25, "x", nullptr, false}),
        "line\nbreak \"quoted\" \u2603",
        std::uint64_t{18446744073709551615u},
        nullptr,
        std::string(70'000, 'z'),
    };
    auto bytes = written(values);
    auto fed = feed(bytes, static_cast<int>(values.size()) + 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(fed.reads[i] && *fed.reads[i]) << i << ": " << shown(fed.reads[i]);
        EXPECT_EQ(**fed.reads[i], values[i]) << i;
    }
    EXPECT_EQ(shown(fed.reads.back()), "none");
}

}  // namespace
}  // namespace tb::browser::frames_test
