/*
 * Keeps the front end's state in line with the core's vault and moves it between locked and
 * unlocked. Starting, unlocking, locking and erasing all go through refresh(), which reads the
 * core's status, sets account and phase, and then loads or empties the lists. The lock watchers,
 * the core's own notice and the idle loop all lead to lock(). The operations are coroutines, so
 * the model may change or be destroyed at a co_await; those that go on to use members hold a
 * QPointer and test it first.
 */
#include "app_model.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonObject>
#include <QMouseEvent>
#include <cmath>

#include "app_activity.hpp"
#include "app_id.hpp"
#include "app_parts.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "device.hpp"
#include "export_folder.hpp"
#include "thumbnails.hpp"
#include "json.hpp"
#include "key_store.hpp"
#include "lock_watchers.hpp"
#include "notify.hpp"
#include "settings.hpp"
#include "system_presence.hpp"
#include "tr.hpp"
#include "variants.hpp"
#include "vault_key.hpp"

namespace tb::app {

AppModel::Platform AppModel::Platform::system() {
    // Platform holds references, so these objects must outlive the model. Function statics are
    // built once, on the first call, and last until the program ends. The store comes first
    // because the vault key is built on it, which also means that it is destroyed last.
    static SecretServiceKeyStore store(QLatin1String(VaultKey::service));
    static VaultKey vault_key(store, SystemPresence::shared());
    return {Clock::system(),          vault_key,
            Clipboard::shared(),      Settings::shared(),
            AppActivity::system(),    QDBusConnection::systemBus(),
            QDBusConnection::sessionBus()};
}

AppModel::AppModel(QObject* parent) : AppModel(Platform::system(), parent) {}

// Members are built in the order the class declares them, so platform_ is ready for the
// initialisers that use it. makeAccount() receives a model whose later members do not exist yet
// and must not read them.
AppModel::AppModel(Platform platform, QObject* parent)
    : QObject(parent),
      platform_(std::move(platform)),
      prefs_(new ItemPrefs(this)),
      accountModel_(AppParts::makeAccount(*this, platform_.settings, platform_.clock, this)),
      lastActivity_(platform_.clock.monotonic()) {
    const Settings& settings = platform_.settings;
    ownWorkspace_ = settings.text(QStringLiteral("ownWorkspace")).value_or(QString());
    currentWorkspace_ = settings.text(QStringLiteral("currentWorkspace")).value_or(QString());
    // Kept optional, unlike the two ids above: a missing setting stays distinct from an empty one.
    membersShownFor_ = settings.text(QStringLiteral("membersShownFor"));
}

AppModel::~AppModel() { alive_.cancel(); }

QVariantList AppModel::vaultList() const { return variants(vaults_); }
QVariantList AppModel::entryList() const { return variants(entries_); }
QVariantList AppModel::workspaceList() const { return variants(workspaces_); }
QVariantList AppModel::invitationList() const { return variants(invitations_); }
QVariantList AppModel::passkeyList() const { return variants(passkeys_); }
QVariantList AppModel::trashList() const { return variants(trash_); }

void AppModel::setError(std::optional<QString> error) {
    // The locked text becomes no error at all, so it also clears an older message that was still
    // showing.
    if (error && *error == core_text(QStringLiteral("locked"))) error.reset();
    assign(error_, std::move(error), this, &AppModel::errorChanged);
}
void AppModel::setSync(Sync sync) { assign(sync_, std::move(sync), this, &AppModel::syncChanged); }
void AppModel::setVaults(QList<Vault> v) { assign(vaults_, std::move(v), this, &AppModel::vaultsChanged); }
void AppModel::setEntries(QList<Entry> v) { assign(entries_, std::move(v), this, &AppModel::entriesChanged); }
void AppModel::setWorkspaces(QList<Workspace> v) { assign(workspaces_, std::move(v), this, &AppModel::workspacesChanged); }
void AppModel::setOwnWorkspace(QString v) { assign(ownWorkspace_, std::move(v), this, &AppModel::ownWorkspaceChanged); }
void AppModel::setCurrentWorkspace(QString v) {
    assign(currentWorkspace_, std::move(v), this, &AppModel::currentWorkspaceChanged);
}
void AppModel::setInvitations(QList<TeamInvite> v) {
    assign(invitations_, std::move(v), this, &AppModel::invitationsChanged);
}
void AppModel::setUnconfirmedTeams(QStringList v) {
    assign(unconfirmedTeams_, std::move(v), this, &AppModel::unconfirmedTeamsChanged);
}
void AppModel::setMembersShownFor(std::optional<QString> v) {
    assign(membersShownFor_, std::move(v), this, &AppModel::membersShownForChanged);
}
void AppModel::setPasskeys(QList<Passkey> v) { assign(passkeys_, std::move(v), this, &AppModel::passkeysChanged); }
void AppModel::setLoaded(bool v) { assign(loaded_, v, this, &AppModel::loadedChanged); }
void AppModel::setLockedHere(bool v) { assign(lockedHere_, v, this, &AppModel::lockedHereChanged); }
void AppModel::setWorkspaceChecked(std::optional<std::chrono::nanoseconds> v) {
    assign(workspaceChecked_, std::move(v), this, &AppModel::workspaceCheckedChanged);
}
void AppModel::setUndoDelete(std::optional<UndoDelete> v) {
    assign(undoDelete_, std::move(v), this, &AppModel::undoDeleteChanged);
}
void AppModel::setTrash(QList<Trashed> v) { assign(trash_, std::move(v), this, &AppModel::trashChanged); }
void AppModel::setFindings(QList<Finding> v) {
    // Written out instead of using assign() because the index must match the new list before the
    // signal: a slot may call finding() at once.
    if (findings_ == v) return;
    findings_ = std::move(v);
    // List rows look their finding up on every redraw.
    findingIndex_.clear();
    // The first position wins for a repeated id: the ids a, b, a give a at 0 and b at 1.
    for (qsizetype i = 0; i < findings_.size(); ++i)
        if (!findingIndex_.contains(findings_[i].id)) findingIndex_.insert(findings_[i].id, i);
    emit findingsChanged();
}
// The pointer leads into findings_, so the next setFindings() makes it invalid. Do not keep it
// across a co_await.
const Finding* AppModel::finding(const QString& id) const {
    const auto found = findingIndex_.constFind(id);
    return found == findingIndex_.constEnd() ? nullptr : &findings_[*found];
}
void AppModel::setDuplicates(QList<QList<Duplicate>> v) {
    assign(duplicates_, std::move(v), this, &AppModel::duplicatesChanged);
}
void AppModel::setAuditChecked(int v) { assign(auditChecked_, v, this, &AppModel::auditCheckedChanged); }
void AppModel::setBreachesChecked(bool v) { assign(breachesChecked_, v, this, &AppModel::breachesCheckedChanged); }
void AppModel::setAuditProblem(std::optional<QString> v) {
    assign(auditProblem_, std::move(v), this, &AppModel::auditProblemChanged);
}
void AppModel::setBreachUnseen(int v) { assign(breachUnseen_, v, this, &AppModel::breachUnseenChanged); }
void AppModel::setBreachWatchOn(bool v) { assign(breachWatchOn_, v, this, &AppModel::breachWatchOnChanged); }

QCoro::Task<> AppModel::start() {
    QPointer self(this);
    // Copies a quit or a crash left behind.
    exports::purge();
    // Without a core nothing below can work. The phase stays Starting and no watcher is installed.
    if (auto started = Core::start(); !started) {
        setError(started.error().message);
        co_return;
    }
    prefs_->load(data_dir());
    // Connected before the first refresh, so a lock notice that comes soon after the phase turns
    // Unlocked is not missed.
    connect(&CoreEvents::shared(), &CoreEvents::lockedNotification, this, &AppModel::lockIfUnlocked);
    AppParts::autofillRuns().bind(*this);
    // Before the first refresh: the onboarding it shows asks the core
    // whether anyone is signed in.
    co_await resumeSignIn();
    if (!self) co_return;
    co_await refresh();
    if (!self) co_return;
    watchSystem();
    AppParts::autofillRuns().watch();
}

QCoro::Task<> AppModel::refresh() {
    QPointer self(this);
    QString method = QStringLiteral("status");
    auto reply = co_await Core::call(method);
    if (!self) co_return;
    // A failed status call tells nothing about the vault, so phase, account and lists stay as they
    // were.
    if (!reply) {
        setError(reply.error().message);
        co_return;
    }
    const QJsonObject status = reply->toObject();
    auto account = json::maybe_text(json::object(status, QLatin1String("account")), QLatin1String("email"));
    // These three lists belong to the signed-in account. They are emptied before the new address
    // is signalled, so that views never pair it with the old account's teams.
    if (account != account_) {
        setWorkspaces({});
        setInvitations({});
        setUnconfirmedTeams({});
    }
    assign(account_, std::move(account), this, &AppModel::accountChanged);
    const bool has_vault = json::flag(status, QLatin1String("has_vault"));
    const bool unlocked = json::flag(status, QLatin1String("unlocked"));
    // The vault holds the account now.
    if (has_vault && signInKept_) {
        co_await forgetSignIn();
        if (!self) co_return;
    }
    // A missing vault decides first: has_vault false gives Onboarding whatever unlocked says.
    // Locked needs a vault that is not open.
    const Phase next = !has_vault ? Phase::Onboarding : unlocked ? Phase::Unlocked : Phase::Locked;
    assign(phase_, next, this, &AppModel::phaseChanged);
    if (unlocked) {
        co_await reload(true);
        if (!self) co_return;
        if (account_ && accountModel_.runs) spawn(this, [this] { accountModel_.runs->load(); });
        startBreachWatch();
    } else {
        setVaults({});
        setEntries({});
        setPasskeys({});
        setTrash({});
        // With loaded false, the first reload after the next unlock shows the local items before
        // it waits for the server.
        setLoaded(false);
    }
    co_await AppParts::vaultFollowers().apply();
}

QCoro::Task<std::optional<QJsonObject>> AppModel::runSync() {
    QString method = QStringLiteral("secrets_sync");
    auto reply = co_await Core::call(method);
    // Empty only when the call itself failed. A sync that the core reports as failed still returns
    // its object, from which reload() takes the reason.
    if (!reply) co_return std::nullopt;
    co_return reply->toObject();
}

QCoro::Task<> AppModel::reload(bool sync) {
    QPointer self(this);
    // Without an account there is no server to sync with, so the sync argument makes no
    // difference.
    if (!account_) {
        setSync(Sync::off());
        co_await readItems();
        co_return;
    }
    if (!sync) {
        co_await readItems();
        co_return;
    }
    // The first load reads twice: now, so that views have items during the network wait, and again
    // after the sync.
    if (!loaded_) {
        co_await readItems();
        if (!self) co_return;
    }
    setSync(Sync::syncing());
    // Both start here and run side by side.
    auto syncing = runSync();
    auto checking = loadWorkspaces();
    // Both tasks are already running, so awaiting them in turn takes as long as the slower one: 2
    // s and 3 s make 3 s, not 5 s.
    const std::optional<QJsonObject> result = co_await syncing;
    const bool workspace_changed = co_await checking;
    if (!self) co_return;
    // The audit and the trash describe the workspace that was left, so they are cleared before
    // anything new arrives. The loads are spawned because the items below need not wait for them.
    if (workspace_changed) {
        forgetAudit();
        setTrash({});
        spawn(this, [this] { loadAudit(false); });
        spawn(this, [] { AppParts::bucketShelf().loadBuckets(); });
    }
    // A true synced flag gives the current time. Otherwise an error text in the reply is shown
    // localized, and a failed call or a reply without one gives the general message.
    if (result && json::flag(*result, QLatin1String("synced")))
        setSync(Sync::synced(platform_.clock.wall()));
    else if (auto why = result ? json::maybe_text(*result, QLatin1String("error")) : std::nullopt)
        setSync(Sync::offline(core_text(*why)));
    else
        setSync(Sync::offline(tr("Couldn't reach the server.")));
    // Runs after a failed sync too, since the local vault can be read without the server.
    co_await readItems();
}

QCoro::Task<bool> AppModel::unlock() {
    QPointer self(this);
    // A coroutine lambda's captures live in the lambda, not in the coroutine's frame, so it has to
    // outlive its run. As a named local it lasts until the co_await below is done. It captures the
    // QPointer because the model may be gone when it runs.
    auto attempt = [self]() -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await self->unlockOnce();
    };
    co_return co_await unlocking_.join(attempt);
}

