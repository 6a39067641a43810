/*
 * Links a new computer to an account's vault: it hands out a code, waits for a sealed grant on a
 * local TCP listener, and writes that grant as this computer's vault. The commands share one slot,
 * s.pending_link, which link_start fills and the other commands read, change or empty under its
 * lock. link_start must come first, then link_receive waits for the grant while link_ask may post
 * the same code to the account's mailbox. A grant that arrives goes through install_grant to
 * lifecycle::install. The remaining functions work out the wait, the announced address and the
 * vault's contents.
 */
#include "link_api.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>

#include "api.hpp"
#include "host.hpp"
#include "lifecycle.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "runtime.hpp"
#include "service.hpp"
#include "vault.hpp"

namespace tb::service::link {

using pairing::LinkRequest;

// ---- the new computer's commands ----

namespace {

Reply start(Service& s, const json::Value& params) {
    if (host::imp::exists(s.vault_file())) return failed("this phone already has a vault");
    auto device = keys::DeviceKey::generate();
    auto [ephemeral_secret, ephemeral] = seal::ephemeral_keypair();

    // The listener is opened before the request is built, because the code carries the port the
    // system picked.
    auto listener = listen_anywhere(s.runtime().executor());
    if (!listener) return std::unexpected(std::move(listener).error());
    auto port = (*listener)->acceptor.local_endpoint().port();

    auto given_name = text_param(params, "device_name");
    // A missing or empty device name becomes "phone". The request is shared and const, so link_ask
    // and a running wait can hold it after the slot has moved on.
    auto request = std::make_shared<const LinkRequest>(
        LinkRequest{ephemeral, device.id(), device.pub(), given_name && !given_name->empty() ? *given_name : "phone",
                    announced(s, params, port)});
    json::Value reply{{"code", request->to_code()},
                      {"confirmation", request->confirmation()},
                      {"on_network", request->addr.has_value()}};

    PendingLink next{std::move(*listener), request, std::make_shared<runtime::Signal>(s.runtime().executor()),
                     ephemeral_secret, device.seed()};
    // Only the swap happens under the slot's lock; the replaced link is woken and destroyed after
    // it, once the new link is already in place.
    auto old = s.pending_link.with([&](std::optional<PendingLink>& p) { return std::exchange(p, std::move(next)); });
    // The old code stops working: its keys and listener go here.
    if (old) old->cancel->notify();
    return reply;
}

Task<Reply> receive(Service& s, const json::Value& params) {
    auto given = text_param(params, "vault_key");
    if (!given) co_return failed("vault_key");
    const SecretString vault_key(*given);
    const auto wait = receive_wait(params);
    // Taking the listener out of the slot marks the link as being waited on, so a second
    // link_receive gets "already waiting". The copy made first shares the listener, request and
    // signal, and the slot keeps the last two so that link_ask and link_cancel still work during
    // the wait.
    auto taken = s.pending_link.with([](std::optional<PendingLink>& p) -> Outcome<PendingLink> {
        if (!p) return failed("start linking first");
        if (!p->listener) return failed("already waiting");
        PendingLink mine = *p;
        p->listener.reset();
        return mine;
    });
    CO_TRY(taken);

    // Waits without the slot's lock, so cancelling and a new start get in.
    auto racing = race_for_grant(taken->listener->acceptor, *taken->request, taken->ephemeral_secret,
                                 *taken->cancel, wait, s.link_timings);
    auto won = co_await std::move(racing);
    // Only this link: a newer one may have taken the slot meanwhile.
    auto this_link = [&](const std::optional<PendingLink>& p) { return p && p->cancel == taken->cancel; };
    // The slot is emptied only if it still holds this link, recognised by its signal pointer. The
    // grant is installed either way, with the keys from the copy taken before the wait.
    if (auto* grant = std::get_if<pairing::LinkGrant>(&won)) {
        auto done = s.pending_link.with([&](std::optional<PendingLink>& p) {
            return this_link(p) ? std::exchange(p, std::nullopt) : std::nullopt;
        });
        co_return install_grant(s, vault_key.view(), *taken->request, taken->device_secret, std::move(*grant));
    }
    // Nothing is put back here: link_start and link_cancel both take the link out of the slot
    // before they notify its signal.
    if (std::get<Ended>(won) == Ended::cancelled) co_return failed("cancelled");
    // After a timeout the listener returns to the slot, so link_receive can be called again with
    // the same code and port.
    s.pending_link.with([&](std::optional<PendingLink>& p) {
        if (!this_link(p)) return;
        p->listener = taken->listener;
        // The next waiter gets a signal of its own: a wake-up sent to one
        // whose wait the race abandoned could be lost.
        p->cancel = std::make_shared<runtime::Signal>(s.runtime().executor());
    });
    co_return failed("timed out");
}

Task<Reply> ask(Service& s) {
    auto pending = s.pending_link.with([](std::optional<PendingLink>& p) -> Outcome<std::shared_ptr<const LinkRequest>> {
        if (!p) return failed("start linking first");
        return p->request;
    });
    CO_TRY(pending);
    // The reference stays valid across the awaits below because `pending` owns a share of the
    // request, even if the slot is emptied meanwhile.
    const LinkRequest& request = **pending;
    // The new computer has no vault: the service's own sign-in.
    auto api = s.default_api();
    CO_TRY(api);
    auto asking = api->me();
    auto me = co_await std::move(asking);
    CO_TRY(me);
    auto listing = api->mailbox();
    auto listed = co_await std::move(listing);
    // Clearing old requests is best effort: a failed listing or delete does not stop the new
    // request from being sent.
    if (listed) {
        // This computer's earlier requests go: one request per computer name.
        for (const auto& m : *listed) {
            // Only requests this account sent to itself are considered, and of those only the ones
            // whose code parses and names this computer.
            if (m.kind != "link_request" || m.from_user_id != me->user_id) continue;
            auto earlier = LinkRequest::from_code(m.payload);
            if (!earlier || earlier->name != request.name) continue;
            auto deleting = api->delete_mail(m.id);
            (void)co_await std::move(deleting);
        }
    }
    auto sending = api->send_mail({me->user_id, "link_request", std::nullopt, request.to_code()});
    auto sent = co_await std::move(sending);
    CO_TRY(sent);
    co_return nullptr;
}

Reply cancel(Service& s) {
    // The slot is emptied before the signal is sent. With nothing pending the command still
    // succeeds.
    if (auto old = s.pending_link.take()) old->cancel->notify();
    return nullptr;
}

}  // namespace

Task<Reply> link_call(Service& s, std::string_view name, const json::Value& params) {
    if (name == "link_start") co_return start(s, params);
    if (name == "link_receive") co_return co_await receive(s, params);
    if (name == "link_ask") co_return co_await ask(s);
    if (name == "link_cancel") co_return cancel(s);
    co_return std::unexpected(unknown_method(name));
}

std::chrono::steady_clock::duration receive_wait(const json::Value& params, std::chrono::seconds otherwise) {
    using Duration = std::chrono::steady_clock::duration;
    auto secs = static_cast<std::uint64_t>(otherwise.count());
    if (auto v = param(params, "timeout_secs")) {
        // A negative, fractional or non-numeric value matches neither branch and leaves the
        // default in place.
        if (v->is_number_unsigned()) secs = v->get<std::uint64_t>();
        else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) secs = static_cast<std::uint64_t>(v->get<std::int64_t>());
    }
    // Compared in whole seconds before converting, since the conversion could overflow. With a
    // 64-bit nanosecond clock the limit is 9,223,372,036, so 10,000,000,000 seconds gives
    // Duration::max().
    constexpr auto longest = std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count();
    if (secs >= static_cast<std::uint64_t>(longest)) return Duration::max();
    return std::chrono::seconds(secs);
}

