// Which of the kit's looks a Controls button takes, as attached properties:
//   Button { ButtonStyle.kind: ButtonStyle.Brand; ButtonStyle.busy: saving }
// wide stretches it over the width its layout offers, busy marks an
// operation it started as running, capsule rounds its ends fully.
// Borderless is the label alone, in the brand colour.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tb::app::kit {

class ButtonStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("attached to buttons")
    QML_ATTACHED(ButtonStyle)
    Q_PROPERTY(Kind kind MEMBER kind_ NOTIFY changed)
    Q_PROPERTY(bool wide MEMBER wide_ NOTIFY changed)
    Q_PROPERTY(bool busy MEMBER busy_ NOTIFY changed)
    Q_PROPERTY(bool capsule MEMBER capsule_ NOTIFY changed)

public:
    enum Kind { Plain, Brand, Outline, Icon, Danger, CardRow, Borderless };
    Q_ENUM(Kind)

    explicit ButtonStyle(QObject* button) : QObject(button) {}
    static ButtonStyle* qmlAttachedProperties(QObject* button) { return new ButtonStyle(button); }

signals:
    void changed();

private:
    Kind kind_ = Plain;
    bool wide_ = false;
    bool busy_ = false;
    bool capsule_ = false;
};

}  // namespace tb::app::kit
