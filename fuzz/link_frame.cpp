// Fuzz target for the link frame reader: the input arrives on a local
// stream that then ends; the reader gives one payload within the limit or
// an error, and never reads a payload past a refused length. Seed corpus:
// fuzz/seeds/link_frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link_api.hpp"
#include "local_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tb::fuzz::stream_input_max) return 0;
    std::optional<tb::Result<tb::crypto::Bytes>> got;
    tb::fuzz::over_local_stream(data, size, [&](auto& io, auto& b) {
        boost::asio::co_spawn(io, tb::service::link::read_frame(b),
                              [&](std::exception_ptr e, tb::Result<tb::crypto::Bytes> r) {
                                  if (e) std::abort();
                                  got.emplace(std::move(r));
                              });
    });
    if (!got) std::abort();
    if (*got && (size < 4 || (*got)->size() > size - 4)) std::abort();
    if (*got && (*got)->size() > tb::service::link::max_frame) std::abort();
    return 0;
}
