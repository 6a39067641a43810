// Checking the account password of the user running this program through
// PAM, with the service "tambrel" (/etc/pam.d/tambrel, else Debian's
// "other"; both include common-auth).
#pragma once

#include <QByteArray>
#include <string>

namespace tb::app {

inline constexpr char pam_service[] = "tambrel";

// The name of the account this program runs as; empty when unknown.
std::string login_name();

// Blocks while PAM works, a few seconds after a wrong password; run it off
// the main thread. The caller wipes the password.
bool pam_check(const QByteArray& password);

}  // namespace tb::app
