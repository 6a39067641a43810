/*
 * Keeps favourites, recent ids and pins in memory and mirrors them to one JSON file. Each public
 * change copies the containers it touches, edits the copies, hands them to the setters, which pass
 * the matching change signal to assign, and then saves all three lists together. load has to run
 * before any change that should last, because save does nothing until a path is set.
 */
#include "item_prefs.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "notify.hpp"

namespace tb::app {
namespace {

// The elements of an array of texts; none when any element is not a text.
std::optional<QStringList> texts(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QStringList out;
    for (const auto& v : value.toArray()) {
        // One wrong element rejects the whole array, and load then takes the list as empty: ["a",
        // 1] doesn't give "a".
        if (!v.isString()) return std::nullopt;
        out.append(v.toString());
    }
    return out;
}

// The pins of an array of objects with only text members; none when any
// element is not such an object. Elements without "item" or "field" are
// skipped.
std::optional<QList<Pin>> read_pins(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QList<Pin> out;
    for (const auto& v : value.toArray()) {
        if (!v.isObject()) return std::nullopt;
        const QJsonObject o = v.toObject();
        // Members this class doesn't use are checked too, so a number under any name rejects the
        // whole array.
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!it.value().isString()) return std::nullopt;
        const QJsonValue item = o.value(QLatin1String("item")), field = o.value(QLatin1String("field"));
        if (item.isUndefined() || field.isUndefined()) continue;
        // A missing label becomes an empty text; only item and field are required.
        out.append(Pin{item.toString(), field.toString(), o.value(QLatin1String("label")).toString()});
    }
    return out;
}

// The first occurrence of each text stays and the order is kept: a, b, a becomes a, b.
void drop_repeats(QStringList& list) {
    QSet<QString> seen;
    list.removeIf([&](const QString& s) {
        if (seen.contains(s)) return true;
        seen.insert(s);
        return false;
    });
}

// Moves one id's favourite mark, recent places and pins to another id.
void move(const QString& from, const QString& to, QSet<QString>& favorites, QStringList& recent, QList<Pin>& pins) {
    // The new id becomes a favourite only if the old one was. In recent, the new id can now stand
    // twice, so callers run drop_repeats afterwards.
    if (favorites.remove(from)) favorites.insert(to);
    std::replace(recent.begin(), recent.end(), from, to);
    for (auto& p : pins)
        if (p.item == from) p.item = to;
}

// "vault/middle/name" has at least two slashes; the name may hold more.
bool older_form(const QString& id) { return id.count(QLatin1Char('/')) >= 2; }

}  // namespace

// ops is held by reference and must outlive this object.
ItemPrefs::ItemPrefs(QObject* parent, const files::FileOps& ops) : QObject(parent), ops_(ops) {}

QStringList ItemPrefs::favoriteList() const {
    QStringList out(favorites_.begin(), favorites_.end());
    // A QSet has no fixed order; sorting keeps the QML list and the saved file the same for the
    // same favourites.
    out.sort();
    return out;
}

QVariantList ItemPrefs::pinList() const {
    QVariantList out;
    for (const auto& p : pins_) out.append(QVariant::fromValue(p));
    return out;
}

void ItemPrefs::setFavorites(QSet<QString> favorites) {
    assign(favorites_, std::move(favorites), this, &ItemPrefs::favoritesChanged);
}
void ItemPrefs::setRecent(QStringList recent) { assign(recent_, std::move(recent), this, &ItemPrefs::recentChanged); }
void ItemPrefs::setPins(QList<Pin> pins) { assign(pins_, std::move(pins), this, &ItemPrefs::pinsChanged); }

void ItemPrefs::load(const QString& folder) {
    // Set before the file is opened, so that a first run without a file still gives save a path.
    file_ = QDir(folder).filePath(QStringLiteral("item-prefs.json"));
    QFile f(*file_);
    if (!f.open(QIODevice::ReadOnly)) return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    // Returns before any setter runs, so a broken file changes none of the three lists.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return;
    const QJsonObject o = doc.object();
    // In a readable object each list stands alone: a missing or unfit one becomes empty while the
    // others still load.
    const QStringList favorites = texts(o.value(QLatin1String("favorites"))).value_or(QStringList());
    setFavorites(QSet<QString>(favorites.begin(), favorites.end()));
    // Not cut to recent_limit here; used does that when it next puts an id in front.
    setRecent(texts(o.value(QLatin1String("recent"))).value_or(QStringList()));
    setPins(read_pins(o.value(QLatin1String("pins"))).value_or(QList<Pin>()));
}

