// The browser extension's requests: one dispatch over the look-up, fill,
// saving and passkey types, working on a login store.
#pragma once

#include "browser/login_store.hpp"

namespace tb::browser {

// The request's "type" when it is a text, else the empty text.
std::string request_type(const json::Value& request);

// One request; nothing when its "type" is none of the handler's, and then
// neither the request's other members nor the store were touched.
Task<Handled> handle(LoginStore& store, const json::Value& request);

// The store's book with its vaults normalized; the store's error unchanged.
Task<HostResult<secrets::SecretsBook>> book_of(LoginStore& store, bool fresh);

// Hands the change to the store and gives its result unchanged.
Task<HostResult<json::Value>> edit(LoginStore& store, Change change);

}  // namespace tb::browser
