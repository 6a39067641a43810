/*
 * Holds a light and a dark variant of each named colour and picks one at the moment of the call.
 * No colour is stored, so users must ask again after changed, which is passed on from Appearance
 * when its answer flips.
 */
#include "brand_color.hpp"

#include "appearance.hpp"

namespace tb::app {

BrandColor::BrandColor(QObject* parent) : BrandColor(Appearance::shared(), parent) {}

// Keeps a reference, so the Appearance must outlive this object.
BrandColor::BrandColor(Appearance& appearance, QObject* parent) : QObject(parent), appearance_(appearance) {
    connect(&appearance_, &Appearance::changed, this, &BrandColor::changed);
}

QColor BrandColor::dynamic(Rgb light, Rgb dark, double light_alpha, double dark_alpha) const {
    const bool is_dark = appearance_.dark();
    const Rgb c = is_dark ? dark : light;
    // Channels of 0 to 255 become 0 to 1: switchOn() in light mode gives about 0.11, 0.11 and
    // 0.12.
    return QColor::fromRgbF(float(c.red / 255.0), float(c.green / 255.0), float(c.blue / 255.0),
                            float(is_dark ? dark_alpha : light_alpha));
}

QColor BrandColor::brand() const { return dynamic({0, 0, 0}, {255, 255, 255}, 1, 1); }
// The pair of brand() swapped, so the two contrast in either mode.
QColor BrandColor::onBrand() const { return dynamic({255, 255, 255}, {0, 0, 0}, 1, 1); }
QColor BrandColor::brandTint() const { return dynamic({0, 0, 0}, {255, 255, 255}, 0.08, 0.16); }
QColor BrandColor::switchOn() const { return dynamic({28, 28, 30}, {142, 142, 147}, 1, 1); }
QColor BrandColor::primary() const { return dynamic({0, 0, 0}, {255, 255, 255}, 0.85, 0.85); }
// The ink of primary() at a lower alpha, so more of what lies behind shows through.
QColor BrandColor::secondary() const { return dynamic({0, 0, 0}, {255, 255, 255}, 0.5, 0.55); }
QColor BrandColor::tertiary() const { return dynamic({0, 0, 0}, {255, 255, 255}, 0.26, 0.25); }
QColor BrandColor::separator() const { return dynamic({0, 0, 0}, {255, 255, 255}, 0.1, 0.1); }
QColor BrandColor::textBackground() const { return dynamic({255, 255, 255}, {30, 30, 30}, 1, 1); }
QColor BrandColor::red() const { return dynamic({255, 59, 48}, {255, 69, 58}, 1, 1); }
QColor BrandColor::orange() const { return dynamic({255, 149, 0}, {255, 159, 10}, 1, 1); }
QColor BrandColor::blue() const { return dynamic({0, 122, 255}, {10, 132, 255}, 1, 1); }
QColor BrandColor::yellow() const { return dynamic({255, 204, 0}, {255, 214, 10}, 1, 1); }
QColor BrandColor::page() const { return dynamic({242, 242, 247}, {28, 28, 30}, 1, 1); }
// Lighter than page() in both modes, red 255 against 242 and 44 against 28, so a card stands out.
QColor BrandColor::card() const { return dynamic({255, 255, 255}, {44, 44, 46}, 1, 1); }

}  // namespace tb::app
