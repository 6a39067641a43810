/*
 * Builds the computer's display name from the first source that gives a non-empty one: a D-Bus
 * query, the system's host name, then a fixed word.
 */
#include "device.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>

namespace tb::app {

QString HostNames::pretty() const {
    if (!bus_.isConnected()) return {};
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    // Blocks for two seconds at most. An error or a timeout is no ReplyMessage and gives an empty
    // name, so name() goes on to the host name.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Get returns the property inside a variant. A name of blanks trims to empty.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString().trimmed();
}

QString HostNames::host() const { return QSysInfo::machineHostName().trimmed(); }

namespace Device {

QString name(const HostNames& names) {
    QString base = names.pretty();
    if (base.isEmpty()) base = names.host();
    if (base.isEmpty()) base = QCoreApplication::translate("Device", "Computer");
    return base + QCoreApplication::translate("Device", " (Linux)");
}

QString name() { return name(HostNames{}); }

}  // namespace Device

}  // namespace tb::app
