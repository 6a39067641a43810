/*
 * Keeps the state of one workspace's member page and runs the commands given on it. derive()
 * builds the page from the model's workspaces, account and vaults and from the team last loaded,
 * and runs again when one of these changes. Most commands go through run(), which calls the core,
 * reloads the model and then calls load() for the team, its invitations and the people waiting.
 * The ask methods prepare a dialog, and the start methods spawn the coroutines. Coroutines that
 * use the object after a wait hold a QPointer to it and stop once it is gone.
 */
#include "team_detail.hpp"

#include <algorithm>

#include "account.hpp"
#include "app_error.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "tasks.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

using json::key;

// Field by field; two empty values are equal, an empty and a filled one are not. setConfirming()
// uses it to stay silent when nothing changes.
bool same(const std::optional<TeamWaiting>& a, const std::optional<TeamWaiting>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->id == b->id && a->email == b->email && a->safety == b->safety);
}

// One map per member row of the shown team.
QVariantList member_rows(const std::optional<Team>& shown, bool teamWorkspace);

}  // namespace

// Deriving at once gives the page its fallback title and controls before a model or an id is set.
TeamDetail::TeamDetail(QObject* parent) : QObject(parent) { derive(); }

QObject* TeamDetail::modelObject() const { return model_; }

// An object of another type casts to null, which detaches the current model.
void TeamDetail::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void TeamDetail::setModel(AppModel* model) {
    if (model == model_) return;
    // The former model may live on; with its connections kept, its signals would still run
    // derive() here.
    for (const auto& c : watched_) disconnect(c);
    watched_.clear();
    model_ = model;
    if (model_)
        for (auto signal : {&AppModel::workspacesChanged, &AppModel::accountChanged, &AppModel::vaultsChanged})
            watched_ << connect(model_, signal, this, &TeamDetail::derive);
    emit modelChanged();
    derive();
}

void TeamDetail::setTeamID(QString id) {
    if (assign(teamID_, std::move(id), this, &TeamDetail::teamIDChanged)) derive();
}

// Builds a complete new page aside and swaps it in at the end, so readers don't meet a half-built
// one. It works without a model too: no workspace, no candidates, and a title from the team or the
// fallback.
void TeamDetail::derive() {
    Page next;
    if (model_)
        for (const Workspace& w : model_->workspaces())
            if (w.id == teamID_) {
                next.workspace = w;
                break;
            }
    const Workspace* w = next.workspace ? &*next.workspace : nullptr;
    next.isTeam = w && w->plan == QLatin1String("team");
    // A loaded team comes first. Without one, the default workspace is shown as a team of one, the
    // signed-in account as its owner and admin, so the rows and the controls need no special case.
    // For another workspace without a loaded team, shown stays empty and there are no member rows.
    if (team_) {
        next.shown = team_;
    } else if (w && w->isDefault) {
        Team alone;
        alone.role = QStringLiteral("admin");
        alone.isOwner = true;
        Team::Member me;
        me.email = model_ ? model_->account().value_or(QString()) : QString();
        me.role = QStringLiteral("admin");
        me.owner = true;
        me.me = true;
        alone.members = {me};
        next.shown = alone;
    }
    if (w) next.title = w->title();
    else if (team_) next.title = team_->name;
    else next.title = tr("Members");
    // A loaded team is enough by itself; before that, the workspace's plan decides.
    next.vaultsShown =
        team_.has_value() || (w && (w->plan == QLatin1String("family") || w->plan == QLatin1String("team")));
    // Private vaults offered for moving into the workspace. The default vault is left out unless
    // it has a team set.
    if (model_)
        for (const Vault& v : model_->privateVaults())
            if (!v.isDefault || v.team) next.candidates << v;
    // The workspace's own role and the shown team's role go in separately, since either can be
    // missing: no workspace gives nullopt, no shown team gives an empty text.
    next.controls = TeamPagePolicy::controls({w ? std::optional(w->role) : std::nullopt, next.shown ? next.shown->role : QString(),
                                              w && w->isDefault, next.isTeam, w && w->ownerEmail.has_value(),
                                              int(next.candidates.size())});
    // Has to be compared before page_ is replaced. The member rows are built before that as well,
    // because the last assign moves next away.
    const bool kindChanged = next.isTeam != page_.isTeam;
    assign(memberRows_, member_rows(next.shown, next.isTeam), this, &TeamDetail::membersChanged);
    assign(page_, std::move(next), this, &TeamDetail::pageChanged);
    // The invitations' labels name roles only in a team.
    if (kindChanged) emit invitedChanged();
}

