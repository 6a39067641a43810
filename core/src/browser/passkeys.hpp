// The passkey requests of the browser extension, which stands in for a
// WebAuthn authenticator: ES256 keys only, "none" attestation.
#pragma once

#include "browser/login_store.hpp"

namespace tb::browser {

// The stored passkeys of the relying party the page may use, as summaries.
Task<HostResult<json::Value>> passkey_list(LoginStore& store, const json::Value& request);
// {"credential": assertion} signed with one stored passkey.
Task<HostResult<json::Value>> passkey_get(LoginStore& store, const json::Value& request);
// {"credential": registration} of a new passkey, stored last.
Task<HostResult<json::Value>> passkey_create(LoginStore& store, const json::Value& request);

}  // namespace tb::browser
