#include "kit.hpp"

#include <QVariantMap>
#include <algorithm>

#include "field_row.hpp"
#include "symbol.hpp"

namespace tb::app::kit {

double CountdownRing::fraction(qint64 remaining, qint64 period) {
    const double share = period > 1 ? double(remaining) / double(period) : double(remaining);
    return std::clamp(share, 0.0, 1.0);
}

Kit::Kit(QObject* parent) : QObject(parent) {}

QString Kit::symbolFont() const { return QString::fromLatin1(symbol_font); }

QString Kit::glyph(const QString& symbol) const { return symbol_glyph(symbol); }

QVariantList Kit::colored(const QString& value) const {
    QVariantList runs;
    for (const Run& run : FieldRow::colored(value))
        runs.append(QVariantMap{{QStringLiteral("text"), run.text}, {QStringLiteral("tone"), int(run.tone)}});
    return runs;
}

QString Kit::masked(const QString& value) const { return FieldRow::masked(value); }

QColor Kit::faded(const QColor& color, qreal opacity) const {
    QColor result = color;
    result.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return result;
}

}  // namespace tb::app::kit
