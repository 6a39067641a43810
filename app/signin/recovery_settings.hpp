// The recovery section of the General settings and its new-code sheet:
// replacing the recovery code after a presence check, the passkeys page on
// the web site, the set-up sheet for another device, and the sheet's copy
// and save. Main thread only; one per section.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "recovery.hpp"

namespace tb::app {

class AppModel;

class RecoverySettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool asking READ asking WRITE setAsking NOTIFY askingChanged)
    Q_PROPERTY(bool settingUp READ settingUp WRITE setSettingUp NOTIFY settingUpChanged)
    Q_PROPERTY(bool making READ making NOTIFY makingChanged)
    Q_PROPERTY(bool hasKit READ hasKit NOTIFY kitChanged)
    Q_PROPERTY(tb::app::RecoveryKit kit READ kitValue NOTIFY kitChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QUrl passkeysPage READ passkeysPage CONSTANT)
    Q_PROPERTY(QString passkeysTitle READ passkeysTitle CONSTANT)

public:
    explicit RecoverySettingsModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);

    bool asking() const { return asking_; }
    void setAsking(bool asking);
    bool settingUp() const { return settingUp_; }
    void setSettingUp(bool settingUp);
    bool making() const { return making_; }
    // The new code the sheet shows.
    const std::optional<RecoveryKit>& newKit() const { return newKit_; }
    bool hasKit() const { return newKit_.has_value(); }
    RecoveryKit kitValue() const { return newKit_.value_or(RecoveryKit()); }
    // The sheet's state; each new kit starts both false.
    bool copied() const { return copied_; }
    bool saving() const { return saving_; }

    // The service's settings page for passkeys, and "Manage on " with the
    // web site's name.
    static QUrl passkeysPage();
    static QString passkeysTitle();
    // The site's name: TB_SITE_NAME of the build, else the host of the
    // service's address.
    static QString siteName();

    // "Replace" in the confirmation; "Show Code…"; the passkeys button.
    Q_INVOKABLE void replace();
    Q_INVOKABLE void showSetUp();
    Q_INVOKABLE void openPasskeys();
    // The sheet's buttons.
    Q_INVOKABLE void copy();
    Q_INVOKABLE void save();
    Q_INVOKABLE void done();

    // After a presence check, a new recovery code for the sheet; a failure
    // goes to the model's error.
    QCoro::Task<> makeCode();
    // After a presence check, the set-up sheet.
    QCoro::Task<> setUp();
    QCoro::Task<> saveKit();

signals:
    void modelChanged();
    void askingChanged();
    void settingUpChanged();
    void makingChanged();
    void kitChanged();
    void copiedChanged();
    void savingChanged();

private:
    // The presence check alone: the key it reads is wiped at once.
    QCoro::Task<bool> present(QString reason);
    void setKit(std::optional<RecoveryKit> kit);

    QPointer<AppModel> model_;
    std::optional<RecoveryKit> newKit_;
    bool asking_ = false;
    bool settingUp_ = false;
    bool making_ = false;
    bool copied_ = false;
    bool saving_ = false;
};

}  // namespace tb::app
