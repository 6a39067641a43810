// A grant delivered on the local network: one frame to the new computer,
// whose answer "ok" says it opened there.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <charconv>

#include "link_api.hpp"
#include "race.hpp"
#include "runtime.hpp"

namespace tb::service::link {

namespace {

using asio::ip::tcp;

Task<bool> reach_at(tcp::socket& sock, std::string host, std::string port) {
    boost::system::error_code ec;
    // make_address takes no brackets: "[::1]" has five characters, and the three from index 1 give
    // "::1".
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    // The error is kept, not acted on at once: after the port check it decides whether the host is
    // a literal address or a name to resolve.
    auto ip = asio::ip::make_address(host, ec);
    std::uint16_t number = 0;
    auto [end, bad] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The whole text must be a port that fits 16 bits: "80x" stops early at the x, "70000" is out
    // of range, and an empty text has no number.
    if (bad != std::errc() || end != port.data() + port.size()) co_return false;
    if (!ec) {
        auto [refused] = co_await sock.async_connect({ip, number}, as_tuple);
        co_return !refused;
    }
    // A host name given to "link_start" goes through the resolver.
    tcp::resolver resolver(sock.get_executor());
    // The port has already parsed as a number, so the resolver is told not to look it up as a
    // service name.
    auto [rec, found] = co_await resolver.async_resolve(host, port, tcp::resolver::numeric_service, as_tuple);
    if (rec) co_return false;
    // Tries the resolved endpoints in turn until one accepts, so a name with several addresses
    // fails when none of them answers.
    auto [cec, at] = co_await asio::async_connect(sock, found, as_tuple);
    co_return !cec;
}

}  // namespace

Task<bool> reach(tcp::socket& sock, std::string addr) {
    // Split at the last colon, because an IPv6 host holds colons itself: "[::1]:7000" gives
    // "[::1]" and "7000".
    auto colon = addr.rfind(':');
    if (colon == std::string::npos) co_return false;
    auto reaching = reach_at(sock, addr.substr(0, colon), addr.substr(colon + 1));
    co_return co_await std::move(reaching);
}

Task<Result<std::optional<std::array<char, 2>>>> hand_over(tcp::socket& sock, crypto::BytesView sealed) {
    auto writing = write_frame(sock, sealed);
    auto wrote = co_await std::move(writing);
    if (!wrote) co_return std::unexpected(std::move(wrote).error());
    std::array<char, 2> answer{};
    auto [ec, n] = co_await asio::async_read(sock, asio::buffer(answer), as_tuple);
    // A connection that ends before two bytes came is no error: the empty answer compares unequal
    // to "ok" in deliver_on_network, which then returns false.
    if (ec) co_return std::nullopt;
    co_return answer;
}

Task<Result<bool>> deliver_on_network(std::string addr, crypto::Bytes sealed, Delivery limits) {
    // Declared before the tasks, which hold references to it. The sealed bytes are a by-value
    // parameter for a like reason: hand_over keeps just a view of them.
    tcp::socket sock(co_await asio::this_coro::executor);
    auto connecting = reach(sock, std::move(addr));
    auto connect_timer = runtime::sleep(limits.connect_wait);
    auto connected = co_await runtime::race(std::move(connecting), std::move(connect_timer));
    // Index 1 means that the timer won. Too slow and refused both give false, so approve_link goes
    // on to the mailbox.
    if (connected.index() != 0 || !std::get<0>(connected)) co_return false;

    auto exchanging = hand_over(sock, sealed);
    auto answer_timer = runtime::sleep(limits.answer_wait);
    auto answered = co_await runtime::race(std::move(exchanging), std::move(answer_timer));
    if (answered.index() != 0) co_return false;
    auto& got = std::get<0>(answered);
    // The one error hand_over returns is a failed write of the frame.
    if (!got) co_return std::unexpected(std::move(got).error());
    // Only "ok" says the grant opened there: anything else at that address
    // installed nothing.
    co_return *got == std::array<char, 2>{'o', 'k'};
}

}  // namespace tb::service::link
