// The item list's title, subtitle, empty states and row menu, over the
// browser window's state.
#include "account.hpp"
#include "app_model.hpp"
#include "browser_view.hpp"
#include "clipboard.hpp"
#include "item_prefs.hpp"

namespace tb::app {
namespace {

QVariantMap choice(const QString& action, const QString& text) {
    return {{QStringLiteral("action"), action}, {QStringLiteral("text"), text}};
}

// Told apart from a real choice by its action alone; its text is empty.
QVariantMap divider() { return choice(QStringLiteral("divider"), {}); }

}  // namespace

QString BrowserViewModel::title() const { return model_ ? model_->title(section_) : QString(); }

QString BrowserViewModel::subtitle() const {
    // Before the first load: one no-break space, so the title keeps its place.
    if (!model_ || !model_->loaded()) return QStringLiteral("\u00a0");
    // Passkey rows count too: 3 entries and 2 passkeys give 5, which tr() puts in place of %n and
    // uses to choose the plural form.
    const int count = int(shown_.size() + passkeys_.size());
    const QString items = tr("%n items", "", count);
    if (const auto vault = shownVault()) return model_->vaultPlace(*vault) + QStringLiteral(" · ") + items;
    return items;
}

// Empty outside a vault section, and also when the vault shown is no longer in the model's list.
// The vault is returned as a copy, so it outlives a change of that list.
std::optional<Vault> BrowserViewModel::shownVault() const {
    if (!model_ || section_.kind != SidebarItem::Case::vault) return std::nullopt;
    for (const Vault& v : model_->vaults())
        if (v.id == section_.payload) return v;
    return std::nullopt;
}

QVariant BrowserViewModel::shownVaultValue() const {
    const auto vault = shownVault();
    return vault ? QVariant::fromValue(*vault) : QVariant();
}

QVariantMap BrowserViewModel::emptyState() const {
    // Worked out once for every branch below. The other keys are filled even when rows exist, so a
    // reader has to look at "shown" first.
    const bool shown = model_ && model_->loaded() && shown_.isEmpty() && passkeys_.isEmpty();
    auto state = [shown](const QString& title, const QString& symbol, const QString& text, const QString& action) {
        return QVariantMap{{QStringLiteral("shown"), shown}, {QStringLiteral("title"), title},
                           {QStringLiteral("symbol"), symbol}, {QStringLiteral("text"), text},
                           {QStringLiteral("action"), action}};
    };
    using Which = kit::ItemFilter::Case;
    // The search comes first because it can empty a list that has items, and then only its own
    // text fits.
    if (!search_.isEmpty())
        return state(tr("No Results for “%1”").arg(search_), QStringLiteral("magnifyingglass"),
                     tr("Check the spelling or try a new search."), {});
    // Asks for the entries of the whole model, not the section: an empty vault beside a full one
    // falls through to the texts below.
    if (!model_ || model_->entries().isEmpty())
        return state(tr("Add Your First Item"), QStringLiteral("key"),
                     tr("Logins, one-time codes, cards, notes and the keys your programs use."), QStringLiteral("newItem"));
    if (filter_.which() == Which::all) {
        if (section_.kind == SidebarItem::Case::favorites)
            return state(tr("Nothing Here Yet"), QStringLiteral("star"), tr("Click the star on an item to keep it here."), {});
        return state(tr("Nothing Here Yet"), QStringLiteral("tray"), tr("Items you add to this vault show up here."), {});
    }
    // From here a chip hides the rows, so the action offered is to show all again.
    if (filter_.which() == Which::favorites)
        return state(tr("No Favorites Here"), QStringLiteral("star"), {}, QStringLiteral("showAll"));
    return state(tr("Nothing in This Category"), QStringLiteral("tray"), {}, QStringLiteral("showAll"));
}

// The action names given here are the ones act() compares against; a new row needs a branch there
// as well.
QVariantList BrowserViewModel::menu(const Entry& entry) const {
    QVariantList out;
    if (!entry.detail(QStringLiteral("value")).isEmpty())
        out << choice(QStringLiteral("copyValue"),
                      entry.kind() == ItemKind::password ? tr("Copy Password") : tr("Copy Value"));
    if (!entry.detail(QStringLiteral("username")).isEmpty())
        out << choice(QStringLiteral("copyUsername"), tr("Copy Username"));
    out << divider();
    const bool favorite = model_ && model_->prefs()->isFavorite(entry.id());
    out << choice(QStringLiteral("favorite"), favorite ? tr("Remove from Favorites") : tr("Add to Favorites"));
    out << choice(QStringLiteral("edit"), tr("Edit"));
    out << divider();
    return out;
}

// Takes an action name from menu(). A name it does not know does nothing, and the details are read
// again here, so an empty one never replaces what the clipboard holds.
void BrowserViewModel::act(const QString& action, const Entry& entry) {
    if (!model_) return;
    if (action == QLatin1String("copyValue")) {
        const QString value = entry.detail(QStringLiteral("value"));
        if (value.isEmpty()) return;
        model_->clipboard().copy(value);
        // Copying the value reports the entry as used; copying the user name does not.
        model_->prefs()->used(entry.id());
    } else if (action == QLatin1String("copyUsername")) {
        const QString name = entry.detail(QStringLiteral("username"));
        if (!name.isEmpty()) model_->clipboard().copy(name);
    } else if (action == QLatin1String("favorite")) {
        model_->prefs()->toggleFavorite(entry.id());
    } else if (action == QLatin1String("edit")) {
        // Unsaved changes in another editor are asked about first.
        auto open = [this, entry] {
            setSelected(entry.id());
            edit(entry);
        };
        // Without unsaved changes the guard is skipped, and edit() replaces the open target
        // directly instead of closing the editor first.
        if (editing_ && dirty_) leave(open);
        else open();
    }
}

void BrowserViewModel::showAll() {
    // Set before the filter, so the flag is already right when the filter's signals go out.
    setAnimated(true);
    setFilter(kit::ItemFilter::all());
}

}  // namespace tb::app
