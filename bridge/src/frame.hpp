// The length-prefixed frames on both channels: a 4-byte unsigned length in
// native byte order, then exactly that many bytes of body. Bodies are opaque
// here; each grows as its bytes arrive once the length is checked.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace tb::bridge {

namespace asio = boost::asio;

inline constexpr std::uint32_t max_frame = 1'048'576;

using Body = std::vector<std::uint8_t>;
using Socket = asio::local::stream_protocol::socket;
using Prefix = std::array<std::uint8_t, 4>;

Prefix length_prefix(std::uint32_t len);
// The announced length, or nothing when it is above `max_frame`.
std::optional<std::uint32_t> frame_length(const Prefix& prefix);

// Blocking, on a descriptor (standard input and output, pipes or files alike).
// A read error, an end before the frame is whole or a length above the limit
// gives nothing; a write gives its first error.
std::optional<Body> read_frame(int fd);
std::error_code write_frame(int fd, std::span<const std::uint8_t> body);

// The same on the socket, on the loop.
asio::awaitable<std::optional<Body>> read_frame(Socket& socket);
asio::awaitable<std::error_code> write_frame(Socket& socket, std::span<const std::uint8_t> body);

}  // namespace tb::bridge
