/*
 * Keeps the emergency window's list in step with its inputs: changes to the vault, model, section,
 * search or filter lead to update(), which derives shown_ and groups_ from the vault's entries.
 * When the listed ids differ from before, keepSelection() moves the selection onto a listed item.
 * The readers turn that state into strings, maps and variants for QML. EmergencyGrant owns the
 * vault, while the browser holds it through a QPointer and so sees null once the grant lets it go.
 */
#include "emergency_browser.hpp"

#include <QJsonValue>

#include "app_model.hpp"
#include "clipboard.hpp"
#include "dates.hpp"
#include "item_kind.hpp"
#include "item_prefs.hpp"
#include "tasks.hpp"

namespace tb::app {

namespace {

QString raw_text(const Entry& e, QLatin1String key) {
    const QJsonValue v = e.raw().value(key);
    return v.isString() ? v.toString() : QString();
}

// Order counts too: update() compares two of these lists, so a reordering is a change, while an
// entry edited under the same id is not.
QStringList ids_of(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries) out << e.id();
    return out;
}

}  // namespace

EmergencyBrowser::EmergencyBrowser(QObject* parent) : QObject(parent) {}

void EmergencyBrowser::setVault(EmergencyVault* vault) {
    if (vault_ == vault) return;
    // Without this the former vault's signals would go on refreshing a browser that no longer
    // shows it.
    if (vault_) disconnect(vault_, nullptr, this, nullptr);
    vault_ = vault;
    if (vault_) {
        connect(vault_, &EmergencyVault::loadChanged, this, [this] {
            update();
            emit ownerChanged();
        });
        connect(vault_, &EmergencyVault::filesChanged, this, &EmergencyBrowser::filesNoteChanged);
        // The subtitle is announced by shownChanged and takes its text from the vault's title, so
        // it is read again here; the list itself is not worked out anew.
        connect(vault_, &EmergencyVault::filesChanged, this, &EmergencyBrowser::shownChanged);
    }
    emit vaultChanged();
    emit ownerChanged();
    emit filesNoteChanged();
    update();
}

QObject* EmergencyBrowser::modelObject() const {
    return model_;
}

void EmergencyBrowser::setModel(QObject* model) {
    // An object of another type casts to null and clears the model, after which update() filters
    // with empty preferences.
    auto* app = qobject_cast<AppModel*>(model);
    if (model_ == app) return;
    model_ = app;
    emit vaultChanged();
    update();
}

void EmergencyBrowser::setSection(EmergencySection section) {
    if (section_ == section) return;
    section_ = std::move(section);
    emit sectionChanged();
    // section_ is already the new one here, because a filter that really changes runs update() at
    // once.
    setFilter(kit::ItemFilter::all());
    std::optional<QString> first;
    if (section_.kind == EmergencySection::Kind::bucket && vault_)
        if (auto b = vault_->bucket(section_.id); b && !b->files.isEmpty()) first = b->files.front().id;
    // For a section other than a bucket, or a bucket that is unknown or empty, first is none and
    // the former file selection is cleared.
    setSelectedFile(first);
    update();
    // update() calls this only when the listed ids changed, and under a bucket it does nothing, so
    // a selection left from before could otherwise stay without being listed.
    keepSelection();
}

void EmergencyBrowser::setSelected(std::optional<QString> id) {
    if (selected_ == id) return;
    selected_ = std::move(id);
    emit selectedChanged();
}

void EmergencyBrowser::setSelectedFile(std::optional<QString> id) {
    if (selectedFile_ == id) return;
    selectedFile_ = std::move(id);
    emit selectedFileChanged();
}

void EmergencyBrowser::setSearch(const QString& search) {
    if (search_ == search) return;
    search_ = search;
    emit searchChanged();
    // The search covers entries, not files, so typing under a bucket moves to all items. search_
    // is set before this, so the update() inside setSection() already uses the new text. Clearing
    // the search does not lead back to the bucket.
    if (!search_.isEmpty() && section_.kind == EmergencySection::Kind::bucket) setSection(EmergencySection::all());
    update();
}

void EmergencyBrowser::setFilter(const kit::ItemFilter& filter) {
    if (filter_ == filter) return;
    filter_ = filter;
    emit filterChanged();
    update();
}