QCoro::Task<bool> AppModel::unlockOnce() {
    QPointer self(this);
    // No key is asked for unless the vault is locked: Unlocked returns true at once, Starting and
    // Onboarding return false.
    if (phase_ != Phase::Locked) co_return phase_ == Phase::Unlocked;
    QString reason = tr("unlock your Tambrel vault");
    auto key = co_await platform_.vaultKey.unlock(reason);
    // Getting no key ends the attempt without setting an error, unlike a refusal by the core
    // below.
    if (!self || !key) co_return false;
    QJsonObject params{{QLatin1String("vault_key"), *key}};
    QString method = QStringLiteral("unlock");
    auto opened = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return false;
    if (!opened) {
        setError(opened.error().message);
        co_return false;
    }
    // Opening the vault in the core does not move the phase, so the refresh runs before waiting
    // callers get their answer.
    co_await refresh();
    co_return true;
}

QCoro::Task<> AppModel::lock() {
    QPointer self(this);
    // Set before the phase changes, so that a view reacting to the lock already sees who caused
    // it.
    setLockedHere(true);
    // What the front end holds is cleared before the core is asked, so it goes even if that call
    // fails.
    platform_.clipboard.clearIfOurs();
    AppParts::bucketShelf().forgetBuckets();
    Thumbnails::shared().clear();
    exports::purge();
    co_await AppParts::vaultFollowers().locked();
    if (!self) co_return;
    QString method = QStringLiteral("lock");
    (void)co_await Core::call(method);
    if (!self) co_return;
    // The lock call's result is dropped because the status decides: if the vault is still open,
    // the phase stays Unlocked.
    co_await refresh();
}