void ItemPrefs::save() const {
    if (!file_) return;
    QJsonArray pins;
    for (const auto& p : pins_)
        pins.append(QJsonObject{{"item", p.item}, {"field", p.field}, {"label", p.label}});
    const QJsonObject o{{"favorites", QJsonArray::fromStringList(favoriteList())},
                        {"recent", QJsonArray::fromStringList(recent_)},
                        {"pins", pins}};
    files::write_atomic(*file_, QJsonDocument(o).toJson(QJsonDocument::Compact), ops_);
}

void ItemPrefs::used(const QString& id) {
    // Nothing would change, so the signal and the file write are spared.
    if (!recent_.isEmpty() && recent_.front() == id) return;
    QStringList recent = recent_;
    // Removed first, so that a known id moves to the front instead of standing twice. With 30
    // other ids held, a new one makes 31 and the last drops off.
    recent.removeAll(id);
    recent.prepend(id);
    if (recent.size() > recent_limit) recent.resize(recent_limit);
    setRecent(std::move(recent));
    save();
}

void ItemPrefs::toggleFavorite(const QString& id) {
    QSet<QString> favorites = favorites_;
    // remove tells whether the id was there, so one call decides between unmarking and marking.
    if (!favorites.remove(id)) favorites.insert(id);
    setFavorites(std::move(favorites));
    save();
}

void ItemPrefs::forget(const QString& id) {
    QSet<QString> favorites = favorites_;
    favorites.remove(id);
    QStringList recent = recent_;
    recent.removeAll(id);
    QList<Pin> pins = pins_;
    pins.removeIf([&](const Pin& p) { return p.item == id; });
    // All three copies are complete before the first setter runs.
    setFavorites(std::move(favorites));
    setRecent(std::move(recent));
    setPins(std::move(pins));
    save();
}

void ItemPrefs::rename(const QString& from, const QString& to) {
    if (from == to) return;
    QSet<QString> favorites = favorites_;
    QStringList recent = recent_;
    QList<Pin> pins = pins_;
    move(from, to, favorites, recent, pins);
    // An id recent held already keeps its first place only.
    drop_repeats(recent);
    setFavorites(std::move(favorites));
    setRecent(std::move(recent));
    setPins(std::move(pins));
    save();
}

void ItemPrefs::adopt(const QList<Entry>& entries) {
    // Gathers the ids of all three lists, so that one that is both a favourite and pinned is
    // looked up once. The loop walks this set while move edits the working copies.
    QSet<QString> stored = favorites_;
    for (const auto& id : recent_) stored.insert(id);
    for (const auto& p : pins_) stored.insert(p.item);
    QSet<QString> favorites = favorites_;
    QStringList recent = recent_;
    QList<Pin> pins = pins_;
    bool changed = false;
    for (const auto& old : stored) {
        if (!older_form(old)) continue;
        // The middle part is ignored and later slashes belong to the name: "v1/x/a/b" gives vault
        // "v1" and name "a/b".
        const qsizetype first = old.indexOf(QLatin1Char('/'));
        const qsizetype second = old.indexOf(QLatin1Char('/'), first + 1);
        const QString vault = old.left(first), name = old.mid(second + 1);
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& e) { return e.isIn(vault) && e.nameIn(vault) == name; });
        // An id without a match stays stored, so a later call with more entries can still move it.
        if (found == entries.end() || found->id() == old) continue;
        move(old, found->id(), favorites, recent, pins);
        changed = true;
    }
    if (!changed) return;
    // Two old ids may have led to the same item, which would then stand twice.
    drop_repeats(recent);
    setFavorites(std::move(favorites));
    setRecent(std::move(recent));
    setPins(std::move(pins));
    save();
}

}  // namespace tb::app
