// "approve_link": a grant for a link code, sealed and delivered on the local
// network, else left in the account's mailbox.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <charconv>

#include "api.hpp"
#include "b64.hpp"
#include "bucket.hpp"
#include "buckets.hpp"
#include "link_api.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "race.hpp"
#include "runtime.hpp"
#include "service.hpp"
#include "vault.hpp"

namespace tb::service::link {

namespace {

using asio::ip::tcp;
constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);

// The mailbox carries the grant as text; a larger whole-vault grant goes
// without the secrets book.
constexpr std::size_t mailbox_limit = 184'320;

// The bucket names or ids of "buckets" when it is a list of texts.
std::optional<std::vector<std::string>> bucket_names(const json::Value& params) {
    auto v = param(params, "buckets");
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

// The records a scoped grant carries: keys filled in, local folders emptied.
Task<Outcome<std::vector<vault::BucketRecord>>> scoped_records(Service& s, const VaultConfig& cfg,
                                                                const keys::MasterKey& master,
                                                                std::vector<std::string> names) {
    std::vector<vault::BucketRecord> out;
    for (const auto& name : names) {
        auto found = cfg.bucket(name);
        CO_TRY(found);
        vault::BucketRecord copy = **found;
        if (copy.keys.empty()) {
            auto store = buckets::store_for(s, copy);
            CO_TRY(store);
            auto loading = bucket::Bucket::load_owner_keyring(*store, copy.id, master);
            auto ring = co_await std::move(loading);
            CO_TRY(ring);
            copy.set_keyring(*ring);
        }
        if (copy.backend.type == vault::Backend::Type::local) copy.backend.path.clear();
        out.push_back(std::move(copy));
    }
    co_return out;
}

Task<bool> reach(tcp::socket& sock, std::string host, std::string port) {
    boost::system::error_code ec;
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    auto ip = asio::ip::make_address(host, ec);
    std::uint16_t number = 0;
    auto [end, bad] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (bad != std::errc() || end != port.data() + port.size()) co_return false;
    if (!ec) {
        auto [refused] = co_await sock.async_connect({ip, number}, as_tuple);
        co_return !refused;
    }
    // A host name given to "link_start" goes through the resolver.
    tcp::resolver resolver(sock.get_executor());
    auto [rec, found] = co_await resolver.async_resolve(host, port, tcp::resolver::numeric_service, as_tuple);
    if (rec) co_return false;
    auto [cec, at] = co_await asio::async_connect(sock, found, as_tuple);
    co_return !cec;
}

Task<Result<bool>> hand_over(tcp::socket& sock, crypto::BytesView sealed) {
    auto writing = write_frame(sock, sealed);
    auto wrote = co_await std::move(writing);
    if (!wrote) co_return std::unexpected(std::move(wrote).error());
    std::array<char, 2> answer{};
    auto [ec, n] = co_await asio::async_read(sock, asio::buffer(answer), as_tuple);
    // Only "ok" says the grant opened there: anything else at that address
    // installed nothing.
    co_return !ec && answer == std::array<char, 2>{'o', 'k'};
}

}  // namespace

Task<Result<bool>> deliver_on_network(std::string addr, crypto::Bytes sealed, Delivery limits) {
    auto colon = addr.rfind(':');
    if (colon == std::string::npos) co_return false;
    tcp::socket sock(co_await asio::this_coro::executor);
    auto connecting = reach(sock, addr.substr(0, colon), addr.substr(colon + 1));
    auto connect_timer = runtime::sleep(limits.connect_wait);
    auto connected = co_await runtime::race(std::move(connecting), std::move(connect_timer));
    if (connected.index() != 0 || !std::get<0>(connected)) co_return false;

    auto exchanging = hand_over(sock, sealed);
    auto answer_timer = runtime::sleep(limits.answer_wait);
    auto answered = co_await runtime::race(std::move(exchanging), std::move(answer_timer));
    if (answered.index() != 0) co_return false;
    co_return std::move(std::get<0>(answered));
}

Task<Reply> approve_link(Service& s, const json::Value& params) {
    auto code = text_param(params, "code");
    if (!code) co_return failed("code");
    auto request = pairing::LinkRequest::from_code(*code);
    CO_TRY(request);
    if (auto only = param(params, "confirm_only"); only && *only == true)
        co_return json::Value{{"name", request->name}, {"confirmation", request->confirmation()}};

    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto mk = (*cfg)->master_key();
    if (!mk) co_return failed("this device can't approve others");
    const keys::MasterKey master(*mk);

    std::vector<vault::BucketRecord> records;
    std::optional<std::vector<BucketId>> scope;
    Result<crypto::Bytes> sealed = crypto::Bytes{};
    if (auto names = bucket_names(params)) {
        auto collecting = scoped_records(s, **cfg, master, std::move(*names));
        auto collected = co_await std::move(collecting);
        CO_TRY(collected);
        records = std::move(*collected);
        scope.emplace();
        for (const auto& r : records) scope->push_back(r.id);
        sealed = pairing::approve(*request, master, records, scope, *s.clock);
    } else {
        records = (*cfg)->buckets;
        sealed = pairing::approve_with_secrets(*request, master, records, std::nullopt, (*cfg)->secrets, *s.clock);
    }
    CO_TRY(sealed);

    if (request->addr) {
        auto delivering = deliver_on_network(*request->addr, *sealed);
        auto delivered = co_await std::move(delivering);
        CO_TRY(delivered);
        if (*delivered) co_return json::Value{{"via", "lan"}};
    }

    if (!(*cfg)->account)
        co_return failed("couldn't reach the computer on this network; sign in on both to link through your account");
    if (sealed->size() > mailbox_limit) {
        sealed = pairing::approve(*request, master, records, scope, *s.clock);
        CO_TRY(sealed);
    }
    auto api = s.api();
    CO_TRY(api);
    auto sending = api->send_mail(
        {(*cfg)->account->user_id, "pairing", std::nullopt, hex_tag(request->ephemeral) + "." + b64::enc(*sealed)});
    auto sent = co_await std::move(sending);
    CO_TRY(sent);
    co_return json::Value{{"via", "account"}};
}

}  // namespace tb::service::link
