/*
 * Turns the application model's state into what the account pane and the sync label show, and
 * passes the pane's buttons on to the account model. Giving AccountViewModel a model rewires its
 * signal connections; from then on a change of account or of the device code recomputes the pane,
 * and a change of account also reloads it while shown. SyncLabelModel recomputes its line on each
 * sync change and from a timed loop, and signals only when the result differs. Both hold the model
 * through a QPointer, so a destroyed model reads as none.
 */
#include "account_view.hpp"

#include <memory>
#include <utility>

#include "account.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "dates.hpp"
#include "notify.hpp"
#include "url_opener.hpp"

namespace tb::app {
namespace {

// A free coroutine that takes the guarded pointer by value: its frame owns the copy, so it depends
// on neither the view model nor the lambda that started it.
QCoro::Task<> load_account(QPointer<Account> account, CancelToken) {
    if (account) co_await account->load();
}

}  // namespace

AccountViewModel::AccountViewModel(QObject* parent) : QObject(parent) {}

QObject* AccountViewModel::modelObject() const { return model_; }

Account* AccountViewModel::account() const { return model_ ? &model_->accountModel() : nullptr; }

QObject* AccountViewModel::accountObject() const { return account(); }

void AccountViewModel::setModel(QObject* model) {
    // An object of another type casts to null and is treated as no model.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // The old model's connections go first, or its signals would keep driving this pane.
    for (const auto& c : std::exchange(connections_, {})) disconnect(c);
    model_ = next;
    if (model_) {
        Account* a = account();
        connections_ = {
            connect(model_, &AppModel::accountChanged, this, [this] {
                updatePane();
                load();
            }),
            connect(a, &Account::codeChanged, this, [this] {
                updatePane();
                emit userCodeChanged();
            }),
        };
    }
    emit modelChanged();
    // The code is read through the model, so a new model may change it without any codeChanged
    // from the account.
    emit userCodeChanged();
    updatePane();
    load();
}

void AccountViewModel::setShown(bool shown) {
    if (!assign(shown_, shown, this, &AccountViewModel::shownChanged)) return;
    if (shown_) load();
    else loads_.cancel();
}

void AccountViewModel::load() {
    if (!shown_ || !model_) return;
    // Keyed by the account's text, so each account has its own load.
    loads_.start(model_->accountText(), [account = QPointer(account())](CancelToken token) {
        return load_account(account, std::move(token));
    });
}

// An account wins over a waiting code: with both present the pane is SignedIn. Without a model it
// is SignedOut.
void AccountViewModel::updatePane() {
    Pane pane = Pane::SignedOut;
    if (model_ && model_->account()) pane = Pane::SignedIn;
    else if (model_ && account()->code()) pane = Pane::Waiting;
    assign(pane_, pane, this, &AccountViewModel::paneChanged);
}

QString AccountViewModel::userCode() const {
    Account* a = account();
    return a && a->code() ? a->code()->code : QString();
}

void AccountViewModel::setConfirmSignOut(bool on) {
    assign(confirmSignOut_, on, this, &AccountViewModel::confirmSignOutChanged);
}

void AccountViewModel::setConfirmDelete(bool on) {
    assign(confirmDelete_, on, this, &AccountViewModel::confirmDeleteChanged);
}

QString AccountViewModel::footnote() {
    //: %1 is the service's web address, such as tambrel.io.
    return tr("Opens %1 in your browser to continue with Apple, Google or an email link. Then confirm the code shown "
              "here.")
        .arg(Account::site().host());
}

void AccountViewModel::signIn() {
    Account* a = account();
    // Busy is shared with the e-mail and Google sign-ins, so one of those under way also blocks
    // this button.
    if (!a || a->busy()) return;
    a->signIn();
}

void AccountViewModel::cancel() {
    if (Account* a = account()) a->cancel();
}

void AccountViewModel::openPageAgain() {
    Account* a = account();
    if (a && a->code()) UrlOpener::current().openUrl(a->code()->url);
}

void AccountViewModel::syncNow() {
    // sync() sets syncing_ before it first waits, so a second click already finds it set.
    if (syncing_ || !model_) return;
    sync();
}

// Needs a model, which syncNow() checks first. The flag is cleared even if the pane was given
// another model during the reload.
QCoro::Task<> AccountViewModel::sync() {
    QPointer self(this);
    QPointer model(model_);
    assign(syncing_, true, this, &AccountViewModel::syncingChanged);
    co_await model->reload(true);
    if (self) assign(syncing_, false, this, &AccountViewModel::syncingChanged);
}

void AccountViewModel::signOut() {
    setConfirmSignOut(false);
    if (Account* a = account()) a->signOut();
}

void AccountViewModel::deleteAccount() {
    setConfirmDelete(false);
    if (Account* a = account()) a->deleteAccount();
}

SyncLabelModel::SyncLabelModel(QObject* parent) : QObject(parent) { update(); }

QObject* SyncLabelModel::modelObject() const { return model_; }

void SyncLabelModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    disconnect(syncWatch_);
    model_ = next;
    if (model_) syncWatch_ = connect(model_, &AppModel::syncChanged, this, &SyncLabelModel::update);
    emit modelChanged();
    update();
    // A new number retires the loop that sleeps on the old model's clock. The label was updated
    // just before because tick() sleeps first.
    if (shown_ && model_) tick(showing_ = showings_.next());
}

