// The set-up exchange on the new device: the wait for the offering
// device's grant or refusal on the connection or in the mailbox.
#include <boost/asio/write.hpp>

#include "host.hpp"
#include "params.hpp"
#include "race.hpp"
#include "service.hpp"
#include "setup_parts.hpp"
#include "vault.hpp"

namespace tb::service::setup {

namespace {

// Whether a whole frame, or a header too large to read, already waits on
// the connection.
bool frame_waiting(tcp::socket& sock) {
    // Any socket error counts as nothing waiting; the read that follows in `receive_answer` meets
    // the error itself.
    boost::system::error_code ec;
    auto have = sock.available(ec);
    if (ec || have < 4) return false;
    std::array<std::uint8_t, 4> header{};
    // Peeking leaves the header in the socket, so `read_frame` still finds the frame whole.
    auto peeked = sock.receive(asio::buffer(header), tcp::socket::message_peek, ec);
    if (ec || peeked != header.size()) return false;
    auto len = link::frame_len(header);
    // The bytes after the 4-byte header must cover the announced length. For a length of 10, 14
    // available bytes are enough and 13 are not.
    return !len || have - header.size() >= *len;
}

// What the offering device answered: a grant, or none for a refusal.
struct Answer {
    std::optional<LinkGrant> grant;
};

Task<Outcome<Answer>> receive_answer(asio::any_io_executor home, Via& via, const LinkRequest& request,
                                     const Key32& secret, Duration every, runtime::Signal& looked) {
    if (auto* lan = std::get_if<Connection>(&via.route)) {
        auto& sock = (*lan)->socket;
        // When a frame is already there `looked` stays silent, so a wait of no time can't run out
        // before the frame is read. With nothing there, the timer may start.
        if (!frame_waiting(sock)) looked.notify();
        auto reading = link::read_frame(sock);
        auto frame = co_await std::move(reading);
        if (!frame) co_return std::unexpected(Failure(std::move(frame).error()).context("the other device stopped setting up"));
        // A refusal is the plain two bytes "no", not a sealed message, so it is checked before the
        // grant is opened.
        if (is_no(*frame)) co_return Answer{};
        auto grant = pairing::accept(request, secret, *frame);
        CO_TRY(grant);
        static constexpr std::array<std::uint8_t, 2> ok{'o', 'k'};
        (void)co_await asio::async_write(sock, asio::buffer(ok), as_tuple);
        link::drop(sock);
        co_return Answer{std::move(*grant)};
    }
    const auto& mail = std::get<Mail>(via.route);
    auto polling = poll_mail<Answer>(home, mail.api, {"pairing", mail.from, hex_tag(request.ephemeral)}, every, looked,
                                     [&](crypto::BytesView sealed) -> std::optional<Answer> {
                                         if (is_no(sealed)) return Answer{};
                                         auto grant = pairing::accept(request, secret, sealed);
                                         // A message that doesn't open is skipped and polling goes
                                         // on. On a direct connection the same failure ends the
                                         // wait.
                                         if (!grant) return std::nullopt;
                                         return Answer{std::move(*grant)};
                                     });
    co_return co_await std::move(polling);
}

}  // namespace

Task<Reply> join_wait(Service& s, const json::Value& params) {
    auto given = text_param(params, "vault_key");
    if (!given) co_return failed("vault_key");
    const SecretString vault_key(*given);
    const auto wait = link::receive_wait(params, std::chrono::seconds(300));
    struct Taken {
        std::shared_ptr<const LinkRequest> request;
        std::shared_ptr<Via> via;
        std::shared_ptr<runtime::Signal> cancel;
        Key32 secret;
        Key32 seed;
    };
    // A null `via` marks a wait in progress. The rest of the entry stays in the slot so that
    // `join_cancel` or a new `join` can find the signal and end this wait.
    auto taken = s.joining.with([](std::optional<Joining>& j) -> Outcome<Taken> {
        if (!j) return failed("scan a setup code first");
        if (!j->via) return failed("already waiting");
        return Taken{j->request, std::exchange(j->via, nullptr), j->cancel, j->ephemeral_secret, j->device_secret};
    });
    CO_TRY(taken);

    auto home = co_await asio::this_coro::executor;
    runtime::Signal looked(home);
    // `receive_answer` works on references into `taken`, so the route must not be reset until the
    // race is over.
    auto receiving =
        receive_answer(home, *taken->via, *taken->request, taken->secret, s.link_timings.mail_poll, looked);
    auto cancelled = taken->cancel->wait();
    auto timer = wait_timer(wait, looked);
    auto won = co_await runtime::race(std::move(receiving), std::move(cancelled), std::move(timer));
    // The slot needs no clearing here: `join` and `join_cancel` replace or empty it before they
    // notify the signal.
    if (won.index() == 1) co_return failed("cancelled");
    // The wait is over for this set-up (a newer one keeps the slot), and
    // with it the connection.
    auto done = s.joining.with([&](std::optional<Joining>& j) {
        // Comparing signals tells this set-up from a newer one, because each `join` creates its
        // own.
        return j && j->cancel == taken->cancel ? std::exchange(j, std::nullopt) : std::nullopt;
    });
    taken->via.reset();
    // The slot is already empty, so a timeout ends the set-up: calling again gives "scan a setup
    // code first" until another `join`.
    if (won.index() == 2) co_return json::Value{{"timed_out", true}};
    auto& answer = std::get<0>(won);
    CO_TRY(answer);
    if (!answer->grant) co_return json::Value{{"declined", true}};
    // The seed belongs to the device key made in `join`, whose id and public key went out in the
    // request, so the grant has to be installed with this same seed.
    co_return link::install_grant(s, vault_key.view(), *taken->request, taken->seed, std::move(*answer->grant));
}

}  // namespace tb::service::setup
