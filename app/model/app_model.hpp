// AppModel: the front end's one application model, on the main thread,
// reached as AppModel::shared() and as the QML singleton AppModel. Views
// read its properties and call its operations; only it talks to Core.
// Every stored property notifies only when its value changes.
#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "app_error.hpp"
#include "app_parts.hpp"
#include "category.hpp"
#include "item_prefs.hpp"
#include "model_records.hpp"
#include "records.hpp"
#include "recovery.hpp"
#include "shared.hpp"
#include "tasks.hpp"
#include "team_records.hpp"

namespace tb::app {

class Account;
class AppActivity;
class Clipboard;
class Clock;
class LockWatchers;
class Settings;
class VaultKey;

// The state of the last sync with the server: synced at a time, offline
// for a reason, off (no account) or syncing. Equal when the same case with
// equal payloads.
class Sync {
    Q_GADGET
    QML_VALUE_TYPE(sync)
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QDateTime time MEMBER time)
    Q_PROPERTY(QString text MEMBER text)

public:
    enum class Kind { Synced, Offline, Off, Syncing };
    Q_ENUM(Kind)
    Kind kind = Kind::Off;
    QDateTime time;  // synced only
    QString text;    // offline only

    static Sync synced(QDateTime at) { return {Kind::Synced, std::move(at), {}}; }
    static Sync offline(QString why) { return {Kind::Offline, {}, std::move(why)}; }
    static Sync off() { return {}; }
    static Sync syncing() { return {Kind::Syncing, {}, {}}; }

    bool operator==(const Sync&) const = default;
};

// The result of saving an item: its id and the other items holding the
// same secret.
struct SavedItem {
    std::optional<QString> id;
    QList<Duplicate> duplicates;

    bool operator==(const SavedItem&) const = default;
};

// The vaults of one team, for the sidebar.
struct VaultGroup {
    QString id;  // the team's id, also its workspace's
    QString title;
    QList<Vault> vaults;

    bool operator==(const VaultGroup&) const = default;
};

