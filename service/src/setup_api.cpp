// The set-up exchange on the offering device, and the family's entry. The
// offering device waits for one join message on its listener and in the
// mailbox. Each slot is locked only to copy, take or replace its content:
// waits and network calls run on what was taken.
#include "setup_api.hpp"

#include <boost/asio/write.hpp>

#include "params.hpp"
#include "race.hpp"
#include "service.hpp"
#include "setup_parts.hpp"
#include "vault.hpp"

namespace tb::service::setup {

// The endless loop means a sleep that finishes only starts the next one, so this branch can't win
// a race by completing.
Task<void> never() {
    for (;;) {
        auto forever = runtime::sleep(Duration::max());
        co_await std::move(forever);
    }
}

// A positive `d` is slept straight away. With `d` at zero or below, the branch first waits for
// `looked`, so some other branch has to notify it or the timer never fires.
Task<void> wait_timer(Duration d, runtime::Signal& looked) {
    if (d <= Duration::zero()) {
        auto looking = looked.wait();
        (void)co_await std::move(looking);
    }
    auto sleeping = runtime::sleep(d);
    co_await std::move(sleeping);
}

namespace {

// ---- the offering device ----

// The first valid join message on the listener.
Task<Asked> accept_lan(tcp::acceptor& listener, const SetupOffer& offer, const Key32& secret, link::Timings t) {
    // `first_frame` hands back only the connection, so the callback leaves the opened request
    // here. The callback holds it by reference, which works because this frame stays alive across
    // the wait.
    std::optional<LinkRequest> request;
    auto accepting = link::first_frame(
        listener,
        [&](crypto::BytesView sealed) {
            auto opened = pairing::open_join(offer, secret, sealed);
            // A frame that doesn't open under this offer and secret leaves `request` empty and
            // returns false, so it doesn't count as the first valid one.
            if (opened) request = std::move(*opened);
            return opened.has_value();
        },
        t);
    auto conn = co_await std::move(accepting);
    // Dereferencing `request` relies on `first_frame` returning only after the callback accepted a
    // frame.
    co_return Asked{std::make_shared<const LinkRequest>(std::move(*request)),
                    std::make_shared<link::Connection>(link::Connection{std::move(conn)})};
}

// The first valid "setup" message; without a client, never.
Task<Asked> accept_mailbox(asio::any_io_executor home, std::optional<api::ApiClient> client, const SetupOffer& offer,
                           const Key32& secret, Duration every, runtime::Signal& looked) {
    // No polling will happen here, so `looked` is told at once. Otherwise a timer with no time
    // left would wait forever for a look at the mailbox.
    if (!client || !offer.user) {
        looked.notify();
        auto waiting = never();
        co_await std::move(waiting);
    }
    // The sender must be the offer's own account and the tag must be the offer's. The new device
    // writes its payload as that tag, a dot and the sealed request in base64.
    auto polling = poll_mail<LinkRequest>(home, *client, {"setup", *offer.user, offer.tag()}, every, looked,
                                          [&](crypto::BytesView sealed) -> std::optional<LinkRequest> {
                                              auto opened = pairing::open_join(offer, secret, sealed);
                                              if (!opened) return std::nullopt;
                                              return std::move(*opened);
                                          });
    auto request = co_await std::move(polling);
    // The null connection records that the request came by mailbox.
    co_return Asked{std::make_shared<const LinkRequest>(std::move(request)), nullptr};
}

Reply offer_start(Service& s, const json::Value& params) {
    auto cfg = s.cfg();
    if (!cfg) return std::unexpected(std::move(cfg).error());
    if (!(*cfg)->master_key()) return failed(std::string(cant_set_up));
    // The listener is opened before the address is worked out, because the announced port is the
    // one it was given.
    auto listener = link::listen_anywhere(s.runtime().executor());
    if (!listener) return std::unexpected(std::move(listener).error());
    auto addr = link::announced(s, params, (*listener)->acceptor.local_endpoint().port());
    std::optional<std::string> user;
    if ((*cfg)->account) user = (*cfg)->account->user_id;
    auto [secret, ephemeral] = seal::ephemeral_keypair();
    auto offer = std::make_shared<const SetupOffer>(SetupOffer::create(ephemeral, std::move(addr), std::move(user)));
    json::Value reply{{"code", offer->to_code()},
                      {"on_network", offer->addr.has_value()},
                      {"via_account", offer->user.has_value()},
                      {"expires_in", std::chrono::duration_cast<std::chrono::seconds>(s.link_timings.offer_life).count()}};

    // The signal is new for each offer, so `offer_wait` also uses its pointer to tell whether the
    // slot still holds the offer it started with.
    Offer next{std::move(*listener), nullptr, offer, std::chrono::steady_clock::now(),
               std::make_shared<runtime::Signal>(s.runtime().executor()), secret};
    // The earlier offer is moved out under the lock and destroyed after it, when this function
    // returns.
    auto old = s.offer.with([&](std::optional<Offer>& o) { return std::exchange(o, std::move(next)); });
    // The old code stops working: its listener and the connection of a
    // device waiting on it close here, with nothing sent.
    if (old) old->cancel->notify();
    return reply;
}

Task<Reply> offer_wait(Service& s) {
    struct Taken {
        std::shared_ptr<const SetupOffer> offer;
        Key32 secret;
        std::shared_ptr<runtime::Signal> cancel;
        // Closed when this wait ends, however it ends: a code serves one wait.
        std::shared_ptr<link::Listener> listener;
        Duration left;
    };
    const auto life = s.link_timings.offer_life;
    // Taking the listener marks the offer as being waited on: the null left behind makes a second
    // call fail with "already waiting", while the offer itself stays in the slot for cancelling.
    // As an example of the time left, a life of 120 s and an offer made 50 s ago give 70 s; one
    // made 130 s ago gives zero, not a negative time.
    auto taken = s.offer.with([&](std::optional<Offer>& o) -> Outcome<Taken> {
        if (!o) return failed("show a setup code first");
        auto left = std::max(Duration::zero(), life - (std::chrono::steady_clock::now() - o->created));
        if (!o->listener) return failed("already waiting");
        return Taken{o->offer, o->ephemeral_secret, o->cancel, std::exchange(o->listener, nullptr), left};
    });
    CO_TRY(taken);
    auto cfg = s.cfg();
    CO_TRY(cfg);
    // Stays empty without an account, which turns the mailbox branch into one that only waits.
    std::optional<api::ApiClient> client;
    if ((*cfg)->account) {
        auto made = s.api();
        CO_TRY(made);
        client = std::move(*made);
    }

    auto home = co_await asio::this_coro::executor;
    runtime::Signal looked(home);
    // The branches borrow from `taken` and `looked`, so both have to stay in this frame until the
    // race is over.
    auto on_network = accept_lan(taken->listener->acceptor, *taken->offer, taken->secret, s.link_timings);
    auto by_mail =
        accept_mailbox(home, std::move(client), *taken->offer, taken->secret, s.link_timings.mail_poll, looked);
    auto cancelled = taken->cancel->wait();
    auto timer = wait_timer(taken->left, looked);
    // The index of the winner follows the argument order: 0 is the local network, 1 the mailbox, 2
    // the cancel signal and 3 the timer.
    auto won = co_await runtime::race(std::move(on_network), std::move(by_mail), std::move(cancelled), std::move(timer));

    auto same = [&](const std::optional<Offer>& o) { return o && o->cancel == taken->cancel; };
    if (won.index() == 2) co_return failed("cancelled");
    if (won.index() == 3) {
        // The slot is emptied only if it still holds this offer, so a code shown in the meantime
        // survives the expiry of the old one. `gone` keeps the removed offer until the lock is
        // released.
        auto gone = s.offer.with([&](std::optional<Offer>& o) { return same(o) ? std::exchange(o, std::nullopt) : std::nullopt; });
        co_return json::Value{{"expired", true}};
    }
    auto asked = std::make_shared<Asked>(won.index() == 0 ? std::move(std::get<0>(won)) : std::move(std::get<1>(won)));
    // The reply is built now because `asked` is moved into the slot just below.
    json::Value reply{{"name", asked->request->name}, {"confirmation", asked->request->confirmation()}};
    std::shared_ptr<Asked> earlier;
    bool kept = s.offer.with([&](std::optional<Offer>& o) {
        if (!o || *o->offer != *taken->offer) return false;
        // An earlier pending request is moved out, so its connection closes after the lock is
        // released.
        earlier = std::exchange(o->pending, std::move(asked));
        return true;
    });
    // Otherwise the code changed while the device arrived: its connection
    // closes with `asked`.
    if (!kept) co_return failed("cancelled");
    // The offer remains in the slot with the request as `pending`, together with the connection
    // that the answer needs.
    co_return reply;
}

}  // namespace

Task<Reply> setup_call(Service& s, std::string_view name, const json::Value& params) {
    if (name == "setup_offer_start") co_return offer_start(s, params);
    if (name == "setup_offer_wait") co_return co_await offer_wait(s);
    if (name == "setup_offer_answer") co_return co_await offer_answer(s, params);
    if (name == "setup_offer_cancel") co_return co_await offer_cancel(s);
    if (name == "setup_join") co_return co_await join(s, params);
    if (name == "setup_join_wait") co_return co_await join_wait(s, params);
    if (name == "setup_join_cancel") co_return join_cancel(s);
    co_return std::unexpected(unknown_method(name));
}

}  // namespace tb::service::setup
