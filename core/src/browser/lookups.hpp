// The browser requests that find and fill without changing the vault:
// "logins", "search", "lookalike", "paste_check", "fill", "totp", "reveal",
// "wallet", "fill_card" and "fill_identity".
#pragma once

#include <string_view>

#include "browser/login_store.hpp"
#include "secrets.hpp"

namespace tb::browser {

// The request when its type is one of the ten; nothing for any other, and
// then neither the request nor the store was touched.
Task<Handled> handle_lookups(LoginStore& store, std::string_view type, const json::Value& request);

// The fill record of the card or identity the member names, on a secure page.
Task<HostResult<json::Value>> wallet_item(LoginStore& store, const json::Value& request, std::string_view member,
                                          secrets::ItemKind kind);

}  // namespace tb::browser
