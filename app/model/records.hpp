// The front end's records of what the core lists: an item (Entry), a vault,
// a workspace, a stored passkey, a deleted item and a custom field, with
// the reader of the core's timestamps, the colour of an item's initial and
// the sentence for a workspace error.
// Items keep the core's object whole and read it through accessors with
// fixed fallbacks, so members the front end does not know survive.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "dates.hpp"
#include "item_kind.hpp"

namespace tb::app {

class Vault {
    Q_GADGET
    QML_VALUE_TYPE(vault)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool isDefault MEMBER isDefault)
    Q_PROPERTY(QString team READ teamText)
    Q_PROPERTY(QString role READ roleText)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString teamID READ teamIDText)

public:
    QString id;
    QString name;
    bool isDefault = false;
    std::optional<QString> team;  // set for a team's vault
    std::optional<QString> teamID;
    std::optional<QString> role;  // the user's role in a shared vault
    int count = 0;

    static Vault from(const QJsonObject& o);
    // The localized "Personal" for the user's own default vault of that
    // name in any case; the stored name otherwise.
    QString title() const;
    QString teamText() const { return team.value_or(QString()); }
    QString roleText() const { return role.value_or(QString()); }
    QString teamIDText() const { return teamID.value_or(QString()); }
    // The name to send for a typed one: trimmed of blanks and line breaks;
    // none when empty or equal to name or to title (app_vaults.cpp).
    std::optional<QString> renamed(const QString& typed) const;

    bool operator==(const Vault&) const = default;
};
size_t qHash(const Vault& v, size_t seed = 0);

using VaultsByID = QHash<QString, Vault>;

class CustomField {
    Q_GADGET
    QML_VALUE_TYPE(customField)
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString kind MEMBER kind)

public:
    QUuid id = QUuid::createUuid();  // fresh on every reading; not stored
    QString name;
    QString value;
    QString kind = QStringLiteral("text");

    bool operator==(const CustomField&) const = default;
};
size_t qHash(const CustomField& f, size_t seed = 0);

class Entry {
    Q_GADGET
    QML_VALUE_TYPE(entry)
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString itemID READ itemIDText)
    Q_PROPERTY(tb::app::ItemKind kind READ kind)
    Q_PROPERTY(tb::app::Vault vault READ vault)
    Q_PROPERTY(QVariantList vaults READ vaultList)
    Q_PROPERTY(QJsonObject raw READ raw)
    Q_PROPERTY(QString place READ place)
    Q_PROPERTY(QString subtitle READ subtitle)
    Q_PROPERTY(QDateTime updatedAt READ updatedAtValue)
    Q_PROPERTY(QString cardExpiry READ cardExpiry)
    Q_PROPERTY(bool isDeveloper READ isDeveloper)
    Q_PROPERTY(QString signInWith READ signInWithText)
    Q_PROPERTY(QString totpURI READ totpURIText)
    Q_PROPERTY(QVariantMap details READ detailMap)

