/*
 * Filters entry lists by the chip the user picked and works out which category chips a row offers.
 * Both apply overloads resolve the category once and then put each entry through the same test,
 * passes. ChipCategories holds the inputs of a chip row; each changed input, and each entries or
 * passkeys signal of the watched model, leads to update, which recomputes the row through
 * FilterChips. It announces new categories only when their ids or order differ.
 */
#include "item_filter.hpp"

#include <QSet>
#include <algorithm>

#include "app_model.hpp"
#include "item_prefs.hpp"
#include "text.hpp"

namespace tb::app::kit {
namespace {

// Values that do not convert to an Entry are dropped, so the result may be shorter than the list.
QList<Entry> entries_of(const QVariantList& list) {
    QList<Entry> out;
    out.reserve(list.size());
    for (const QVariant& v : list)
        if (v.canConvert<Entry>()) out.append(v.value<Entry>());
    return out;
}

}  // namespace

// The favourites lookup is a parameter because one overload has the set from ItemPrefs and the
// other builds its own from QML's list. A null category means an id that no category has, and then
// every entry passes.
template <class Favorite>
bool ItemFilter::passes(const Entry& entry, const Category* category, Favorite favorite) const {
    switch (case_) {
    case Case::all: return true;
    case Case::favorites: return favorite(entry.id());
    case Case::category: return !category || category->contains(entry);
    }
    return true;
}

QList<Entry> ItemFilter::apply(const QList<Entry>& entries, const ItemPrefs& prefs) const {
    if (case_ == Case::all) return entries;
    const Category* category = case_ == Case::category ? Category::find(id_) : nullptr;
    const QSet<QString>& favorites = prefs.favorites();
    QList<Entry> out;
    for (const Entry& e : entries)
        if (passes(e, category, [&](const QString& id) { return favorites.contains(id); })) out.append(e);
    return out;
}

// The original variants are passed on, not rebuilt from the entries. For Case::all the list
// returns untouched, including values that are not entries; the other cases skip those.
QVariantList ItemFilter::apply(const QVariantList& entries, const QStringList& favorites) const {
    if (case_ == Case::all) return entries;
    const Category* category = case_ == Case::category ? Category::find(id_) : nullptr;
    const QSet<QString> favorite(favorites.begin(), favorites.end());
    QVariantList out;
    for (const QVariant& v : entries) {
        if (!v.canConvert<Entry>()) continue;
        if (passes(v.value<Entry>(), category, [&](const QString& id) { return favorite.contains(id); })) out.append(v);
    }
    return out;
}

std::optional<ItemKind> ItemFilter::kind() const {
    if (case_ != Case::category) return std::nullopt;
    const Category* category = Category::find(id_);
    return category ? category->kind() : std::nullopt;
}

QVariant ItemFilter::kindValue() const {
    const auto k = kind();
    return k ? QVariant::fromValue(*k) : QVariant();
}

bool ItemFilter::operator==(const ItemFilter& other) const {
    return case_ == other.case_ && (case_ != Case::category || text::sameName(id_, other.id_));
}

// Has to agree with equality: ids that differ only in composed or decomposed accents are equal, so
// the id is normalised before hashing.
size_t qHash(const ItemFilter& filter, size_t seed) {
    const QString id = filter.which() == ItemFilter::Case::category ? text::nfc(filter.category()) : QString();
    return qHashMulti(seed, int(filter.which()), id);
}

QList<Category> FilterChips::categories(const AppModel& model, const ItemFilter& filter,
                                        const std::optional<QList<Entry>>& entries, bool withPasskeys) {
    QSet<QString> shown;
    if (entries) {
        for (const Category& c : Category::all()) {
            // Given entries are not searched for passkeys; the model alone decides. Without
            // withPasskeys this chip appears only while the filter selects it.
            if (c.id == QLatin1String("passkeys")) {
                if (withPasskeys && !model.passkeys().isEmpty()) shown.insert(c.id);
                continue;
            }
            if (std::any_of(entries->begin(), entries->end(), [&](const Entry& e) { return c.contains(e); }))
                shown.insert(c.id);
        }
    } else {
        for (const Category& c : Category::withItems(model)) shown.insert(c.id);
    }
    // Walking Category::all again gives the fixed order, which the set does not keep. The selected
    // category stays even with nothing to show, so the active chip does not vanish when its last
    // entry goes.
    QList<Category> out;
    for (const Category& c : Category::all())
        if (shown.contains(c.id) || filter == ItemFilter::category(c.id)) out.append(c);
    return out;
}

ChipCategories::ChipCategories(QObject* parent) : QObject(parent) {}

QObject* ChipCategories::model() const { return model_.data(); }

// An object that is not an AppModel casts to null and so clears the model. The old connections are
// dropped by their handles before the new model is stored, otherwise signals of the old one would
// still trigger update.
void ChipCategories::setModel(QObject* model) {
    auto* app = qobject_cast<AppModel*>(model);
    if (model_ == app) return;
    for (const auto& c : std::as_const(watching_)) disconnect(c);
    watching_.clear();
    model_ = app;
    if (app) {
        watching_ << connect(app, &AppModel::entriesChanged, this, &ChipCategories::update)
                  << connect(app, &AppModel::passkeysChanged, this, &ChipCategories::update);
    }
    emit modelChanged();
    update();
}

void ChipCategories::setFilter(const ItemFilter& filter) {
    // Equal filters may still spell their ids differently.
    if (filter_ == filter && filter_.category() == filter.category()) return;
    filter_ = filter;
    emit filterChanged();
    update();
}

void ChipCategories::setEntries(const QVariant& entries) {
    if (entries_ == entries && entries_.isValid() == entries.isValid()) return;
    entries_ = entries;
    emit entriesChanged();
    update();
}

void ChipCategories::setWithPasskeys(bool with) {
    if (withPasskeys_ == with) return;
    withPasskeys_ = with;
    emit withPasskeysChanged();
    update();
}

QVariantList ChipCategories::categoryList() const {
    QVariantList out;
    for (const Category& c : categories_) out.append(QVariant::fromValue(c));
    return out;
}

void ChipCategories::update() {
    QList<Category> categories;
    if (model_) {
        std::optional<QList<Entry>> given;
        // Undefined and null leave given unset, which selects the model's own items. An empty list
        // still counts as given and does not fall back to the model.
        if (entries_.isValid() && !entries_.isNull()) given = entries_of(entries_.toList());
        categories = FilterChips::categories(*model_, filter_, given, withPasskeys_);
    }
    const auto ids = [](const QList<Category>& list) {
        QStringList out;
        for (const Category& c : list) out << c.id;
        return out;
    };
    // Model signals may come often while the chips stay the same; comparing ids spares QML from
    // rebuilding the row. Without a model the new list is empty, so earlier chips are cleared.
    if (ids(categories) == ids(categories_)) return;
    categories_ = std::move(categories);
    emit categoriesChanged();
}

}  // namespace tb::app::kit
