#include "text_traits.hpp"

#include <QVariant>

namespace tb::app::kit {

TextTraits::TextTraits(QObject* field) : QObject(field) {}

void TextTraits::setLiteralInput(bool literal) {
    if (literal_ == literal) return;
    literal_ = literal;
    if (QObject* field = parent()) {
        const int literal_hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
        int hints = field->property("inputMethodHints").toInt();
        hints = literal ? hints | literal_hints : hints & ~literal_hints;
        field->setProperty("inputMethodHints", QVariant::fromValue(Qt::InputMethodHints(hints)));
    }
    emit changed();
}

void TextTraits::setNotASignIn(bool value) {
    if (not_sign_in_ == value) return;
    not_sign_in_ = value;
    emit changed();
}

}  // namespace tb::app::kit
