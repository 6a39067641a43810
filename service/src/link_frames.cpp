// The link frame: a big-endian u32 length, then that many bytes.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "link_api.hpp"

namespace tb::service::link {

namespace {
}  // namespace

Result<std::uint32_t> frame_len(std::span<const std::uint8_t, 4> h) {
    // Each byte is widened before its shift, so a first byte of 0x80 or more does not land in the
    // sign bit of an int. The bytes 0, 0, 1, 2 give 258.
    std::uint32_t n = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
    if (n > max_frame) return fail(Error::Kind::Format, "frame too large");
    return n;
}

crypto::Bytes frame(crypto::BytesView payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    crypto::Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                      static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

template <class Stream>
Task<Result<crypto::Bytes>> read_frame(Stream& s) {
    std::array<std::uint8_t, 4> header{};
    auto [ec, n] = co_await asio::async_read(s, asio::buffer(header), as_tuple);
    if (ec) co_return fail(Error::io(ec));
    // The length is checked before the payload is allocated, so a header can't make this side
    // reserve more than max_frame bytes. A length of zero gives an empty payload.
    auto len = frame_len(header);
    if (!len) co_return fail(std::move(len).error());
    crypto::Bytes payload(*len);
    auto [ec2, m] = co_await asio::async_read(s, asio::buffer(payload), as_tuple);
    if (ec2) co_return fail(Error::io(ec2));
    co_return payload;
}

template <class Stream>
Task<Result<void>> write_frame(Stream& s, crypto::BytesView payload) {
    // A local of the coroutine, so the bytes stay alive until the write has finished; header and
    // payload go out in one operation.
    auto bytes = frame(payload);
    auto [ec, n] = co_await asio::async_write(s, asio::buffer(bytes), as_tuple);
    if (ec) co_return fail(Error::io(ec));
    co_return Result<void>{};
}

// The template bodies stand in this source file, so other files can link against just the stream
// types named here. A further stream type needs its own line.
template Task<Result<crypto::Bytes>> read_frame(asio::ip::tcp::socket&);
template Task<Result<void>> write_frame(asio::ip::tcp::socket&, crypto::BytesView);
template Task<Result<crypto::Bytes>> read_frame(asio::local::stream_protocol::socket&);

}  // namespace tb::service::link