class AppModel : public QObject, public Shared<AppModel> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString account READ accountText NOTIFY accountChanged)
    Q_PROPERTY(QVariantList vaults READ vaultList NOTIFY vaultsChanged)
    Q_PROPERTY(QVariantList entries READ entryList NOTIFY entriesChanged)
    Q_PROPERTY(QVariantList workspaces READ workspaceList NOTIFY workspacesChanged)
    Q_PROPERTY(QString ownWorkspace READ ownWorkspace NOTIFY ownWorkspaceChanged)
    Q_PROPERTY(QString currentWorkspace READ currentWorkspace NOTIFY currentWorkspaceChanged)
    Q_PROPERTY(QVariantList invitations READ invitationList NOTIFY invitationsChanged)
    Q_PROPERTY(QString membersShownFor READ membersShownForText NOTIFY membersShownForChanged)
    Q_PROPERTY(QVariantList passkeys READ passkeyList NOTIFY passkeysChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(tb::app::Sync sync READ sync NOTIFY syncChanged)
    Q_PROPERTY(QString error READ errorText WRITE setErrorText NOTIFY errorChanged)
    Q_PROPERTY(bool lockedHere READ lockedHere NOTIFY lockedHereChanged)
    Q_PROPERTY(tb::app::ItemPrefs* prefs READ prefs CONSTANT)
    Q_PROPERTY(QVariantList trash READ trashList NOTIFY trashChanged)
    Q_PROPERTY(int auditChecked READ auditChecked NOTIFY auditCheckedChanged)
    Q_PROPERTY(bool breachesChecked READ breachesChecked NOTIFY breachesCheckedChanged)
    Q_PROPERTY(QString auditProblem READ auditProblemText NOTIFY auditProblemChanged)
    Q_PROPERTY(int breachUnseen READ breachUnseen NOTIFY breachUnseenChanged)
    Q_PROPERTY(bool breachWatchOn READ breachWatchOn NOTIFY breachWatchOnChanged)

public:
    // Which root screen shows; only refresh() moves it.
    enum class Phase { Starting, Onboarding, Locked, Unlocked };
    Q_ENUM(Phase)

    // The auto-lock delays offered, in seconds.
    static constexpr std::array<double, 5> autoLockChoices{60, 300, 600, 1800, 3600};
    static constexpr double default_idle_lock = 600;
    static constexpr std::chrono::seconds idle_tick{30};

    // What the model works with; tests pass fakes.
    struct Platform {
        Clock& clock;
        VaultKey& vaultKey;
        Clipboard& clipboard;
        Settings& settings;
        AppActivity& activity;
        QDBusConnection systemBus;
        QDBusConnection sessionBus;
        // The machine's clocks, keyring, clipboard, settings and buses.
        static Platform system();
    };

    explicit AppModel(QObject* parent);
    AppModel(Platform platform, QObject* parent);
    ~AppModel() override;

    Phase phase() const { return phase_; }
    // The signed-in account's e-mail address, as the core's status has it.
    const std::optional<QString>& account() const { return account_; }
    QString accountText() const { return account_.value_or(QString()); }
    const QList<Vault>& vaults() const { return vaults_; }
    const QList<Entry>& entries() const { return entries_; }
    const QList<Workspace>& workspaces() const { return workspaces_; }
    const QString& ownWorkspace() const { return ownWorkspace_; }
    const QString& currentWorkspace() const { return currentWorkspace_; }
    const QList<TeamInvite>& invitations() const { return invitations_; }
    // The teams whose owner's safety number this account has not confirmed.
    const QStringList& unconfirmedTeams() const { return unconfirmedTeams_; }
    const std::optional<QString>& membersShownFor() const { return membersShownFor_; }
    QString membersShownForText() const { return membersShownFor_.value_or(QString()); }
    const QList<Passkey>& passkeys() const { return passkeys_; }
    // Items have been read since the last lock.
    bool loaded() const { return loaded_; }
    const Sync& sync() const { return sync_; }
    // The last error to show the user.
    const std::optional<QString>& error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }
    // This program locked the vault and has not been active since.
    bool lockedHere() const { return lockedHere_; }
    // The device's item preferences, loaded at start; never replaced.
    ItemPrefs* prefs() const { return prefs_; }
    // The service account of this model; never replaced. Only a model built
    // where the composition served no parts has none.
    Account& accountModel() const { return *accountModel_.account; }
    // The platform parts the lock screen reads too.
    VaultKey& vaultKey() const { return platform_.vaultKey; }
    // And those the browser window reads.
    Settings& settings() const { return platform_.settings; }
    Clock& clock() const { return platform_.clock; }
    Clipboard& clipboard() const { return platform_.clipboard; }
    AppActivity& activity() const { return platform_.activity; }
    // When checkWorkspace() last asked, on the monotonic clock.
    const std::optional<std::chrono::nanoseconds>& workspaceChecked() const { return workspaceChecked_; }
    const std::optional<UndoDelete>& undoDelete() const { return undoDelete_; }
    const QList<Trashed>& trash() const { return trash_; }
    const QList<Finding>& findings() const { return findings_; }
    // The first finding with that id, if any.
    const Finding* finding(const QString& id) const;
    const QList<QList<Duplicate>>& duplicates() const { return duplicates_; }
    int auditChecked() const { return auditChecked_; }
    bool breachesChecked() const { return breachesChecked_; }
    const std::optional<QString>& auditProblem() const { return auditProblem_; }
    QString auditProblemText() const { return auditProblem_.value_or(QString()); }
    int breachUnseen() const { return breachUnseen_; }
    bool breachWatchOn() const { return breachWatchOn_; }

    QVariantList vaultList() const;
    QVariantList entryList() const;
    QVariantList workspaceList() const;
    QVariantList invitationList() const;
    QVariantList passkeyList() const;
    QVariantList trashList() const;

    // Writers for the model's own operations and for views; each signals
    // only a change. An error equal to the localized "locked" is dropped:
    // a locked reply locks the model instead.
    void setError(std::optional<QString> error);
    void setErrorText(const QString& error) { setError(error.isEmpty() ? std::nullopt : std::optional(error)); }
    void setSync(Sync sync);
    void setVaults(QList<Vault> vaults);
    void setEntries(QList<Entry> entries);
    void setWorkspaces(QList<Workspace> workspaces);
    void setOwnWorkspace(QString id);
    void setCurrentWorkspace(QString id);
    void setInvitations(QList<TeamInvite> invitations);
    void setUnconfirmedTeams(QStringList ids);
    void setMembersShownFor(std::optional<QString> id);
    void setPasskeys(QList<Passkey> passkeys);
    void setLoaded(bool loaded);
    void setLockedHere(bool lockedHere);
    void setWorkspaceChecked(std::optional<std::chrono::nanoseconds> at);
    void setUndoDelete(std::optional<UndoDelete> undo);
    void setTrash(QList<Trashed> trash);
    void setFindings(QList<Finding> findings);
    void setDuplicates(QList<QList<Duplicate>> duplicates);
    void setAuditChecked(int count);
    void setBreachesChecked(bool checked);
    void setAuditProblem(std::optional<QString> problem);
    void setBreachUnseen(int count);
    void setBreachWatchOn(bool on);

    // Starts the core, loads the item preferences, subscribes to the core's
    // locked notification, reads the status, installs the lock watchers and
    // starts AutoFill watching. A failed core start stops at once.
    QCoro::Task<> start();
    // Asks the core for the vault status and brings the phase, the account
    // and the loaded data in line with it.
    QCoro::Task<> refresh();
    // Re-reads the vault; with sync, syncs it with the server first.
    QCoro::Task<> reload(bool sync);

    // Unlocks with the device vault key; true when unlocked afterwards.
    // Callers that ask while an unlock runs share its result.
    QCoro::Task<bool> unlock();
    // Locks the vault and clears what the front end holds.
    QCoro::Task<> lock();
    // Forgets this computer's vault and its key.
    QCoro::Task<> eraseVault();
    // A new device vault key and a new vault; the recovery kit to show.
    // Refuses when a vault exists already, keeping the key that opens it.
    QCoro::Task<Expected<RecoveryKit>> createVault();

    // ---- the sign-in kept before a vault exists (app_signin_kept.cpp) ----

    // The keyring item that holds it, in the vault key's service.
    static constexpr const char* kept_signin_account = "tambrel.signin";
    // Signed in with no vault yet: the core's session goes to the keyring,
    // so a restart before the vault is made keeps the sign-in.
    QCoro::Task<> keepSignIn();
    // Signed out: the kept session goes.
    QCoro::Task<> forgetSignIn();

    // ---- recovery codes (app_recovery.cpp) ----

    // The core's verdict on the typed code, prefix included; a failed
    // check is "nothing known yet".
    QCoro::Task<RecoveryCodeCheck> checkRecoveryCode(QString code);
    // A new device vault key, then the vault opened with the code; after a
    // failed opening the core is reset and the opening's failure returned.
    // While locked the vault here replaces nothing until the code opened
    // the account's: the new key is kept only then, and nothing is reset.
    QCoro::Task<Expected<void>> openWithRecoveryCode(QString code);

    // ---- joining another device's vault (app_join.cpp) ----

    enum class JoinResult { Joined, Declined, TimedOut };
    // Starts joining the device that showed the set-up code; the
    // confirmation code both show, or "" when the reply holds none.
    QCoro::Task<Expected<QString>> joinStart(QString code);
    // A new device vault key, then the wait for the other device's answer;
    // refreshed before it returns Joined.
    QCoro::Task<Expected<JoinResult>> joinWait();
    // Ends a pending join; its failure is dropped.
    QCoro::Task<> joinCancel();

    // ---- setting up another device and link requests (app_linking.cpp) ----

    // One waiting link request; name and confirmation are "" when the
    // reply gives none.
    struct LinkAsk {
        QString id, name, confirmation;
        bool operator==(const LinkAsk&) const = default;
    };
    // The waiting requests in the reply's order and the cursor for the
    // next wait.
    struct LinkRequests {
        QList<LinkAsk> asks;
        qint64 since = 0;
        bool operator==(const LinkRequests&) const = default;
    };
    // What the offer's wait ended with: the code expired, or a device
    // arrived and waits for an answer.
    struct OfferEvent {
        bool expired = false;
        QString name, confirmation;
        bool operator==(const OfferEvent&) const = default;
    };
    // A new set-up code, or "" when the reply holds none.
    QCoro::Task<Expected<QString>> offerStart();
    QCoro::Task<Expected<OfferEvent>> offerWait();
    QCoro::Task<Expected<void>> offerAnswer(bool allow);
    // Drops the offer; its failure is dropped.
    QCoro::Task<> offerCancel();
    // None while not unlocked, after a failed call and for an idle reply;
    // nothing is sent unless unlocked.
    QCoro::Task<std::optional<LinkRequests>> waitForLinkRequests(qint64 since);
    QCoro::Task<Expected<void>> answerLinkRequest(QString id, bool allow);

    // The auto-lock delay in force: "autoLockSeconds" when it is one of the
    // choices, else 600.
    double idleLock() const;
    static double idleLock(const Settings& settings);
    Q_INVOKABLE static QString autoLockName(double seconds);

    // The lock watchers, once start() has installed them.
    LockWatchers* watchers() const { return watchers_; }

    // Re-reads the vaults, the items (sorted by name) and the stored
    // passkeys. A failed vault or item list sets error and applies nothing.
    QCoro::Task<> readItems();
    // The open vault changed, here or elsewhere: re-reads the items while
    // they are shown, and the trash while it holds records.
    QCoro::Task<> followChange();
    // The items a sidebar section lists.
    QList<Entry> entries(const SidebarItem& section) const;
    // A section's title; empty when its category, vault or bucket is gone.
    QString title(const SidebarItem& section) const;
    // The list identity of the first item filed in that vault under exactly
    // that name; none when either is none or nothing matches.
    std::optional<QString> entryID(const std::optional<QString>& vault, const std::optional<QString>& name) const;

    // ---- workspaces and invitations (app_workspaces.cpp) ----

    // The current workspace: the listed one with currentWorkspace's id,
    // else ownWorkspace's, else the first marked default.
    std::optional<Workspace> workspace() const;
    // Whether member lists, invitations and sharing show.
    bool showsMembers() const;
    // The vaults of no team, in list order.
    QList<Vault> privateVaults() const;
    // privateVaults with the default vaults first, each part in order.
    QList<Vault> ownVaults() const;
    // Team vaults by team, in the order each team first appears; none
    // inside a team or family workspace.
    QList<VaultGroup> sharedVaultGroups() const;
    // The listed workspace's title; none for none or an unlisted id.
    std::optional<QString> workspaceTitle(const std::optional<QString>& id) const;
    // "Private", else the team's workspace title, else its team name.
    QString vaultPlace(const Vault& vault) const;

    // Reloads the workspaces and the invitations; true when the current
    // workspace moved from one known workspace to another.
    QCoro::Task<bool> loadWorkspaces();
    // At most once per 20 s: reloads the list and resets the model when
    // the current workspace changed elsewhere.
    QCoro::Task<> checkWorkspace();
    QCoro::Task<Expected<void>> switchWorkspace(QString to);
    // The invitations and the unconfirmed teams, from one team list.
    QCoro::Task<> loadInvitations();
    // plan is "family" or "team", passed on as given.
    QCoro::Task<Expected<void>> createWorkspace(QString name, QString plan);
    // Leaves the workspace, or with remove deletes it.
    QCoro::Task<Expected<void>> leaveWorkspace(QString id, bool remove);
    // The safety number the core reports after accepting, if any.
    QCoro::Task<Expected<std::optional<QString>>> answerInvitation(TeamInvite invite, bool accept);

    // ---- item operations, trash and undo (app_item_ops.cpp) ----

    static constexpr std::chrono::seconds undo_time{5};
    static constexpr std::chrono::seconds workspace_check_gap{20};

    // The vault a new item of that kind is filed in.
    QCoro::Task<Expected<Vault>> home(ItemKind kind);
    QCoro::Task<Expected<void>> createNamedVault(QString name);
    QCoro::Task<Expected<SavedItem>> save(QJsonObject item);
    QCoro::Task<Expected<void>> move(Entry entry, Vault from, Vault to);
    QCoro::Task<Expected<void>> addToVault(Entry entry, Vault vault);
    // Copies the item under the first free name "<name> copy",
    // "<name> copy 2", ...; the new item's id.
    QCoro::Task<Expected<std::optional<QString>>> duplicate(Entry entry, std::optional<Vault> in);
    // Deletes the item from that vault, or from every vault when none is
    // given; an item gone completely is offered for undo.
    QCoro::Task<> deleteItem(Entry entry, std::optional<Vault> from);
    QCoro::Task<> deletePasskey(Passkey passkey);
    // Restores an offered deletion; the entry id to select again.
    QCoro::Task<std::optional<QString>> undo(UndoDelete offer);
    QCoro::Task<Expected<void>> restore(Trashed record, std::optional<QString> as);
    QCoro::Task<> loadTrash();
    // One record for good, or with none the whole trash.
    QCoro::Task<> purge(std::optional<Trashed> record);
    // The title of the vault a deleted item was deleted from.
    QString place(const Trashed& record) const;

    // ---- vaults (app_vaults.cpp) ----

    // Renames the vault to the typed name when Vault::renamed gives one,
    // then re-reads the items; the core's error reaches the caller.
    QCoro::Task<Expected<void>> renameVault(Vault vault, QString typed);
    // Deletes the vault with its items, then re-reads the items; the
    // core's error reaches the caller.
    QCoro::Task<Expected<void>> deleteVault(Vault vault);

    // Loads the password-health report, with the leak check when asked.
    // Never fails: failures land in auditProblem.
    QCoro::Task<> loadAudit(bool breaches);
    // Merges one group of duplicates into one item, then re-reads the
    // items; the core's error reaches the caller.
    QCoro::Task<Expected<void>> merge(QList<Duplicate> group);
    // One run of the breach watch; only while unlocked and signed in.
    QCoro::Task<> runBreachWatch();
    // Reads the watch setting and the unseen count.
    QCoro::Task<> loadBreachWatch();
    // Switches the watch; a failed switch goes back to the old value.
    QCoro::Task<> setBreachWatch(bool on);
    // The user has looked at the leak findings.
    QCoro::Task<> breachesSeen();
    // Test seam: the leak service's address for the audit and the watch.
    // The program never sets it, so the core uses its own.
    void setLeakService(QString url) { leakService_ = std::move(url); }
    const std::optional<QString>& leakService() const { return leakService_; }

