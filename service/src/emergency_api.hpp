// Emergency access as the rest of the service reaches it.
#pragma once

#include "dispatch.hpp"

namespace tb::service::emergency_api {

// Empties the process-wide cache of buckets opened through emergency access.
void forget_buckets();

// Seals the emergency kits again: now, before it returns, with `force`;
// otherwise in the background unless they were sealed less than ten minutes
// ago. Failures are dropped.
Task<void> seal_soon(Service& s, bool force);

}  // namespace tb::service::emergency_api
