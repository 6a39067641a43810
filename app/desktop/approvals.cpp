/*
 * Pure functions between the event's JSON and the alert: one set builds texts and buttons, the
 * other turns a button index into the answer. The answering side rebuilds the alert from the same
 * event to learn its buttons, so the order and number of buttons set by the builders fix what an
 * index means. Change both sides together.
 */
#include "approvals.hpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <algorithm>

namespace tb::app {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Services", text); }

// The fallback covers a missing key or another type; an empty string is a string and stays empty.
QString text(const QJsonObject& event, const char* key, const QString& fallback = {}) {
    const QJsonValue value = event.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

QStringList texts(const QJsonObject& event, const char* key) {
    QStringList out;
    // A value that is not an array reads as an empty one, and entries that are not strings are
    // skipped.
    for (const QJsonValue& value : event.value(QLatin1String(key)).toArray())
        if (value.isString()) out << value.toString();
    return out;
}

// The event's own value, or null when it is not of the type.
QJsonValue passed(const QJsonObject& event, const char* key, bool (QJsonValue::*is)() const) {
    // A missing key reads as undefined, which fails the type tests used here and so goes out as
    // null.
    const QJsonValue value = event.value(QLatin1String(key));
    return (value.*is)() ? value : QJsonValue(QJsonValue::Null);
}

// An event without an action is treated as "run", and so gets the terminal button.
QString action(const QJsonObject& event) { return text(event, "action", QStringLiteral("run")); }

QString scopes(const QJsonObject& event) { return texts(event, "scopes").join(QStringLiteral(", ")); }

// With three buttons, 1 stays 1, while 3 and -1 both become 2, the refusal.
int clamped(int chosen, const QStringList& buttons) {
    return chosen >= 0 && chosen < buttons.size() ? chosen : int(buttons.size()) - 1;
}

const QString until_lock = QStringLiteral("until_lock");
const QString once = QStringLiteral("once");

}  // namespace

Approval ssh_approval(const QJsonObject& event) {
    const QString program = text(event, "program", tr("A program"));
    const QString key = text(event, "key", tr("a key"));
    const bool hardware = event.value(QLatin1String("hardware")).toBool(false);
    // Both values go in with a single arg() call, so a "%2" inside the program's name is not
    // replaced by the key.
    const QString asks = hardware ? tr("%1 wants to sign with %2 (hardware key on this computer).").arg(program, key)
                                  : tr("%1 wants to sign with %2.").arg(program, key);
    const QString message = asks + QStringLiteral("\n\n") + text(event, "fingerprint") + QStringLiteral("\n\n") +
                            tr("Only allow it if you just ran ssh or git yourself.");
    return {tr("Use an SSH key?"), message, {tr("Allow Until Locked"), tr("Allow Once"), tr("Deny")}};
}

QJsonObject ssh_answer(const QJsonObject& event, int chosen) {
    // Button 0 allows until locked, 1 allows once, and 2 denies with "once". An index of 7 is
    // clamped to 2 and denies.
    const int button = clamped(chosen, ssh_approval(event).buttons);
    return {{QStringLiteral("id"), passed(event, "id", &QJsonValue::isDouble)},
            {QStringLiteral("allow"), button != 2},
            {QStringLiteral("remember"), button == 0 ? until_lock : once},
            {QStringLiteral("fingerprint"), passed(event, "fingerprint", &QJsonValue::isString)},
            {QStringLiteral("program"), passed(event, "program", &QJsonValue::isString)}};
}

Approval command_approval(const QJsonObject& event) {
    const QString act = action(event);
    const QString names = texts(event, "names").join(QStringLiteral(", "));
    // At most the first four entries are shown.
    const QStringList chain = texts(event, "chain").mid(0, 4);
    QStringList paragraphs{text(event, "command")};
    if (!chain.isEmpty()) paragraphs << tr("Started from: %1").arg(chain.join(QStringLiteral(" \u2190 ")));
    QString title;
    if (act == QLatin1String("write")) {
        title = tr("Allow the tambrel command to change %1?").arg(scopes(event));
        paragraphs << tr("Items: %1").arg(names);
    } else if (act == QLatin1String("grant")) {
        title = tr("Let AI agents use %1 until %2?").arg(scopes(event), text(event, "until"));
        paragraphs << tr("Items: %1").arg(names)
                   << tr("Agents get the output with values masked, never the values themselves.");
    } else if (act == QLatin1String("print")) {
        title = tr("Allow the tambrel command to show values from %1?").arg(scopes(event));
    } else {
        // Also the wording for an action not named above. Such an action gets only two buttons,
        // since the test below names "run" and "print" alone.
        title = tr("Allow the tambrel command to use %1?").arg(scopes(event));
    }
    paragraphs << tr("Only allow it if you just ran this command yourself.");
    QStringList buttons{tr("Allow Once"), tr("Deny")};
    // Put in front, it moves "Allow Once" from index 0 to 1 and leaves "Deny" last.
    if (act == QLatin1String("run") || act == QLatin1String("print")) buttons.prepend(tr("Allow in This Terminal"));
    return {title, paragraphs.join(QStringLiteral("\n\n")), buttons};
}

CommandChoice command_choice(const QJsonObject& event, int chosen) {
    const QStringList buttons = command_approval(event).buttons;
    const int button = clamped(chosen, buttons);
    if (button == buttons.size() - 1) return {false, once};
    // Index 0 depends on the count: of three buttons it is the terminal one and gives
    // "until_lock", of two it is "Allow Once" and gives "once". Index 1 of three gives "once" as
    // well.
    return {true, buttons.size() == 3 && button == 0 ? until_lock : once};
}

QString command_reason(const QJsonObject& event) {
    return tr("allow the tambrel command to use %1").arg(scopes(event));
}

// Takes allow from the caller instead of a button index, so a refusal can still be sent after an
// allowing choice.
QJsonObject command_answer(const QJsonObject& event, bool allow, const QString& remember) {
    return {{QStringLiteral("id"), passed(event, "id", &QJsonValue::isDouble)},
            {QStringLiteral("allow"), allow},
            {QStringLiteral("remember"), remember}};
}

}  // namespace tb::app
