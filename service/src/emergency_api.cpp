// Emergency access. Only the hooks the vault life cycle calls exist so far;
// they do nothing until emergency kits and emergency buckets are built.
#include "emergency_api.hpp"

namespace tb::service::emergency_api {

void forget_buckets() {}

Task<void> seal_soon(Service&, bool) { co_return; }

}  // namespace tb::service::emergency_api
