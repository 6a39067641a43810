// The set-up exchange. The offering device waits for one join message on its
// listener and in the mailbox; the new device waits for the answer on its
// connection or in the mailbox. Each slot is locked only to copy, take or
// replace its content: waits and network calls run on what was taken.
#include "setup_api.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "api.hpp"
#include "b64.hpp"
#include "host.hpp"
#include "link_api.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "race.hpp"
#include "runtime.hpp"
#include "service.hpp"
#include "vault.hpp"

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

namespace {

constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::array<std::uint8_t, 2> no{'n', 'o'};
constexpr std::string_view cant_set_up = "this device can't set up others";
constexpr std::string_view unreachable = "couldn't reach the other device; make sure both are on the same Wi-Fi network";

bool is_no(crypto::BytesView b) { return b.size() == 2 && b[0] == 'n' && b[1] == 'o'; }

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
Task<void> never() {
    for (;;) {
        auto forever = runtime::sleep(Duration::max());
        co_await std::move(forever);
    }
}

// The timer of a wait. One of no time at all starts only once the other
// side's answer has been looked for, so an answer already there is taken
// rather than timed out.
Task<void> wait_timer(Duration d, runtime::Signal& looked) {
    if (d <= Duration::zero()) {
        auto looking = looked.wait();
        (void)co_await std::move(looking);
    }
    auto sleeping = runtime::sleep(d);
    co_await std::move(sleeping);
}

// Whether a whole frame, or a header too large to read, already waits on
// the connection.
bool frame_waiting(tcp::socket& sock) {
    boost::system::error_code ec;
    auto have = sock.available(ec);
    if (ec || have < 4) return false;
    std::array<std::uint8_t, 4> header{};
    auto peeked = sock.receive(asio::buffer(header), tcp::socket::message_peek, ec);
    if (ec || peeked != header.size()) return false;
    auto len = link::frame_len(header);
    return !len || have - header.size() >= *len;
}

// ---- the offering device ----

// The first valid join message on the listener.
Task<Asked> accept_lan(tcp::acceptor& listener, const SetupOffer& offer, const Key32& secret, link::Timings t) {
    std::optional<LinkRequest> request;
    auto accepting = link::first_frame(
        listener,
        [&](crypto::BytesView sealed) {
            auto opened = pairing::open_join(offer, secret, sealed);
            if (opened) request = std::move(*opened);
            return opened.has_value();
        },
        t);
    auto conn = co_await std::move(accepting);
    co_return Asked{std::make_shared<const LinkRequest>(std::move(*request)),
                    std::make_shared<link::Connection>(link::Connection{std::move(conn)})};
}

// The first valid "setup" message; without a client, never.
Task<Asked> accept_mailbox(asio::any_io_executor home, std::optional<api::ApiClient> client, const SetupOffer& offer,
                           const Key32& secret, Duration every, runtime::Signal& looked) {
    if (!client || !offer.user) {
        looked.notify();
        auto waiting = never();
        co_await std::move(waiting);
    }
    auto polling = poll_mail<LinkRequest>(home, *client, {"setup", *offer.user, offer.tag()}, every, looked,
                                          [&](crypto::BytesView sealed) -> std::optional<LinkRequest> {
                                              auto opened = pairing::open_join(offer, secret, sealed);
                                              if (!opened) return std::nullopt;
                                              return std::move(*opened);
                                          });
    auto request = co_await std::move(polling);
    co_return Asked{std::make_shared<const LinkRequest>(std::move(request)), nullptr};
}

// The refusal "no"; nothing about it fails.
Task<void> deny(Service& s, Asked asked) {
    if (asked.lan) {
        auto writing = link::write_frame(asked.lan->socket, no);
        auto limit = runtime::sleep(s.link_timings.refusal_wait);
        (void)co_await runtime::race(std::move(writing), std::move(limit));
        co_return;
    }
    auto cfg = s.cfg();
    if (!cfg || !(*cfg)->account) co_return;
    auto api = s.api();
    if (!api) co_return;
    auto sending = api->send_mail(link::pairing_mail((*cfg)->account->user_id, *asked.request, no));
    (void)co_await std::move(sending);
}

Reply offer_start(Service& s, const json::Value& params) {
    auto cfg = s.cfg();
    if (!cfg) return std::unexpected(std::move(cfg).error());
    if (!(*cfg)->master_key()) return failed(std::string(cant_set_up));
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

    Offer next{std::move(*listener), nullptr, offer, std::chrono::steady_clock::now(),
               std::make_shared<runtime::Signal>(s.runtime().executor()), secret};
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
    auto taken = s.offer.with([&](std::optional<Offer>& o) -> Outcome<Taken> {
        if (!o) return failed("show a setup code first");
        auto left = std::max(Duration::zero(), life - (std::chrono::steady_clock::now() - o->created));
        if (!o->listener) return failed("already waiting");
        return Taken{o->offer, o->ephemeral_secret, o->cancel, std::exchange(o->listener, nullptr), left};
    });
    CO_TRY(taken);
    auto cfg = s.cfg();
    CO_TRY(cfg);
    std::optional<api::ApiClient> client;
    if ((*cfg)->account) {
        auto made = s.api();
        CO_TRY(made);
        client = std::move(*made);
    }

    auto home = co_await asio::this_coro::executor;
    runtime::Signal looked(home);
    auto on_network = accept_lan(taken->listener->acceptor, *taken->offer, taken->secret, s.link_timings);
    auto by_mail =
        accept_mailbox(home, std::move(client), *taken->offer, taken->secret, s.link_timings.mail_poll, looked);
    auto cancelled = taken->cancel->wait();
    auto timer = wait_timer(taken->left, looked);
    auto won = co_await runtime::race(std::move(on_network), std::move(by_mail), std::move(cancelled), std::move(timer));

    auto same = [&](const std::optional<Offer>& o) { return o && o->cancel == taken->cancel; };
    if (won.index() == 2) co_return failed("cancelled");
    if (won.index() == 3) {
        auto gone = s.offer.with([&](std::optional<Offer>& o) { return same(o) ? std::exchange(o, std::nullopt) : std::nullopt; });
        co_return json::Value{{"expired", true}};
    }
    auto asked = std::make_shared<Asked>(won.index() == 0 ? std::move(std::get<0>(won)) : std::move(std::get<1>(won)));
    json::Value reply{{"name", asked->request->name}, {"confirmation", asked->request->confirmation()}};
    std::shared_ptr<Asked> earlier;
    bool kept = s.offer.with([&](std::optional<Offer>& o) {
        if (!o || *o->offer != *taken->offer) return false;
        earlier = std::exchange(o->pending, std::move(asked));
        return true;
    });
    // Otherwise the code changed while the device arrived: its connection
    // closes with `asked`.
    if (!kept) co_return failed("cancelled");
    co_return reply;
}

Task<Reply> offer_answer(Service& s, const json::Value& params) {
    auto allow = param(params, "allow");
    if (!allow || !allow->is_boolean()) co_return failed("allow");
    // The code is used up whatever follows.
    auto taken = s.offer.take();
    if (!taken || !taken->pending) co_return failed("no device is waiting");
    Asked asked = std::move(*taken->pending);
    taken.reset();
    if (!allow->get<bool>()) {
        auto denying = deny(s, std::move(asked));
        co_await std::move(denying);
        co_return json::Value{{"allowed", false}};
    }

    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto mk = (*cfg)->master_key();
    if (!mk) co_return failed(std::string(cant_set_up));
    const keys::MasterKey master(*mk);
    const auto& request = *asked.request;
    auto sealed = pairing::approve_with_secrets(request, master, (*cfg)->buckets, std::nullopt, (*cfg)->secrets, *s.clock);
    CO_TRY(sealed);
    json::Value reply{{"allowed", true}, {"name", request.name}};

    if (asked.lan) {
        // The whole exchange is limited, not only the answer: a device that
        // stops reading must not hold this command forever.
        auto handing = link::hand_over(asked.lan->socket, *sealed);
        auto limit = runtime::sleep(s.link_timings.ack_wait);
        auto handed = co_await runtime::race(std::move(handing), std::move(limit));
        asked.lan.reset();
        if (handed.index() != 0) co_return failed("the new device didn't answer");
        auto& answer = std::get<0>(handed);
        CO_TRY(answer);
        // Any two bytes count: their content is not examined.
        if (!*answer) co_return failed("the new device didn't answer");
        reply["via"] = "lan";
        co_return reply;
    }

    if (!(*cfg)->account) co_return failed("sign in to set up through your account");
    if (sealed->size() > link::mailbox_limit) {
        sealed = pairing::approve(request, master, (*cfg)->buckets, std::nullopt, *s.clock);
        CO_TRY(sealed);
    }
    auto api = s.api();
    CO_TRY(api);
    auto sending = api->send_mail(link::pairing_mail((*cfg)->account->user_id, request, *sealed));
    auto sent = co_await std::move(sending);
    CO_TRY(sent);
    reply["via"] = "account";
    co_return reply;
}

Task<Reply> offer_cancel(Service& s) {
    auto old = s.offer.take();
    if (old) {
        old->cancel->notify();
        if (old->pending) {
            auto denying = deny(s, std::move(*old->pending));
            co_await std::move(denying);
        }
    }
    co_return nullptr;
}

// ---- the joining device ----

// A connection to the offer's address: attempts of limited length, a pause
// after each failed one, none begun after the last moment.
Task<Connection> connect(Service& s, std::string addr) {
    const auto t = s.link_timings;
    const auto deadline = std::chrono::steady_clock::now() + t.connect_within;
    for (;;) {
        auto conn = std::make_shared<link::Connection>(link::Connection{tcp::socket(s.runtime().executor())});
        auto reaching = link::reach(conn->socket, addr);
        auto limit = runtime::sleep(t.connect_attempt);
        auto won = co_await runtime::race(std::move(reaching), std::move(limit));
        if (won.index() == 0 && std::get<0>(won)) co_return conn;
        if (std::chrono::steady_clock::now() >= deadline) co_return nullptr;
        auto pause = runtime::sleep(t.connect_gap);
        co_await std::move(pause);
    }
}

Task<Reply> join(Service& s, const json::Value& params) {
    if (host::imp::exists(s.vault_file())) co_return failed("this device already has a vault");
    auto code = text_param(params, "code");
    if (!code) co_return failed("code");
    auto offer = SetupOffer::from_code(*code);
    CO_TRY(offer);
    auto device = keys::DeviceKey::generate();
    auto [secret, ephemeral] = seal::ephemeral_keypair();
    auto request = std::make_shared<const LinkRequest>(
        LinkRequest{ephemeral, device.id(), device.pub(), s.device_name(params), std::nullopt});
    auto sealed = pairing::join(*offer, *request);
    CO_TRY(sealed);

    auto via = std::make_shared<Via>();
    Connection lan;
    if (offer->addr) {
        auto connecting = connect(s, *offer->addr);
        lan = co_await std::move(connecting);
    }
    if (lan) {
        auto writing = link::write_frame(lan->socket, *sealed);
        auto wrote = co_await std::move(writing);
        CO_TRY(wrote);
        via->route = std::move(lan);
    } else {
        auto api = s.default_api();
        if (!offer->user || !api) co_return failed(std::string(unreachable));
        auto sending = api->send_mail({*offer->user, "setup", std::nullopt, offer->tag() + "." + b64::enc(*sealed)});
        auto sent = co_await std::move(sending);
        CO_TRY(sent);
        via->route = Mail{std::move(*api), *offer->user};
    }
    const bool on_network = std::holds_alternative<Connection>(via->route);

    Joining next{request, std::move(via), std::make_shared<runtime::Signal>(s.runtime().executor()), secret,
                 device.seed()};
    auto old = s.joining.with([&](std::optional<Joining>& j) { return std::exchange(j, std::move(next)); });
    // The earlier set-up ends here, its connection with it.
    if (old) old->cancel->notify();
    co_return json::Value{{"confirmation", request->confirmation()}, {"via", on_network ? "lan" : "account"}};
}

// What the offering device answered: a grant, or none for a refusal.
struct Answer {
    std::optional<LinkGrant> grant;
};

Task<Outcome<Answer>> receive_answer(asio::any_io_executor home, Via& via, const LinkRequest& request,
                                     const Key32& secret, Duration every, runtime::Signal& looked) {
    if (auto* lan = std::get_if<Connection>(&via.route)) {
        auto& sock = (*lan)->socket;
        if (!frame_waiting(sock)) looked.notify();
        auto reading = link::read_frame(sock);
        auto frame = co_await std::move(reading);
        if (!frame) co_return std::unexpected(Failure(std::move(frame).error()).context("the other device stopped setting up"));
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
                                         if (!grant) return std::nullopt;
                                         return Answer{std::move(*grant)};
                                     });
    co_return co_await std::move(polling);
}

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
    auto taken = s.joining.with([](std::optional<Joining>& j) -> Outcome<Taken> {
        if (!j) return failed("scan a setup code first");
        if (!j->via) return failed("already waiting");
        return Taken{j->request, std::exchange(j->via, nullptr), j->cancel, j->ephemeral_secret, j->device_secret};
    });
    CO_TRY(taken);

    auto home = co_await asio::this_coro::executor;
    runtime::Signal looked(home);
    auto receiving =
        receive_answer(home, *taken->via, *taken->request, taken->secret, s.link_timings.mail_poll, looked);
    auto cancelled = taken->cancel->wait();
    auto timer = wait_timer(wait, looked);
    auto won = co_await runtime::race(std::move(receiving), std::move(cancelled), std::move(timer));
    if (won.index() == 1) co_return failed("cancelled");
    // The wait is over for this set-up (a newer one keeps the slot), and
    // with it the connection.
    auto done = s.joining.with([&](std::optional<Joining>& j) {
        return j && j->cancel == taken->cancel ? std::exchange(j, std::nullopt) : std::nullopt;
    });
    taken->via.reset();
    if (won.index() == 2) co_return json::Value{{"timed_out", true}};
    auto& answer = std::get<0>(won);
    CO_TRY(answer);
    if (!answer->grant) co_return json::Value{{"declined", true}};
    co_return link::install_grant(s, vault_key.view(), *taken->request, taken->seed, std::move(*answer->grant));
}

Reply join_cancel(Service& s) {
    // Nothing goes to the offering device: the connection just closes.
    if (auto old = s.joining.take()) old->cancel->notify();
    return nullptr;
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
