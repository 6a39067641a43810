// Small secrets kept by the desktop's keyring, one per account of one
// service. Tests use an in-memory store.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace tb::app {

struct KeyStoreError {
    int status = 0;
    QString message;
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

// The Secret Service through qtkeychain; existence by attributes through
// libsecret, which can look without unlocking.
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
