// The AutoFill command family: the snapshot of logins and passkeys handed to
// the system's AutoFill, its digest, counts, the stored passkeys and their
// deletion, and the saves the AutoFill extension queued in its outbox.
#pragma once

#include <string_view>

#include "dispatch.hpp"

namespace tb::service::autofill_api {

// The six "autofill_" commands; any other name is an unknown method.
Task<Reply> autofill_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::autofill_api
