// link_open.mjs under node, with @noble/ciphers, @noble/hashes and hash-wasm
// from npm (installed by scripts/test into the build tree): a client of its
// own that opens a share link from its address, the server's record of it
// and its "data" object.
#pragma once

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace tb::testing {

// `input` as link_open.mjs reads it; its answer, or Other with node's
// refusal. Throws when the modules are not installed.
Result<nlohmann::json> link_open(const nlohmann::json& input);

}  // namespace tb::testing
