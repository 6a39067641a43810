// Fuzz target for the SSH agent socket's message reader: the input arrives
// on a local stream that then ends; the reader gives bodies of 1 to 262,144
// bytes, in order, that together never take more than the input holds, and
// then stops. Seed corpus: fuzz/seeds/agent_frames.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "desk_agent.hpp"

namespace {

namespace desktop = tb::service::desktop_api;

tb::Task<std::size_t> read_all(desktop::Socket& peer) {
    std::size_t taken = 0;
    while (auto body = co_await desktop::read_agent_body(peer)) {
        if (body->empty() || body->size() > desktop::max_agent_message) std::abort();
        taken += 4 + body->size();
    }
    co_return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace asio = boost::asio;
    if (size > 65536) return 0;  // the socket buffer holds the whole input
    asio::io_context io;
    desktop::Socket a(io), b(io);
    asio::local::connect_pair(a, b);
    asio::write(a, asio::buffer(data, size));
    a.close();
    std::optional<std::size_t> taken;
    asio::co_spawn(io, read_all(b), [&](std::exception_ptr e, std::size_t n) {
        if (e) std::abort();
        taken = n;
    });
    io.run();
    if (!taken || *taken > size) std::abort();
    return 0;
}