public:
    Entry() = default;
    // The item's vaults are the known ones among its "vault_id" and the ids
    // of its "vaults", primary first; with none known, one made of its own
    // "vault_id" and "vault".
    Entry(const QJsonObject& item, const VaultsByID& byID);

    // "id", or for an item without one its primary vault's id, "/" and name.
    QString id() const;
    std::optional<QString> itemID() const;
    QString itemIDText() const { return itemID().value_or(QString()); }
    ItemKind kind() const;
    const Vault& vault() const { return vaults_.front(); }
    const QList<Vault>& vaults() const { return vaults_; }
    QVariantList vaultList() const;
    const QJsonObject& raw() const { return raw_; }

    // The item's name as filed in that vault.
    Q_INVOKABLE QString nameIn(const QString& vaultID) const;
    // The item's "tb://" reference in that vault.
    Q_INVOKABLE QString referenceIn(const QString& vaultID) const;
    Q_INVOKABLE bool isIn(const QString& vaultID) const;
    // Whether the query is in the item's name, username, address, vault
    // titles, stored subtitle or a few details; never its secrets.
    Q_INVOKABLE bool matches(const QString& query) const;
    // "value" and "username" read the item's own members, any other key
    // its details.
    Q_INVOKABLE QString detail(const QString& key) const;

    // The titles of its vaults, joined with ", ".
    QString place() const;
    // The list line under the name.
    QString subtitle() const;
    std::optional<QDateTime> updatedAt() const;
    QDateTime updatedAtValue() const { return updatedAt().value_or(QDateTime()); }
    std::optional<int> expiresInDays() const;
    QList<CustomField> fields() const;
    QJsonObject card() const;
    // "03/27"; empty unless the card has a month and a year.
    QString cardExpiry() const;
    QJsonObject identity() const;
    bool isDeveloper() const;
    // A login's sign-in provider by its shown name.
    std::optional<QString> signInWith() const;
    QString signInWithText() const { return signInWith().value_or(QString()); }
    std::optional<QString> totpURI() const;
    QString totpURIText() const { return totpURI().value_or(QString()); }
    // "details", its text members only.
    QMap<QString, QString> details() const;
    QVariantMap detailMap() const;

    bool operator==(const Entry&) const = default;

private:
    QString str(QLatin1String key) const;

    QList<Vault> vaults_{Vault{}};
    QJsonObject raw_;
};
size_t qHash(const Entry& e, size_t seed = 0);

class Workspace {
    Q_GADGET
    QML_VALUE_TYPE(workspace)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(bool isDefault MEMBER isDefault)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString plan MEMBER plan)
    Q_PROPERTY(int members MEMBER members)
    Q_PROPERTY(int pendingInvites MEMBER pendingInvites)
    Q_PROPERTY(QString ownerEmail READ ownerEmailText)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString roleName READ roleName)

public:
    QString id;
    bool isDefault = false;
    QString name;
    QString role;  // "owner" for the workspace's owner
    QString plan;  // "team", "family" or another kind
    int members = 0;
    int pendingInvites = 0;
    std::optional<QString> ownerEmail;
    QString state;  // empty in the list the core builds offline

    static Workspace from(const QJsonObject& o);
    // The name, or the localized "Personal" for none.
    QString title() const;
    QString roleName() const;
    QString ownerEmailText() const { return ownerEmail.value_or(QString()); }

    bool operator==(const Workspace&) const = default;
};
size_t qHash(const Workspace& w, size_t seed = 0);

// The sentence for a workspace error code, about that workspace (may be
// none); none for any other code. Codes compare exactly. Translated as the
// account's texts.
std::optional<QString> workspace_problem(const QString& code, const Workspace* in);

class Passkey {
    Q_GADGET
    QML_VALUE_TYPE(passkey)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString site MEMBER site)
    Q_PROPERTY(QString userName MEMBER userName)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QDateTime createdAt READ createdAtValue)

public:
    QString id;
    QString site;
    QString userName;
    QString displayName;
    std::optional<QDateTime> createdAt;

    static Passkey from(const QJsonObject& o);
    QDateTime createdAtValue() const { return createdAt.value_or(QDateTime()); }

    bool operator==(const Passkey&) const = default;
};
size_t qHash(const Passkey& p, size_t seed = 0);

class Trashed {
    Q_GADGET
    QML_VALUE_TYPE(trashed)
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(tb::app::ItemKind kind READ kind)
    Q_PROPERTY(QJsonObject raw MEMBER raw)

public:
    QJsonObject raw;

    // "vault_id", "name" and "deleted_at" joined with "/".
    QString id() const;
    // The kind inside "item"; unknown or missing counts as text.
    ItemKind kind() const;

    bool operator==(const Trashed&) const = default;
};
size_t qHash(const Trashed& t, size_t seed = 0);

// The colour of a name's initial: one of ten hues, the same for names that
// differ only in case.
QColor avatarColor(const QString& name);

}  // namespace tb::app
