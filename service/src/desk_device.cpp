/*
 * Signs a device in with a code the user confirms at the server: start stores the server and the
 * device code as the pending sign-in, poll asks whether the code was confirmed, and cancel empties
 * the slot. There is one slot, shared through desk(), so a second start replaces the first and a
 * poll without a start fails.
 */
#include "api.hpp"
#include "desk_commands.hpp"
#include "desktop_api.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "service.hpp"
#include "signin.hpp"
#include "url.hpp"

namespace tb::service::desktop_api {

// Apart from the browser family's sign-in: each family keeps its own pending
// device code.
Task<Reply> login_device_start(Service& s, const json::Value& params) {
    const std::string* given = text_param(params, "server");
    if (!given) co_return failed("server");
    std::string server = url::without_trailing_slashes(*given);
    if (auto ok = api::check_server(server); !ok) co_return std::unexpected(Failure(std::move(ok).error()));
    const std::string device = s.device_name(params);
    auto started = co_await s.client(server, std::nullopt).device_start(device);
    if (!started) co_return std::unexpected(Failure(std::move(started).error()));
    desk().device_signin.set(std::pair(std::move(server), std::move(started->device_code)));
    json::Value out = json::Value::object();
    out["interval_secs"] = started->interval_secs;
    out["user_code"] = std::move(started->user_code);
    out["verify_url"] = std::move(started->verify_url);
    co_return out;
}

Task<Reply> login_device_poll(Service& s) {
    auto pending = desk().device_signin.get();
    if (!pending) co_return failed("start sign-in first");
    auto polled = co_await s.client(pending->first, std::nullopt).device_poll(pending->second);
    if (!polled) co_return std::unexpected(Failure(std::move(polled).error()));
    // The call succeeded but holds no sign-in yet; the slot is kept, so the caller can poll again.
    if (!*polled) {
        json::Value waiting = json::Value::object();
        waiting["pending"] = true;
        co_return waiting;
    }
    // Only this sign-in is done: one started meanwhile stays pending.
    desk().device_signin.with([&](auto& slot) {
        if (slot == pending) slot.reset();
    });
    // The moves wait until here because the comparison above still needs pending whole.
    co_return co_await signin::signed_in(s, std::move(pending->first), std::move(**polled));
}

Reply login_device_cancel() {
    desk().device_signin.set(std::nullopt);
    return nullptr;
}

}  // namespace tb::service::desktop_api