QCoro::Task<> AppModel::eraseVault() {
    QPointer self(this);
    // The vault goes before its key. If the program ended between the two steps, a spare key would
    // remain and not a vault whose key is gone.
    QString method = QStringLiteral("reset");
    (void)co_await Core::call(method);
    if (!self) co_return;
    co_await platform_.vaultKey.erase();
    if (!self) co_return;
    co_await AppParts::autofillRuns().clear();
    if (!self) co_return;
    AppParts::clearSiteIcons();
    co_await refresh();
}

QCoro::Task<Expected<RecoveryKit>> AppModel::createVault() {
    // A new key replaces the stored one. When a vault exists already (a
    // failed creation can leave one), the core refuses to make another and
    // the replaced key was the only one that opened it: look first.
    QString ask = QStringLiteral("status");
    auto status = co_await Core::call(ask);
    if (!status) co_return std::unexpected(status.error());
    if (json::flag(status->toObject(), QLatin1String("has_vault"))) {
        const QString text = QStringLiteral("a vault already exists");
        co_return std::unexpected(AppError{core_text(text), QStringLiteral("error"), text});
    }
    const VaultKeyResult made = co_await platform_.vaultKey.create();
    if (made.error) co_return fail(AppError::Kind::Keyring, made.error->text());
    QJsonObject params{{QLatin1String("vault_key"), made.key}, {QLatin1String("device_name"), Device::name()}};
    QString method = QStringLiteral("create_vault");
    auto created = co_await Core::call(std::move(method), std::move(params));
    if (!created) co_return std::unexpected(created.error());
    // No refresh happens here, so the phase does not move and the caller can show the kit first.
    co_return RecoveryKit(created->toObject());
}

