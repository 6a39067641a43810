// The presence check of the desktop: polkit's agent asks for the account
// password; where polkit cannot ask, our own password window does. After a
// failed check it looks whether the account has a password at all.
#pragma once

#include <QDBusConnection>
#include <functional>
#include <memory>

#include "pam_check.hpp"
#include "password_prompt.hpp"
#include "presence.hpp"
#include "shared.hpp"

class QQmlEngine;

namespace tb::app {

class SystemPresence final : public Presence, public Shared<SystemPresence> {
    Q_OBJECT

public:
    // On the system bus, the window checked by pam_check; shared() is this
    // one, never destroyed, so its QML engine never outlives the application.
    explicit SystemPresence(QObject* parent);
    using Lookup = std::function<QCoro::Task<PasswordState>()>;
    // check verifies the window's password and lookup tells whether the
    // account has one (pam_check and password_state outside tests).
    SystemPresence(QDBusConnection systemBus, PasswordPrompt::Check check, Lookup lookup, QObject* parent);
    ~SystemPresence() override;

    QCoro::Task<bool> confirm(QString reason) override;

    static constexpr char window_url[] = "qrc:/Tambrel/Desktop/PasswordWindow.qml";

private:
    QCoro::Task<bool> askInApp(QString reason);

    QDBusConnection bus_;
    PasswordPrompt::Check check_;
    Lookup lookup_;
    // Made with the first window.
    std::unique_ptr<QQmlEngine> engine_;
    // Checks running; each has its own prompt.
    int asking_ = 0;
};

}  // namespace tb::app
