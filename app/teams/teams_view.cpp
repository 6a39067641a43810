/*
 * Picks the members tab's page from the app model's account and current workspace, and reloads the
 * workspace list, then the account. Model signals lead to derive(), which writes page and team id
 * together and signals once for both. Until appear() has run, a new model or a changed account
 * updates the page but starts no refresh.
 */
#include "teams_view.hpp"

#include "account.hpp"
#include "app_model.hpp"
#include "settings.hpp"

namespace tb::app {

TeamsViewModel::TeamsViewModel(QObject* parent) : QObject(parent) {}

QObject* TeamsViewModel::modelObject() const { return model_; }

void TeamsViewModel::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void TeamsViewModel::setModel(AppModel* model) {
    if (model_ == model) return;
    // Without this a replaced model would go on driving derive() and starting refreshes here.
    for (const auto& c : watched_) disconnect(c);
    watched_.clear();
    model_ = model;
    if (model) {
        for (auto signal : {&AppModel::workspacesChanged, &AppModel::currentWorkspaceChanged,
                            &AppModel::ownWorkspaceChanged, &AppModel::membersShownForChanged})
            watched_ << connect(model, signal, this, &TeamsViewModel::derive);
        watched_ << connect(model, &AppModel::accountChanged, this, &TeamsViewModel::accountChanged);
    }
    emit modelChanged();
    derive();
    if (shown_) spawn(this, [this] { refresh(); });
}

TeamsViewModel::Page TeamsViewModel::pageFor(const AppModel& model) {
    if (!model.account()) return Page::SignedOut;
    const bool current = model.workspace().has_value();
    if (current && !model.showsMembers()) return Page::Invite;
    // Signed in but without a current workspace; the Invite page needs a workspace whose members
    // are not shown.
    if (!current) return Page::Waiting;
    return Page::Team;
}

void TeamsViewModel::derive() {
    const Page page = model_ ? pageFor(*model_) : Page::SignedOut;
    // Page::Team implies both a model and a current workspace, so neither needs a test before the
    // dereference.
    const QString id = page == Page::Team ? model_->workspace()->id : QString();
    if (page == page_ && id == teamID_) return;
    page_ = page;
    teamID_ = id;
    emit pageChanged();
}

void TeamsViewModel::accountChanged() {
    derive();
    if (!shown_) return;
    // The running refresh is stale at once; the next starts once the
    // model has finished its own change.
    runs_.next();
    spawn(this, [this] { refresh(); });
}

void TeamsViewModel::appear() {
    if (shown_) return;
    shown_ = true;
    refresh();
}

void TeamsViewModel::signIn() {
    if (model_) model_->settings().set(QStringLiteral("settingsTab"), QStringLiteral("account"));
}

void TeamsViewModel::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    emit loadingChanged();
}

QCoro::Task<> TeamsViewModel::refresh() {
    QPointer self(this);
    QPointer model = model_;
    // Taking a number makes each earlier run stale; it stops at its next check after an await.
    const quint64 run = runs_.next();
    setLoading(true);
    if (!model) co_return;
    co_await model->loadWorkspaces();
    if (!self || !model || !runs_.current(run)) co_return;
    co_await model->accountModel().load();
    // A stale run leaves loading set, because the newer run still needs it and clears it at its
    // own end.
    if (!self || !runs_.current(run)) co_return;
    setLoading(false);
}

}  // namespace tb::app
