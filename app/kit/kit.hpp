// The kit's logic for its QML views, as the singleton Kit.
#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tb::app::kit {

struct CountdownRing {
    // The last five seconds, and anything past the end.
    static bool urgent(qint64 remaining) { return remaining < 6; }
    // How much of the circle the arc covers, 0 to 1; a period of 0 or 1
    // is not divided by.
    static double fraction(qint64 remaining, qint64 period);
};

class Kit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString symbolFont READ symbolFont CONSTANT)

public:
    explicit Kit(QObject* parent = nullptr);

    QString symbolFont() const;
    Q_INVOKABLE QString glyph(const QString& symbol) const;
    // One {text, tone} per character: tone 0 default, 1 number, 2 other.
    Q_INVOKABLE QVariantList colored(const QString& value) const;
    Q_INVOKABLE QString masked(const QString& value) const;
    // The colour with its opacity multiplied by opacity.
    Q_INVOKABLE QColor faded(const QColor& color, qreal opacity) const;
    Q_INVOKABLE bool ringUrgent(qint64 remaining) const { return CountdownRing::urgent(remaining); }
    Q_INVOKABLE qreal ringFraction(qint64 remaining, qint64 period) const {
        return CountdownRing::fraction(remaining, period);
    }
};

}  // namespace tb::app::kit
