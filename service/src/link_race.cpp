// The link listener race: connections accepted one at a time until one
// brings a grant, raced against cancelling and the wait.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "link_api.hpp"
#include "race.hpp"
#include "runtime.hpp"

namespace tb::service::link {

namespace {

// A frame within the frame wait, else none.
Task<std::optional<crypto::Bytes>> read_in_time(asio::ip::tcp::socket& s, std::chrono::steady_clock::duration wait) {
    auto reading = read_frame(s);
    auto timer = runtime::sleep(wait);
    auto got = co_await runtime::race(std::move(reading), std::move(timer));
    // A timeout and an unreadable frame both become none, because first_frame treats them alike:
    // it drops the connection and listens on.
    if (got.index() != 0) co_return std::nullopt;
    auto& frame = std::get<0>(got);
    if (!frame) co_return std::nullopt;
    co_return std::move(*frame);
}

Task<pairing::LinkGrant> receive(asio::ip::tcp::acceptor& listener, const pairing::LinkRequest& request,
                                 const crypto::Key32& secret, const Timings& timings) {
    std::optional<pairing::LinkGrant> grant;
    // The callback does the opening. A payload that pairing::accept refuses makes first_frame drop
    // that connection and wait for the next, so a stray sender does not end the wait.
    auto accepting = first_frame(
        listener,
        [&](crypto::BytesView payload) {
            auto opened = pairing::accept(request, secret, payload);
            if (opened) grant = std::move(*opened);
            return opened.has_value();
        },
        timings);
    auto conn = co_await std::move(accepting);
    // These are the two bytes deliver_on_network waits for. The result of writing them is ignored,
    // since the grant is already held on this side.
    static constexpr std::array<std::uint8_t, 2> ok{'o', 'k'};
    (void)co_await asio::async_write(conn, asio::buffer(ok), as_tuple);
    drop(conn);
    // first_frame returns a connection just after the callback returned true, and the callback
    // does so after filling the grant, so the optional holds a value here.
    co_return std::move(*grant);
}

}  // namespace

// Nothing of the connection's failure reaches the other computer.
void drop(asio::ip::tcp::socket& s) {
    // Shutting down a socket whose peer has already gone reports an error; it is ignored so that
    // the close follows in either case.
    boost::system::error_code ignored;
    s.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    s.close(ignored);
}

Task<asio::ip::tcp::socket> first_frame(asio::ip::tcp::acceptor& listener,
                                        std::function<bool(crypto::BytesView)> opens, Timings timings) {
    for (;;) {
        auto [ec, conn] = co_await listener.async_accept(as_tuple);
        // A cancelled accept arrives here as an error too, since as_tuple returns errors instead
        // of throwing them. The cancellation state tells it from an ordinary failure.
        if (ec) {
            // A failed accept is skipped, unless the race has ended.
            if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
                throw boost::system::system_error(asio::error::operation_aborted);
            co_await runtime::sleep(timings.accept_retry);
            continue;
        }
        // Connections are served one after another, so this limit is also how long a silent one
        // can hold up the next: 20 seconds with the default timings.
        auto payload = co_await read_in_time(conn, timings.frame_wait);
        // The socket is handed over still open, because receive has yet to write its answer on it.
        if (payload && opens(*payload)) co_return std::move(conn);
        drop(conn);
    }
}

// ---- the race ----

Task<std::variant<pairing::LinkGrant, Ended>> race_for_grant(asio::ip::tcp::acceptor& listener,
                                                             const pairing::LinkRequest& request,
                                                             const crypto::Key32& ephemeral_secret,
                                                             runtime::Signal& cancel,
                                                             std::chrono::steady_clock::duration wait,
                                                             Timings timings) {
    auto receiving = receive(listener, request, ephemeral_secret, timings);
    auto cancelled = cancel.wait();
    // This wait spans all connections together, while frame_wait starts afresh for each one.
    auto timer = runtime::sleep(wait);
    auto won = co_await runtime::race(std::move(receiving), std::move(cancelled), std::move(timer));
    // The index follows the order of the arguments to race: 0 the grant, 1 the cancelling, 2 the
    // timer. Changing that order means changing these cases.
    switch (won.index()) {
        case 0: co_return std::move(std::get<0>(won));
        case 1: co_return Ended::cancelled;
        default: co_return Ended::timed_out;
    }
}

}  // namespace tb::service::link
