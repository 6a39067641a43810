#include "polkit.hpp"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <limits>
#include <memory>

namespace tb::app {
namespace {

constexpr quint32 allow_user_interaction = 1;

// The subject is our own connection to the system bus: polkit finds the
// process and its session from it, with no pid to race.
QDBusArgument subject(const QDBusConnection& bus) {
    QDBusArgument arg;
    arg.beginStructure();
    arg << QStringLiteral("system-bus-name");
    arg.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    arg.beginMapEntry();
    arg << QStringLiteral("name") << QDBusVariant(bus.baseService());
    arg.endMapEntry();
    arg.endMap();
    arg.endStructure();
    return arg;
}

// Only privileged callers may pass details ("polkit.message" among them),
// so the agent shows the policy's own message.
QDBusArgument no_details() {
    QDBusArgument arg;
    arg.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    arg.endMap();
    return arg;
}

PolkitAnswer answer_of(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
            name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
            return PolkitAnswer::Unavailable;
        // polkit names no error of its own for an unknown action.
        if (name == QLatin1String("org.freedesktop.PolicyKit1.Error.Failed") &&
            reply.errorMessage().contains(QLatin1String("not registered")))
            return PolkitAnswer::Unavailable;
        return PolkitAnswer::Refused;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("(bba{ss})"))
        return PolkitAnswer::Refused;
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    result.beginStructure();
    result >> authorized >> challenge;
    result.endStructure();
    if (authorized) return PolkitAnswer::Allowed;
    // With interaction allowed, a challenge left open means there was no
    // agent to put it to.
    return challenge ? PolkitAnswer::Unavailable : PolkitAnswer::Refused;
}

}  // namespace

QCoro::Task<PolkitAnswer> polkit_check(QDBusConnection bus) {
    if (!bus.isConnected()) co_return PolkitAnswer::Unavailable;
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    call << QVariant::fromValue(subject(bus)) << QString::fromLatin1(polkit_action) << QVariant::fromValue(no_details())
         << allow_user_interaction << QString();
    // The agent's prompt waits for the person, however long they take.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, std::numeric_limits<int>::max()));
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return answer_of(watcher->reply());
}

}  // namespace tb::app
