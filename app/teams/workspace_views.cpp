/*
 * Holds the state behind the workspace switcher and the new-workspace form, and passes their
 * commands to the app model. Model signals make the switcher rebuild one View value, which is
 * announced only if it differs from the last. In both classes a flag turns away a second command
 * while one runs, and a failure becomes a problem text through the account model. Coroutines keep
 * guarded pointers, since this object or the model may be gone when an await returns.
 */
#include "workspace_views.hpp"

#include "account.hpp"
#include "app_error.hpp"
#include "app_model.hpp"
#include "settings.hpp"
#include "tasks.hpp"
#include "text.hpp"
#include "window_calls.hpp"

namespace tb::app {

WorkspaceMenuModel::WorkspaceMenuModel(QObject* parent) : QObject(parent) {}

QObject* WorkspaceMenuModel::modelObject() const { return model_; }

void WorkspaceMenuModel::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void WorkspaceMenuModel::setModel(AppModel* model) {
    if (model_ == model) return;
    for (const auto& c : watched_) disconnect(c);
    watched_.clear();
    model_ = model;
    if (model)
        for (auto signal : {&AppModel::accountChanged, &AppModel::workspacesChanged, &AppModel::currentWorkspaceChanged,
                            &AppModel::ownWorkspaceChanged, &AppModel::invitationsChanged,
                            &AppModel::unconfirmedTeamsChanged, &AppModel::membersShownForChanged})
            watched_ << connect(model, signal, this, &WorkspaceMenuModel::derive);
    emit modelChanged();
    derive();
}

void WorkspaceMenuModel::derive() {
    View view;
    if (model_) {
        const auto current = model_->workspace();
        // The switcher needs both an account and at least one listed workspace; a signed-in
        // account with an empty list keeps it hidden.
        view.shown = model_->account().has_value() && !model_->workspaces().isEmpty();
        if (current) view.workspace = QVariant::fromValue(*current);
        view.title = current ? current->title() : tr("Personal");
        // One invitation not yet accepted is enough: with one accepted and one open, waiting is
        // true.
        for (const TeamInvite& invite : model_->invitations())
            if (!invite.accepted) view.waiting = true;
        view.showsMembers = model_->showsMembers();
        for (const Workspace& w : model_->workspaces())
            view.rows << QVariantMap{{"id", w.id},
                                     {"title", w.title()},
                                     {"roleName", w.roleName()},
                                     {"current", current && current->id == w.id},
                                     {"unconfirmed", model_->unconfirmedTeams().contains(w.id)},
                                     {"workspace", QVariant::fromValue(w)}};
    } else {
        view.title = tr("Personal");
    }
    // Many signals can lead here without a visible difference; returning early spares QML from
    // rebuilding the rows.
    if (view == view_) return;
    view_ = std::move(view);
    emit changed();
}

void WorkspaceMenuModel::setOpen(bool open) {
    if (open_ == open) return;
    open_ = open;
    emit openChanged();
}

void WorkspaceMenuModel::setCreating(bool creating) {
    if (creating_ == creating) return;
    creating_ = creating;
    emit creatingChanged();
}

void WorkspaceMenuModel::setProblemValue(const QVariant& value) {
    // Undefined and null from QML both clear the problem; any other value is stored as its text.
    setProblem(value.isValid() && !value.isNull() ? std::optional(value.toString()) : std::nullopt);
}

void WorkspaceMenuModel::setProblem(std::optional<QString> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void WorkspaceMenuModel::setSwitching(bool on) {
    if (switching_ == on) return;
    switching_ = on;
    emit switchingChanged();
}

void WorkspaceMenuModel::appeared() {
    QPointer model = model_;
    if (!model) return;
    // The lambda checks the guarded pointer again, as the model may be destroyed before it runs.
    spawn(this, [model] {
        if (model) model->loadWorkspaces();
    });
}

void WorkspaceMenuModel::choose(const QString& id) {
    setOpen(false);
    // The popover has closed by now even if the choice is dropped. This model check also serves
    // switchTo(), which uses the model without testing it.
    if (switching_ || !model_) return;
    switchTo(id);
}

// Call only with a model set. The id is taken by value so that it outlives the caller's string
// while the coroutine is suspended.
QCoro::Task<> WorkspaceMenuModel::switchTo(QString id) {
    QPointer self(this);
    QPointer model = model_;
    setSwitching(true);
    const auto switched = co_await model->switchWorkspace(std::move(id));
    if (!self) co_return;
    // Cleared on success and failure alike, or choose() would ignore every later row.
    setSwitching(false);
    if (!switched && model) setProblem(model->accountModel().explain(switched.error()));
}

void WorkspaceMenuModel::newWorkspace() {
    setOpen(false);
    setCreating(true);
}

void WorkspaceMenuModel::manageMembers() {
    setOpen(false);
    // The tab is stored before the window is asked to show, so the setting is already in place by
    // then.
    if (model_) model_->settings().set(QStringLiteral("settingsTab"), QStringLiteral("teams"));
    MainWindow::showSettings();
}

NewWorkspaceFormModel::NewWorkspaceFormModel(QObject* parent) : QObject(parent) {}

QObject* NewWorkspaceFormModel::modelObject() const { return model_; }

void NewWorkspaceFormModel::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void NewWorkspaceFormModel::setModel(AppModel* model) {
    if (model_ == model) return;
    model_ = model;
    emit modelChanged();
}

void NewWorkspaceFormModel::setName(QString name) {
    if (name_ == name) return;
    name_ = std::move(name);
    emit nameChanged();
}

void NewWorkspaceFormModel::setPlan(QString plan) {
    if (plan_ == plan) return;
    plan_ = std::move(plan);
    emit planChanged();
}

QString NewWorkspaceFormModel::prompt() const {
    // Every plan other than "family" gets the second example name; the prompt follows planChanged.
    return plan_ == QLatin1String("family") ? tr("The Smiths") : tr("Acme");
}

// Judges the trimmed name, so one of spaces alone does not count, while the field keeps what was
// typed.
bool NewWorkspaceFormModel::canCreate() const { return !text::trimBlank(name_).isEmpty(); }

void NewWorkspaceFormModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void NewWorkspaceFormModel::setProblem(std::optional<QString> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void NewWorkspaceFormModel::create() {
    if (!canCreate() || busy_ || !model_) return;
    // Set before the task is spawned, so a second Return in between finds the form busy and starts
    // nothing.
    setBusy(true);
    setProblem(std::nullopt);
    spawn(this, [this] { created(); });
}

QCoro::Task<> NewWorkspaceFormModel::created() {
    QPointer self(this);
    QPointer model = model_;
    // The model may have gone since create() checked it; busy must be cleared here or the form
    // would stay locked.
    if (!model) {
        setBusy(false);
        co_return;
    }
    const auto made = co_await model->createWorkspace(text::trimBlank(name_), plan_);
    if (!self) co_return;
    if (made) {
        emit dismiss();
        // A handler of dismiss may delete this form, so the pointer is checked after each signal
        // before any member is touched. Busy stays set through both signals, so a create() called
        // from a handler does nothing.
        if (!self) co_return;
        emit done();
        if (!self) co_return;
    } else if (model) {
        // The typed name and plan are kept after a failure, so the user can try again.
        setProblem(model->accountModel().explain(made.error()));
    }
    setBusy(false);
}

}  // namespace tb::app
