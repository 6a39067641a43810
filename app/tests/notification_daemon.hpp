// python3-dbusmock's notification daemon on a private session bus: the
// Notify calls it has seen, and clicks sent as its signals.
#pragma once

#include <QDBusArgument>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "private_bus.hpp"

namespace tb::testing {

struct NotifyCall {
    QString app, icon, title, body;
    uint replaces = 0;
    QStringList actions;
    QVariantMap hints;
};

inline const QString notifications_service = QStringLiteral("org.freedesktop.Notifications");
inline const QString notifications_path = QStringLiteral("/org/freedesktop/Notifications");

// Starts the daemon on bus, with its own capabilities unless none are given.
inline bool start_notification_daemon(PrivateBus& bus, const QStringList& capabilities = {}) {
    QStringList args{"--template", "notification_daemon"};
    if (!capabilities.isEmpty())
        args << "--parameters" << QString("{\"capabilities\": \"%1\"}").arg(capabilities.join(' '));
    return bus.mock(notifications_service, args);
}

// The Notify calls the daemon has seen, in order.
inline QList<NotifyCall> notify_calls(PrivateBus& bus) {
    const QDBusMessage reply =
        bus.call(notifications_service, notifications_path, mock_interface, "GetMethodCalls", {"Notify"});
    QList<NotifyCall> out;
    if (reply.arguments().isEmpty()) return out;
    const auto calls = reply.arguments().first().value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        quint64 at = 0;
        QVariantList args;
        calls.beginStructure();
        calls >> at >> args;
        calls.endStructure();
        NotifyCall s;
        s.app = args.value(0).toString();
        s.replaces = args.value(1).toUInt();
        s.icon = args.value(2).toString();
        s.title = args.value(3).toString();
        s.body = args.value(4).toString();
        s.actions = qdbus_cast<QStringList>(args.value(5));
        s.hints = qdbus_cast<QVariantMap>(args.value(6));
        out << s;
    }
    calls.endArray();
    return out;
}

// The daemon's signal that the user chose action on notification id.
inline void invoke_action(PrivateBus& bus, uint id, const QString& action = QStringLiteral("default")) {
    bus.call(notifications_service, notifications_path, mock_interface, "EmitSignal",
             {notifications_service, "ActionInvoked", "us", QVariantList{id, action}});
}

}  // namespace tb::testing
