/*
 * Lays out a confirmation code for the screen and spaces its characters for speech, without
 * checking what they are.
 */
#include "confirmation_code.hpp"

#include <QStringList>

namespace tb::app {

QString ConfirmationCodeText::shown(const QString& code) {
    if (code.size() == 6) return code.left(3) + QLatin1Char(' ') + code.right(3);
    if (code.size() != 20) return code;
    QString out;
    for (int group = 0; group < 4; ++group) {
        // Twenty characters make two lines of two groups: "ABCDEFGHIJKLMNOPQRST" shows "ABCDE
        // FGHIJ" above "KLMNO PQRST".
        if (group > 0) out += QLatin1Char(group == 2 ? '\n' : ' ');
        out += code.mid(5 * group, 5);
    }
    return out;
}

QString ConfirmationCodeText::spoken(const QString& code) {
    QStringList characters;
    for (const QChar c : code) characters << QString(c);
    return characters.join(QLatin1Char(' '));
}

}  // namespace tb::app
