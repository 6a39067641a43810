/*
 * Passes the badge, avatar and colour calls of QML to the shared C++ helpers and turns a missing
 * optional into an empty string. It holds no state, so the calls may come in any order.
 */
#include "item_kit.hpp"

#include "kind_icon.hpp"
#include "records.hpp"

namespace tb::app::kit {

QString ItemKit::kindSymbol(ItemKind kind, const QString& name) const {
    return KindIcon::symbol(kind, name).value_or(QString());
}

QString ItemKit::initial(const QString& name) const { return KindIcon::initial(name); }

QString ItemKit::avatarHost(const Entry& entry) const { return ItemAvatar::host(entry).value_or(QString()); }

QColor ItemKit::avatarColor(const QString& name) const { return tb::app::avatarColor(name); }

QColor ItemKit::saturated(const QColor& color, qreal saturation) const {
    return KindIcon::saturated(color, saturation);
}

}  // namespace tb::app::kit
