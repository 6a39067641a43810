#include "save_kit_step.hpp"

#include <QJsonObject>

#include "app_model.hpp"
#include "core.hpp"
#include "emergency_kit.hpp"
#include "json.hpp"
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
    // The model learns the account with the vault, after this step; the
    // core's status already names it, and the kit says which account it
    // opens.
    std::optional<QString> account = model->account();
    if (!account) {
        const auto status = co_await Core::call(QStringLiteral("status"));
        if (!self) co_return;
        if (status) account = json::maybe_text(json::object(status->toObject(), QLatin1String("account")),
                                               QLatin1String("email"));
    }
    const bool saved = co_await EmergencyKit::current().offer(kit_, std::move(account));
    if (!self) co_return;
    assign(saving_, false, this, &SaveKitStepModel::savingChanged);
    if (saved && model) co_await model->refresh();
}

}  // namespace tb::app