QString TeamDetail::ownerEmail() const { return page_.workspace ? page_.workspace->ownerEmailText() : QString(); }

QVariantMap TeamDetail::controlsMap() const {
    const auto& c = page_.controls;
    return {{QStringLiteral("renameButton"), c.renameButton}, {QStringLiteral("ownerRow"), c.ownerRow},
            {QStringLiteral("memberMenus"), c.memberMenus},   {QStringLiteral("adminSections"), c.adminSections},
            {QStringLiteral("newVault"), c.newVault},         {QStringLiteral("moveMenu"), c.moveMenu},
            {QStringLiteral("deleteButton"), c.deleteButton}, {QStringLiteral("leaveButton"), c.leaveButton}};
}

QVariantList TeamDetail::moveCandidatesList() const {
    QVariantList out;
    for (const Vault& v : page_.candidates) out << QVariantMap{{QStringLiteral("id"), v.id}, {QStringLiteral("name"), v.name}};
    return out;
}

namespace {

// The shown team's role is that of the person looking, so the same member can get another menu for
// another viewer. No team gives no rows.
QVariantList member_rows(const std::optional<Team>& shown, bool teamWorkspace) {
    QVariantList out;
    if (!shown) return out;
    for (const Team::Member& m : shown->members) {
        const auto row = TeamPagePolicy::row(shown->role, teamWorkspace, m);
        out << QVariantMap{{QStringLiteral("id"), m.id},           {QStringLiteral("email"), m.email},
                           {QStringLiteral("role"), m.role},       {QStringLiteral("line"), row.line},
                           {QStringLiteral("detail"), row.detail}, {QStringLiteral("menu"), row.menu},
                           {QStringLiteral("roleItems"), row.roleItems}, {QStringLiteral("removal"), row.removal}};
    }
    return out;
}

}  // namespace

// Rows keep the order of invited_, because cancelInvite() takes a position in that list. An
// invitation without a role text is shown as "read".
QVariantList TeamDetail::invitedRows() const {
    QVariantList out;
    for (const QJsonObject& o : invited_) {
        const QString role = json::maybe_text(o, key("role")).value_or(QStringLiteral("read"));
        out << QVariantMap{{QStringLiteral("email"), json::text(o, key("email"))},
                           {QStringLiteral("detail"),
                            page_.isTeam ? tr("Invited · %1").arg(Team::roleName(role)) : tr("Invited")},
                           {QStringLiteral("inviteID"), json::text(o, key("invite_id"))}};
    }
    return out;
}

// Same order as waiting_, which askConfirm() indexes by position.
QVariantList TeamDetail::waitingRows() const {
    QVariantList out;
    for (const QJsonObject& o : waiting_) out << QVariantMap{{QStringLiteral("email"), json::text(o, key("email"))}};
    return out;
}

// The delete control wins over both leave texts; without it, the kind of workspace picks the
// wording.
QString TeamDetail::leaveButton() const {
    if (page_.controls.deleteButton) return tr("Delete Workspace…");
    return page_.isTeam ? tr("Leave Workspace…") : tr("Leave Family…");
}

QString TeamDetail::leaveTitle() const {
    return page_.isTeam ? tr("Leave this workspace?") : tr("Leave this family?");
}

QString TeamDetail::leaveAction() const { return page_.isTeam ? tr("Leave Workspace") : tr("Leave Family"); }

QVariant TeamDetail::confirmingValue() const {
    if (!confirming_) return {};
    return QVariantMap{{QStringLiteral("id"), confirming_->id},
                       {QStringLiteral("email"), confirming_->email},
                       {QStringLiteral("safety"), confirming_->safety}};
}

// Can clear the person but not choose one; that is askConfirm()'s part. An invalid, null or false
// value clears, and so does a map, which has no conversion to bool.
void TeamDetail::setConfirmingValue(const QVariant& value) {
    if (!value.isValid() || value.isNull() || !value.toBool()) setConfirming(std::nullopt);
}

QString TeamDetail::confirmTitle() const {
    return confirming_ ? tr("Confirm %1?").arg(confirming_->email) : QString();
}

QString TeamDetail::confirmMessage() const {
    if (!confirming_) return {};
    // The number exactly as received: one arg() call, so a "%1" inside
    // either text stays as it is.
    return tr("Check that %1 sees the same safety number: %2. Then they get the workspace's keys and can open its "
              "shared vaults.")
        .arg(confirming_->email, confirming_->safety);
}

