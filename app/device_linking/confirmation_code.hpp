// How a device set-up confirmation code is drawn and read out; for QML as
// ConfirmationCodeText.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tb::app {

class ConfirmationCodeText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Six characters as three, a space and three; twenty as four groups of
    // five, two to a line; any other code as it is.
    Q_INVOKABLE static QString shown(const QString& code);
    // The characters joined by single spaces, to be read out one by one.
    Q_INVOKABLE static QString spoken(const QString& code);
};

}  // namespace tb::app
