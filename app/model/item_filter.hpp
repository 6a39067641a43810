// The value the filter chips edit (ItemFilter) and which categories get a
// chip (FilterChips), with the object that keeps a chip row's categories
// in step with the model.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "category.hpp"
#include "item_kind.hpp"
#include "records.hpp"

namespace tb::app {
class AppModel;
class ItemPrefs;
}  // namespace tb::app

namespace tb::app::kit {

class ItemFilter {
    Q_GADGET
    QML_VALUE_TYPE(itemFilter)
    Q_PROPERTY(Case which READ which CONSTANT)
    Q_PROPERTY(QString category READ category CONSTANT)
    // The ItemKind a new item in this list gets, or undefined.
    Q_PROPERTY(QVariant kind READ kindValue CONSTANT)

public:
    enum class Case { all, favorites, category };
    Q_ENUM(Case)

    ItemFilter() = default;
    static ItemFilter all() { return {}; }
    static ItemFilter favorites() { return ItemFilter(Case::favorites, {}); }
    static ItemFilter category(QString id) { return ItemFilter(Case::category, std::move(id)); }

    Case which() const { return case_; }
    // The category's id; empty for the other cases.
    const QString& category() const { return id_; }

    // The entries that pass, in their order: all of them, the favourites,
    // or those of the category (every entry for an id no category has).
    QList<Entry> apply(const QList<Entry>& entries, const ItemPrefs& prefs) const;
    // For QML: pass prefs.favorites, so the binding follows them.
    Q_INVOKABLE QVariantList apply(const QVariantList& entries, const QStringList& favorites) const;
    // The kind of the category, none for all, favourites and unknown ids.
    std::optional<ItemKind> kind() const;
    QVariant kindValue() const;
    Q_INVOKABLE bool equals(const tb::app::kit::ItemFilter& other) const { return *this == other; }

    // Same case, and category ids that are the same text once normalised.
    bool operator==(const ItemFilter& other) const;

private:
    ItemFilter(Case c, QString id) : case_(c), id_(std::move(id)) {}
    template <class Favorite>
    bool passes(const Entry& entry, const Category* category, Favorite favorite) const;

    Case case_ = Case::all;
    QString id_;
};
size_t qHash(const ItemFilter& filter, size_t seed = 0);

struct FilterChips {
    // Category.all in order, those with something to show in entries (or,
    // without entries, in the model), and the one filter selects. With
    // entries, passkeys gets its chip only when withPasskeys and the model
    // has passkeys: a list that shows them in every section alike.
    static QList<Category> categories(const AppModel& model, const ItemFilter& filter,
                                      const std::optional<QList<Entry>>& entries, bool withPasskeys = false);
};

// A chip row's categories; entries undefined or null means the model's.
class ChipCategories : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tb::app::kit::ItemFilter filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(QVariant entries READ entries WRITE setEntries NOTIFY entriesChanged)
    Q_PROPERTY(bool withPasskeys READ withPasskeys WRITE setWithPasskeys NOTIFY withPasskeysChanged)
    Q_PROPERTY(QVariantList categories READ categoryList NOTIFY categoriesChanged)

public:
    explicit ChipCategories(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    const ItemFilter& filter() const { return filter_; }
    void setFilter(const ItemFilter& filter);
    const QVariant& entries() const { return entries_; }
    void setEntries(const QVariant& entries);
    bool withPasskeys() const { return withPasskeys_; }
    void setWithPasskeys(bool with);
    QVariantList categoryList() const;

signals:
    void modelChanged();
    void filterChanged();
    void entriesChanged();
    void withPasskeysChanged();
    void categoriesChanged();

private:
    void update();

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> watching_;
    ItemFilter filter_;
    QVariant entries_;
    bool withPasskeys_ = false;
    QList<Category> categories_;
};

}  // namespace tb::app::kit
