// Checking the account password of the user running this program through
// PAM, with the service "tambrel" (/etc/pam.d/tambrel, else Debian's
// "other"; both include common-auth); and whether that account has a
// password at all.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QStringView>
#include <string>

namespace tb::app {

inline constexpr char pam_service[] = "tambrel";

// The name of the account this program runs as; empty when unknown.
std::string login_name();

// Blocks while PAM works, a few seconds after a wrong password; run it off
// the main thread. The caller wipes the password.
bool pam_check(const QByteArray& password);

enum class PasswordState { usable, none, unknown };

// The verdict of `passwd -S` for user from what it printed: "P" usable,
// "NP" (empty) and "L" (locked) none; anything else, a line of another
// account included, unknown.
PasswordState password_state_of(QStringView printed, QStringView user);

// Asks the system's passwd, which reads the shadow entry of the account
// running it; unknown when it cannot tell.
QCoro::Task<PasswordState> password_state();

}  // namespace tb::app
