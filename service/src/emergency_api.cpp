// Emergency access. Only the hooks the vault life cycle calls exist so far;
// they do nothing until emergency kits and emergency buckets are built.
#include "emergency_api.hpp"

#include "service.hpp"

namespace tb::service {

void emergency_api::forget_buckets() {}

Task<void> Service::emergency_seal_soon(bool) { co_return; }

}  // namespace tb::service
