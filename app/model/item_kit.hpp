// The item pieces of the kit's views (badges, avatars, filters), as the
// singleton ItemKit.
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "item_filter.hpp"
#include "item_kind.hpp"

namespace tb::app {
class Entry;
}

namespace tb::app::kit {

class ItemKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ItemKit(QObject* parent = nullptr) : QObject(parent) {}

    // The kind a raw kind text names; text for any other.
    Q_INVOKABLE tb::app::ItemKind kindOf(const QString& raw) const { return ItemKind::of(raw); }
    // A badge's symbol, empty when it shows the initial.
    Q_INVOKABLE QString kindSymbol(tb::app::ItemKind kind, const QString& name) const;
    Q_INVOKABLE QString initial(const QString& name) const;
    // The host of an item's badge; empty for none.
    Q_INVOKABLE QString avatarHost(const tb::app::Entry& entry) const;
    Q_INVOKABLE QColor avatarColor(const QString& name) const;
    // A badge's colour at that saturation.
    Q_INVOKABLE QColor saturated(const QColor& color, qreal saturation) const;
    Q_INVOKABLE tb::app::kit::ItemFilter allFilter() const { return ItemFilter::all(); }
    Q_INVOKABLE tb::app::kit::ItemFilter favoritesFilter() const { return ItemFilter::favorites(); }
    Q_INVOKABLE tb::app::kit::ItemFilter categoryFilter(const QString& id) const { return ItemFilter::category(id); }
};

}  // namespace tb::app::kit
