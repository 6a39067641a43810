// The browser window's sidebar: the badges, headings, vault rows, team
// groups, buckets, travel note and sync state it draws, and what its rows
// do. Every row's action goes through the window's discard guard. Main
// thread only; one per sidebar on screen.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "category.hpp"
#include "records.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;
class BrowserViewModel;
class FileBucket;
class Sync;

class SidebarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* browser READ browserObject WRITE setBrowser NOTIFY browserChanged)
    // Badges: a number, or undefined for none.
    Q_PROPERTY(QVariant allCount READ allCount NOTIFY changed)
    Q_PROPERTY(QVariant favoritesCount READ favoritesCount NOTIFY changed)
    Q_PROPERTY(QVariant healthCount READ healthCount NOTIFY changed)
    // "Private" or "Vaults".
    Q_PROPERTY(QString vaultHeading READ vaultHeading NOTIFY changed)
    // Rows as maps with "vault", "count" (a number or undefined) and
    // "canRename".
    Q_PROPERTY(QVariantList vaultRows READ vaultRows NOTIFY rowsChanged)
    // Maps with "id", "title" and "rows" (as vaultRows).
    Q_PROPERTY(QVariantList groups READ groups NOTIFY rowsChanged)
    // Maps with "id", "name" and "symbol".
    Q_PROPERTY(QVariantList buckets READ buckets NOTIFY bucketsChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool traveling READ traveling NOTIFY changed)
    Q_PROPERTY(QString travelHelp READ travelHelp NOTIFY changed)
    Q_PROPERTY(QString syncSymbol READ syncSymbol NOTIFY changed)
    Q_PROPERTY(QString syncHelp READ syncHelp NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    // The section as "all", "favorites", "passwordHealth", "trash",
    // "vault:<id>" or "bucket:<id>"; "" for another.
    Q_PROPERTY(QString current READ current NOTIFY changed)

public:
    explicit SidebarModel(QObject* parent = nullptr);
    ~SidebarModel() override;

    QObject* browserObject() const;
    BrowserViewModel* browser() const { return browser_; }
    void setBrowser(QObject* browser);

    QVariant allCount() const;
    QVariant favoritesCount() const;
    QVariant healthCount() const;
    QString vaultHeading() const;
    // The vaults under the heading: own vaults under "Private", else all.
    QList<Vault> headingVaults() const;
    QVariantList vaultRows() const;
    QVariantList groups() const;
    QVariantList buckets() const;
    bool signedIn() const;
    bool traveling() const;
    QString travelHelp() const;
    QString syncSymbol() const;
    QString syncHelp() const;
    bool syncing() const;
    QString current() const;

    // A badge for a count: none unless above 0.
    static std::optional<int> badge(int count);
    // The Password Health badge: unseen leaks when any, else findings.
    static std::optional<int> healthBadge(int breachUnseen, int findings);
    static QString bucketSymbol(const FileBucket& bucket);
    static QString syncSymbol(const Sync& sync);
    static QString syncHelp(const Sync& sync, const std::optional<QString>& account);
    // A private vault, or a team vault where the role is write or admin.
    static bool canRename(const Vault& vault);

    // Rows: the section through the window's guard.
    Q_INVOKABLE void choose(const tb::app::SidebarItem& item);
    // "all", "favorites", "passwordHealth" or "trash".
    Q_INVOKABLE void chooseSection(const QString& name);
    Q_INVOKABLE void chooseVault(const QString& id);
    Q_INVOKABLE void chooseBucket(const QString& id);
    // Double click and "Rename": only where renaming is allowed.
    Q_INVOKABLE void startRename(const QString& vaultID);
    // The rename field's result: undefined when cancelled.
    Q_INVOKABLE void finishRename(const QString& vaultID, const QVariant& value);
    QCoro::Task<> rename(Vault vault, QString typed);
    Q_INVOKABLE void newVault();
    Q_INVOKABLE void openSettings(const QString& vaultID);
    // The footer.
    Q_INVOKABLE void lock();
    Q_INVOKABLE void syncButton();
    Q_INVOKABLE void settingsButton();
    // The sidebar came on screen: the audit once, the buckets by phase,
    // and from now on the vanished-vault rule.
    Q_INVOKABLE void appeared();

signals:
    void browserChanged();
    void changed();
    void rowsChanged();
    void bucketsChanged();

private:
    AppModel* model() const;
    void wire();
    QVariantMap row(const Vault& vault) const;
    void loadBuckets();
    void vaultsChanged();

    QPointer<BrowserViewModel> browser_;
    QList<QMetaObject::Connection> connections_;
    KeyedTask buckets_;
    bool wanted_ = false;
    bool appeared_ = false;
    QStringList vaultIDs_;
};

}  // namespace tb::app
