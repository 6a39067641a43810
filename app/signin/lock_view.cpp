/*
 * Keeps the lock screen's state and decides when to unlock. setModel() and setShown() may come in
 * either order; once both are in place showing() resets the state and may start an unlock. Each
 * unlock runs through unlock(), where busy_ keeps a second one out. The coroutines can outlive
 * this object, so after a wait they check a QPointer before touching a member.
 */
#include "lock_view.hpp"

#include <utility>

#include "account.hpp"
#include "app_activity.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "notify.hpp"
#include "presence.hpp"
#include "tasks.hpp"
#include "vault_key.hpp"

namespace tb::app {

LockViewModel::LockViewModel(QObject* parent) : QObject(parent) {}

QObject* LockViewModel::modelObject() const { return model_; }

void LockViewModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // Links to the old model's activity and presence must go first, or they could still start
    // unlocks here for the new one.
    for (const auto& c : std::exchange(connections_, {})) disconnect(c);
    model_ = next;
    leftForPrompt_ = false;
    if (model_) {
        AppActivity& activity = model_->activity();
        Presence& presence = model_->vaultKey().presence();
        connections_ = {
            connect(&activity, &AppActivity::becameActive, this, &LockViewModel::becameActive),
            connect(&presence, &Presence::noPasswordChanged, this, &LockViewModel::noPasswordChanged),
            // The prompt's own window takes the focus; the activation when
            // it closes is no reason to ask again.
            connect(&activity, &AppActivity::resignedActive, this,
                    [this, &presence] { leftForPrompt_ = presence.prompting(); }),
            connect(model_, &QObject::destroyed, this, [this] {
                for (const auto& c : std::exchange(connections_, {})) disconnect(c);
            }),
        };
    }
    emit modelChanged();
    emit labelChanged();
    emit noPasswordChanged();
    if (shown_ && model_) showing();
}

void LockViewModel::setShown(bool shown) {
    if (!assign(shown_, shown, this, &LockViewModel::shownChanged)) return;
    if (shown_ && model_) showing();
}

// busy_ is not reset: an unlock still waiting keeps it, and the one started below then returns at
// once. The new run number makes a recovery reply still on its way stale, so it can't turn the
// page. Step and key are settled before the unlock, which tests both.
void LockViewModel::showing() {
    assign(failed_, false, this, &LockViewModel::failedChanged);
    assign(shake_, 0, this, &LockViewModel::shakeChanged);
    setConfirmErase(false);
    recoveryRuns_.next();
    setStep(Step::Unlock);
    lookForKey();
    // At launch the prompt comes up by itself; right after a lock made
    // here it waits for the button.
    if (model_->activity().active() && !model_->lockedHere()) spawn(this, [this] { unlock(); });
}

void LockViewModel::setConfirmErase(bool on) { assign(confirmErase_, on, this, &LockViewModel::confirmEraseChanged); }

bool LockViewModel::noPassword() const { return model_ && model_->vaultKey().presence().noPassword(); }

QObject* LockViewModel::accountObject() const { return model_ ? &model_->accountModel() : nullptr; }

void LockViewModel::setStep(Step step) { assign(step_, step, this, &LockViewModel::stepChanged); }

QString LockViewModel::unlockLabel() const {
    const QString method = model_ ? model_->vaultKey().presence().checkName() : QString();
    //: %1 is the presence check, as in "your password".
    return busy_ ? tr("Waiting for %1…").arg(method) : tr("Unlock with %1").arg(method);
}

void LockViewModel::lookForKey() {
    assign(keyExists_, model_ && model_->vaultKey().exists(), this, &LockViewModel::keyExistsChanged);
}

void LockViewModel::becameActive() {
    // Taken before the early return, so the flag covers one activation. Focus lost to the prompt
    // sets it; the prompt's closing clears it without an unlock; leaving with no prompt up and
    // coming back asks again.
    const bool fromPrompt = std::exchange(leftForPrompt_, false);
    if (!shown_ || !model_) return;
    lookForKey();
    if (!fromPrompt) spawn(this, [this] { unlock(); });
}

void LockViewModel::press() { unlock(); }

QCoro::Task<> LockViewModel::unlock() {
    QPointer self(this);
    // No prompt over the recovery pages.
    if (busy_ || !keyExists_ || !model_ || step_ != Step::Unlock) co_return;
    // Set before the wait, so a press or an activation while the prompt is up ends at the guard
    // above.
    assign(busy_, true, this, &LockViewModel::busyChanged);
    emit labelChanged();
    QPointer model = model_;
    const bool opened = co_await model->unlock();
    if (!self) co_return;
    assign(failed_, !opened, this, &LockViewModel::failedChanged);
    if (!opened) {
        // A second failure in a row leaves failed_ true and changes nothing there, but the count
        // goes from 1 to 2, so the view still gets a signal.
        ++shake_;
        emit shakeChanged();
    }
    assign(busy_, false, this, &LockViewModel::busyChanged);
    emit labelChanged();
}

void LockViewModel::erase() {
    setConfirmErase(false);
    eraseVault();
}

QCoro::Task<> LockViewModel::eraseVault() {
    QPointer self(this);
    QPointer model = model_;
    if (!model) co_return;
    co_await model->eraseVault();
    if (self) lookForKey();
}

void LockViewModel::useRecoveryCode() {
    if (!model_ || busy_) return;
    spawn(this, [this] { return toRecovery(); });
}

void LockViewModel::back() {
    // Makes a reply toRecovery() still waits for stale; otherwise it would leave the unlock page
    // again.
    recoveryRuns_.next();
    setStep(Step::Unlock);
}

QCoro::Task<> LockViewModel::toRecovery() {
    QPointer self(this);
    const quint64 run = recoveryRuns_.next();
    QString method = QStringLiteral("account_keys");
    const auto reply = co_await Core::call(std::move(method), QJsonObject{});
    if (!self || !recoveryRuns_.current(run)) co_return;
    // Nobody signed in is the usual failure: the e-mail code first.
    setStep(reply ? Step::Code : Step::SignIn);
}

}  // namespace tb::app