// Narrows the section's entries by category, then by search. With a, b and c listed and a
// selected, a search that only b matches leaves b alone; the ids differ, so keepSelection()
// selects b.
void EmergencyBrowser::update() {
    QList<Entry> shown = vault_ ? vault_->entries(section_) : QList<Entry>{};
    if (filter_.which() == kit::ItemFilter::Case::category) {
        // Made on first use and kept for the life of the process; it stands in when there is no
        // model or the model has no preferences.
        static ItemPrefs* const none = new ItemPrefs;
        shown = filter_.apply(shown, model_ && model_->prefs() ? *model_->prefs() : *none);
    }
    if (!search_.isEmpty()) {
        QList<Entry> matching;
        for (const Entry& e : shown)
            if (e.matches(search_)) matching.append(e);
        shown = std::move(matching);
    }
    // Compared before the move below, which overwrites the old list. shownChanged goes out even
    // for equal ids, since the entries' contents may differ.
    const bool changed = ids_of(shown) != ids_of(shown_);
    shown_ = std::move(shown);
    groups_ = emergencyGroups(shown_);
    emit shownChanged();
    if (changed) keepSelection();
}

// A selection still listed stays, otherwise the first item takes its place, or none if the list is
// empty. Under a bucket the item selection is left as it was.
void EmergencyBrowser::keepSelection() {
    if (section_.kind == EmergencySection::Kind::bucket) return;
    if (selected_)
        for (const Entry& e : shown_)
            if (e.id() == *selected_) return;
    setSelected(shown_.isEmpty() ? std::nullopt : std::optional(shown_.front().id()));
}

// The count is what search and filter leave: 12 entries of which 3 match count as 3. Until the
// vault has loaded, the title stands alone.
QString EmergencyBrowser::subtitle() const {
    if (!vault_) return {};
    const QString t = vault_->title(section_);
    if (section_.kind == EmergencySection::Kind::bucket || !vault_->loaded()) return t;
    return t + QStringLiteral(" \u00b7 ") + EmergencyVault::tr("%n items", nullptr, int(shown_.size()));
}

QString EmergencyBrowser::owner() const {
    if (!vault_) return {};
    if (vault_->ownerEmail() && !vault_->ownerEmail()->isEmpty()) return *vault_->ownerEmail();
    return vault_->target().who;
}

QString EmergencyBrowser::windowTitle() const {
    return EmergencyVault::tr("%1's Vault").arg(owner());
}

// The order matters: a failure hides the other notes, and "no files" is said only once the files
// are ready, since an empty bucket list proves nothing before that.
QString EmergencyBrowser::filesNote() const {
    if (!vault_) return {};
    if (vault_->filesProblem()) return *vault_->filesProblem();
    if (!vault_->filesReady())
        return EmergencyVault::tr(
            "Their files aren't ready for you yet: they are shared the next time one of their devices opens "
            "Tambrel.");
    if (vault_->buckets().isEmpty()) return EmergencyVault::tr("No files in Tambrel's cloud.");
    return {};
}

// An entry of the password kind with both texts gives Copy Password, then Copy Username; another
// kind gives Copy Value first. Empty or non-string members give no action.
QList<EmergencyBrowser::Copy> EmergencyBrowser::copies(const Entry& entry) {
    QList<Copy> out;
    const QString value = raw_text(entry, QLatin1String("value"));
    if (!value.isEmpty()) {
        const bool password = ItemKind::fromRaw(raw_text(entry, QLatin1String("kind"))) == ItemKind(ItemKind::password);
        out.append({password ? EmergencyVault::tr("Copy Password") : EmergencyVault::tr("Copy Value"), value});
    }
    const QString username = raw_text(entry, QLatin1String("username"));
    if (!username.isEmpty()) out.append({EmergencyVault::tr("Copy Username"), username});
    return out;
}

QCoro::Task<> EmergencyBrowser::start() {
    QPointer self(this);
    QPointer<EmergencyVault> vault = vault_;
    if (!vault) co_return;
    co_await vault->load();
    // The browser or the vault may be destroyed during the wait. The local pointer also keeps
    // loadFiles() on the vault that was loaded, even if setVault() put in another meanwhile.
    if (!self || !vault) co_return;
    keepSelection();
    co_await vault->loadFiles();
}

void EmergencyBrowser::begin() {
    spawn(this, [this] { return start(); });
}

