// What both sides of the set-up exchange share (setup_api.cpp and
// setup_answer.cpp, the offering device; setup_join.cpp, the new device): how an answer travels, the
// mailbox polling and the timer of a wait.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <variant>

#include "api.hpp"
#include "b64.hpp"
#include "link_api.hpp"
#include "proto.hpp"
#include "runtime.hpp"

namespace tb::service::setup {

using Duration = std::chrono::steady_clock::duration;
using asio::ip::tcp;
using pairing::LinkGrant;
using pairing::LinkRequest;
using pairing::SetupOffer;
using Connection = std::shared_ptr<link::Connection>;

// The joining device that asked, and the connection its join message came
// on; none when it came through the mailbox, and so goes the answer.
struct Asked {
    std::shared_ptr<const LinkRequest> request;
    Connection lan;
};

// Where the new device hears the answer: the mailbox of the service's
// sign-in, in messages from the offer's account.
struct Mail {
    api::ApiClient api;
    std::string from;
};
struct Via {
    std::variant<Connection, Mail> route;
};

inline constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);
inline constexpr std::array<std::uint8_t, 2> no{'n', 'o'};

inline bool is_no(crypto::BytesView b) { return b.size() == 2 && b[0] == 'n' && b[1] == 'o'; }

// ---- the mailbox ----

// Which messages belong to one exchange: their kind, their sender and the
// tag before the first ".". Every other message is left alone.
struct Exchange {
    std::string_view kind;
    std::string from;
    std::string tag;
    bool holds(const proto::MailboxItem& m) const {
        // Only the account's own devices take part: other accounts can
        // write to this mailbox too.
        if (m.kind != kind || m.from_user_id != from) return false;
        auto dot = m.payload.find('.');
        return dot != std::string::npos && std::string_view(m.payload).substr(0, dot) == tag;
    }
};

// Lists the mailbox at once and then every `every`, until `take` takes the
// bytes of one of the exchange's messages. Each of those is deleted before
// it is read, whatever it holds. A failed listing counts as an empty one.
// `looked` is told after each listing that took nothing.
template <class T, class Take>
Task<T> poll_loop(const api::ApiClient& client, Exchange ex, Duration every, runtime::Signal& looked, Take take) {
    for (;;) {
        auto listing = client.mailbox();
        auto listed = co_await std::move(listing);
        if (listed) {
            for (const auto& m : *listed) {
                if (!ex.holds(m)) continue;
                auto deleting = client.delete_mail(m.id);
                (void)co_await std::move(deleting);
                auto bytes = b64::dec(std::string_view(m.payload).substr(m.payload.find('.') + 1));
                if (!bytes) continue;
                if (auto got = take(*bytes)) co_return std::move(*got);
            }
        }
        looked.notify();
        auto pause = runtime::sleep(every);
        co_await std::move(pause);
    }
}

// poll_loop on the command's own executor `home`, not on the strand of the
// race it is a branch of: the HTTP client's thread lets go of a request's
// executor only after the caller may have resumed, and the last copy of a
// strand must not outlive the command's context.
template <class T, class Take>
Task<T> poll_mail(asio::any_io_executor home, const api::ApiClient& client, Exchange ex, Duration every,
                  runtime::Signal& looked, Take take) {
    auto polling = asio::co_spawn(home, poll_loop<T>(client, std::move(ex), every, looked, std::move(take)),
                                  asio::use_awaitable);
    co_return co_await std::move(polling);
}

// A branch that never wins.
Task<void> never();
// The timer of a wait. One of no time at all starts only once the other
// side's answer has been looked for, so an answer already there is taken
// rather than timed out.
Task<void> wait_timer(Duration d, runtime::Signal& looked);

inline constexpr std::string_view cant_set_up = "this device can't set up others";

// The offering device's answer (setup_answer.cpp).
Task<Reply> offer_answer(Service& s, const json::Value& params);
Task<Reply> offer_cancel(Service& s);

// The new device's commands (setup_join.cpp).
Task<Reply> join(Service& s, const json::Value& params);
Task<Reply> join_wait(Service& s, const json::Value& params);
Reply join_cancel(Service& s);

}  // namespace tb::service::setup