double AppModel::idleLock(const Settings& settings) {
    const double chosen = settings.number(QStringLiteral("autoLockSeconds")).value_or(0);
    // Exact comparison is enough because only the listed values count: 1800 is kept, while 45, 0
    // or a missing setting gives 600. The setting therefore cannot switch auto-lock off.
    for (double choice : autoLockChoices)
        if (chosen == choice) return chosen;
    return default_idle_lock;
}

double AppModel::idleLock() const { return idleLock(platform_.settings); }

QString AppModel::autoLockName(double seconds) {
    if (seconds == 60) return tr("After 1 minute");
    if (seconds == 3600) return tr("After 1 hour");
    const double minutes = std::trunc(seconds / 60);
    // Converting NaN, infinity or a value beyond the range of qint64 is undefined in C++, so such
    // input shows as 0. The bound of 9.0e15 is far below that range's end, about 9.2e18. A normal
    // 300 gives 5.
    const qint64 shown = std::isfinite(minutes) && std::abs(minutes) < 9.0e15 ? qint64(minutes) : 0;
    return tr("After %1 minutes").arg(shown);
}

void AppModel::lockIfUnlocked() {
    if (phase_ == Phase::Unlocked) spawn(this, [this] { lock(); });
}

QCoro::Task<> AppModel::lockForSleep() {
    QPointer self(this);
    if (phase_ == Phase::Unlocked) co_await lock();
    // Called after the lock has finished, and also when nothing was open, so the watcher gets its
    // answer either way.
    if (self && watchers_) watchers_->sleepHandled();
}