void SyncLabelModel::setShown(bool shown) {
    if (!assign(shown_, shown, this, &SyncLabelModel::shownChanged)) return;
    // Taken on hiding too: that alone makes the running loop stop at its next wake.
    showing_ = showings_.next();
    if (!shown_ || !model_) return;
    update();
    tick(showing_);
}

// The model is held locally, as model_ may be replaced during the sleep. An outdated loop may
// sleep out its 30 seconds, but it ends without updating.
QCoro::Task<> SyncLabelModel::tick(quint64 showing) {
    QPointer self(this);
    QPointer model(model_);
    while (self && model && showings_.current(showing)) {
        co_await model->clock().sleep(refresh);
        if (!self || !showings_.current(showing)) co_return;
        update();
    }
}

// The label's states are the sync's kinds, in the same order.
static_assert(int(SyncLabelModel::State::Synced) == int(Sync::Kind::Synced) &&
              int(SyncLabelModel::State::Offline) == int(Sync::Kind::Offline) &&
              int(SyncLabelModel::State::Off) == int(Sync::Kind::Off) &&
              int(SyncLabelModel::State::Syncing) == int(Sync::Kind::Syncing));

void SyncLabelModel::update() {
    const Sync sync = model_ ? model_->sync() : Sync::off();
    const QDateTime now = model_ ? model_->clock().wall() : QDateTime::currentDateTimeUtc();
    // The cast relies on the equal order asserted above.
    const State state = State(int(sync.kind));
    QString shown = text(sync, now);
    QString help = sync.kind == Sync::Kind::Offline ? sync.text : QString();
    // One signal serves all three values, so a tick that yields the same words notifies nobody.
    if (state == state_ && shown == text_ && help == help_) return;
    state_ = state;
    text_ = std::move(shown);
    help_ = std::move(help);
    emit changed();
}

QString SyncLabelModel::text(const Sync& sync, const QDateTime& now) {
    switch (sync.kind) {
    case Sync::Kind::Synced:
        return synced(sync.time, now);
    case Sync::Kind::Offline:
        return tr("Offline");
    case Sync::Kind::Off:
        return tr("Not signed in");
    case Sync::Kind::Syncing:
        return tr("Syncing…");
    }
    return {};
}

QString SyncLabelModel::synced(const QDateTime& at, const QDateTime& now) {
    // Whole seconds: 59 still reads "Up to date", 60 reads "Synced" with the time in words.
    if (at.secsTo(now) < 60) return tr("Up to date");
    //: %1 says how long ago, as in "5 minutes ago" or "yesterday".
    return tr("Synced %1").arg(DateStyles::relative(at, now));
}

}  // namespace tb::app
