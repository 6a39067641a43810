// The input of a stream reader's fuzz target: written to one end of a local
// socket pair, which then ends, so the reader sees exactly those bytes.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>

namespace tb::fuzz {

// The socket buffer holds the whole input only up to this size.
inline constexpr std::size_t stream_input_max = 65536;

// Spawns start(io, receiving socket) and runs the context to its end.
template <class Start>
void over_local_stream(const std::uint8_t* data, std::size_t size, Start start) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::local::stream_protocol::socket a(io), b(io);
    asio::local::connect_pair(a, b);
    asio::write(a, asio::buffer(data, size));
    a.close();
    start(io, b);
    io.run();
}

}  // namespace tb::fuzz
