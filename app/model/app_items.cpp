// The read side of the model's items: loading vaults, items and passkeys,
// and the lists and titles of the sidebar's sections.
#include <QCollator>
#include <QPointer>
#include <algorithm>

#include "app_model.hpp"
#include "app_parts.hpp"
#include "core.hpp"
#include "json.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

// By name in the user's locale, ignoring case; equal names keep the core's
// order.
template <class T, class Name>
void sort_by_name(QList<T>& list, Name name) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so that names differing only in case do not change places from one load to the next.
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return collator.compare(name(a), name(b)) < 0; });
}

}  // namespace

// Reads vaults, items and passkeys, in that order, because entries are built against the vaults.
// Vaults and entries are set only after both replies are in, so a failure in either leaves the
// earlier lists standing together.
QCoro::Task<> AppModel::readItems() {
    QPointer self(this);
    QString method = QStringLiteral("secrets_vaults");
    const auto listed = co_await Core::call(method);
    if (!self) co_return;
    if (!listed) {
        setError(listed.error().message);
        co_return;
    }
    QList<Vault> vaults;
    VaultsByID byID;
    for (const auto& o : json::objects(*listed)) {
        vaults.append(Vault::from(o));
        // The first vault with an id wins, as later ones are not inserted.
        if (!byID.contains(vaults.last().id)) byID.insert(vaults.last().id, vaults.last());
    }

    method = QStringLiteral("secrets_items");
    const auto items = co_await Core::call(method);
    if (!self) co_return;
    if (!items) {
        setError(items.error().message);
        co_return;
    }
    QList<Entry> entries;
    for (const auto& o : json::objects(*items)) entries.append(Entry(o, byID));
    sort_by_name(entries, [](const Entry& e) { return json::text(e.raw(), QLatin1String("name")); });
    setVaults(std::move(vaults));
    setEntries(std::move(entries));
    // Works on entries_ and so has to follow setEntries.
    prefs_->adopt(entries_);

    // Not every core stores passkeys: a failure means none.
    method = QStringLiteral("autofill_passkeys");
    const auto stored = co_await Core::call(method);
    if (!self) co_return;
    QList<Passkey> passkeys;
    if (stored)
        for (const auto& o : json::objects(*stored)) passkeys.append(Passkey::from(o));
    sort_by_name(passkeys, [](const Passkey& p) { return p.site; });
    setPasskeys(std::move(passkeys));
    // followChange does nothing until this is set.
    setLoaded(true);
    // Comes last, and no member is used after it, so the model needs no further check here.
    co_await AppParts::autofillRuns().refresh();
}

// Reads the items again after a change, but only in an unlocked model that has loaded them once.
QCoro::Task<> AppModel::followChange() {
    QPointer self(this);
    if (phase_ != Phase::Unlocked || !loaded_) co_return;
    // Noted before the wait. The trash is read again only if it held records, which spares the
    // call when there is nothing to update.
    const bool trashRead = !trash_.isEmpty();
    co_await readItems();
    // The phase is checked a second time because the model can be locked while the items are being
    // read.
    if (self && trashRead && phase_ == Phase::Unlocked) co_await loadTrash();
}

// The entries behind a sidebar section, in name order as readItems left them, except for the
// recent section, which has its own order.
QList<Entry> AppModel::entries(const SidebarItem& section) const {
    using Case = SidebarItem::Case;
    auto having = [this](auto test) {
        QList<Entry> out;
        for (const Entry& e : entries_)
            if (test(e)) out.append(e);
        return out;
    };
    switch (section.kind) {
        case Case::all: return entries_;
        case Case::favorites: return having([this](const Entry& e) { return prefs_->isFavorite(e.id()); });
        case Case::recent: {
            QHash<QString, qsizetype> position;
            const QStringList& recent = prefs_->recent();
            // Walks backwards so that the lowest index is written last and wins: for a, b, a the
            // entry a ends at 0 and b at 1.
            for (qsizetype i = recent.size() - 1; i >= 0; --i) position.insert(recent[i], i);
            // Recent ids that no longer have an entry drop out here, since only loaded entries are
            // tested.
            QList<Entry> out = having([&](const Entry& e) { return position.contains(e.id()); });
            std::stable_sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) {
                return position.value(a.id()) < position.value(b.id());
            });
            return out;
        }
        case Case::kind: {
            const Category* category = Category::find(section.payload);
            // A payload that names no category gives an empty list.
            if (!category) return {};
            return having([category](const Entry& e) { return category->contains(e); });
        }
        case Case::vault: return having([&](const Entry& e) { return e.isIn(section.payload); });
        // These sections do not list entries, so they are empty here.
        case Case::bucket:
        case Case::trash:
        case Case::passwordHealth:
        case Case::files: return {};
    }
    return {};
}

// Fixed sections have translated titles. Category, vault and bucket are looked up by the payload,
// and an unknown one gives an empty text, not an error.
QString AppModel::title(const SidebarItem& section) const {
    using Case = SidebarItem::Case;
    switch (section.kind) {
        case Case::all: return tr("All Items");
        case Case::favorites: return tr("Favorites");
        case Case::recent: return tr("Recently Used");
        case Case::trash: return tr("Recently Deleted");
        case Case::passwordHealth: return tr("Password Health");
        case Case::files: return tr("Files");
        case Case::kind: {
            const Category* category = Category::find(section.payload);
            return category ? category->label : QString();
        }
        case Case::vault:
            for (const Vault& v : vaults_)
                if (v.id == section.payload) return v.title();
            return {};
        case Case::bucket: {
            return AppParts::bucketShelf().bucketName(section.payload).value_or(QString());
        }
    }
    return {};
}

// Finds an entry by the name it has in the given vault, which may differ from its name elsewhere.
// It searches the loaded entries only, so before readItems has run the answer is nothing; the
// first match wins.
std::optional<QString> AppModel::entryID(const std::optional<QString>& vault, const std::optional<QString>& name) const {
    if (!vault || !name) return std::nullopt;
    for (const Entry& e : entries_)
        if (e.isIn(*vault) && text::sameName(e.nameIn(*vault), *name)) return e.id();
    return std::nullopt;
}

}  // namespace tb::app
