/*
 * Gives the sidebar its rows, badges, symbols and help texts, and turns its clicks into calls on
 * the browser window and the app model. Nearly everything is read afresh from the browser's
 * current model; wire connects that model's signals to the sidebar's own, so bindings know when to
 * read again. Section clicks pass through the browser's discard guard. Startup work waits until
 * both the view has appeared and a model is there, in whichever order they come, and the vault ids
 * noted then let vaultsChanged see when the shown vault has gone.
 */
#include "sidebar.hpp"

#include <QCoreApplication>
#include <utility>

#include "account.hpp"
#include "app_model.hpp"
#include "browser_view.hpp"
#include "file_records.hpp"
#include "files_model.hpp"
#include "item_prefs.hpp"
#include "vault_errors.hpp"
#include "window_calls.hpp"

namespace tb::app {
namespace {

// No count becomes an invalid QVariant, which QML sees as undefined rather than 0.
QVariant number(std::optional<int> count) { return count ? QVariant(*count) : QVariant(); }

QStringList idsOf(const QList<Vault>& vaults) {
    QStringList out;
    for (const Vault& v : vaults) out << v.id;
    return out;
}

// Only an unlocked vault has buckets to list.
QCoro::Task<> bucketsIn(AppModel::Phase phase, QPointer<FilesModel> files, CancelToken token) {
    // The phase is the one at the start of the load, and the files model may have been destroyed
    // since, hence the QPointer.
    if (phase != AppModel::Phase::Unlocked || token.cancelled() || !files) co_return;
    co_await files->loadBuckets();
}

}  // namespace

SidebarModel::SidebarModel(QObject* parent) : QObject(parent) {}

SidebarModel::~SidebarModel() {
    // QObject would drop these only in its own destructor, after this class's members are gone.
    for (const auto& c : connections_) disconnect(c);
}

QObject* SidebarModel::browserObject() const { return browser_; }

AppModel* SidebarModel::model() const { return browser_ ? browser_->model() : nullptr; }

void SidebarModel::setBrowser(QObject* object) {
    // An object of another type casts to null and so counts as no browser.
    auto* browser = qobject_cast<BrowserViewModel*>(object);
    if (browser == browser_) return;
    browser_ = browser;
    wire();
    emit browserChanged();
}

void SidebarModel::wire() {
    // The list is emptied before it is filled again, as wire runs for each new browser and each
    // time the browser changes its model.
    for (const auto& c : std::exchange(connections_, {})) disconnect(c);
    if (browser_) {
        // The lambda has the signal's name, so the signal needs this-> to be reached.
        const auto changed = [this] { emit this->changed(); };
        connections_ << connect(browser_, &BrowserViewModel::modelChanged, this, &SidebarModel::wire);
        connections_ << connect(browser_, &BrowserViewModel::sectionChanged, this, changed);
        if (AppModel* m = browser_->model()) {
            // Vault and workspace changes alter the rows themselves as well as headings and
            // badges, so both signals go out; the signals connected to changed leave the rows
            // alone.
            const auto rows = [this] {
                emit this->changed();
                emit rowsChanged();
            };
            for (auto signal : {&AppModel::entriesChanged, &AppModel::findingsChanged, &AppModel::breachUnseenChanged,
                                &AppModel::syncChanged, &AppModel::accountChanged})
                connections_ << connect(m, signal, this, changed);
            for (auto signal : {&AppModel::vaultsChanged, &AppModel::workspacesChanged, &AppModel::ownWorkspaceChanged,
                                &AppModel::currentWorkspaceChanged})
                connections_ << connect(m, signal, this, rows);
            connections_ << connect(m, &AppModel::vaultsChanged, this, &SidebarModel::vaultsChanged);
            connections_ << connect(m, &AppModel::phaseChanged, this, &SidebarModel::loadBuckets);
            connections_ << connect(&m->accountModel(), &Account::infoChanged, this, changed);
            connections_ << connect(m->prefs(), &ItemPrefs::favoritesChanged, this, changed);
        }
        if (auto* files = qobject_cast<FilesModel*>(browser_->files()))
            connections_ << connect(files, &FilesModel::bucketsChanged, this, &SidebarModel::bucketsChanged);
    }
    // Sent even without a browser, so that bindings drop what they showed of the previous one.
    emit changed();
    emit rowsChanged();
    emit bucketsChanged();
    // The view appeared before there was a model: its startup work can be done now.
    if (wanted_) appeared();
}

std::optional<int> SidebarModel::badge(int count) {
    if (count > 0) return count;
    return std::nullopt;
}

std::optional<int> SidebarModel::healthBadge(int breachUnseen, int findings) {
    // Unseen breaches take the badge from the findings: 2 and 7 give 2, 0 and 7 give 7, 0 and 0
    // give none.
    return badge(breachUnseen >= 1 ? breachUnseen : findings);
}

QVariant SidebarModel::allCount() const {
    const AppModel* m = model();
    return m ? number(badge(int(m->entries().size()))) : QVariant();
}

QVariant SidebarModel::favoritesCount() const {
    const AppModel* m = model();
    if (!m) return {};
    return number(badge(int(m->entries(SidebarItem::section(SidebarItem::Case::favorites)).size())));
}

QVariant SidebarModel::healthCount() const {
    const AppModel* m = model();
    return m ? number(healthBadge(m->breachUnseen(), int(m->findings().size()))) : QVariant();
}

QString SidebarModel::vaultHeading() const {
    const AppModel* m = model();
    const auto w = m ? m->workspace() : std::nullopt;
    // The same test as in headingVaults; the two must agree, or the heading names other vaults
    // than those listed under it.
    if (!w || w->isDefault) return tr("Private");
    return tr("Vaults");
}

QList<Vault> SidebarModel::headingVaults() const {
    const AppModel* m = model();
    if (!m) return {};
    const auto w = m->workspace();
    // In the default workspace, or with none, only the own vaults stand here; groups lists the
    // shared ones. Another workspace shows its whole vault list.
    return !w || w->isDefault ? m->ownVaults() : m->vaults();
}

bool SidebarModel::canRename(const Vault& vault) {
    if (!vault.team) return true;
    // A team vault without a role counts as read only, so it can't be renamed.
    const QString role = vault.role.value_or(QStringLiteral("read"));
    return role == QLatin1String("write") || role == QLatin1String("admin");
}

QVariantMap SidebarModel::row(const Vault& vault) const {
    return {{QStringLiteral("vault"), QVariant::fromValue(vault)},
            {QStringLiteral("count"), number(badge(vault.count))},
            {QStringLiteral("canRename"), canRename(vault)}};
}

QVariantList SidebarModel::vaultRows() const {
    QVariantList out;
    for (const Vault& v : headingVaults()) out << row(v);
    return out;
}

QVariantList SidebarModel::groups() const {
    const AppModel* m = model();
    QVariantList out;
    if (!m) return out;
    for (const VaultGroup& g : m->sharedVaultGroups()) {
        QVariantList rows;
        for (const Vault& v : g.vaults) rows << row(v);
        out << QVariantMap{{QStringLiteral("id"), g.id}, {QStringLiteral("title"), g.title}, {QStringLiteral("rows"), rows}};
    }
    return out;
}

QString SidebarModel::bucketSymbol(const FileBucket& bucket) {
    // Ownership is tested before kind: an s3 bucket of someone else gets the people symbol, not
    // the drive. An own bucket of a kind not named here gets the laptop.
    if (bucket.role != QLatin1String("owner")) return QStringLiteral("person.2");
    if (bucket.kind == QLatin1String("platform")) return QStringLiteral("cloud");
    if (bucket.kind == QLatin1String("s3")) return QStringLiteral("externaldrive.connected.to.line.below");
    return QStringLiteral("laptopcomputer");
}

QVariantList SidebarModel::buckets() const {
    QVariantList out;
    auto* files = browser_ ? qobject_cast<FilesModel*>(browser_->files()) : nullptr;
    if (!files) return out;
    for (const FileBucket& b : files->shown())
        out << QVariantMap{{QStringLiteral("id"), b.id}, {QStringLiteral("name"), b.name},
                           {QStringLiteral("symbol"), bucketSymbol(b)}};
    return out;
}

bool SidebarModel::signedIn() const {
    const AppModel* m = model();
    return m && m->account();
}

bool SidebarModel::traveling() const {
    const AppModel* m = model();
    return m && m->accountModel().traveling();
}

QString SidebarModel::travelHelp() const {
    return tr("Only vaults marked safe for travel are on this computer. Turn Travel Mode off on %1 to bring the "
              "others back.")
        .arg(Account::site().host());
}

QString SidebarModel::syncSymbol(const Sync& sync) {
    switch (sync.kind) {
    case Sync::Kind::Synced: return QStringLiteral("checkmark.icloud");
    case Sync::Kind::Offline: return QStringLiteral("exclamationmark.icloud");
    case Sync::Kind::Off: return QStringLiteral("icloud.slash");
    case Sync::Kind::Syncing: return QStringLiteral("arrow.triangle.2.circlepath.icloud");
    }
    return {};
}

QString SidebarModel::syncHelp(const Sync& sync, const std::optional<QString>& account) {
    switch (sync.kind) {
    case Sync::Kind::Synced: return tr("Synced as %1").arg(account.value_or(QString()));
    case Sync::Kind::Offline: return tr("Offline: using the copy on this computer");
    case Sync::Kind::Off: return tr("Not syncing: sign in to keep your devices the same");
    case Sync::Kind::Syncing: return tr("Syncing…");
    }
    return {};
}

QString SidebarModel::syncSymbol() const {
    const AppModel* m = model();
    // Without a model the sidebar reads as not syncing; syncHelp does the same, so symbol and text
    // match.
    return syncSymbol(m ? m->sync() : Sync::off());
}

QString SidebarModel::syncHelp() const {
    const AppModel* m = model();
    return m ? syncHelp(m->sync(), m->account()) : syncHelp(Sync::off(), std::nullopt);
}

bool SidebarModel::syncing() const {
    const AppModel* m = model();
    return m && m->sync().kind == Sync::Kind::Syncing;
}

void SidebarModel::choose(const SidebarItem& item) {
    if (!browser_) return;
    // With unsaved changes leave holds this action until the prompt is answered, so it may run
    // much later. It therefore keeps a guarded pointer and its own copy of the item.
    QPointer browser(browser_);
    browser_->leave([browser, item] {
        if (browser) browser->setSection(item);
    });
}

void SidebarModel::chooseSection(const QString& name) {
    using Case = SidebarItem::Case;
    // These names are the ones current returns, so a row can compare itself with it. An unknown
    // name chooses nothing.
    static const std::pair<const char*, Case> names[] = {
        {"all", Case::all}, {"favorites", Case::favorites}, {"passwordHealth", Case::passwordHealth}, {"trash", Case::trash}};
    for (const auto& [text, kind] : names)
        if (name == QLatin1String(text)) return choose(SidebarItem::section(kind));
}

QString SidebarModel::current() const {
    if (!browser_) return {};
    const SidebarItem& s = browser_->section();
    using Case = SidebarItem::Case;
    switch (s.kind) {
    case Case::all: return QStringLiteral("all");
    case Case::favorites: return QStringLiteral("favorites");
    case Case::passwordHealth: return QStringLiteral("passwordHealth");
    case Case::trash: return QStringLiteral("trash");
    // The prefix keeps a vault and a bucket with the same id apart.
    case Case::vault: return QStringLiteral("vault:") + s.payload;
    case Case::bucket: return QStringLiteral("bucket:") + s.payload;
    default: return {};
    }
}

void SidebarModel::chooseVault(const QString& id) { choose(SidebarItem::vault(id)); }
void SidebarModel::chooseBucket(const QString& id) { choose(SidebarItem::bucket(id)); }

void SidebarModel::startRename(const QString& vaultID) {
    const AppModel* m = model();
    if (!m) return;
    // The id must belong to a vault of the model that may be renamed; otherwise the name field
    // does not open. A model implies a browser, so browser_ needs no test of its own.
    for (const Vault& v : m->vaults())
        if (v.id == vaultID && canRename(v)) {
            browser_->setRenamingVault(vaultID);
            return;
        }
}

void SidebarModel::finishRename(const QString& vaultID, const QVariant& value) {
    if (!browser_) return;
    // Cleared before anything else, so the field closes whether the name is taken, refused or
    // cancelled.
    browser_->setRenamingVault({});
    // undefined or null: the field was cancelled.
    if (!value.isValid() || value.isNull()) return;
    const AppModel* m = model();
    if (!m) return;
    const QString typed = value.toString();
    for (const Vault& v : m->vaults()) {
        if (v.id != vaultID) continue;
        // The task is not awaited: it runs on by itself and holds its own copies of the vault and
        // the name.
        if (v.renamed(typed)) rename(v, typed);
        return;
    }
}

QCoro::Task<> SidebarModel::rename(Vault vault, QString typed) {
    QPointer model(this->model());
    if (!model) co_return;
    const auto done = co_await model->renameVault(vault, typed);
    // The model can be destroyed during the wait, so it is tested again before use. Success needs
    // nothing more here; the sidebar itself is not touched after the wait.
    if (!model || done) co_return;
    const auto current = model->workspace();
    model->setError(VaultErrors::explain(done.error(), current ? &*current : nullptr));
}

void SidebarModel::newVault() {
    if (!browser_) return;
    // Emptied before the prompt opens, so a name typed earlier does not come back.
    browser_->setVaultName({});
    browser_->setNamingVault(true);
}

void SidebarModel::openSettings(const QString& vaultID) {
    if (browser_) browser_->setSettingsVault(vaultID);
}

void SidebarModel::lock() {
    if (AppModel* m = model()) m->lock();
}

void SidebarModel::syncButton() {
    if (browser_) browser_->openAccount();
}

void SidebarModel::settingsButton() { MainWindow::showSettings(); }

void SidebarModel::appeared() {
    // Noted before the model is tested, so that wire can call again once there is one.
    wanted_ = true;
    AppModel* m = model();
    if (appeared_ || !m) return;
    // Set before loadBuckets, which does nothing until it is true. It also keeps this work from
    // being done twice.
    appeared_ = true;
    vaultIDs_ = idsOf(m->vaults());
    m->loadAudit(false);
    loadBuckets();
}

void SidebarModel::loadBuckets() {
    AppModel* m = model();
    if (!appeared_ || !m) return;
    const AppModel::Phase phase = m->phase();
    // Null if the browser's files object is of another type; bucketsIn then ends without loading.
    QPointer files(qobject_cast<FilesModel*>(browser_->files()));
    buckets_.start(QString::number(int(phase)), [phase, files](CancelToken token) { return bucketsIn(phase, files, token); });
}

void SidebarModel::vaultsChanged() {
    const AppModel* m = model();
    if (!appeared_ || !m) return;
    QStringList ids = idsOf(m->vaults());
    // Compares ids and their order only, so a new name or count changes nothing here.
    if (ids == vaultIDs_) return;
    vaultIDs_ = std::move(ids);
    const SidebarItem& section = browser_->section();
    // The section's vault has gone: ids a and b become a while b is shown, and the section falls
    // back to all items. This sets the section directly and does not go through leave as a click
    // does.
    if (section.kind == SidebarItem::Case::vault && !vaultIDs_.contains(section.payload))
        browser_->setSection(SidebarItem::section(SidebarItem::Case::all));
}

}  // namespace tb::app