// Reads team_ without a check of its own, so ownerUnconfirmed() must be true only while a team is
// loaded.
QString TeamDetail::ownerMessage() const {
    if (!ownerUnconfirmed()) return {};
    return tr("Check that the workspace's owner sees the same safety number: %1. Until you confirm it, nothing you "
              "write in its shared vaults leaves this computer.")
        .arg(team_->ownerSafety);
}

void TeamDetail::setConfirmingOwner(bool on) {
    assign(confirmingOwner_, on, this, &TeamDetail::confirmingOwnerChanged);
}

void TeamDetail::setEmail(QString email) { assign(email_, std::move(email), this, &TeamDetail::emailChanged); }
void TeamDetail::setInviteRole(QString role) { assign(role_, std::move(role), this, &TeamDetail::roleChanged); }
void TeamDetail::setNamingVault(bool on) { assign(namingVault_, on, this, &TeamDetail::namingVaultChanged); }
void TeamDetail::setVaultName(QString name) { assign(vaultName_, std::move(name), this, &TeamDetail::vaultNameChanged); }
void TeamDetail::setRenaming(bool on) { assign(renaming_, on, this, &TeamDetail::renamingChanged); }
void TeamDetail::setNewName(QString name) { assign(newName_, std::move(name), this, &TeamDetail::newNameChanged); }
void TeamDetail::setConfirmLeave(bool on) { assign(confirmLeave_, on, this, &TeamDetail::confirmLeaveChanged); }
void TeamDetail::setConfirmDelete(bool on) { assign(confirmDelete_, on, this, &TeamDetail::confirmDeleteChanged); }

// The title, the shown members and the controls depend on the team, so a changed one rebuilds the
// page.
void TeamDetail::setTeam(std::optional<Team> team) {
    if (assign(team_, std::move(team), this, &TeamDetail::teamChanged)) derive();
}
void TeamDetail::setInvited(QList<QJsonObject> invited) {
    assign(invited_, std::move(invited), this, &TeamDetail::invitedChanged);
}
void TeamDetail::setWaiting(QList<QJsonObject> waiting) {
    assign(waiting_, std::move(waiting), this, &TeamDetail::waitingChanged);
}
void TeamDetail::setLoaded(bool loaded) { assign(loaded_, loaded, this, &TeamDetail::loadedChanged); }
void TeamDetail::setBusy(bool busy) { assign(busy_, busy, this, &TeamDetail::busyChanged); }
void TeamDetail::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &TeamDetail::problemChanged);
}
void TeamDetail::setNotice(std::optional<QString> notice) {
    assign(notice_, std::move(notice), this, &TeamDetail::noticeChanged);
}
void TeamDetail::setConfirming(std::optional<Waiting> person) {
    if (same(confirming_, person)) return;
    confirming_ = std::move(person);
    emit confirmingChanged();
}

// The explanation gets the workspace for context, or null when the model doesn't list this id.
void TeamDetail::show(const AppError& error) {
    setProblem(Account::explain(error, page_.workspace ? &*page_.workspace : nullptr));
}

// An invalid or null value clears the problem; anything else is shown as text.
void TeamDetail::report(const QVariant& text) {
    if (!text.isValid() || text.isNull()) setProblem(std::nullopt);
    else setProblem(text.toString());
}

// Fetches the team list, keeps the team with this id and, for an admin, fetches the pending
// people. When the list call fails, the team held so far stays on screen beside the problem, and
// loaded is set all the same, so that it means "tried", not "succeeded".
QCoro::Task<> TeamDetail::load() {
    QPointer self(this);
    QString method = QStringLiteral("team_list");
    const auto listed = co_await Core::call(method);
    if (!self) co_return;
    if (!listed) {
        show(listed.error());
        setLoaded(true);
        co_return;
    }
    std::optional<Team> found;
    for (const QJsonObject& o : json::objects(listed->toObject().value(key("teams"))))
        if (Team t(o); t.id == teamID_) {
            found = std::move(t);
            break;
        }
    // An id the list doesn't have clears the team, and derive() falls back to what the workspace
    // alone can show.
    setTeam(std::move(found));
    // setTeam() has already brought page_ up to date, so this is the fresh role. The default
    // workspace's team of one counts as admin and asks too.
    if (page_.shown && page_.shown->role == QLatin1String("admin")) {
        QString pending = QStringLiteral("team_pending");
        QJsonObject params{{key("team"), teamID_}};
        const auto reply = co_await Core::call(std::move(pending), std::move(params));
        if (!self) co_return;
        if (!reply) {
            // A failed second call keeps the earlier invitations and waiting people; the team from
            // the first call stays.
            show(reply.error());
        } else {
            const QJsonObject o = reply->toObject();
            QList<QJsonObject> invited, waiting;
            // Only a JSON true counts as accepted; a missing member or another type leaves the
            // person invited. The "changed" people then join those waiting. Two invites, one of
            // them accepted, and one changed person give one invited row and two waiting rows.
            for (const QJsonObject& i : json::objects(o.value(key("invites"))))
                (i.value(key("accepted")) == QJsonValue(true) ? waiting : invited).append(i);
            waiting.append(json::objects(o.value(key("changed"))));
            setInvited(std::move(invited));
            setWaiting(std::move(waiting));
        }
    }
    setLoaded(true);
}

