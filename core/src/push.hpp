// Push-token registration of this device with the service.
#pragma once

#include <optional>
#include <string>

#include "json.hpp"

namespace tb::push {

// The body of PUT "/v1/push-tokens".
struct PushTokenReq {
    std::string platform;
    std::string topic;
    std::string token;
    std::optional<std::string> device_name;
    static constexpr std::string_view json_name = "PushTokenReq";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("platform", &PushTokenReq::platform), req("topic", &PushTokenReq::topic),
                          req("token", &PushTokenReq::token), opt("device_name", &PushTokenReq::device_name)};
    }
};

}  // namespace tb::push

namespace tb::json {
extern template struct Codec<push::PushTokenReq>;
}  // namespace tb::json
