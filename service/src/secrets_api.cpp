#include "secrets_api.hpp"

#include "service.hpp"
#include "vault.hpp"

namespace tb::service::secrets_api {

}  // namespace tb::service::secrets_api
