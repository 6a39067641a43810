// Asking polkit whether the person at this computer is who they claim: our
// own action with auth_self defaults, so the desktop's agent asks for the
// account password every time.
#pragma once

#include <QCoroTask>
#include <QDBusConnection>

namespace tb::app {

// The action of app/platform/io.tambrel.policy.
inline constexpr char polkit_action[] = "io.tambrel.confirm";

enum class PolkitAnswer {
    Allowed,
    Refused,
    // No authority on the bus, no agent to ask, or the action not installed
    // (a build run from its tree): someone else has to ask.
    Unavailable,
};

// CheckAuthorization for this process with user interaction allowed; waits
// as long as the agent's prompt is up.
QCoro::Task<PolkitAnswer> polkit_check(QDBusConnection bus);

}  // namespace tb::app
