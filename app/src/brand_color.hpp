// The monochrome accent, as the QML singleton Color: each colour has a
// light and a dark value and follows the appearance.
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "shared.hpp"

namespace tb::app {

class Appearance;

class BrandColor : public QObject, public Shared<BrandColor> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Color)
    QML_SINGLETON
    Q_PROPERTY(QColor brand READ brand NOTIFY changed)
    Q_PROPERTY(QColor onBrand READ onBrand NOTIFY changed)
    Q_PROPERTY(QColor brandTint READ brandTint NOTIFY changed)
    Q_PROPERTY(QColor switchOn READ switchOn NOTIFY changed)

public:
    explicit BrandColor(QObject* parent);
    BrandColor(Appearance& appearance, QObject* parent);

    QColor brand() const;
    QColor onBrand() const;
    QColor brandTint() const;
    QColor switchOn() const;

signals:
    // Once per appearance change, for all four.
    void changed();

private:
    struct Rgb {
        int red, green, blue;
    };
    QColor dynamic(Rgb light, Rgb dark, double light_alpha, double dark_alpha) const;

    Appearance& appearance_;
};

}  // namespace tb::app
