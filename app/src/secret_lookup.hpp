// libsecret's search without unlocking, kept apart from Qt's headers
// (GLib's and Qt's "signals" clash).
#pragma once

namespace tb::app {

// Whether the keyring holds an item with qtkeychain's attributes for the
// service and account; false when there is no keyring.
bool secret_item_exists(const char* service, const char* account);

}  // namespace tb::app
