/*
 * Runs the offer that links another device: it gets a code, shows it, waits for a device and sends
 * the user's answer, with the stage as the record of progress. Two counters tell late results from
 * wanted ones. offer() checks the run counter after each wait and answer() checks the showing
 * counter, so closed() advances both to silence them together. In offer() an error ends in Failed
 * unless it is a cancelled wait, which leaves the stage as it is.
 */
#include "setup_device.hpp"

#include <utility>

#include "app_error.hpp"
#include "app_model.hpp"

namespace tb::app {

bool comparable_code(const QString& code) {
    if (code.size() != 20) return false;
    // Compared by range because QChar::isDigit would also accept the digits of other scripts.
    for (const QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool cancelled_wait(const AppError& error) { return error.raw == QLatin1String("cancelled"); }

SetupDeviceSheetModel::SetupDeviceSheetModel(QObject* parent) : QObject(parent) {}

QObject* SetupDeviceSheetModel::modelObject() const { return model_; }

void SetupDeviceSheetModel::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void SetupDeviceSheetModel::setModel(AppModel* model) {
    if (model_ == model) return;
    model_ = model;
    emit modelChanged();
}

// Replaces all four texts, so one left out becomes empty; a name that is to stay must be passed
// again with each stage.
void SetupDeviceSheetModel::setStage(Stage stage, QString code, QString name, QString confirmation, QString message) {
    stage_ = stage;
    code_ = std::move(code);
    name_ = std::move(name);
    confirmation_ = std::move(confirmation);
    message_ = std::move(message);
    emit stageChanged();
}

void SetupDeviceSheetModel::failed(const AppError& error) { setStage(Stage::Failed, {}, {}, {}, error.message); }

void SetupDeviceSheetModel::open() {
    showings_.next();
    offer();
}

void SetupDeviceSheetModel::closed() {
    // Both counters move on before the cancel goes out, so a wait that it ends comes back to a
    // stale run and writes nothing.
    runs_.next();
    showings_.next();
    QPointer model = model_;
    spawn(this, [model] {
        if (model) model->offerCancel();
    });
}

void SetupDeviceSheetModel::newCode() {
    if (stage_ == Stage::Failed || stage_ == Stage::Expired) offer();
}

QCoro::Task<> SetupDeviceSheetModel::offer() {
    QPointer self(this);
    QPointer model = model_;
    const quint64 run = runs_.next();
    setStage(Stage::Starting);
    if (!model) co_return;
    const auto code = co_await model->offerStart();
    // A newer run or a closed sheet makes this one stale, and a stale run must not overwrite the
    // stage.
    if (!self || !runs_.current(run)) co_return;
    if (!code) {
        if (!cancelled_wait(code.error())) failed(code.error());
        co_return;
    }
    setStage(Stage::Showing, *code);
    if (!model) co_return;
    const auto event = co_await model->offerWait();
    if (!self || !runs_.current(run)) co_return;
    if (!event) {
        if (!cancelled_wait(event.error())) failed(event.error());
    } else if (event->expired) {
        setStage(Stage::Expired);
    } else {
        setStage(Stage::Asking, {}, event->name, event->confirmation);
    }
}

void SetupDeviceSheetModel::allow() {
    if (stage_ != Stage::Asking || !comparable()) return;
    answer(true);
}

void SetupDeviceSheetModel::refuse() {
    if (stage_ == Stage::Asking) answer(false);
}

QCoro::Task<> SetupDeviceSheetModel::answer(bool allow) {
    QPointer self(this);
    QPointer model = model_;
    const quint64 showing = showings_.next();
    const QString name = name_;
    if (allow) setStage(Stage::Sending, {}, name);
    if (!model) co_return;
    const auto answered = co_await model->offerAnswer(allow);
    if (!self || !showings_.current(showing)) co_return;
    if (!answered) failed(answered.error());
    else if (allow) setStage(Stage::Done, {}, name);
    else emit dismiss();
}

void SetupDeviceSheetModel::escape() {
    switch (stage_) {
    case Stage::Showing:
    case Stage::Failed:
    case Stage::Expired: emit dismiss(); break;
    case Stage::Asking: refuse(); break;
    default: break;
    }
}

void SetupDeviceSheetModel::enter() {
    switch (stage_) {
    case Stage::Done: emit dismiss(); break;
    case Stage::Failed:
    case Stage::Expired: newCode(); break;
    default: break;
    }
}

}  // namespace tb::app
