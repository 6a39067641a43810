// Fuzz target for the link frame reader: the input arrives on a local
// stream that then ends; the reader gives one payload within the limit or
// an error, and never reads a payload past a refused length. Seed corpus:
// fuzz/seeds/link_frame.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link_api.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace asio = boost::asio;
    if (size > 65536) return 0;  // the socket buffer holds the whole input
    asio::io_context io;
    asio::local::stream_protocol::socket a(io), b(io);
    asio::local::connect_pair(a, b);
    asio::write(a, asio::buffer(data, size));
    a.close();
    std::optional<tb::Result<tb::crypto::Bytes>> got;
    asio::co_spawn(io, tb::service::link::read_frame(b), [&](std::exception_ptr e, tb::Result<tb::crypto::Bytes> r) {
        if (e) std::abort();
        got.emplace(std::move(r));
    });
    io.run();
    if (!got) std::abort();
    if (*got && (size < 4 || (*got)->size() > size - 4)) std::abort();
    if (*got && (*got)->size() > tb::service::link::max_frame) std::abort();
    return 0;
}
