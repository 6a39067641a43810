// The set-up exchange on the new device: the join message sent to the
// offering device over the local network or the mailbox.
#include "host.hpp"
#include "params.hpp"
#include "race.hpp"
#include "service.hpp"
#include "setup_parts.hpp"
#include "vault.hpp"

namespace tb::service::setup {

namespace {

constexpr std::string_view unreachable = "couldn't reach the other device; make sure both are on the same Wi-Fi network";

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

}  // namespace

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

Reply join_cancel(Service& s) {
    // Nothing goes to the offering device: the connection just closes.
    if (auto old = s.joining.take()) old->cancel->notify();
    return nullptr;
}

}  // namespace tb::service::setup
