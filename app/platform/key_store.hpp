// Small secrets kept by the desktop's keyring, one per account of one
// service. Tests use an in-memory store.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace tb::app {

// What the desktop lacks, when that is why the keyring refused.
enum class KeyringGap {
    none,
    // No Secret Service runs in the session.
    no_service,
    // The service has no default collection, and none could be made.
    no_keyring,
    // The default collection stayed locked.
    locked,
};

struct KeyStoreError {
    int status = 0;
    QString message;
    KeyringGap gap = KeyringGap::none;
};

// Either the data or the reason there is none.
struct KeyStoreRead {
    std::optional<QByteArray> data;
    KeyStoreError error;
};

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // Replaces the account's item; an error when the keyring refuses.
    virtual QCoro::Task<std::optional<KeyStoreError>> write(QString account, QByteArray data) = 0;
    // May ask the user to unlock the keyring.
    virtual QCoro::Task<KeyStoreRead> read(QString account) = 0;
    // Deleting a missing item is not an error.
    virtual QCoro::Task<> remove(QString account) = 0;
    // Whether the item exists, locked or not, without a prompt.
    virtual bool exists(const QString& account) const = 0;
};

// The Secret Service through qtkeychain, which writes to the collection of
// the "default" alias and, where there is none, asks the service to make
// one (it prompts for the new keyring's password where it can). Existence
// by attributes through libsecret, which can look without unlocking. A
// read or write that finds its session gone (the service restarted) is
// tried once more on a new one.
class SecretServiceKeyStore final : public KeyStore {
public:
    explicit SecretServiceKeyStore(QString service) : service_(std::move(service)) {}
    QCoro::Task<std::optional<KeyStoreError>> write(QString account, QByteArray data) override;
    QCoro::Task<KeyStoreRead> read(QString account) override;
    QCoro::Task<> remove(QString account) override;
    bool exists(const QString& account) const override;

private:
    QString service_;
};

}  // namespace tb::app
