// Push-token registration with the signed-in account.
#include <cctype>
#include <string>

#include "api.hpp"
#include "params.hpp"
#include "push.hpp"
#include "service.hpp"
#include "text.hpp"

namespace tb::service {

Task<Reply> Service::push_call(std::string_view name, const json::Value& params) {
    auto raw = text_param(params, "token");
    std::string token = raw ? std::string(text::trim(*raw)) : std::string();
    if (token.empty()) co_return failed("missing token");
    auto c = api();
    if (!c) co_return std::unexpected(std::move(c).error());

    if (name == "push_unregister") {
        // Only the hexadecimal digits go into the path, so no token text can
        // reach another path of the account.
        std::string hex;
        for (char ch : token)
            if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
        auto done = co_await c->del("/v1/push-tokens/" + hex);
        if (!done) co_return std::unexpected(Failure(std::move(done).error()));
        co_return nullptr;
    }

    auto platform = text_param(params, "platform");
    if (!platform) co_return failed("missing platform");
    auto topic = text_param(params, "topic");
    if (!topic) co_return failed("missing topic");
    auto given = text_param(params, "device_name");
    push::PushTokenReq req{*platform, *topic, token,
                           given && !text::trim(*given).empty() ? *given : device_name(params)};
    auto done = co_await c->call(api::Method::Put, "/v1/push-tokens", req);
    if (!done) co_return std::unexpected(Failure(std::move(done).error()));
    co_return nullptr;
}

}  // namespace tb::service
