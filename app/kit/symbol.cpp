#include "symbol.hpp"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(tb_symbols, "tambrel.kit.symbol")

namespace tb::app::kit {
namespace {

// Symbol name → Material Icons code point. Later views add their names here.
const QHash<QString, char32_t>& table() {
    static const QHash<QString, char32_t> names{
        {QStringLiteral("checkmark"), 0xe5ca},       // check
        {QStringLiteral("eye"), 0xe8f4},             // visibility
        {QStringLiteral("eye.slash"), 0xe8f5},       // visibility_off
        {QStringLiteral("arrow.up.right"), 0xf1e1},  // north_east
    };
    return names;
}

}  // namespace

QString symbol_glyph(const QString& name) {
    const auto found = table().constFind(name);
    if (found != table().constEnd()) return QString::fromUcs4(&*found, 1);
    static QSet<QString> logged;
    if (!name.isEmpty() && !logged.contains(name)) {
        logged.insert(name);
        qCWarning(tb_symbols) << "no glyph for symbol" << name;
    }
    return {};
}

}  // namespace tb::app::kit
