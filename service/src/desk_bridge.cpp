// The bridge socket: each frame goes to the browser request handler over
// the app's login store; "hello", "lock", "unlock" and "sync" the bridge
// answers itself. One reply per frame, in order.
#include <filesystem>
#include <system_error>

#include "app_store.hpp"
#include "autofill/logins.hpp"
#include "browser/frames.hpp"
#include "browser/handler.hpp"
#include "browser/reply.hpp"
#include "desk_sockets.hpp"
#include "vault.hpp"

namespace tb::service::desktop_api {

namespace {

constexpr std::string_view bridge_version = "0.1.0";

json::Value id_of(const json::Value& request) {
    if (!request.is_object()) return nullptr;
    auto it = request.find("id");
    return it != request.end() ? *it : json::Value(nullptr);
}

json::Value hello(Service& s) {
    std::error_code ec;
    json::Value out{{"version", std::string(bridge_version)}, {"app", true}, {"passphrase", false}};
    out["vault"] = std::filesystem::exists(std::filesystem::status(s.vault_file(), ec));
    // Both from one look at the open vault.
    auto open = s.with([](const Unlocked& u) {
        return std::pair(u.cfg->account.has_value(), autofill::all_logins(u.cfg->secrets).size());
    });
    out["locked"] = !open.has_value();
    if (open) {
        out["signed_in"] = open->first;
        out["logins"] = open->second;
    }
    return out;
}

json::Value event(std::string_view type) { return {{"type", std::string(type)}, {"source", "browser"}}; }

// The bridge's own types; none for a type it does not know either.
Task<browser::Handled> bridge_own(Service& s, std::string_view type) {
    if (type == "hello") co_return hello(s);
    if (type == "lock") {
        emit(event("lock_request"));
        json::Value out{{"locked", true}};
        co_return out;
    }
    if (type == "unlock") {
        json::Value out{{"locked", false}};
        if (!unlocked(s)) {
            emit(event("unlock_request"));
            out = {{"locked", true}, {"pending", true}};
        }
        co_return out;
    }
    if (type == "sync") {
        auto report = co_await s.secrets_sync();
        if (!report) co_return std::unexpected(host_err(report.error()));
        json::Value out{{"report", std::move(*report)}};
        co_return out;
    }
    co_return std::nullopt;
}

// Every request that did something is logged; a greeting tells nothing.
bool logged(std::string_view type) { return type != "hello"; }

// The page of a logged request: its "url", else its "origin", else "".
std::string page_of(const json::Value& request) {
    for (const char* key : {"url", "origin"}) {
        auto it = request.find(key);
        if (it != request.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

Task<json::Value> answer(Service& s, AppStore& store, const json::Value& request) {
    json::Value id = id_of(request);
    const std::string type = browser::request_type(request);
    auto outcome = co_await browser::handle(store, request);
    if (!outcome) outcome = co_await bridge_own(s, type);
    if (!outcome) co_return browser::unknown_reply(std::move(id), type);
    if (*outcome && logged(type)) log_activity(s, "browser_" + type, page_of(request));
    co_return browser::reply(std::move(id), std::move(*outcome));
}

}  // namespace

Task<void> serve_bridge(Service& s, Socket peer, std::optional<PeerProcess> process) {
    if (!svc()) {
        peer.close();
        co_return;
    }
    AppStore store(s);
    for (;;) {
        auto frame = co_await read_frame(s, peer);
        if (!frame || !*frame) break;
        const int fd = peer.native_handle();
        const auto still = [p = process, fd] { return p && still_connected(*p, fd); };
        if (process && !co_await s.runtime().blocking(still)) {
            log_activity(s, "bridge_refused", "an unknown program");
            break;
        }
        auto reply = co_await answer(s, store, **frame);
        auto written = co_await browser::write_message(peer, reply);
        if (!written) break;
    }
    boost::system::error_code ignored;
    peer.close(ignored);
}

}  // namespace tb::service::desktop_api
