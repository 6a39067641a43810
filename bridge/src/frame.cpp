/*
 * Reads and writes length-prefixed frames in two forms: blocking calls on a descriptor, and
 * coroutines on a socket. Both readers pass the prefix through frame_length before taking memory
 * for a body, then alternate between growing the body and filling the new part until the announced
 * size is reached. Any failure on the way drops the partial body. Both writers send the prefix
 * ahead of the body, and a body of length 0 is a valid frame.
 */
#include "frame.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tb::bridge {

Prefix length_prefix(std::uint32_t len) {
    Prefix p;
    std::memcpy(p.data(), &len, p.size());
    return p;
}

std::optional<std::uint32_t> frame_length(const Prefix& prefix) {
    std::uint32_t len;
    std::memcpy(&len, prefix.data(), sizeof len);
    // The limit itself is allowed: 1048576 passes, 1048577 gives nothing.
    if (len > max_frame) return std::nullopt;
    return len;
}

namespace {

// False on an error or an end of input before `out` is full.
bool read_exact(int fd, std::span<std::uint8_t> out) {
    while (!out.empty()) {
        ssize_t n = ::read(fd, out.data(), out.size());
        // A signal that interrupts the read before any byte arrived leaves `out` unmoved, so the
        // same read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of input, so a clean end between frames and one in the middle of a frame
        // look the same to the caller.
        if (n <= 0) return false;
        out = out.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// The body grows by at most this much before its bytes are read, so an
// announced length alone costs little.
constexpr std::size_t read_step = 64 * 1024;

// Grows the body by one step towards `len`; the size it had.
std::size_t grow(Body& body, std::size_t len) {
    const std::size_t have = body.size();
    // For a `len` of 150000 the sizes run 65536, 131072, 150000. Callers must keep the body
    // shorter than `len`, or the unsigned subtraction wraps.
    body.resize(have + std::min(len - have, read_step));
    return have;
}

std::error_code write_all(int fd, std::span<const std::uint8_t> in) {
    while (!in.empty()) {
        ssize_t n = ::write(fd, in.data(), in.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {errno, std::system_category()};
        in = in.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::optional<Body> read_frame(int fd) {
    Prefix prefix;
    if (!read_exact(fd, prefix)) return std::nullopt;
    auto len = frame_length(prefix);
    if (!len) return std::nullopt;
    Body body;
    while (body.size() < *len) {
        const std::size_t have = grow(body, *len);
        // The span is made anew after each grow, because resizing may move the body's storage.
        if (!read_exact(fd, std::span(body).subspan(have))) return std::nullopt;
    }
    return body;
}

std::error_code write_frame(int fd, std::span<const std::uint8_t> body) {
    auto prefix = length_prefix(static_cast<std::uint32_t>(body.size()));
    if (auto ec = write_all(fd, prefix)) return ec;
    return write_all(fd, body);
}

asio::awaitable<std::optional<Body>> read_frame(Socket& socket) {
    Prefix prefix;
    auto [ec, n] = co_await asio::async_read(socket, asio::buffer(prefix), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    auto len = frame_length(prefix);
    if (!len) co_return std::nullopt;
    Body body;
    while (body.size() < *len) {
        const std::size_t have = grow(body, *len);
        auto [body_ec, body_n] = co_await asio::async_read(socket, asio::buffer(body.data() + have, body.size() - have),
                                                           asio::as_tuple(asio::use_awaitable));
        if (body_ec) co_return std::nullopt;
    }
    co_return body;
}

asio::awaitable<std::error_code> write_frame(Socket& socket, std::span<const std::uint8_t> body) {
    auto prefix = length_prefix(static_cast<std::uint32_t>(body.size()));
    // The buffers only point at the bytes: `prefix` lives in the coroutine's frame, and the caller
    // must keep `body` alive until the write ends.
    std::array<asio::const_buffer, 2> parts{asio::buffer(prefix), asio::buffer(body.data(), body.size())};
    auto [ec, n] = co_await asio::async_write(socket, parts, asio::as_tuple(asio::use_awaitable));
    co_return std::error_code(ec);
}

}  // namespace tb::bridge
