// AppBus: the in-app notifications between parts of the front end, one
// typed signal each, on the main thread.
#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "category.hpp"
#include "item_filter.hpp"
#include "item_kind.hpp"
#include "shared.hpp"

namespace tb::app {

class AppBus : public QObject, public Shared<AppBus> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AppBus(QObject* parent) : QObject(parent) {}

    // For QML: an ItemKind, or nothing for the picker.
    Q_INVOKABLE void postNewItem(const QVariant& kind) {
        if (kind.canConvert<ItemKind>() && kind.metaType() == QMetaType::fromType<ItemKind>())
            emit newItem(kind.value<ItemKind>());
        else
            emit newItem(std::nullopt);
    }

signals:
    // Start a new item of the kind; with none, offer the new-item picker.
    void newItem(std::optional<tb::app::ItemKind> kind);
    // The browser window's chip, section, Password Health page, selected
    // item, and an item to edit; an empty id counts as none.
    void selectFilter(tb::app::kit::ItemFilter filter);
    void selectSection(tb::app::SidebarItem section);
    void openPasswordHealth();
    void selectItem(QString id);
    void editItem(QString id);
};

}  // namespace tb::app
