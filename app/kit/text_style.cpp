#include "text_style.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

namespace tb::app::kit {

TextStyle::TextStyle(QObject* parent) : QObject(parent) {}

QFont TextStyle::general() const { return QGuiApplication::font(); }

QFont TextStyle::fixed() const { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

QFont TextStyle::sized(QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace tb::app::kit
