#include "lock_view.hpp"

#include <utility>

#include "app_activity.hpp"
#include "app_model.hpp"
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
    for (const auto& c : std::exchange(connections_, {})) disconnect(c);
    model_ = next;
    leftForPrompt_ = false;
    if (model_) {
        AppActivity& activity = model_->activity();
        Presence& presence = model_->vaultKey().presence();
        connections_ = {
            connect(&activity, &AppActivity::becameActive, this, &LockViewModel::becameActive),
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
    if (shown_ && model_) showing();
}

void LockViewModel::setShown(bool shown) {
    if (!assign(shown_, shown, this, &LockViewModel::shownChanged)) return;
    if (shown_ && model_) showing();
}

void LockViewModel::showing() {
    assign(failed_, false, this, &LockViewModel::failedChanged);
    assign(shake_, 0, this, &LockViewModel::shakeChanged);
    setConfirmErase(false);
    lookForKey();
    // At launch the prompt comes up by itself; right after a lock made
    // here it waits for the button.
    if (model_->activity().active() && !model_->lockedHere()) spawn(this, [this] { unlock(); });
}

void LockViewModel::setConfirmErase(bool on) { assign(confirmErase_, on, this, &LockViewModel::confirmEraseChanged); }

QString LockViewModel::unlockLabel() const {
    const QString method = model_ ? model_->vaultKey().presence().checkName() : QString();
    //: %1 is the presence check, as in "your password".
    return busy_ ? tr("Waiting for %1…").arg(method) : tr("Unlock with %1").arg(method);
}

void LockViewModel::lookForKey() {
    assign(keyExists_, model_ && model_->vaultKey().exists(), this, &LockViewModel::keyExistsChanged);
}

void LockViewModel::becameActive() {
    const bool fromPrompt = std::exchange(leftForPrompt_, false);
    if (!shown_ || !model_) return;
    lookForKey();
    if (!fromPrompt) spawn(this, [this] { unlock(); });
}

void LockViewModel::press() { unlock(); }

QCoro::Task<> LockViewModel::unlock() {
    QPointer self(this);
    if (busy_ || !keyExists_ || !model_) co_return;
    assign(busy_, true, this, &LockViewModel::busyChanged);
    emit labelChanged();
    QPointer model = model_;
    const bool opened = co_await model->unlock();
    if (!self) co_return;
    assign(failed_, !opened, this, &LockViewModel::failedChanged);
    if (!opened) {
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

}  // namespace tb::app
