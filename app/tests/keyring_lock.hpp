// Locks the session's default Secret Service collection, for the cases that
// need a locked keyring.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QString>
#include <QVariant>

namespace tb::testing {

// The bus's error text, or empty when the collection is now locked.
inline QString lock_keyring() {
    auto bus = QDBusConnection::sessionBus();
    auto alias = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "ReadAlias");
    alias << QStringLiteral("default");
    const QDBusMessage found = bus.call(alias);
    if (found.type() == QDBusMessage::ErrorMessage) return found.errorMessage();
    auto lock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                               "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{found.arguments().value(0).value<QDBusObjectPath>()});
    const QDBusMessage locked = bus.call(lock);
    return locked.type() == QDBusMessage::ErrorMessage ? locked.errorMessage() : QString();
}

}  // namespace tb::testing
