// The vault commands.
#pragma once

#include <optional>
#include <string>

#include "dispatch.hpp"
#include "ids.hpp"

namespace tb::service::secrets_api {

}  // namespace tb::service::secrets_api
