// The message frames of the local sockets and the bridge program: a 4-byte
// body length in native byte order, then one compact JSON value. Only Asio
// and the JSON layer are needed, so the bridge program can link this alone.
#pragma once

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstdint>
#include <optional>

#include "error.hpp"
#include "json.hpp"
#include "task.hpp"

namespace tb::browser {

inline constexpr std::uint32_t max_message = 1'048'576;

// The next frame's value; none when the stream ended cleanly before one
// (also inside its length). A length above max_message fails at once,
// before any body byte is read or any buffer is made for it.
template <class Stream>
Task<Result<std::optional<json::Value>>> read_message(Stream& s);
// Writes the value as one frame, with no limit on its size.
template <class Stream>
Task<Result<void>> write_message(Stream& s, const json::Value& v);

extern template Task<Result<std::optional<json::Value>>> read_message(asio::local::stream_protocol::socket&);
extern template Task<Result<void>> write_message(asio::local::stream_protocol::socket&, const json::Value&);
extern template Task<Result<std::optional<json::Value>>> read_message(asio::posix::stream_descriptor&);
extern template Task<Result<void>> write_message(asio::posix::stream_descriptor&, const json::Value&);

}  // namespace tb::browser
