// Emergency access as the rest of the service reaches it.
#pragma once

namespace tb::service::emergency_api {

// Empties the process-wide cache of buckets opened through emergency access.
void forget_buckets();

}  // namespace tb::service::emergency_api