signals:
    void phaseChanged();
    // The start gave the core a sign-in kept from an earlier run.
    void signInResumed();
    void accountChanged();
    void vaultsChanged();
    void entriesChanged();
    void workspacesChanged();
    void ownWorkspaceChanged();
    void currentWorkspaceChanged();
    void invitationsChanged();
    void unconfirmedTeamsChanged();
    void membersShownForChanged();
    void passkeysChanged();
    void loadedChanged();
    void syncChanged();
    void errorChanged();
    void lockedHereChanged();
    void workspaceCheckedChanged();
    void undoDeleteChanged();
    void trashChanged();
    void findingsChanged();
    void duplicatesChanged();
    void auditCheckedChanged();
    void breachesCheckedChanged();
    void auditProblemChanged();
    void breachUnseenChanged();
    void breachWatchOnChanged();

protected:
    // Keyboard and mouse activity in this program postpones auto-lock.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<bool> unlockOnce();
    // At start, with no vault: the kept session back into the core.
    QCoro::Task<> resumeSignIn();
    QCoro::Task<std::optional<QJsonObject>> runSync();
    void watchSystem();
    QCoro::Task<> idleLoop();
    // A watcher's lock: only while unlocked.
    void lockIfUnlocked();
    QCoro::Task<> lockForSleep();

    // Workspaces.
    bool membersNow() const;
    QCoro::Task<> workspaceChanged();
    // Each assignment is also written to the settings, equal or not.
    void storeOwnWorkspace(QString id);
    void storeCurrentWorkspace(QString id);
    void storeMembersShownFor(std::optional<QString> key);

    // Item operations: one command whose failure lands in error, the
    // common tail after a change, and the undo offer with its timer.
    QCoro::Task<std::optional<QJsonValue>> reporting(QString method, QJsonObject params = {});
    QCoro::Task<> refreshAfterChange();
    void offerUndo(UndoDelete offer);
    QCoro::Task<> expireUndo(QUuid offer);
    // An immediate run, and the hourly loop once.
    void startBreachWatch();
    QCoro::Task<> breachLoop();
    void forgetAudit();
    QJsonObject withLeakService(QJsonObject params) const;

    Platform platform_;
    Phase phase_ = Phase::Starting;
    std::optional<QString> account_;
    QList<Vault> vaults_;
    QList<Entry> entries_;
    QList<Workspace> workspaces_;
    QString ownWorkspace_;
    QString currentWorkspace_;
    QList<TeamInvite> invitations_;
    QStringList unconfirmedTeams_;
    std::optional<QString> membersShownFor_;
    QList<Passkey> passkeys_;
    bool loaded_ = false;
    Sync sync_;
    std::optional<QString> error_;
    bool lockedHere_ = false;
    SingleFlight<bool> unlocking_;
    // A sign-in may be kept in the keyring; refresh removes it once a vault
    // exists.
    bool signInKept_ = false;
    ItemPrefs* const prefs_;
    // Made by the composition, a child of the model.
    const OwnedAccount accountModel_;
    std::chrono::nanoseconds lastActivity_;
    // The auto-lock loop, started once by watchSystem(). Held so that its
    // pending sleep stays owned by the model.
    std::optional<QCoro::Task<>> idleTimer_;
    std::optional<std::chrono::nanoseconds> workspaceChecked_;
    std::optional<UndoDelete> undoDelete_;
    QList<Trashed> trash_;
    QList<Finding> findings_;
    // From a finding's id to the first finding with it.
    QHash<QString, qsizetype> findingIndex_;
    QList<QList<Duplicate>> duplicates_;
    int auditChecked_ = 0;
    bool breachesChecked_ = false;
    std::optional<QString> auditProblem_;
    int breachUnseen_ = 0;
    bool breachWatchOn_ = true;
    // The breach-watch loop, started once by the first unlocked refresh;
    // held like idleTimer_.
    std::optional<QCoro::Task<>> breachLoop_;
    // Numbers the switches of the watch: only the newest failure may undo.
    Generation breachSwitch_;
    std::optional<QString> leakService_;

    LockWatchers* watchers_ = nullptr;
    // Ends the auto-lock loop with the model.
    CancelToken alive_;
};

}  // namespace tb::app