// Meant to run once, from start(): a second call would add another set of watchers and
// connections.
void AppModel::watchSystem() {
    connect(&platform_.activity, &AppActivity::becameActive, this, [this] {
        setLockedHere(false);
        spawn(this, [this] { checkWorkspace(); });
    });
    watchers_ = new LockWatchers(platform_.systemBus, platform_.sessionBus, this);
    // Sleep has its own path because the watcher must hear when the lock is done. The two signals
    // below only lock.
    connect(watchers_, &LockWatchers::sleeping, this, [this] { spawn(this, [this] { lockForSleep(); }); });
    connect(watchers_, &LockWatchers::sessionInactive, this, &AppModel::lockIfUnlocked);
    connect(watchers_, &LockWatchers::screenLocked, this, &AppModel::lockIfUnlocked);
    // A filter on the application object sees the events of all objects in the main thread, so
    // input in any window counts as activity.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    if (!idleTimer_) idleTimer_.emplace(idleLoop());
}

// Looks at the clock every 30 s instead of restarting a timer on each input. With a delay of 600 s
// the lock comes at the first tick after that, roughly 600 to 630 s after the last input. The
// setting is read at each tick, so a new choice applies without a restart.
QCoro::Task<> AppModel::idleLoop() {
    QPointer self(this);
    const CancelToken alive = alive_;
    Clock& clock = platform_.clock;
    const std::chrono::milliseconds tick = idle_tick;
    while (true) {
        co_await clock.sleep(tick);
        // The model may have gone during the sleep, so this test comes before any member is read.
        if (alive.cancelled() || !self) co_return;
        const auto idle = std::chrono::duration<double>(clock.monotonic() - lastActivity_).count();
        // Spawned and not awaited, so the loop keeps its rhythm while the lock runs.
        if (phase_ == Phase::Unlocked && idle > idleLock()) spawn(this, [this] { lock(); });
    }
}

bool AppModel::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Presses of other buttons do not count as activity, though moving the mouse to them
            // does.
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            [[fallthrough]];
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::Wheel: lastActivity_ = platform_.clock.monotonic(); break;
        default: break;
    }
    // False passes the event on to its target. Returning true would swallow the program's input.
    return false;
}

}  // namespace tb::app
