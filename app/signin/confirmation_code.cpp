/*
 * Spaces out a code for eye and ear: 123456 is shown as "123 456" and spoken as "1 2 3 4 5 6".
 */
#include "confirmation_code.hpp"

#include <QStringList>

namespace tb::app {

QString ConfirmationCodeText::shown(const QString& code) {
    // Other lengths, empty included, are shown unsplit.
    if (code.size() != 6) return code;
    return code.left(3) + QLatin1Char(' ') + code.right(3);
}

QString ConfirmationCodeText::spoken(const QString& code) {
    QStringList characters;
    for (const QChar c : code) characters << QString(c);
    return characters.join(QLatin1Char(' '));
}

}  // namespace tb::app
