// libsecret's search without unlocking, kept apart from Qt's headers
// (GLib's and Qt's "signals" clash).
#pragma once

#include <optional>
#include <string>

namespace tb::app {

// Whether the keyring holds an item with qtkeychain's attributes for the
// service and account; false when there is no keyring.
bool secret_item_exists(const char* service, const char* account);

// What the session's Secret Service has for a new item: the collection
// of its "default" alias, where qtkeychain writes.
enum class KeyringState {
    ready,
    locked,
    // A Secret Service without a default collection (none was made, or
    // making one was refused).
    no_default,
    // No Secret Service on the session bus.
    none,
};
// Asks without unlocking and without prompting.
KeyringState keyring_state();

// Drops libsecret's connection to the Secret Service, with its session:
// the next call opens a new one, as it must after the service restarted.
void forget_secret_service();

// The secret of the item whose "server" is the service (no "user"), read
// only from an unlocked collection: never unlocks, never prompts. None when
// there is no keyring, no item, or its collection is locked.
std::optional<std::string> secret_item_text(const char* service);

}  // namespace tb::app
