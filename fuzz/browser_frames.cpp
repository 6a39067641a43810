// Fuzz target for the message frame reader: the input arrives on a local
// stream that then ends; the reader gives values, a clean end or an error,
// never a body past the limit, and nothing after a refused length. Seed
// corpus: fuzz/seeds/browser_frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "browser/frames.hpp"
#include "local_stream.hpp"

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
    if (size > tb::fuzz::stream_input_max) return 0;
    int values = 0;
    bool ended = false;
    tb::fuzz::over_local_stream(data, size, [&](auto& io, auto& b) {
        boost::asio::co_spawn(io, read_all(b, values, ended), [](std::exception_ptr e) {
            if (e) std::abort();
        });
    });
    // Each value took at least its 4 length bytes and one body byte.
    if (!ended || static_cast<std::size_t>(values) * 5 > size) std::abort();
    return 0;
}
