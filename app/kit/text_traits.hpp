// What a text field says about its input, as attached properties:
// TextTraits.literalInput (no prediction, no automatic capitals) and
// TextTraits.notASignIn (nothing to change on this desktop).
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tb::app::kit {

class TextTraits : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("attached to text fields")
    QML_ATTACHED(TextTraits)
    Q_PROPERTY(bool literalInput READ literalInput WRITE setLiteralInput NOTIFY changed)
    Q_PROPERTY(bool notASignIn READ notASignIn WRITE setNotASignIn NOTIFY changed)

public:
    explicit TextTraits(QObject* field);
    static TextTraits* qmlAttachedProperties(QObject* field) { return new TextTraits(field); }

    bool literalInput() const { return literal_; }
    void setLiteralInput(bool literal);
    bool notASignIn() const { return not_sign_in_; }
    void setNotASignIn(bool value);

signals:
    void changed();

private:
    bool literal_ = false;
    bool not_sign_in_ = false;
};

}  // namespace tb::app::kit
