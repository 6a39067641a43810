// The AutoFill snapshot as the front end reads it: the strict decoder of the
// core's "autofill_snapshot" bytes, and the credential identities a snapshot
// stands for. Secrets are carried only for the program that fills.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tb::app {

struct Snapshot {
    struct Totp {
        QString secret;
        QString algorithm;
        qint64 digits = 0;
        qint64 period = 0;
    };
    struct Login {
        QString id;
        QString title;
        QString username;
        QString password;
        QStringList urls;
        QStringList sites;
        std::optional<Totp> totp;
    };
    struct Passkey {
        QString credential_id;
        QString rp_id;
        QString user_handle;
        QString user_name;
        QString user_display_name;
        QString private_key;
    };
    QList<Login> logins;
    QList<Passkey> passkeys;

    // None when any key is missing or of the wrong type; unknown keys are
    // ignored.
    static std::optional<Snapshot> decode(const QByteArray& json);
};

// One credential identity, of one of three kinds, with the fields its kind
// has (the others stay empty).
struct CredentialIdentity {
    enum class Kind { Password, OneTimeCode, Passkey };
    Kind kind = Kind::Password;
    // Password and one-time code: the site, a domain.
    QString service;
    // Password: the user; one-time code: the label; passkey: the user name.
    QString user;
    QString recordIdentifier;
    // Passkey only.
    QString relyingParty;
    QByteArray credentialID;
    QByteArray userHandle;

    bool operator==(const CredentialIdentity&) const = default;
};

// Passwords, then one-time codes, then passkeys, in the snapshot's order.
QList<CredentialIdentity> identities(const Snapshot& snapshot);

// Where the identities are published; Linux has no system store, so this
// one keeps the last list. Main thread only.
class IdentityStore {
public:
    static IdentityStore& shared();
    void replaceAll(QList<CredentialIdentity> list) { list_ = std::move(list); }
    void removeAll() { list_.clear(); }
    const QList<CredentialIdentity>& published() const { return list_; }

private:
    QList<CredentialIdentity> list_;
};

}  // namespace tb::app
