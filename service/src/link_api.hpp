// Linking a computer: the commands of the new computer ("link_start",
// "link_receive", "link_ask", "link_cancel") and of the approving one
// ("approve_link"), and what both ways of linking share: the link frame
// between two computers, the local address a code announces, the name in a
// link code, the race in which a new computer waits for its grant on the
// local network, and installing a received grant as this computer's vault.
#pragma once

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "crypto.hpp"
#include "dispatch.hpp"
#include "error.hpp"
#include "link_timings.hpp"
#include "pairing.hpp"
#include "task.hpp"

namespace tb::runtime {
class Signal;
}
namespace tb::proto {
struct SendMailReq;
}

namespace tb::service::link {

using namespace std::chrono_literals;

// Awaits an operation for its error code and result instead of a throw.
inline constexpr auto as_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// ---- the commands ----

// "link_start", "link_receive", "link_ask" and "link_cancel".
Task<Reply> link_call(Service& s, std::string_view name, const json::Value& params);
// Seals a grant for a link code and delivers it on the local network, else
// through the account (link_approve.cpp, link_deliver.cpp).
Task<Reply> approve_link(Service& s, const json::Value& params);

// The "pairing" message to the account's computers that answers the request
// with `answer` (a sealed grant, or "no"): its tag, a full stop, base64url.
proto::SendMailReq pairing_mail(std::string to_user_id, const pairing::LinkRequest& request, crypto::BytesView answer);

// The largest grant the mailbox carries with the secrets book; a larger
// whole-vault grant goes without it.
inline constexpr std::size_t mailbox_limit = 184'320;

// The listener of a pending link or a set-up code.
struct Listener {
    asio::ip::tcp::acceptor acceptor;
};
// A listener on every interface, at a port the system picks.
Result<std::shared_ptr<Listener>> listen_anywhere(asio::any_io_executor ex);
// Where a new code says this computer listens on `port`: the "host"
// parameter when it is a text, else the local address; none without either.
std::optional<std::string> announced(Service& s, const json::Value& params, std::uint16_t port);

// A connection to the other computer; dropping it closes it.
struct Connection {
    asio::ip::tcp::socket socket;
};

// The wait of "link_receive" (and "timeout_secs" elsewhere): a whole number
// of seconds from 0, else `otherwise`; beyond the timer's range, the longest
// wait it has.
std::chrono::steady_clock::duration receive_wait(const json::Value& params, std::chrono::seconds otherwise = 600s);

// The limits of a delivery on the local network.
struct Delivery {
    std::chrono::steady_clock::duration connect_wait = 4s;
    // For the frame to go out and the answer to come back, so a peer that
    // never answers does not hold the approval forever.
    std::chrono::steady_clock::duration answer_wait = 20s;
};

// Sends the sealed grant to "host:port" in one frame: true once the other
// side answered "ok"; false when it could not be reached, answered anything
// else or not in time. Fails only when writing to a connected peer fails.
Task<Result<bool>> deliver_on_network(std::string addr, crypto::Bytes sealed, Delivery limits = {});

// One attempt to connect `sock` to "host:port" (an IP address, or a name
// through the resolver): false when the text names no such place or the
// connection failed.
Task<bool> reach(asio::ip::tcp::socket& sock, std::string addr);
// Writes the sealed grant as one frame, then reads the two bytes that answer
// it: none when the stream failed or ended first. A failed write is the
// error.
Task<Result<std::optional<std::array<char, 2>>>> hand_over(asio::ip::tcp::socket& sock, crypto::BytesView sealed);

// ---- the link frame: a big-endian u32 length, then that many bytes ----

inline constexpr std::uint32_t max_frame = 4'194'304;

// The payload length a frame header announces; "frame too large" above
// max_frame.
Result<std::uint32_t> frame_len(std::span<const std::uint8_t, 4> header);
// The header and the payload, for any payload.
crypto::Bytes frame(crypto::BytesView payload);
// One frame's payload. A header above the limit is refused before any
// payload byte is read; the end of the stream is an error.
template <class Stream>
Task<Result<crypto::Bytes>> read_frame(Stream& s);
template <class Stream>
Task<Result<void>> write_frame(Stream& s, crypto::BytesView payload);

extern template Task<Result<crypto::Bytes>> read_frame(asio::ip::tcp::socket&);
extern template Task<Result<void>> write_frame(asio::ip::tcp::socket&, crypto::BytesView);
extern template Task<Result<crypto::Bytes>> read_frame(asio::local::stream_protocol::socket&);

// ---- codes ----

// The local IPv4 address that routes to the local network, in dotted form;
// none without a network. (Service::lan_ip is the seam callers use.)
std::optional<std::string> lan_ip();
// The device name in a link code; empty when it is not one.
std::string code_name(std::string_view code);

// ---- the link listener race ----

enum class Ended : std::uint8_t { cancelled, timed_out };

// Accepts connections on `listener` one at a time until one brings, within
// the frame wait, a frame that `opens` takes; that connection comes back
// open, with nothing written to it. Every other one is closed with nothing
// written; a failed accept is skipped.
Task<asio::ip::tcp::socket> first_frame(asio::ip::tcp::acceptor& listener,
                                        std::function<bool(crypto::BytesView)> opens, Timings timings);
// A connection closed with nothing more said.
void drop(asio::ip::tcp::socket& s);

// Accepts connections on `listener` one at a time until one brings, within
// the frame wait, a grant that `pairing::accept` takes; that connection gets
// "ok". Everything else is closed with nothing written. Raced against
// `cancel` and a timer of `wait`.
Task<std::variant<pairing::LinkGrant, Ended>> race_for_grant(asio::ip::tcp::acceptor& listener,
                                                             const pairing::LinkRequest& request,
                                                             const crypto::Key32& ephemeral_secret,
                                                             runtime::Signal& cancel,
                                                             std::chrono::steady_clock::duration wait,
                                                             Timings timings = {});

// ---- installing a grant ----

// Makes the grant this computer's vault, sealed under `vault_key`, and opens
// it. Refused, with nothing written, when "vault.bin" exists.
Outcome<json::Value> install_grant(Service& s, std::string_view vault_key, const pairing::LinkRequest& request,
                                   const crypto::Key32& device_seed, pairing::LinkGrant grant);

}  // namespace tb::service::link
