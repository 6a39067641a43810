#include "save_kit_step.hpp"

#include "app_model.hpp"
#include "emergency_kit.hpp"
#include "notify.hpp"

namespace tb::app {

SaveKitStepModel::SaveKitStepModel(QObject* parent) : QObject(parent) {}

QObject* SaveKitStepModel::modelObject() const { return model_; }

void SaveKitStepModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

void SaveKitStepModel::setKit(const RecoveryKit& kit) { assign(kit_, kit, this, &SaveKitStepModel::kitChanged); }

void SaveKitStepModel::press() { save(); }

void SaveKitStepModel::notNow() {
    if (model_) model_->refresh();
}

QCoro::Task<> SaveKitStepModel::save() {
    QPointer self(this);
    QPointer model = model_;
    if (saving_ || !model) co_return;
    assign(saving_, true, this, &SaveKitStepModel::savingChanged);
    const bool saved = co_await EmergencyKit::current().offer(kit_, model->account());
    if (!self) co_return;
    assign(saving_, false, this, &SaveKitStepModel::savingChanged);
    if (saved && model) co_await model->refresh();
}

}  // namespace tb::app
