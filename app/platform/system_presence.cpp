/*
 * Confirms that the account's owner is present: confirm() asks polkit, falls back to a password
 * window, and after a failure looks up whether a password exists. It is a coroutine that may
 * outlive its object, so it checks a QPointer before it touches members again. Checks may overlap,
 * and a counter keeps the prompting state on until the last one ends.
 */
#include "system_presence.hpp"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include "pam_check.hpp"
#include "polkit.hpp"
#include "qml_windows.hpp"

namespace tb::app {

SystemPresence::SystemPresence(QDBusConnection systemBus, PasswordPrompt::Check check, Lookup lookup, QObject* parent)
    : Presence(parent), bus_(std::move(systemBus)), check_(std::move(check)), lookup_(std::move(lookup)) {}

SystemPresence::SystemPresence(QObject* parent)
    : SystemPresence(QDBusConnection::systemBus(), pam_check, password_state, parent) {}

SystemPresence::~SystemPresence() = default;

QCoro::Task<bool> SystemPresence::confirm(QString reason) {
    QPointer<SystemPresence> self(this);
    ++asking_;
    setPrompting(true);
    // This copy lives in the coroutine's frame, so it lasts even if the object goes during the
    // wait.
    const QDBusConnection bus = bus_;
    const PolkitAnswer answer = co_await polkit_check(bus);
    bool confirmed = answer == PolkitAnswer::Allowed;
    // Only a polkit that cannot ask leads to the window; a refusal stands.
    if (answer == PolkitAnswer::Unavailable && self) confirmed = co_await askInApp(reason);
    // Only a failure asks: a password typed right says enough.
    bool none = false;
    if (!confirmed && self) none = co_await lookup_() == PasswordState::none;
    if (!self) co_return false;
    setNoPassword(none);
    // With two checks running, the first to end takes the count from 2 to 1 and prompting stays
    // on.
    if (--asking_ == 0) setPrompting(false);
    co_return confirmed;
}

QCoro::Task<bool> SystemPresence::askInApp(QString reason) {
    if (!engine_) engine_ = make_engine();
    auto* prompt = new PasswordPrompt(reason, check_, nullptr);
    QPointer<QQuickWindow> window =
        create_window(*engine_, QUrl(QLatin1String(window_url)), {{QStringLiteral("prompt"), QVariant::fromValue(prompt)}});
    if (!window) {
        // The prompt has no parent, so nothing else would free it here.
        delete prompt;
        co_return false;
    }
    // The window may go with the engine; the prompt is ours.
    QPointer<PasswordPrompt> alive(prompt);
    window->show();
    window->requestActivate();
    const bool confirmed = co_await qCoro(prompt, &PasswordPrompt::finished);
    // Hidden now, deleted later: the window's own click handler may still
    // be running.
    if (window) {
        window->hide();
        window->deleteLater();
    }
    if (alive) prompt->deleteLater();
    co_return confirmed;
}

}  // namespace tb::app
