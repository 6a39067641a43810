// Workspaces and invitations: which workspace is current, what the views
// derive from it, the list and its re-check, and switching, creating,
// leaving and answering invitations.
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

#include "app_model.hpp"
#include "app_parts.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "json.hpp"
#include "settings.hpp"

namespace tb::app {
namespace {

using json::key;

const QString own_key = QStringLiteral("ownWorkspace");
const QString current_key = QStringLiteral("currentWorkspace");
const QString members_key = QStringLiteral("membersShownFor");

// The pointer leads into the list itself, so use it before the list changes or a coroutine waits.
// Null when no id matches; the first match wins.
const Workspace* find(const QList<Workspace>& list, const QString& id) {
    for (const Workspace& w : list)
        if (w.id == id) return &w;
    return nullptr;
}

// A non-empty text, else none.
std::optional<QString> filled(const QJsonObject& o, const char* k) {
    auto t = json::maybe_text(o, key(k));
    if (t && t->isEmpty()) return std::nullopt;
    return t;
}

}  // namespace

// Falls back in order: the current id, the own id, the first workspace marked default, then none.
// An id that is no longer listed therefore still yields a workspace while a default one is there.
// The result is a copy and survives a reload of the list.
std::optional<Workspace> AppModel::workspace() const {
    if (const Workspace* w = find(workspaces_, currentWorkspace_)) return *w;
    if (const Workspace* w = find(workspaces_, ownWorkspace_)) return *w;
    for (const Workspace& w : workspaces_)
        if (w.isDefault) return w;
    return std::nullopt;
}

// For the default workspace any one sign is enough: with another plan, one member and no pending
// invitation the answer is no; a single pending invitation makes it yes.
bool AppModel::membersNow() const {
    const auto w = workspace();
    if (!w) return false;
    // Every workspace but the own one is a family's or a team's, whatever
    // the list says of its kind.
    return !w->isDefault || w->plan == QLatin1String("family") || w->plan == QLatin1String("team") ||
           w->members > 1 || w->pendingInvites > 0;
}

bool AppModel::showsMembers() const {
    if (!account_) return false;
    // The remembered verdict counts only for the same account and workspace, joined as
    // "account|workspace". It keeps the answer at yes while the list at hand can't confirm it.
    return membersNow() || membersShownFor_ == *account_ + QLatin1Char('|') + currentWorkspace_;
}

QList<Vault> AppModel::privateVaults() const {
    QList<Vault> out;
    for (const Vault& v : vaults_)
        if (!v.teamID) out.append(v);
    return out;
}

QList<Vault> AppModel::ownVaults() const {
    QList<Vault> out = privateVaults();
    // Brings the default vault to the front and leaves the rest in order: A, B (default), C
    // becomes B, A, C.
    std::stable_partition(out.begin(), out.end(), [](const Vault& v) { return v.isDefault; });
    return out;
}

// Groups are given only while the default workspace, or none, is in effect. They follow the order
// in which their first vault appears, and so do the vaults within each.
QList<VaultGroup> AppModel::sharedVaultGroups() const {
    if (auto w = workspace(); w && !w->isDefault) return {};
    QList<VaultGroup> groups;
    for (const Vault& v : vaults_) {
        if (!v.teamID) continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const VaultGroup& g) { return g.id == *v.teamID; });
        if (group == groups.end()) {
            // The listed workspace's title goes before the team name the vault carries; with
            // neither, the group's title is empty.
            const Workspace* listed = find(workspaces_, *v.teamID);
            groups.append({*v.teamID, listed ? listed->title() : v.team.value_or(QString()), {}});
            // The append may move the list's storage, so the iterator is taken afresh before the
            // vault is added.
            group = std::prev(groups.end());
        }
        group->vaults.append(v);
    }
    return groups;
}

// None covers both a missing id and one that isn't listed; vaultPlace then falls back to the
// vault's own team name.
std::optional<QString> AppModel::workspaceTitle(const std::optional<QString>& id) const {
    if (!id) return std::nullopt;
    if (const Workspace* w = find(workspaces_, *id)) return w->title();
    return std::nullopt;
}

QString AppModel::vaultPlace(const Vault& vault) const {
    if (!vault.teamID) return tr("Private");
    if (auto title = workspaceTitle(vault.teamID)) return *title;
    return vault.team.value_or(QString());
}

