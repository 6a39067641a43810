// The monochrome accent and the standard colours the kit draws with, as the
// QML singleton Color: each colour has a light and a dark value and follows
// the appearance.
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
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor textBackground READ textBackground NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor blue READ blue NOTIFY changed)
    Q_PROPERTY(QColor yellow READ yellow NOTIFY changed)
    // Behind a page's cards, and the cards themselves.
    Q_PROPERTY(QColor page READ page NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)

public:
    explicit BrandColor(QObject* parent);
    BrandColor(Appearance& appearance, QObject* parent);

    QColor brand() const;
    QColor onBrand() const;
    QColor brandTint() const;
    QColor switchOn() const;
    QColor primary() const;
    QColor secondary() const;
    QColor tertiary() const;
    QColor separator() const;
    QColor textBackground() const;
    QColor red() const;
    QColor orange() const;
    QColor blue() const;
    QColor yellow() const;
    QColor page() const;
    QColor card() const;

signals:
    // Once per appearance change, for all of them.
    void changed();

private:
    struct Rgb {
        int red, green, blue;
    };
    QColor dynamic(Rgb light, Rgb dark, double light_alpha, double dark_alpha) const;

    Appearance& appearance_;
};

}  // namespace tb::app