// Takes the words sectionKind() gives; an unknown kind selects all items and its id is ignored.
void EmergencyBrowser::choose(const QString& kind, const QString& id) {
    if (kind == QLatin1String("vault")) setSection(EmergencySection::vault(id));
    else if (kind == QLatin1String("bucket")) setSection(EmergencySection::bucket(id));
    else setSection(EmergencySection::all());
}

QVariantList EmergencyBrowser::copyMenu(const Entry& entry) const {
    QVariantList out;
    for (const Copy& c : copies(entry))
        out << QVariantMap{{QStringLiteral("label"), c.label}, {QStringLiteral("text"), c.text}};
    return out;
}

// Looks through the vault's entries rather than shown_, so an item hidden by search or filter is
// still found. No match gives an invalid variant.
QVariant EmergencyBrowser::entry(const QString& id) const {
    if (vault_)
        for (const Entry& e : vault_->entries())
            if (e.id() == id) return QVariant::fromValue(e);
    return {};
}

QList<EmergencyBrowser::Copy> EmergencyBrowser::facts(const VaultFile& file) {
    QList<Copy> out;
    // distantPast() marks a file without a date, so no Date row appears for it.
    if (file.date() != VaultFile::distantPast())
        out.append({EmergencyVault::tr("Date"), DateStyles::abbreviatedDateTime(file.date())});
    if (file.width && file.height && *file.width >= 1)
        out.append({EmergencyVault::tr("Size"),
                    QStringLiteral("%1 \u00d7 %2").arg(QString::number(*file.width), QString::number(*file.height))});
    if (auto duration = file.duration()) out.append({EmergencyVault::tr("Duration"), *duration});
    out.append({EmergencyVault::tr("Type"), file.mime});
    return out;
}

QVariantList EmergencyBrowser::factRows(const VaultFile& file) const {
    QVariantList out;
    for (const Copy& c : facts(file))
        out << QVariantMap{{QStringLiteral("label"), c.label}, {QStringLiteral("value"), c.text}};
    return out;
}

void EmergencyBrowser::copy(const QString& text) const {
    if (model_) model_->clipboard().copy(text);
}

QVariant EmergencyBrowser::file(const QString& bucket, const QString& id) const {
    if (vault_)
        if (auto b = vault_->bucket(bucket))
            for (const VaultFile& f : b->files)
                if (f.id == id) return QVariant::fromValue(f);
    return {};
}

QString EmergencyBrowser::sectionKind() const {
    switch (section_.kind) {
    case EmergencySection::Kind::vault:
        return QStringLiteral("vault");
    case EmergencySection::Kind::bucket:
        return QStringLiteral("bucket");
    case EmergencySection::Kind::all:
        break;
    }
    return QStringLiteral("all");
}

QVariantList EmergencyBrowser::shownList() const {
    QVariantList out;
    for (const Entry& e : shown_) out << QVariant::fromValue(e);
    return out;
}

QVariantList EmergencyBrowser::groupList() const {
    QVariantList out;
    for (const EmergencyGroup& g : groups_) {
        QVariantList items;
        for (const Entry& e : g.items) items << QVariant::fromValue(e);
        out << QVariantMap{{QStringLiteral("title"), g.title}, {QStringLiteral("items"), items}};
    }
    return out;
}

QVariantList EmergencyBrowser::sectionEntries() const {
    QVariantList out;
    if (vault_)
        for (const Entry& e : vault_->entries(section_)) out << QVariant::fromValue(e);
    return out;
}

// Runs while the members still exist, so leave() can read grantID_ and release the vault.
EmergencyGrant::~EmergencyGrant() {
    leave();
}

// A repeated call keeps the vault it made. After leave() the target is gone, so this answers false
// until one is registered again under the id.
bool EmergencyGrant::arrive() {
    auto* app = qobject_cast<AppModel*>(model_.data());
    const auto target = EmergencyVault::targets().constFind(grantID_);
    if (!app || app->phase() != AppModel::Phase::Unlocked || target == EmergencyVault::targets().constEnd())
        return false;
    if (!vault_) {
        vault_ = std::make_unique<EmergencyVault>(*target);
        emit vaultChanged();
    }
    return true;
}

void EmergencyGrant::leave() {
    EmergencyVault::targets().remove(grantID_);
    if (vault_) {
        // Tasks still waiting on the core see it gone and change nothing.
        vault_.reset();
        // Sent after the reset, so handlers read a null vault. A second leave() finds no vault and
        // emits nothing.
        emit vaultChanged();
    }
}

}  // namespace tb::app
