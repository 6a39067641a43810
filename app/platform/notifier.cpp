#include "notifier.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QCoroSignal>
#include <memory>

#include "app_id.hpp"

namespace tb::app {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// A call's reply, or an error reply when the bus has no such service.
QCoro::Task<QDBusMessage> ask(QDBusConnection bus, QDBusMessage call) {
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

}  // namespace

Notifier& Notifier::system() {
    static auto* notifier = new DesktopNotifier(QDBusConnection::sessionBus(), nullptr);
    return *notifier;
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // Only the service's owner of the moment is heard, never another peer
    // on the bus sending the same signal.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
}

QCoro::Task<bool> DesktopNotifier::post(Notification note, QObject* owner, Clicked clicked) {
    QPointer self(this);
    if (!bus_.isConnected()) co_return false;
    const QDBusMessage caps =
        co_await ask(bus_, QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")));
    if (!self || caps.type() != QDBusMessage::ReplyMessage || caps.arguments().isEmpty()) co_return false;
    // A service that reads markup in the body would take a name's "<" or
    // "&" for it.
    const QStringList capabilities = caps.arguments().first().toStringList();
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    // The default action is the click on the notification itself; a
    // service without actions takes no click.
    QStringList actions;
    if (capabilities.contains(QStringLiteral("actions"))) actions << QStringLiteral("default") << QString();

    QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(app_id)}};
    if (note.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QStringLiteral("Tambrel") << ids_.value(note.identifier, 0u) << QString() << note.title
         << (markup ? note.body.toHtmlEscaped() : note.body) << actions << hints << -1;
    const QDBusMessage reply = co_await ask(bus_, call);
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return false;
    const uint id = reply.arguments().first().toUInt();
    if (id == 0) co_return false;
    // A service that gave the replacement a new id has closed the old one.
    if (const uint before = ids_.value(note.identifier, 0u); before != 0 && before != id) shown_.remove(before);
    ids_.insert(note.identifier, id);
    shown_.insert(id, Shown{note.identifier, std::move(note.userInfo), owner, std::move(clicked)});
    co_return true;
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
    if (action != u"default") return;
    const auto it = shown_.constFind(id);
    if (it == shown_.constEnd() || !it->owner || !it->clicked) return;
    // The handler may post again, which changes the table.
    const Shown clicked = *it;
    clicked.clicked(clicked.userInfo);
}

void DesktopNotifier::closed(uint id, uint) {
    const auto it = shown_.find(id);
    if (it == shown_.end()) return;
    if (ids_.value(it->identifier) == id) ids_.remove(it->identifier);
    shown_.erase(it);
}

}  // namespace tb::app
