/*
 * Answers the sheet's questions from the model's current vault list: the vault getters look it up
 * again through vault(), and the change signals tell QML when to reread. Until both a model and a
 * vault ID are set, that lookup gives none and the texts built on it are empty. Renaming and
 * deleting pass through run, which keeps busy and problem; a deletion is also reported to the
 * browser. appear starts the loading, and after it a changed account starts it again.
 */
#include "vault_settings.hpp"

#include <QHash>

#include "account.hpp"
#include "app_model.hpp"
#include "notify.hpp"
#include "settings.hpp"
#include "tasks.hpp"
#include "team_records.hpp"
#include "vault_errors.hpp"
#include "window_calls.hpp"

namespace tb::app {
namespace {

const QString tab_key = QStringLiteral("settingsTab");

// The caller picks the rank of a role outside the table, because held and needed roles must fall
// in opposite directions.
int rank(const QString& role, int unknown) {
    static const QHash<QString, int> ranks{
        {QStringLiteral("read"), 0}, {QStringLiteral("write"), 1}, {QStringLiteral("admin"), 2}};
    return ranks.value(role, unknown);
}

}  // namespace

VaultSettings::VaultSettings(QObject* parent)
    : QObject(parent), developer_(new VaultDeveloper(this)), appearance_(std::make_unique<KeyedTask>()) {}

// Defined here because the header only declares KeyedTask, and unique_ptr needs the complete type
// to destroy it.
VaultSettings::~VaultSettings() = default;

QObject* VaultSettings::modelObject() const { return model_; }

void VaultSettings::setModel(QObject* model) {
    // An object that isn't an AppModel casts to null and so counts as taking the model away.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // Otherwise a replaced model that lives on would still drive this sheet's signals and reloads.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = next;
    // Switched before the signals below go out, so that a binding rereading on them finds sheet
    // and developer pages on the same model.
    developer_->setModel(next);
    if (model_) {
        connect(model_, &AppModel::vaultsChanged, this, &VaultSettings::vaultChanged);
        connect(model_, &AppModel::workspacesChanged, this, &VaultSettings::vaultChanged);
        connect(model_, &AppModel::accountChanged, this, [this] {
            emit accountChanged();
            emit vaultChanged();
            if (shown_) appear();
        });
    }
    emit modelChanged();
    emit vaultChanged();
    emit accountChanged();
}

void VaultSettings::setBrowser(QObject* browser) {
    if (browser == browser_) return;
    browser_ = browser;
    emit browserChanged();
}

void VaultSettings::setVaultID(const QString& id) {
    // The flag decides, not the text: even an empty first ID is final.
    if (vaultSet_) return;
    vaultSet_ = true;
    vaultID_ = id;
    developer_->setVaultID(id);
    emit vaultIDChanged();
    emit vaultChanged();
}

std::optional<Vault> VaultSettings::vault() const {
    if (!model_ || !vaultSet_) return std::nullopt;
    // Returns a copy, so callers may keep it across a suspension while the model's list changes.
    for (const Vault& v : model_->vaults())
        if (v.id == vaultID_) return v;
    return std::nullopt;
}

QString VaultSettings::titleText() const {
    const auto v = vault();
    return v ? v->title() : QString();
}

bool VaultSettings::shared() const {
    const auto v = vault();
    return v && v->team;
}

// Text rather than a number, so that a vanished vault shows blank and not 0.
QString VaultSettings::countText() const {
    const auto v = vault();
    return v ? QString::number(v->count) : QString();
}

bool VaultSettings::can(const Vault& vault, const QString& needed) {
    if (!vault.team) return true;
    // Both fallbacks lean towards refusal. A held "owner" ranks 0 and fails a needed "write" (0 >=
    // 1), and an unrecognised needed role asks for 2, which only "admin" reaches.
    return rank(vault.role.value_or(QStringLiteral("read")), 0) >= rank(needed, 2);
}

bool VaultSettings::canRename() const {
    const auto v = vault();
    return v && can(*v, QStringLiteral("write"));
}

bool VaultSettings::canDelete() const {
    const auto v = vault();
    // Being the default protects only a private vault; a team's default vault can still be deleted
    // by an admin.
    return v && !(v->isDefault && !v->team) && can(*v, QStringLiteral("admin"));
}

bool VaultSettings::tokensCreate() const {
    const auto v = vault();
    return v && can(*v, QStringLiteral("admin"));
}

bool VaultSettings::webhooksCreate() const {
    const auto v = vault();
    return v && can(*v, QStringLiteral("write"));
}

QString VaultSettings::nameFooter() const {
    const auto v = vault();
    if (!v || !v->isDefault || v->team) return {};
    return tr("Your default vault: new items go here unless you choose another. It can't be deleted.");
}

QString VaultSettings::workspaceText() const {
    const auto v = vault();
    if (!v || !v->team || !model_) return {};
    // The vault's own team text stands in when the model has no title for that team.
    return model_->workspaceTitle(v->teamID).value_or(*v->team);
}

QString VaultSettings::roleText() const {
    const auto v = vault();
    if (!v || !v->team) return {};
    return Team::roleName(v->role.value_or(QStringLiteral("read")));
}

bool VaultSettings::signedIn() const { return model_ && model_->account().has_value(); }

QString VaultSettings::privacyText() const {
    if (signedIn())
        //: %1 is the signed-in account's address.
        return tr("Only you can see this vault. It syncs to your devices signed in to %1.")
            .arg(model_->account().value_or(QString()));
    return tr("Only you can see this vault. It is kept on this device.");
}

QString VaultSettings::teamsLink() const {
    const auto v = vault();
    if (!v || !model_ || !model_->showsMembers()) return {};
    if (v->team) return tr("Manage Members");
    return v->isDefault ? QString() : tr("Share with Others…");
}

QString VaultSettings::sharingFooter() const {
    const auto v = vault();
    if (!v) return {};
    if (v->team) return tr("Everyone in this workspace sees this vault's items.");
    // The same conditions under which teamsLink offers "Share with Others…", so hint and link
    // appear together; change them together.
    if (model_ && model_->showsMembers() && !v->isDefault)
        return tr("To share it, move it into a workspace's shared vaults under Members.");
    return {};
}

std::optional<QString> VaultSettings::developerBlocker() const {
    if (signedIn()) return std::nullopt;
    return tr("Service tokens, webhooks and activity need a Tambrel account. Sign in under Settings › Account.");
}

QString VaultSettings::developerFooter() const {
    return developerBlocker().value_or(tr("For programs and servers that read this vault's items, and for what they did."));
}

QString VaultSettings::deleteTitle() const {
    const auto v = vault();
    //: %1 is the vault's title.
    return v ? tr("Delete “%1”?").arg(v->title()) : QString();
}

QString VaultSettings::deleteMessage(const Vault& vault) {
    if (vault.team)
        return tr("Its items are deleted for every member of the team. They don't go to Recently Deleted, and its "
                  "service tokens stop working. This can't be undone.");
    return tr("Its items are deleted from all your devices. They don't go to Recently Deleted, and its service tokens "
              "stop working. This can't be undone.");
}

QString VaultSettings::deleteMessage() const {
    const auto v = vault();
    return v ? deleteMessage(*v) : QString();
}

void VaultSettings::setRenaming(bool on) { assign(renaming_, on, this, &VaultSettings::renamingChanged); }
void VaultSettings::setNewName(const QString& name) { assign(newName_, name, this, &VaultSettings::newNameChanged); }
void VaultSettings::setConfirmDelete(bool on) { assign(confirmDelete_, on, this, &VaultSettings::confirmDeleteChanged); }
void VaultSettings::setBusy(bool busy) { assign(busy_, busy, this, &VaultSettings::busyChanged); }
void VaultSettings::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &VaultSettings::problemChanged);
}

