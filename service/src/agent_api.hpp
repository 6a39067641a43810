// Agent requests and push-token registration with the signed-in account. So
// far: the push tokens.
#pragma once

#include <string_view>

#include "dispatch.hpp"

namespace tb::service::agent_api {

// push_register and push_unregister.
Task<Reply> push_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::agent_api
