/*
 * Holds the state of the browser window and keeps its rows, detail page and selection in step with
 * the model. Setters store a value and emit its signal; those that affect the rows also run
 * recompute(), which rebuilds rows and groups, hands them to the list model and lets
 * keepSelection() replace a selection that has gone. Requests that would close an editor go
 * through leave(), which holds the action back while there are unsaved changes, until
 * discardChanges() runs it or keepEditing() drops it. Requests from elsewhere in the program
 * arrive over the shared bus.
 */
#include "browser_view.hpp"

#include <utility>

#include "account.hpp"
#include "app_bus.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "dates.hpp"
#include "files_model.hpp"
#include "notify.hpp"
#include "settings.hpp"
#include "text.hpp"
#include "variants.hpp"
#include "window_calls.hpp"

namespace tb::app {
namespace {

const QString sort_key = QStringLiteral("listSort");
const QString tab_key = QStringLiteral("settingsTab");
// Marks a selected id as a passkey's. detail() spells out the same text, so the two must change
// together.
const QString passkey_prefix = QStringLiteral("passkey:");

using Case = SidebarItem::Case;

// Taken in row order, so comparing two of these lists shows rows added, removed or moved, but not
// a changed record.
QStringList ids(const QList<Entry>& entries) {
    QStringList out;
    out.reserve(entries.size());
    for (const Entry& e : entries) out << e.id();
    return out;
}

QStringList ids(const QList<Passkey>& passkeys) {
    QStringList out;
    for (const Passkey& p : passkeys) out << p.id;
    return out;
}

}  // namespace

BrowserViewModel::BrowserViewModel(QObject* parent) : QObject(parent), list_(new ItemListModel(this)) {
    // These are the parts of the window's own state that detail() and detailMap() read; a new one
    // they come to depend on belongs here too.
    for (auto changed : {&BrowserViewModel::sectionChanged, &BrowserViewModel::selectedChanged,
                         &BrowserViewModel::editingChanged, &BrowserViewModel::choosingChanged,
                         &BrowserViewModel::trashSelectedChanged, &BrowserViewModel::bucketPlaceChanged})
        connect(this, changed, this, &BrowserViewModel::detailChanged);
    connect(this, &BrowserViewModel::sectionChanged, this, &BrowserViewModel::listChanged);
    AppBus& bus = AppBus::shared();
    connect(&bus, &AppBus::newItem, this, [this](std::optional<ItemKind> kind) {
        if (kind) leave([this, k = *kind] { newOfKind(k); });
        else leave([this] { newItem(); });
    });
    // No guard is needed: a filter change leaves the editor open, and keepSelection() does nothing
    // while one is.
    connect(&bus, &AppBus::selectFilter, this, [this](const kit::ItemFilter& filter) {
        setAnimated(true);
        setFilter(filter);
    });
    connect(&bus, &AppBus::selectSection, this, [this](const SidebarItem& section) {
        setAnimated(false);
        setSection(section);
    });
    connect(&bus, &AppBus::openPasswordHealth, this, [this] {
        MainWindow::show();
        setSection(SidebarItem::section(Case::passwordHealth));
    });
    // Through the guard, so what was typed is never dropped unasked.
    connect(&bus, &AppBus::selectItem, this, [this](const QString& id) {
        if (id.isEmpty()) return;
        leave([this, id] { setSelected(id); });
    });
    connect(&bus, &AppBus::editItem, this, [this](const QString& id) {
        if (id.isEmpty() || !model_) return;
        for (const Entry& e : model_->entries()) {
            if (e.id() != id) continue;
            // The entry is copied into the action, since the list being walked may have changed by
            // the time the person answers the prompt.
            leave([this, id, e] {
                setSelected(id);
                edit(e);
            });
            return;
        }
    });
}

BrowserViewModel::~BrowserViewModel() = default;

QObject* BrowserViewModel::modelObject() const { return model_; }

void BrowserViewModel::setModel(QObject* model) {
    // An object of another type casts to null and is treated as no model.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // The old model's signals are cut before model_ changes, so none of them can act on the new
    // one.
    for (const auto& c : std::exchange(connections_, {})) disconnect(c);
    model_ = next;
    if (model_) {
        // Assigned directly: setSort() would write the value just read back to the settings.
        sort_ = sort_order(model_->settings().text(sort_key));
        listen();
    }
    emit modelChanged();
    emit sortChanged();
    emit vaultMessageChanged();
    // Needed without a model too, as it then empties the rows.
    recompute();
}

// Several model signals are connected twice because they feed different readers: detail() looks at
// the model directly, while the rows are copies that recompute() must refresh. Every connection
// goes into connections_, so that setModel() can undo them together.
void BrowserViewModel::listen() {
    AppModel* m = model_;
    ItemPrefs* prefs = m->prefs();
    auto rows = [this] { recompute(); };
    auto message = [this] { emit vaultMessageChanged(); };
    auto detail = [this] { emit detailChanged(); };
    auto list = [this] { emit listChanged(); };
    connections_ = {
        connect(m, &AppModel::entriesChanged, this, detail),
        connect(m, &AppModel::passkeysChanged, this, detail),
        connect(m, &AppModel::trashChanged, this, detail),
        connect(m, &AppModel::loadedChanged, this, list),
        connect(m, &AppModel::vaultsChanged, this, list),
        connect(m, &AppModel::workspacesChanged, this, list),
        connect(m, &AppModel::entriesChanged, this, rows),
        connect(m, &AppModel::vaultsChanged, this, rows),
        connect(m, &AppModel::passkeysChanged, this, rows),
        connect(prefs, &ItemPrefs::favoritesChanged, this, rows),
        connect(prefs, &ItemPrefs::recentChanged, this, rows),
        connect(m, &AppModel::workspacesChanged, this, message),
        connect(m, &AppModel::ownWorkspaceChanged, this, message),
        connect(m, &AppModel::currentWorkspaceChanged, this, message),
        connect(&m->settings(), &Settings::changed, this,
                [this](const QString& key) {
                    // Brings in an order stored by something other than this view.
                    if (key == sort_key && model_) setSort(sort_order(model_->settings().text(sort_key)));
                }),
        connect(m, &QObject::destroyed, this, [this] {
            // The list includes this handler's own connection. Moving it out first leaves the
            // member empty before anything is disconnected.
            for (const auto& c : std::exchange(connections_, {})) disconnect(c);
        }),
    };
}

// ---- state ----

void BrowserViewModel::setSection(const SidebarItem& section) {
    if (!assign(section_, section, this, &BrowserViewModel::sectionChanged)) return;
    // The rows must be those of the new section before sectionReaction() checks the selection
    // against them.
    recompute();
    sectionReaction();
}

// Password Health selects its first finding, or nothing when there is none; keepSelection() then
// returns at once, as that section lists no items. Trash, files and buckets leave the selection
// alone, so it can still hold on return.
void BrowserViewModel::sectionReaction() {
    if (section_.kind == Case::passwordHealth) {
        // Either branch gives a temporary list, which the const reference keeps alive to the end
        // of the block.
        const QList<Finding>& findings = model_ ? model_->findings() : QList<Finding>{};
        setSelected(findings.isEmpty() ? std::nullopt : std::optional(findings.first().id));
    }
    keepSelection();
}

// Does not ask about unsaved changes; paths that could lose them go through select() or leave().
void BrowserViewModel::setSelected(std::optional<QString> id) {
    assign(selected_, std::move(id), this, &BrowserViewModel::selectedChanged);
}

void BrowserViewModel::select(const QString& id) {
    std::optional<QString> value = id.isEmpty() ? std::nullopt : std::optional(id);
    // Choosing the selected row again does nothing, so an open editor stays. With the picker open
    // it goes on, because leave() then closes the picker.
    if (value == selected_ && !choosing_) return;
    leave([this, value] { setSelected(value); });
}

void BrowserViewModel::setSearch(const QString& search) {
    if (!assign(search_, search, this, &BrowserViewModel::searchChanged)) return;
    // Searching from a special page jumps to All Items.
    if (!search_.isEmpty() && !showsItems()) {
        // setSection() recomputes with the search stored above, so running recompute() here again
        // would be wasted work.
        setSection(SidebarItem::section(Case::all));
        return;
    }
    recompute();
}

void BrowserViewModel::setFilter(const kit::ItemFilter& filter) {
    // Ids equal once normalised are the same chip.
    if (filter_ == filter) return;
    filter_ = filter;
    emit filterChanged();
    recompute();
}

void BrowserViewModel::setSort(SortOrder sort) {
    // Written before the early return, so the settings get the order even when the view already
    // has it.
    if (model_) model_->settings().set(sort_key, sort_order_text(sort));
    if (!assign(sort_, sort, this, &BrowserViewModel::sortChanged)) return;
    recompute();
}

QVariant BrowserViewModel::editingValue() const { return editing_ ? QVariant::fromValue(*editing_) : QVariant(); }

void BrowserViewModel::setEditing(std::optional<EditorTarget> target) {
    // A newly opened editor starts without changes. Closing one leaves dirty_ as it was, which
    // does no harm because it is only ever tested together with editing_.
    if (target) setDirty(false);
    assign(editing_, std::move(target), this, &BrowserViewModel::editingChanged);
}

void BrowserViewModel::setDirty(bool dirty) { assign(dirty_, dirty, this, &BrowserViewModel::dirtyChanged); }
void BrowserViewModel::setChoosing(bool choosing) {
    assign(choosing_, choosing, this, &BrowserViewModel::choosingChanged);
}
void BrowserViewModel::setTrashSelected(const QString& id) {
    assign(trashSelected_, id, this, &BrowserViewModel::trashSelectedChanged);
}
void BrowserViewModel::setNamingVault(bool on) { assign(namingVault_, on, this, &BrowserViewModel::namingVaultChanged); }
void BrowserViewModel::setVaultName(const QString& name) {
    assign(vaultName_, name, this, &BrowserViewModel::vaultNameChanged);
}
void BrowserViewModel::setSettingsVault(const QString& id) {
    assign(settingsVault_, id, this, &BrowserViewModel::settingsVaultChanged);
}
void BrowserViewModel::setRenamingVault(const QString& id) {
    assign(renamingVault_, id, this, &BrowserViewModel::renamingVaultChanged);
}
void BrowserViewModel::setBucketPlace(const BucketPlace& place) {
    assign(bucketPlace_, place, this, &BrowserViewModel::bucketPlaceChanged);
}
void BrowserViewModel::setNewBucket(bool on) { assign(newBucket_, on, this, &BrowserViewModel::newBucketChanged); }
void BrowserViewModel::setSharedWithMe(bool on) {
    assign(sharedWithMe_, on, this, &BrowserViewModel::sharedWithMeChanged);
}
// The four named sections are the same ones for which rows::showsItems() is false; a new special
// section has to be added in both places.
QString BrowserViewModel::middle() const {
    switch (section_.kind) {
        case Case::bucket: return QStringLiteral("bucket");
        case Case::trash: return QStringLiteral("trash");
        case Case::passwordHealth: return QStringLiteral("passwordHealth");
        case Case::files: return QStringLiteral("files");
        default: return QStringLiteral("items");
    }
}

QObject* BrowserViewModel::files() const { return &FilesModel::shared(); }

void BrowserViewModel::setAnimated(bool on) { assign(animated_, on, this, &BrowserViewModel::animatedChanged); }

// The text about members is only for a workspace that is known and not the default; without a
// model the general text is given.
QString BrowserViewModel::vaultMessage() const {
    const auto workspace = model_ ? model_->workspace() : std::nullopt;
    if (workspace && !workspace->isDefault) return tr("Every member of this workspace sees its items.");
    return tr("A vault keeps a set of items apart: work, family, a project.");
}

// ---- the discard guard ----

void BrowserViewModel::closeEditor() {
    setEditing(std::nullopt);
    setChoosing(false);
}

// Runs the action at once if nothing would be lost, closing editor and picker first. Otherwise the
// action waits in pending_ and the prompt is raised. There is room for one action: a second
// request while the prompt is up replaces the first.
void BrowserViewModel::leave(std::function<void()> action) {
    if (editing_ && dirty_) {
        pending_ = std::move(action);
        assign(confirmDiscard_, true, this, &BrowserViewModel::confirmDiscardChanged);
        return;
    }
    // Closing an open editor is not animated; anything else is.
    setAnimated(!editing_);
    closeEditor();
    if (action) action();
}

// A value that is not a function still closes the editor; there is just nothing to run afterwards.
void BrowserViewModel::leave(const QJSValue& action) {
    leave([action]() mutable {
        if (action.isCallable()) action.call();
    });
}

void BrowserViewModel::discardChanges() {
    assign(confirmDiscard_, false, this, &BrowserViewModel::confirmDiscardChanged);
    setAnimated(false);
    // Cleared before the action runs, so that an action which calls leave() again is not held
    // back.
    setDirty(false);
    closeEditor();
    // pending_ is emptied before the call, so the action may store a new one without it being
    // wiped afterwards.
    if (auto action = std::exchange(pending_, {})) action();
}

void BrowserViewModel::keepEditing() {
    pending_ = {};
    assign(confirmDiscard_, false, this, &BrowserViewModel::confirmDiscardChanged);
}

// Keeps the selection if its row is still listed, otherwise takes the first entry, then the first
// passkey, then nothing. While an editor is open the selection is left alone, even if its row has
// been filtered out.
void BrowserViewModel::keepSelection() {
    if (!showsItems() || editing_) return;
    if (selected_) {
        for (const Entry& e : shown_)
            if (e.id() == *selected_) return;
        for (const Passkey& p : passkeys_)
            if (passkey_prefix + p.id == *selected_) return;
    }
    if (!shown_.isEmpty()) setSelected(shown_.first().id());
    else if (!passkeys_.isEmpty()) setSelected(passkey_prefix + passkeys_.first().id);
    else setSelected(std::nullopt);
}

// ---- rows ----

QDate BrowserViewModel::today() const {
    // A null date without a model; there are no rows to group then.
    return model_ ? DateStyles::localDay(model_->clock().wall()) : QDate();
}

// Builds everything in local lists, stores them all, updates the list model and only then emits
// the row signals, so their receivers see rows and groups that belong together.
void BrowserViewModel::recompute() {
    QList<Entry> shown;
    QList<Passkey> passkeys;
    QList<Entry> inSection;
    if (model_) {
        shown = rows::shown(*model_, section_, filter_, search_, sort_);
        passkeys = rows::passkeys(model_->passkeys(), filter_, search_);
        inSection = model_->entries(section_);
    }
    // Before chip and search, so typing a search does not by itself announce new section entries.
    if (inSection != sectionEntries_) {
        sectionEntries_ = std::move(inSection);
        emit sectionEntriesChanged();
    }
    // Compared before the old lists are overwritten. An edited title that leaves the row in place
    // changes the record but not the ids, so the selection is not looked at again.
    const bool entriesMoved = ids(shown) != ids(shown_);
    const bool passkeysMoved = ids(passkeys) != ids(passkeys_);
    const QDate day = today();
    QList<ItemGroup> groups = rows::groups(shown, sort_, day);
    const bool changed = shown != shown_ || passkeys != passkeys_ || groups != groups_;
    shown_ = std::move(shown);
    passkeys_ = std::move(passkeys);
    groups_ = std::move(groups);
    groupsDay_ = day;
    list_->update(groups_, passkeys_);
    if (changed) emit rowsChanged();
    // Sent even when the rows are the same, because texts depend on more than them: going from a
    // search "ab" to "abc", both without results, changes the title of the empty state.
    emit listChanged();
    // If both lists moved, the second call finds a selection that already holds and changes
    // nothing.
    if (entriesMoved) keepSelection();
    if (passkeysMoved) keepSelection();
}

// Regroups when first read on a new day, although const: rows grouped on Monday under "Today" come
// out under "Yesterday" on Tuesday. Title order has no dates in its headings and skips the check.
const QList<ItemGroup>& BrowserViewModel::groups() const {
    // "Today" and "Yesterday" move on at midnight.
    if (sort_ == SortOrder::edited) {
        const QDate day = today();
        if (day != groupsDay_) {
            groups_ = rows::groups(shown_, sort_, day);
            groupsDay_ = day;
            list_->update(groups_, passkeys_);
        }
    }
    return groups_;
}

QVariantList BrowserViewModel::shownList() const { return variants(shown_); }

QVariantList BrowserViewModel::sectionEntryList() const { return variants(sectionEntries_); }

QVariantList BrowserViewModel::passkeyList() const {
    QVariantList out;
    for (const Passkey& p : passkeys_) out << QVariant::fromValue(p);
    return out;
}

QVariantList BrowserViewModel::groupList() const {
    QVariantList out;
    // Goes through groups() and not the member, so the change of day is noticed.
    for (const ItemGroup& g : groups()) {
        QVariantList items;
        items.reserve(g.items.size());
        for (const Entry& e : g.items) items << QVariant::fromValue(e);
        out << QVariantMap{{QStringLiteral("title"), g.title}, {QStringLiteral("items"), items}};
    }
    return out;
}

QString BrowserViewModel::groupTitle(const Entry& entry) const { return rows::groupTitle(entry, sort_, today()); }

// ---- sheets and prompts ----

void BrowserViewModel::newItemButton() {
    leave([this] { newItem(); });
}

void BrowserViewModel::createVault() {
    // The prompt closes even if the name turns out to be blank.
    setNamingVault(false);
    const QString name = text::trimBlank(vaultName_);
    if (name.isEmpty()) return;
    createVault(name);
}

// The name is taken by value because the coroutine outlives the call that started it; a reference
// could end during the wait.
QCoro::Task<> BrowserViewModel::createVault(QString name) {
    QPointer self(this);
    QPointer model(model_);
    if (!model) co_return;
    const auto made = co_await model->createNamedVault(name);
    // Window or model may have been destroyed while waiting, so both are checked before any member
    // is touched.
    if (!self || !model) co_return;
    if (!made) {
        model->setError(model->accountModel().explain(made.error()));
        co_return;
    }
    // The new vault is found by its name; if none in the list bears it, the section stays as it
    // is.
    for (const Vault& v : model->vaults()) {
        if (v.name != name) continue;
        setSection(SidebarItem::vault(v.id));
        co_return;
    }
}

// Closes the settings of that vault and leaves its section, each only if it was the one open.
void BrowserViewModel::vaultDeleted(const QString& id) {
    if (id.isEmpty()) return;
    if (settingsVault_ == id) setSettingsVault(QString());
    if (section_ == SidebarItem::vault(id)) setSection(SidebarItem::section(Case::all));
}

void BrowserViewModel::bucketCreated(const QString& id) {
    // Cleared first, so the new bucket does not open at the place reached in another one.
    setBucketPlace({});
    setSection(SidebarItem::bucket(id));
}

void BrowserViewModel::openAccount() {
    // The tab is stored before the window is shown, so it can be read as the window opens.
    if (model_) model_->settings().set(tab_key, QStringLiteral("account"));
    MainWindow::showSettings();
}

}  // namespace tb::app
