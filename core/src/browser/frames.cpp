/*
 * Reads and writes single length-prefixed JSON messages on an Asio stream, as coroutines that hand
 * stream errors back as results. A frame takes several transfers, first the length and then the
 * body, so two reads or two writes on the same stream must not run at once or their bytes would
 * mix.
 */
#include "browser/frames.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <cstring>

namespace tb::browser {

namespace {
constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_step = 64 * 1024;
}  // namespace

template <class Stream>
Task<Result<std::optional<json::Value>>> read_message(Stream& s) {
    std::array<std::uint8_t, 4> prefix{};
    auto [ec, n] = co_await asio::async_read(s, asio::buffer(prefix), as_tuple);
    // An end of stream inside the body is an error instead, because a message had already begun.
    if (ec == asio::error::eof) co_return std::nullopt;
    if (ec) co_return fail(Error::io(ec));
    std::uint32_t len;
    std::memcpy(&len, prefix.data(), sizeof len);
    if (len > max_message) co_return fail(Error::Kind::Format, "message too large");
    // Bodies carry item values: the buffer is wiped when it goes. It grows
    // with what arrives, so an announced length alone costs one step.
    crypto::SecretString body;
    while (body.size() < len) {
        const std::size_t have = body.size();
        // A length of 150000 grows the buffer to 65536, 131072 and then 150000 bytes. The smaller
        // of rest and step also keeps the read from running into the next frame.
        body.resize(have + std::min<std::size_t>(len - have, read_step));
        auto [body_ec, m] = co_await asio::async_read(s, asio::buffer(body.data() + have, body.size() - have), as_tuple);
        if (body_ec) co_return fail(Error::io(body_ec));
    }
    auto v = json::parse(body.view());
    if (!v) co_return fail(std::move(v).error());
    co_return std::optional(std::move(*v));
}

template <class Stream>
Task<Result<void>> write_message(Stream& s, const json::Value& v) {
    json::Out body;
    json::Codec<json::Value>::write(body, v);
    // Beyond what the length field holds, the peer would read a wrong length.
    if (body.size() > UINT32_MAX) co_return fail(Error::Kind::Format, "message too large");
    auto len = static_cast<std::uint32_t>(body.size());
    std::array<std::uint8_t, 4> prefix;
    std::memcpy(prefix.data(), &len, sizeof len);
    auto [ec, n] = co_await asio::async_write(s, asio::buffer(prefix), as_tuple);
    if (ec) co_return fail(Error::io(ec));
    auto [body_ec, m] = co_await asio::async_write(s, asio::buffer(body.data(), body.size()), as_tuple);
    if (body_ec) co_return fail(Error::io(body_ec));
    co_return Result<void>{};
}

// The template bodies are visible only here, so another stream type needs its own pair of lines,
// with the matching extern ones in the header.
template Task<Result<std::optional<json::Value>>> read_message(asio::local::stream_protocol::socket&);
template Task<Result<void>> write_message(asio::local::stream_protocol::socket&, const json::Value&);
template Task<Result<std::optional<json::Value>>> read_message(asio::posix::stream_descriptor&);
template Task<Result<void>> write_message(asio::posix::stream_descriptor&, const json::Value&);

}  // namespace tb::browser
