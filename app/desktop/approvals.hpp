// What the approval alerts of the desktop events show and answer: the
// texts and buttons made from an SSH signing event ("approve") or a
// command-line event ("cli_approve"), and the "desktop_answer" arguments
// for the button chosen. Every key of an event may be missing or of
// another type; each has its fallback.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tb::app {

// One alert: the first button is the default, the last one refuses.
struct Approval {
    QString title;
    QString message;
    QStringList buttons;
    bool operator==(const Approval&) const = default;
};

Approval ssh_approval(const QJsonObject& event);
// "id", "allow", "remember", "fingerprint" and "program" for the button
// at index chosen (out of range: the last).
QJsonObject ssh_answer(const QJsonObject& event, int chosen);

Approval command_approval(const QJsonObject& event);
// The command-line answer for the button chosen.
struct CommandChoice {
    // False for "Deny", which is answered without asking the owner.
    bool allowing = false;
    // "until_lock" for "Allow in This Terminal", else "once".
    QString remember;
};
CommandChoice command_choice(const QJsonObject& event, int chosen);
// What the owner check names: "allow the tambrel command to use " and the
// scopes.
QString command_reason(const QJsonObject& event);
// "id" (or null), "allow" and "remember".
QJsonObject command_answer(const QJsonObject& event, bool allow, const QString& remember);

}  // namespace tb::app
