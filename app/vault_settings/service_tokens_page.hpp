// The service tokens page's state: its rows with their status lines, the
// creation sheet (name, lifetime, busy), the revocation awaiting its
// confirmation, and the new token's text while its one-time sheet is open.
// The text lives nowhere else here and is wiped when the sheet closes.
// Main thread only; one per page.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

#include "shown_once.hpp"
#include "vault_developer.hpp"

namespace tb::app {

class AppModel;

class ServiceTokensPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The clock and the clipboard.
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tb::app::VaultDeveloper* developer READ developer WRITE setDeveloper NOTIFY developerChanged)
    // Each a map: "id", "name", "status" and "expired".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool creating READ creating WRITE setCreating NOTIFY creatingChanged)
    // The serviceToken asked about, or null; set null to close.
    Q_PROPERTY(QVariant revoking READ revokingValue WRITE setRevokingValue NOTIFY revokingChanged)
    Q_PROPERTY(QString revokeTitle READ revokeTitle NOTIFY revokingChanged)
    Q_PROPERTY(bool hasShown READ hasShown NOTIFY shownChanged)
    Q_PROPERTY(QString shown READ shownText NOTIFY shownChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int days READ days WRITE setDays NOTIFY daysChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    // Each a map: "name" and "days".
    Q_PROPERTY(QVariantList lifetimes READ lifetimes CONSTANT)

public:
    static constexpr auto hand_off = ShownOnce::hand_off;

    explicit ServiceTokensPage(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    VaultDeveloper* developer() const { return developer_; }
    void setDeveloper(VaultDeveloper* developer);
    const QVariantList& rows() const { return rows_; }
    bool creating() const { return creating_; }
    // Opening starts the sheet anew: empty name, "Never".
    void setCreating(bool creating);
    const std::optional<ServiceToken>& revoking() const { return revoking_; }
    QVariant revokingValue() const;
    void setRevokingValue(const QVariant& value);
    QString revokeTitle() const;
    const std::optional<QString>& shown() const { return shown_.value(); }
    bool hasShown() const { return shown_.has(); }
    QString shownText() const { return shown_.text(); }
    const QString& name() const { return name_; }
    void setName(const QString& name);
    int days() const { return days_; }
    void setDays(int days);
    bool busy() const { return busy_; }
    bool canSubmit() const;
    static QVariantList lifetimes();

    // "Last used <date>" or "Never used", then " · Expired" or
    // " · Expires <date>" for a token with an expiry.
    static QString statusLine(const ServiceToken& token, const QDateTime& now);
    static bool expired(const ServiceToken& token, const QDateTime& now);

    // The page came on screen.
    Q_INVOKABLE void appear();
    // The creation sheet came on screen.
    Q_INVOKABLE void sheetAppeared();
    // A row's "Revoke…".
    Q_INVOKABLE void askRevoke(const QString& id);
    // "Revoke Token", for the token the dialog was shown for.
    Q_INVOKABLE void confirmRevoke();
    // "Create".
    Q_INVOKABLE void create();
    // The one-time sheet's Copy, and its closing however it closed.
    Q_INVOKABLE void copyShown();
    Q_INVOKABLE void forgetShown();

    QCoro::Task<> submit();
    // A created token: the sheet closes, and after the hand-off pause the
    // one-time sheet opens with it.
    QCoro::Task<> done(QString token);

signals:
    void modelChanged();
    void developerChanged();
    void rowsChanged();
    void creatingChanged();
    void revokingChanged();
    void shownChanged();
    void nameChanged();
    void daysChanged();
    void busyChanged();
    void canSubmitChanged();

private:
    void updateRows();
    void setBusy(bool busy);
    void setRevoking(std::optional<ServiceToken> token);
    void setShown(std::optional<QString> shown);

    QPointer<AppModel> model_;
    QPointer<VaultDeveloper> developer_;
    QMetaObject::Connection tokens_;
    QVariantList rows_;
    bool creating_ = false;
    std::optional<ServiceToken> revoking_;
    ShownOnce shown_;
    QString name_;
    int days_ = 0;
    bool busy_ = false;
};

}  // namespace tb::app
