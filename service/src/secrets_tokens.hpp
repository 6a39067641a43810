// Service tokens, webhooks and the access log: the part of the "secrets_"
// family that speaks to the server for a vault.
#pragma once

#include <optional>
#include <string_view>

#include "dispatch.hpp"

namespace tb::service::secrets_tokens {

// The reply to `name` when it is one of these commands, else none.
Task<std::optional<Reply>> call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::secrets_tokens
