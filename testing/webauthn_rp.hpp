// @simplewebauthn/server from npm as the relying party that checks this
// authenticator's registrations and assertions (testing/webauthn_rp.js).
// Installed by scripts/test into the build tree.
#pragma once

#include <nlohmann/json.hpp>

namespace tb::testing {

// Runs the checks (see webauthn_rp.js) and returns one result per check.
// Throws when the package is not installed or node fails.
nlohmann::json webauthn_rp(const nlohmann::json& checks);

}  // namespace tb::testing