// ---- codes ----

Result<std::shared_ptr<Listener>> listen_anywhere(asio::any_io_executor ex) {
    auto listener = std::make_shared<Listener>(Listener{asio::ip::tcp::acceptor(std::move(ex))});
    auto& acceptor = listener->acceptor;
    boost::system::error_code ec;
    // Each step runs only while `ec` is clear, so the first failure is the one reported.
    acceptor.open(asio::ip::tcp::v4(), ec);
    if (!ec) acceptor.bind({asio::ip::address_v4::any(), 0}, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // Asks for the endpoint once with an error code, so a failure becomes an error result here;
    // link_start later uses the overload that throws.
    if (!ec) (void)acceptor.local_endpoint(ec);
    if (ec) return fail(Error::io(ec));
    return listener;
}

std::optional<std::string> announced(Service& s, const json::Value& params, std::uint16_t port) {
    std::optional<std::string> host;
    if (auto given = text_param(params, "host")) host = *given;
    else host = s.lan_ip();
    if (!host) return std::nullopt;
    return fmt::format("{}:{}", *host, port);
}

std::optional<std::string> lan_ip() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(1);
    // A connected UDP socket sends nothing: connecting only picks the route
    // and with it the local address.
    if (::inet_pton(AF_INET, "10.255.255.255", &far.sin_addr) == 1 &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&far), sizeof far) == 0) {
        // Reads back the source address the kernel chose when connecting. A wildcard address names
        // no interface, so it counts as having none.
        sockaddr_in local{};
        socklen_t len = sizeof local;
        char text[INET_ADDRSTRLEN];
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
            local.sin_addr.s_addr != htonl(INADDR_ANY) &&
            ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
            out = text;
    }
    ::close(fd);
    return out;
}

