#include "agent_api.hpp"

#include <cctype>
#include <string>

#include "api.hpp"
#include "params.hpp"
#include "push.hpp"
#include "service.hpp"
#include "text.hpp"

namespace tb::service::agent_api {

Task<Reply> push_call(Service& s, std::string_view name, const json::Value& params) {
    auto raw = text_param(params, "token");
    std::string token = raw ? std::string(text::trim(*raw)) : std::string();
    if (token.empty()) co_return failed("missing token");
    auto c = s.api();
    CO_TRY(c);

    if (name == "push_unregister") {
        // Only the hexadecimal digits go into the path, so no token text can
        // reach another path of the account.
        std::string hex;
        for (char ch : token)
            if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
        // Without a digit the path would name the whole collection.
        if (hex.empty()) co_return std::unexpected(Error(Error::Kind::Format, "the push token has no hexadecimal digits"));
        auto done = co_await c->del("/v1/push-tokens/" + hex);
        CO_TRY(done);
        co_return nullptr;
    }

    auto platform = text_param(params, "platform");
    if (!platform) co_return failed("missing platform");
    auto topic = text_param(params, "topic");
    if (!topic) co_return failed("missing topic");
    auto given = text_param(params, "device_name");
    push::PushTokenReq req{*platform, *topic, token,
                           given && !text::trim(*given).empty() ? *given : s.device_name(params)};
    auto done = co_await c->call(api::Method::Put, "/v1/push-tokens", req);
    CO_TRY(done);
    co_return nullptr;
}

}  // namespace tb::service::agent_api
