/*
 * Creates, stores, unlocks and erases one random key, held as two keyring items: the key and a
 * marker that says it is there. create() hands its text to store(), which writes the key before
 * the marker. exists() looks at the marker alone, and unlock() reads the key only after presence
 * is confirmed. A failure to make or store the key comes back as a VaultKeyError.
 */
#include "vault_key.hpp"

#include <QCoreApplication>
#include <sys/random.h>

#include "base64url.hpp"
#include "key_store.hpp"
#include "presence.hpp"

namespace tb::app {

QString VaultKeyError::text() const {
    switch (gap) {
        case KeyringGap::none: break;
        case KeyringGap::no_service:
            return QCoreApplication::translate(
                "VaultKey",
                "Tambrel keeps this computer's key in your desktop keyring, and no keyring service runs in this "
                "session. Install and start one, such as GNOME Keyring (gnome-keyring), then try again.");
        case KeyringGap::no_keyring:
            return QCoreApplication::translate(
                "VaultKey",
                "Tambrel keeps this computer's key in your desktop keyring, and this session has no default keyring "
                "to keep it in. Create one (in Passwords and Keys, or when your keyring asks for a new keyring's "
                "password), then try again.");
        case KeyringGap::locked:
            return QCoreApplication::translate(
                "VaultKey",
                "Tambrel keeps this computer's key in your desktop keyring, and your default keyring is locked. "
                "Unlock it (in Passwords and Keys, or when your keyring asks for its password), then try again.");
    }
    // With status 5 and no message the user reads "The keyring refused: error 5".
    const QString detail = message.isEmpty() ? QStringLiteral("error %1").arg(status) : message;
    return QCoreApplication::translate("VaultKey", "The keyring refused: ") + detail;
}

std::optional<QString> VaultKey::make_key() {
    QByteArray bytes(32, Qt::Uninitialized);
    // A short count and -1 both fail this comparison, so uninitialized bytes never become a key.
    if (::getrandom(bytes.data(), bytes.size(), 0) != bytes.size()) return std::nullopt;
    QString text = toBase64Url(bytes);
    bytes.fill('\0');
    return text;
}

QCoro::Task<VaultKeyResult> VaultKey::create() {
    auto key = make_key();
    // Stops before the keyring is touched, so a key already stored stays.
    if (!key) co_return VaultKeyResult{{}, VaultKeyError{random_failed, {}}};
    co_return co_await store(std::move(*key));
}

QCoro::Task<VaultKeyResult> VaultKey::store(QString key) {
    const QString key_name = QLatin1String(key_account);
    co_await store_.remove(key_name);
    const auto failed = co_await store_.write(key_name, key.toUtf8());
    // A refused write ends here, so the marker is not written for a key that was not stored.
    if (failed) co_return VaultKeyResult{{}, VaultKeyError{failed->status, failed->message, failed->gap}};
    const QString marker_name = QLatin1String(marker_account);
    co_await store_.remove(marker_name);
    co_await store_.write(marker_name, QByteArrayLiteral("1"));
    co_return VaultKeyResult{std::move(key), std::nullopt};
}

QCoro::Task<std::optional<QString>> VaultKey::unlock(QString reason) {
    const bool confirmed = co_await presence_.confirm(reason);
    if (!confirmed) co_return std::nullopt;
    const KeyStoreRead read = co_await store_.read(QLatin1String(key_account));
    // An empty item counts as no key; the caller gets the same empty answer as for a refusal.
    if (!read.data || read.data->isEmpty()) co_return std::nullopt;
    co_return QString::fromUtf8(*read.data);
}

bool VaultKey::exists() const { return store_.exists(QLatin1String(marker_account)); }

QCoro::Task<> VaultKey::erase() {
    co_await store_.remove(QLatin1String(key_account));
    co_await store_.remove(QLatin1String(marker_account));
}

}  // namespace tb::app