void AppModel::storeOwnWorkspace(QString id) {
    // Settings come first because the next line moves the id away.
    platform_.settings.set(own_key, id);
    setOwnWorkspace(std::move(id));
}

void AppModel::storeCurrentWorkspace(QString id) {
    platform_.settings.set(current_key, id);
    setCurrentWorkspace(std::move(id));
}

void AppModel::storeMembersShownFor(std::optional<QString> k) {
    // No verdict removes the setting instead of storing an empty text.
    if (k) platform_.settings.set(members_key, *k);
    else platform_.settings.remove(members_key);
    setMembersShownFor(std::move(k));
}

// Returns true only when a known current workspace gave way to another, which tells checkWorkspace
// to reload what depends on it. A failed call keeps the old list but still goes on to the
// invitations.
QCoro::Task<bool> AppModel::loadWorkspaces() {
    QPointer self(this);
    const std::optional<QString> asked = account_;
    if (!asked) co_return false;
    QString method = QStringLiteral("team_workspaces");
    const auto listed = co_await Core::call(method);
    if (!self) co_return false;
    bool changed = false;
    if (listed) {
        const QJsonObject reply = listed->toObject();
        // The account may have changed during the wait; this reply belongs to the former one and
        // must not be stored.
        if (account_ != asked) co_return false;
        QList<Workspace> loaded;
        for (const auto& o : json::objects(reply.value(key("workspaces")))) loaded.append(Workspace::from(o));
        setWorkspaces(std::move(loaded));

        // The reply's default id wins; without it, the first workspace marked default is used, and
        // if there is none the own id becomes empty.
        QString own = filled(reply, "default").value_or(QString());
        if (own.isEmpty())
            for (const Workspace& w : workspaces_)
                if (w.isDefault) {
                    own = w.id;
                    break;
                }
        // Has to be stored before the current workspace is worked out, since that falls back to
        // ownWorkspace_ when the reply names none or one that isn't listed.
        storeOwnWorkspace(own);

        QString current = filled(reply, "current").value_or(ownWorkspace_);
        if (!find(workspaces_, current)) current = ownWorkspace_;
        if (!current.isEmpty()) {
            // Compared before the new id is stored. From empty to "a" is a first load and gives
            // false; from "a" to "b" gives true.
            changed = !currentWorkspace_.isEmpty() && currentWorkspace_ != current;
            storeCurrentWorkspace(current);
        }
    }
    co_await loadInvitations();
    if (!self) co_return false;

    // Only a list from the server (its workspaces carry a state) gives a
    // verdict; the core's offline list keeps the last one.
    const auto current = workspace();
    // Checked again because loadInvitations waited too, and the account may have changed
    // meanwhile.
    if (account_ == asked && current && !current->state.isEmpty()) {
        const QString k = *asked + QLatin1Char('|') + currentWorkspace_;
        std::optional<QString> next = membersShownFor_;
        // A yes takes the single remembered place. A no clears it only when it was for this pair:
        // a no for "u|w1" leaves "u|w2" alone.
        if (membersNow()) next = k;
        else if (membersShownFor_ == k) next.reset();
        storeMembersShownFor(std::move(next));
    }
    co_return changed;
}

QCoro::Task<> AppModel::loadInvitations() {
    QPointer self(this);
    const std::optional<QString> asked = account_;
    if (!asked) co_return;
    QString method = QStringLiteral("team_list");
    const auto listed = co_await Core::call(method);
    // A failed call or a changed account leaves the earlier invitations and unconfirmed teams as
    // they were.
    if (!self || !listed || account_ != asked) co_return;
    QList<TeamInvite> invites;
    for (const auto& o : json::objects(listed->toObject().value(key("invites")))) invites.append(TeamInvite(o));
    setInvitations(std::move(invites));
    QStringList unconfirmed;
    for (const auto& o : json::objects(listed->toObject().value(key("teams"))))
        if (const Team team(o); !team.confirmed && !team.id.isEmpty()) unconfirmed << team.id;
    setUnconfirmedTeams(std::move(unconfirmed));
}

QCoro::Task<> AppModel::checkWorkspace() {
    QPointer self(this);
    if (!account_ || phase_ != Phase::Unlocked) co_return;
    const std::chrono::nanoseconds now = platform_.clock.monotonic();
    if (workspaceChecked_ && now - *workspaceChecked_ < workspace_check_gap) co_return;
    // Set before the wait, so a second call arriving meanwhile stops at the gap check. A failed
    // load also uses up the gap.
    setWorkspaceChecked(now);
    const bool changed = co_await loadWorkspaces();
    if (self && changed) co_await workspaceChanged();
}

