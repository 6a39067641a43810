// The device vault key: random, kept in the keyring, read back only after
// the user confirms presence. A marker item tells without a prompt whether
// there is one.
#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "key_store.hpp"

namespace tb::app {

class Presence;

struct VaultKeyError {
    int status = 0;
    QString message;
    KeyringGap gap = KeyringGap::none;
    // What the desktop lacks and what to do, in plain words, when that is
    // known; else "The keyring refused: " and the keyring's message, else
    // its status.
    QString text() const;
};

// The key text, or why none was made.
struct VaultKeyResult {
    QString key;
    std::optional<VaultKeyError> error;
};

class VaultKey {
public:
    static constexpr const char* service = "tambrel_secure_storage_service";
    static constexpr const char* key_account = "tambrel.vault_key";
    static constexpr const char* marker_account = "tambrel.vault_key.present";
    // No random bytes.
    static constexpr int random_failed = -108;

    VaultKey(KeyStore& store, Presence& presence) : store_(store), presence_(presence) {}

    // A new key replaces the old one, then the marker is set.
    QCoro::Task<VaultKeyResult> create();
    // The same with a key made already (by make_key).
    QCoro::Task<VaultKeyResult> store(QString key);
    // The key after the user confirms; absent on refusal or any failure.
    QCoro::Task<std::optional<QString>> unlock(QString reason);
    // Whether the marker exists; never prompts.
    bool exists() const;
    // Erasing this computer's vault: both items go.
    QCoro::Task<> erase();
    // The check unlock() asks for.
    Presence& presence() const { return presence_; }
    // The keyring it lives in, which AutoFill's keys share.
    KeyStore& store() const { return store_; }

    // 32 random bytes as unpadded base64url, 43 characters; absent when the
    // system has no random bytes.
    static std::optional<QString> make_key();

private:
    KeyStore& store_;
    Presence& presence_;
};

}  // namespace tb::app
