// The twelve item categories the sidebar and the filter chips offer, and
// the sidebar's selection (SidebarItem).
#pragma once

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "item_kind.hpp"

namespace tb::app {

class AppModel;
class Entry;

class Category {
    Q_GADGET
    QML_VALUE_TYPE(category)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString chip MEMBER chip)
    Q_PROPERTY(QString symbol MEMBER symbol)

public:
    QString id;  // what selections and filters store
    QString label;
    QString chip;
    QString symbol;
    bool (*test)(const Entry&) = nullptr;

    // Built on first use, in the locale of that moment; never changes.
    static const QList<Category>& all();
    // The first category with that id.
    static const Category* find(const QString& id);
    // The categories of all() that have something to show in the model.
    static QList<Category> withItems(const AppModel& model);

    // Whether the item belongs here.
    bool contains(const Entry& entry) const { return test && test(entry); }
    // The kind the category stands for: apiKey for "dev" and any unknown
    // id, none for "passkeys".
    std::optional<ItemKind> kind() const;
};

// What the sidebar has selected: a category, a vault or a file bucket by
// id, or one of the fixed sections. Equal, and hashed, by case and exact
// payload.
class SidebarItem {
    Q_GADGET
    QML_VALUE_TYPE(sidebarItem)
    Q_PROPERTY(Case kind MEMBER kind)
    Q_PROPERTY(QString payload MEMBER payload)

public:
    enum class Case { kind, vault, bucket, all, favorites, recent, trash, passwordHealth, files };
    Q_ENUM(Case)
    Case kind = Case::all;
    QString payload;  // kind, vault and bucket only

    static SidebarItem category(QString id) { return {Case::kind, std::move(id)}; }
    static SidebarItem vault(QString id) { return {Case::vault, std::move(id)}; }
    static SidebarItem bucket(QString id) { return {Case::bucket, std::move(id)}; }
    static SidebarItem section(Case c) { return {c, {}}; }

    bool operator==(const SidebarItem&) const = default;
};
size_t qHash(const SidebarItem& item, size_t seed = 0);

}  // namespace tb::app
