#include "lock_watchers.hpp"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tb::app {
namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1_path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString session_interface = QStringLiteral("org.freedesktop.login1.Session");

// Calls without waiting; a missing bus or service gives an error reply.
template <class Reply, class F>
void ask(QDBusConnection& bus, const QDBusMessage& call, QObject* context, F done) {
    if (!bus.isConnected()) return;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done] {
        QDBusPendingReply<Reply> reply = *watcher;
        watcher->deleteLater();
        if (!reply.isError()) done(reply.value());
    });
}

}  // namespace

LockWatchers::LockWatchers(QDBusConnection system, QDBusConnection session, QObject* parent)
    : QObject(parent), system_(std::move(system)), session_(std::move(session)) {
    if (system_.isConnected()) {
        system_.connect(login1, login1_path, manager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForSleep(bool)));
        inhibit();
        findSession();
    }
    if (session_.isConnected()) {
        for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
            session_.connect(QString(), QString(), QLatin1String(name), QStringLiteral("ActiveChanged"), this,
                             SLOT(screenSaverActive(bool)));
    }
}

void LockWatchers::inhibit() {
    if (inhibitor_.isValid() || asking_) return;
    asking_ = true;
    auto call = QDBusMessage::createMethodCall(login1, login1_path, manager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Tambrel") << QStringLiteral("Locking the vault")
         << QStringLiteral("delay");
    // On a failed call asking_ stays set: there is no logind to ask again.
    ask<QDBusUnixFileDescriptor>(system_, call, this, [this](const QDBusUnixFileDescriptor& fd) {
        asking_ = false;
        inhibitor_ = fd;
    });
}

void LockWatchers::findSession() {
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) id = QStringLiteral("auto");
    auto call = QDBusMessage::createMethodCall(login1, login1_path, manager, QStringLiteral("GetSession"));
    call << id;
    ask<QDBusObjectPath>(system_, call, this, [this](const QDBusObjectPath& path) {
        system_.connect(login1, path.path(), session_interface, QStringLiteral("Lock"), this, SLOT(sessionLock()));
        system_.connect(login1, path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(sessionProperties(QString, QVariantMap, QStringList)));
        session_path_ = path.path();
    });
}

void LockWatchers::sleepHandled() {
    // Closing our copy of the descriptor ends the inhibitor.
    inhibitor_ = QDBusUnixFileDescriptor();
}

void LockWatchers::prepareForSleep(bool start) {
    if (start) {
        emit sleeping();
        return;
    }
    // Woken: hold off the next sleep again.
    asking_ = false;
    inhibit();
}

void LockWatchers::sessionLock() { emit screenLocked(); }

void LockWatchers::sessionProperties(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != session_interface) return;
    if (auto active = changed.find(QStringLiteral("Active")); active != changed.end() && !active->toBool())
        emit sessionInactive();
    if (auto locked = changed.find(QStringLiteral("LockedHint")); locked != changed.end() && locked->toBool())
        emit screenLocked();
}

void LockWatchers::screenSaverActive(bool active) {
    if (active) emit screenLocked();
}

}  // namespace tb::app
