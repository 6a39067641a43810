// What the Settings window shows and changes: the shown tab, the General
// tab's switches as stored settings with the defaults their other readers
// assume, the command-line row, and the work a change starts (the hot key
// at once, the desktop services, the approvals, AutoFill, erasing).
// Main thread only.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "command_line_switch.hpp"
#include "setting_switches.hpp"
#include "shared.hpp"

namespace tb::app {

class Autofill;
class CommandLineTool;
class QuickSearch;
class Services;
class Settings;
class SiteIcons;

class SettingsModel : public QObject, public Shared<SettingsModel>, public CommandLineSwitch {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool menuBarItem READ menuBarItem WRITE setMenuBarItem NOTIFY menuBarItemChanged)
    Q_PROPERTY(bool hotKey READ hotKey WRITE setHotKey NOTIFY hotKeyChanged)
    Q_PROPERTY(bool browser READ browser WRITE setBrowser NOTIFY browserChanged)
    Q_PROPERTY(bool ssh READ ssh WRITE setSsh NOTIFY sshChanged)
    Q_PROPERTY(bool cliApp READ cliApp WRITE setCliApp NOTIFY cliAppChanged)
    Q_PROPERTY(bool cliShellAuto READ cliShellAuto WRITE setCliShellAuto NOTIFY cliShellAutoChanged)
    Q_PROPERTY(bool cliAllowOther READ cliAllowOther WRITE setCliAllowOther NOTIFY cliAllowOtherChanged)
    Q_PROPERTY(bool autofillShare READ autofillShare WRITE setAutofillShare NOTIFY autofillShareChanged)
    Q_PROPERTY(bool agentEndOnLock READ agentEndOnLock WRITE setAgentEndOnLock NOTIFY agentEndOnLockChanged)
    Q_PROPERTY(double autoLock READ autoLock WRITE setAutoLock NOTIFY autoLockChanged)
    Q_PROPERTY(QVariantList autoLockChoices READ autoLockChoices CONSTANT)
    Q_PROPERTY(int clipboardSeconds READ clipboardSeconds CONSTANT)
    Q_PROPERTY(QString cliStatus READ cliStatus NOTIFY cliChanged)
    Q_PROPERTY(QString cliButton READ cliButton NOTIFY cliChanged)
    Q_PROPERTY(QObject* services READ servicesObject CONSTANT)
    Q_PROPERTY(QObject* autofill READ autofillObject CONSTANT)
    Q_PROPERTY(QObject* icons READ iconsObject CONSTANT)
    Q_PROPERTY(QObject* cli READ cliObject CONSTANT)

public:
    struct Parts {
        Settings& settings;
        QuickSearch& quickSearch;
        CommandLineTool& cli;
        SiteIcons& icons;
        Services& services;
        Autofill& autofill;
    };

    static constexpr int width = 540;
    static constexpr int generalHeight = 740;
    static constexpr int otherHeight = 520;

    // On the shared instances.
    explicit SettingsModel(QObject* parent);
    SettingsModel(Parts parts, QObject* parent);

    // "settingsTab", else "general".
    QString tab() const;
    void setTab(const QString& tab);
    bool menuBarItem() const;
    void setMenuBarItem(bool on);
    bool hotKey() const;
    // Also registers or releases the hot key as now stored.
    void setHotKey(bool on);
    // The four below start the desktop services' apply() on a change.
    bool browser() const;
    void setBrowser(bool on);
    bool ssh() const;
    void setSsh(bool on);
    bool cliApp() const override;
    QMetaObject::Connection onCliAppChanged(QObject* context, std::function<void()> changed) override;
    void setCliApp(bool on);
    bool cliShellAuto() const;
    void setCliShellAuto(bool on);
    bool cliAllowOther() const;
    void setCliAllowOther(bool on);
    // Off unless stored as true.
    bool autofillShare() const;
    void setAutofillShare(bool on);
    // Whether locking ends the local agents' grants; on unless stored as
    // false.
    bool agentEndOnLock() const;
    void setAgentEndOnLock(bool on);
    // The delay in force: one of the choices, else 600.
    double autoLock() const;
    void setAutoLock(double seconds);
    // {"value": seconds, "name": label} per choice, in order.
    static QVariantList autoLockChoices();
    // How long a copied value stays on the clipboard.
    static int clipboardSeconds();

    // The command-line row's status and its button; both empty while the
    // client is missing, the button also for a foreign link.
    QString cliStatus() const;
    QString cliButton() const;
    // What the button does: install, update or remove.
    Q_INVOKABLE void cliAct();

    // The tab shown for the stored one: General for an unknown tag, and
    // for "teams" while signed out.
    Q_INVOKABLE static QString shownTab(const QString& stored, bool signedIn);
    Q_INVOKABLE static int height(const QString& shown);
    // Where a window of wanted size goes in a screen's free area: no
    // larger than the area (less titleRoom above for its title bar) and
    // centred in it.
    static QRect fitted(QSize wanted, QRect area, int titleRoom);
    Q_INVOKABLE QRect fit(QSize wanted, QRect area) const { return fitted(wanted, area, titleRoom); }
    static constexpr int titleRoom = 40;

    // The General tab came on screen: the first time AutoFill refreshes;
    // every time the link state is read again, then the approvals.
    Q_INVOKABLE void generalShown(bool first);
    Q_INVOKABLE void revokeCliGrants();
    // model is the AppModel the window shows.
    Q_INVOKABLE void eraseVault(QObject* model);

    QObject* servicesObject() const;
    QObject* autofillObject() const;
    QObject* iconsObject() const;
    QObject* cliObject() const;

signals:
    void tabChanged();
    void menuBarItemChanged();
    void hotKeyChanged();
    void browserChanged();
    void sshChanged();
    void cliAppChanged();
    void cliShellAutoChanged();
    void cliAllowOtherChanged();
    void autofillShareChanged();
    void agentEndOnLockChanged();
    void autoLockChanged();
    void cliChanged();

private:
    // Stores the flag; true when the stored value changed.
    bool store(const QString& key, bool on);
    void storeAndApply(const QString& key, bool on);
    void changed(const QString& key);

    Parts parts_;
};

}  // namespace tb::app