// The common path of the team commands. It clears the old messages, sends the command and, on
// success, refreshes everything before busy ends. done is the notice after success; nullopt leaves
// none. It returns no outcome: callers can only look at problem_, which a failed refresh sets as
// well.
QCoro::Task<> TeamDetail::run(QString command, QJsonObject args, std::optional<QString> done) {
    QPointer self(this);
    setProblem(std::nullopt);
    setNotice(std::nullopt);
    setBusy(true);
    // A team given by the caller is kept; otherwise this page's id goes in.
    if (!args.contains(key("team"))) args.insert(key("team"), teamID_);
    const auto sent = co_await Core::call(std::move(command), std::move(args));
    if (!self) co_return;
    if (sent) {
        setNotice(std::move(done));
        // The model comes before the team, so that load() works against current workspaces and
        // vaults. The object can go away during either wait, hence a check after each.
        if (model_) co_await model_->reload(true);
        if (!self) co_return;
        co_await load();
        if (!self) co_return;
    } else {
        show(sent.error());
    }
    setBusy(false);
}

// Goes through the model instead of run(), with no notice and no load() afterwards. Without a
// model it just clears the messages.
QCoro::Task<> TeamDetail::leave(bool remove) {
    QPointer self(this);
    setProblem(std::nullopt);
    setNotice(std::nullopt);
    setBusy(true);
    if (model_) {
        const auto left = co_await model_->leaveWorkspace(teamID_, remove);
        if (!self) co_return;
        if (!left) show(left.error());
    }
    setBusy(false);
}

// Sends the safety number held in person, which is the one the dialog showed, along with the id.
QCoro::Task<> TeamDetail::confirm(Waiting person) {
    QJsonObject args{{key("user_id"), person.id}, {key("safety_number"), person.safety}};
    QString command = QStringLiteral("team_confirm");
    std::optional<QString> done = tr("Confirmed. They get the shared vaults on their next sync.");
    co_await run(std::move(command), std::move(args), std::move(done));
}

QCoro::Task<> TeamDetail::confirmOwner(QString safety) {
    QJsonObject args{{key("safety_number"), safety}};
    QString command = QStringLiteral("team_confirm_owner");
    std::optional<QString> done = tr("Confirmed. What you write in this workspace's vaults now reaches its members.");
    QPointer self(this);
    // run() also returns when the object went away during its waits, so self is tested before
    // model_ is touched. The invitations are loaded after a failed command too.
    co_await run(std::move(command), std::move(args), std::move(done));
    // The workspace list's mark goes with the confirmation.
    if (self && model_) co_await model_->loadInvitations();
}

QCoro::Task<> TeamDetail::createVault() {
    QJsonObject args{{key("name"), vaultName_}};
    QString command = QStringLiteral("team_create_project");
    std::optional<QString> done = tr("Vault created.");
    co_await run(std::move(command), std::move(args), std::move(done));
}

// Sends nothing for a blank name or an unchanged one. Both the name and the title count as
// unchanged, because askNewName() fills the field with the title, which can differ from the stored
// name.
QCoro::Task<> TeamDetail::rename() {
    const QString name = text::trimBlank(newName_);
    const Workspace* w = page_.workspace ? &*page_.workspace : nullptr;
    if (name.isEmpty() || !w || name == w->name || name == w->title()) co_return;
    QJsonObject args{{key("name"), name}};
    QString command = QStringLiteral("team_rename");
    std::optional<QString> done;
    co_await run(std::move(command), std::move(args), std::move(done));
}

QCoro::Task<> TeamDetail::setRole(QString userID, QString role) {
    QJsonObject args{{key("user_id"), userID}, {key("role"), role}};
    QString command = QStringLiteral("team_role");
    std::optional<QString> done = tr("Role changed.");
    co_await run(std::move(command), std::move(args), std::move(done));
}

QCoro::Task<> TeamDetail::removeMember(QString userID) {
    QJsonObject args{{key("user_id"), userID}};
    QString command = QStringLiteral("team_remove");
    std::optional<QString> done = tr("Removed. The workspace's keys were changed.");
    co_await run(std::move(command), std::move(args), std::move(done));
}