// Audit and trash are dropped before the first wait, so the former workspace's entries don't stay
// up during the reload. The steps then run one after another, and each wait is followed by a check
// that the model still exists.
QCoro::Task<> AppModel::workspaceChanged() {
    QPointer self(this);
    forgetAudit();
    setTrash({});
    co_await reload(true);
    // The vault may have been locked during the reload; buckets, audit and trash are then not
    // loaded.
    if (!self || phase_ != Phase::Unlocked) co_return;
    co_await AppParts::bucketShelf().loadBuckets();
    if (!self) co_return;
    co_await loadAudit(false);
    if (!self) co_return;
    co_await loadTrash();
}

QCoro::Task<Expected<void>> AppModel::switchWorkspace(QString to) {
    QPointer self(this);
    // Choosing the current workspace again succeeds without a call or a reload.
    if (to == currentWorkspace_) co_return Expected<void>{};
    QString method = QStringLiteral("team_switch");
    QJsonObject params{{key("workspace"), to}};
    const auto switched = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return Expected<void>{};
    if (!switched) {
        // The switcher then shows the list as it is now.
        if (switched.error().code == QLatin1String("workspace_not_found")) co_await loadWorkspaces();
        co_return std::unexpected(switched.error());
    }
    // Stored only once the core has accepted the switch, and before the reload that follows from
    // it.
    storeCurrentWorkspace(std::move(to));
    co_await workspaceChanged();
    co_return Expected<void>{};
}

QCoro::Task<Expected<void>> AppModel::createWorkspace(QString name, QString plan) {
    QPointer self(this);
    QString method = QStringLiteral("team_create");
    QJsonObject params{{key("name"), name}, {key("plan"), plan}};
    const auto created = co_await Core::call(std::move(method), std::move(params));
    if (!created) co_return std::unexpected(created.error());
    if (!self) co_return Expected<void>{};
    const QJsonObject reply = created->toObject();
    auto id = json::maybe_text(reply, key("id"));
    // The id may stand at the top of the reply or inside "result". With neither, the current
    // workspace stays and no first vault is made, but the reload below still runs.
    if (!id) id = json::maybe_text(json::object(reply, key("result")), key("id"));
    if (id) {
        storeCurrentWorkspace(*id);
        // Its first vault, so there is somewhere to put items and what to
        // share with the first member; the workspace stays when this fails.
        QString vault_create = QStringLiteral("secrets_vault_create");
        QJsonObject first;
        first.insert(key("name"), tr("Shared"));
        const auto vault = co_await Core::call(std::move(vault_create), std::move(first));
        if (!self) co_return Expected<void>{};
        // The failure shows up only as the model's error text; the caller is still told that the
        // workspace was created.
        if (!vault) setError(vault.error().message);
    }
    co_await workspaceChanged();
    co_return Expected<void>{};
}

QCoro::Task<Expected<void>> AppModel::leaveWorkspace(QString id, bool remove) {
    QPointer self(this);
    QString method = remove ? QStringLiteral("team_delete") : QStringLiteral("team_leave");
    QJsonObject params{{key("workspace"), id}};
    const auto left = co_await Core::call(std::move(method), std::move(params));
    if (!left) co_return std::unexpected(left.error());
    if (!self) co_return Expected<void>{};
    // Leaving the current workspace goes back to the own one; leaving any other keeps the current
    // one. The reload runs in both cases.
    if (id == currentWorkspace_) storeCurrentWorkspace(ownWorkspace_);
    co_await workspaceChanged();
    co_return Expected<void>{};
}

QCoro::Task<Expected<std::optional<QString>>> AppModel::answerInvitation(TeamInvite invite, bool accept) {
    QPointer self(this);
    QString method = accept ? QStringLiteral("team_accept") : QStringLiteral("team_decline");
    QJsonObject params{{key("invite_id"), invite.id}};
    const auto answered = co_await Core::call(std::move(method), std::move(params));
    if (!answered) co_return std::unexpected(answered.error());
    // None when the reply has no such text. It is held in a local, so the caller gets it even if
    // the model goes away while the invitations reload.
    const std::optional<QString> safety = json::maybe_text(answered->toObject(), key("safety_number"));
    if (self) co_await loadInvitations();
    co_return safety;
}

}  // namespace tb::app