std::string code_name(std::string_view code) {
    auto request = pairing::LinkRequest::from_code(code);
    return request ? std::move(request->name) : std::string();
}

// ---- installing ----

Outcome<json::Value> install_grant(Service& s, std::string_view vault_key, const pairing::LinkRequest& request,
                                   const crypto::Key32& device_seed, pairing::LinkGrant grant) {
    vault::VaultConfig cfg;
    json::Value projects = 0;
    if (auto* full = std::get_if<pairing::FullGrant>(&grant.v)) {
        auto raw = TRY(b64::dec_secret(full->mk.view()));
        auto master = crypto::Key32::from_slice(raw);
        if (!master) return failed("bad key");
        cfg.secret = {vault::Secret::Type::master, full->mk};
        // The owner identity is derived from the master key itself; a scoped grant has no such key
        // and brings the owner's public identity instead.
        cfg.owner = keys::MasterKey(*master).identity().pub();
        std::size_t live = 0;
        // Deleted projects stay in the secrets but are not counted: three projects with one
        // deleted report 2. The count must come before the secrets are moved out below.
        for (const auto& [id, project] : full->secrets.projects) live += project.manifest.deleted ? 0 : 1;
        projects = live;
        cfg.secrets = std::move(full->secrets);
    } else {
        auto& scoped = std::get<pairing::ScopedGrant>(grant.v);
        cfg.secret = {vault::Secret::Type::scoped, {}};
        cfg.owner = scoped.owner;
    }
    // The id and seed belong to the device key made by link_start, whose public half went out in
    // the request.
    cfg.device_id = request.device_id;
    cfg.device_secret = b64::enc_secret(device_seed.bytes());
    json::Value left_behind = json::Value::array();
    std::visit(
        [&](auto& g) {
            cfg.device_cert = std::move(g.cert);
            for (auto& b : g.buckets) {
                // A local bucket is a folder on the approving computer, so it is not added here
                // and only its name is reported. One local and two remote buckets give one name in
                // left_behind and a bucket count of 2.
                if (b.backend.type == vault::Backend::Type::local) left_behind.push_back(b.name);
                else cfg.buckets.push_back(std::move(b));
            }
        },
        grant.v);

    // Checked again because a vault may have been made during the wait, and lifecycle::install
    // would replace an existing file.
    if (host::imp::exists(s.vault_file())) return failed("this phone already has a vault");
    // The reply is built before installing because `cfg` is moved away by that call; it is
    // returned only if the install succeeds.
    json::Value reply{{"full_access", grant.full()},
                      {"buckets", cfg.buckets.size()},
                      {"left_behind", std::move(left_behind)},
                      {"projects", std::move(projects)},
                      {"safety_number", cfg.owner.safety_number()}};
    auto done = lifecycle::install(s, vault_key, std::move(cfg));
    if (!done) return std::unexpected(std::move(done).error());
    return reply;
}

}  // namespace tb::service::link