QCoro::Task<> TeamDetail::cancelInvite(int position) {
    // The list may have been reloaded since the row was drawn, so the position is checked here.
    // With two invitations, 0 and 1 pass, while -1 and 2 do nothing.
    if (position < 0 || position >= invited_.size()) co_return;
    const QString id = json::text(invited_.at(position), key("invite_id"));
    QJsonObject args{{key("invite_id"), id}};
    QString command = QStringLiteral("team_cancel_invite");
    std::optional<QString> done;
    co_await run(std::move(command), std::move(args), std::move(done));
}

QCoro::Task<> TeamDetail::sendInvite() {
    QPointer self(this);
    const QString address = email_;
    // The chosen role counts only in a team workspace; elsewhere an invitation goes out with
    // "write".
    const QString role = page_.isTeam ? role_ : QStringLiteral("write");
    QJsonObject args{{key("email"), address}, {key("role"), role}};
    QString command = QStringLiteral("team_invite");
    std::optional<QString> done = tr("Invited %1. Confirm them here once they accept.").arg(address);
    co_await run(std::move(command), std::move(args), std::move(done));
    // run() clears problem_ at its start, so an empty one here means the command and its refresh
    // went through. Otherwise the address stays in the field for another try.
    if (self && !problem_) setEmail(QString());
}

QCoro::Task<> TeamDetail::moveVault(Vault vault) {
    QJsonObject args{{key("vault"), vault.id}};
    QString command = QStringLiteral("team_move_project");
    std::optional<QString> done = tr("%1 is now shared in this workspace.").arg(vault.name);
    co_await run(std::move(command), std::move(args), std::move(done));
}

// Refreshes the model first, then the team, in the same order as run() does after a command.
QCoro::Task<> TeamDetail::retry() {
    QPointer self(this);
    if (model_) co_await model_->reload(true);
    if (self) co_await load();
}

void TeamDetail::startLoad() {
    spawn(this, [this] { load(); });
}

void TeamDetail::askConfirm(int position) {
    // Refused while busy, because the running command may reload waiting_ and put another person
    // at this position.
    if (busy_ || position < 0 || position >= waiting_.size()) return;
    setConfirming(Waiting(waiting_.at(position)));
}

void TeamDetail::startConfirm() {
    if (!confirming_) return;
    // The lambda holds a copy, so clearing confirming_ when the dialog closes doesn't change who
    // gets confirmed.
    spawn(this, [this, person = *confirming_] { confirm(person); });
}

void TeamDetail::startConfirmOwner() {
    if (!ownerUnconfirmed()) return;
    // The number is copied now; a load during the command may replace team_.
    spawn(this, [this, safety = team_->ownerSafety] { confirmOwner(safety); });
}

void TeamDetail::askVaultName() {
    // Emptied before the dialog opens, so the name typed last time doesn't come back.
    setVaultName(QString());
    setNamingVault(true);
}

void TeamDetail::startCreateVault() {
    spawn(this, [this] { createVault(); });
}

void TeamDetail::askNewName() {
    // The title as shown is the starting text; accepting it as it stands makes rename() send
    // nothing.
    setNewName(page_.title);
    setRenaming(true);
}

void TeamDetail::startRename() {
    spawn(this, [this] { rename(); });
}

void TeamDetail::startSetRole(const QString& userID, const QString& role) {
    spawn(this, [this, userID, role] { setRole(userID, role); });
}

void TeamDetail::startRemoveMember(const QString& userID) {
    spawn(this, [this, userID] { removeMember(userID); });
}

void TeamDetail::startCancelInvite(int position) {
    spawn(this, [this, position] { cancelInvite(position); });
}

void TeamDetail::startSendInvite() {
    // Tested again at the moment of sending, whatever state the button was drawn in.
    if (!canSend()) return;
    spawn(this, [this] { sendInvite(); });
}

// The vault must still be among the candidates; an id that isn't does nothing. The vault is
// captured by value, since the reload after the command can rebuild the candidates while
// moveVault() is running.
void TeamDetail::startMoveVault(const QString& vaultID) {
    for (const Vault& v : page_.candidates)
        if (v.id == vaultID) {
            spawn(this, [this, v] { moveVault(v); });
            return;
        }
}

void TeamDetail::startLeave(bool remove) {
    spawn(this, [this, remove] { leave(remove); });
}

void TeamDetail::startRetry() {
    spawn(this, [this] { retry(); });
}

}  // namespace tb::app