void VaultSettings::appear() {
    shown_ = true;
    // Signed out and having no model share the empty key, while each account has its own.
    const QString key = model_ ? model_->account().value_or(QString()) : QString();
    appearance_->start(key, [this](CancelToken) { return load(); });
}

QCoro::Task<> VaultSettings::load() {
    QPointer developer = developer_;
    if (QPointer model = model_) spawn(model, [model] { model->accountModel().load(); });
    // Account and tokens are started without waiting for them; only the webhook load is awaited.
    // The sheet's own members are read before that wait and not after it.
    spawn(developer, [developer] { developer->loadTokens(); });
    // Quiet: a failing list is no problem of this sheet's.
    if (!developerBlocker()) co_await developer->loadWebhooks(true);
}

void VaultSettings::askRename() {
    const auto v = vault();
    if (!v) return;
    // The name goes in before the flag, so the alert opens with the title already filled in.
    setNewName(v->title());
    setRenaming(true);
}

void VaultSettings::rename(const QString& typed) {
    const auto v = vault();
    if (!v || !v->renamed(typed)) return;
    spawn(this, [this, v = *v, typed] {
        // The yes or no from run is dropped here, since a failure already shows through problem.
        run([v, typed](AppModel& model) { return model.renameVault(v, typed); });
    });
}

void VaultSettings::deleteVault() {
    const auto v = vault();
    if (!v) return;
    // The deletion outlives the sheet: the browser hears of it through its
    // own pointer, the sheet only while it is there.
    spawn(model_ ? static_cast<QObject*>(model_) : this,
          [self = QPointer(this), browser = browser_, v = *v] { deletion(self, browser, v); });
}

// Static, with its own copies of everything, because the sheet may be destroyed while the command
// runs.
QCoro::Task<> VaultSettings::deletion(QPointer<VaultSettings> self, QPointer<QObject> browser, Vault vault) {
    if (!self) co_return;
    const QString id = vault.id;
    // Named, not a temporary inside co_await.
    std::function<QCoro::Task<Expected<void>>(AppModel&)> command = [vault](AppModel& model) {
        return model.deleteVault(vault);
    };
    const bool done = co_await self->run(std::move(command));
    if (!done) co_return;
    // Called by name: the browser needs an invokable vaultDeleted taking a QString, and a mismatch
    // shows only at run time.
    if (browser) QMetaObject::invokeMethod(browser, "vaultDeleted", Q_ARG(QString, id));
    // Tested again after the wait and the browser's handler, as either may have seen the sheet go.
    if (self) emit self->deleted();
}

// The command is taken by value, so the coroutine's frame keeps the captured vault and text alive
// until the reply. With no model it returns false at once and leaves busy and problem alone.
QCoro::Task<bool> VaultSettings::run(std::function<QCoro::Task<Expected<void>>(AppModel&)> command) {
    QPointer self(this);
    QPointer model = model_;
    if (!model) co_return false;
    setProblem(std::nullopt);
    setBusy(true);
    const auto done = co_await command(*model);
    // Past the wait, members may be touched only if the sheet still exists; done lives in the
    // frame, so the result is returned either way.
    if (self) {
        if (!done) setProblem(VaultErrors::explain(done.error()));
        setBusy(false);
    }
    co_return done.has_value();
}

void VaultSettings::openTeams() {
    // The tab is stored before the window is asked for. Without a model nothing is stored, but
    // Settings is still requested. dismiss comes last because its handler may close the sheet.
    if (model_) model_->settings().set(tab_key, QStringLiteral("teams"));
    MainWindow::showSettings();
    emit dismiss();
}

}  // namespace tb::app
