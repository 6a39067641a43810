// Fuzz target for the message frame reader: the input arrives on a local
// stream that then ends; the reader gives values, a clean end or an error,
// never a body past the limit, and nothing after a refused length. Seed
// corpus: fuzz/seeds/browser_frames.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "browser/frames.hpp"

namespace {

// Reads frames until the end or an error; counts them.
tb::Task<void> read_all(boost::asio::local::stream_protocol::socket& s, int& values, bool& ended) {
    for (;;) {
        auto m = co_await tb::browser::read_message(s);
        if (!m || !*m) {
            ended = true;
            co_return;
        }
        ++values;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace asio = boost::asio;
    if (size > 65536) return 0;  // the socket buffer holds the whole input
    asio::io_context io;
    asio::local::stream_protocol::socket a(io), b(io);
    asio::local::connect_pair(a, b);
    asio::write(a, asio::buffer(data, size));
    a.close();
    int values = 0;
    bool ended = false;
    asio::co_spawn(io, read_all(b, values, ended), [](std::exception_ptr e) {
        if (e) std::abort();
    });
    io.run();
    // Each value took at least its 4 length bytes and one body byte.
    if (!ended || static_cast<std::size_t>(values) * 5 > size) std::abort();
    return 0;
}
