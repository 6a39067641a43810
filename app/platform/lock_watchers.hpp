// What tells the model to lock on its own: logind (the machine is about to
// sleep, this session turns inactive or is locked) and the screensavers of
// freedesktop and GNOME (the screen locked). While the program runs it holds
// a logind "delay" inhibitor for sleep, so the vault can lock first; the
// model hands it back with sleepHandled(). A missing bus or service is not
// an error: that source stays silent.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tb::app {

class LockWatchers : public QObject {
    Q_OBJECT

public:
    // The logind session is XDG_SESSION_ID's, else the caller's ("auto").
    LockWatchers(QDBusConnection system, QDBusConnection session, QObject* parent);

    // Whether the sleep inhibitor is held now.
    bool inhibiting() const { return inhibitor_.isValid(); }
    // The logind session watched; empty until logind has named it.
    const QString& sessionPath() const { return session_path_; }
    // The lock for sleep has ended (or nothing needed locking): lets the
    // sleep go on.
    void sleepHandled();

signals:
    void sleeping();
    void sessionInactive();
    void screenLocked();

private slots:
    void prepareForSleep(bool start);
    void sessionLock();
    void sessionProperties(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void screenSaverActive(bool active);

private:
    void inhibit();
    void findSession();

    QDBusConnection system_;
    QDBusConnection session_;
    QDBusUnixFileDescriptor inhibitor_;
    QString session_path_;
    bool asking_ = false;
};

}  // namespace tb::app
