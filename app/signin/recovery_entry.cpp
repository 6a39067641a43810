/*
 * Holds the typed body of a recovery code, has the model check it after each real change and opens
 * the vault with it. edit() stores only text that is already formatted, then ask() fetches the
 * verdict that submit() depends on.
 */
#include "recovery_entry.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "account.hpp"
#include "app_model.hpp"
#include "notify.hpp"

namespace tb::app {
namespace {

// text_ holds the body alone; this goes in front of it for both the check and the opening.
const QString prefix = QStringLiteral("TBR1-");

}  // namespace

RecoveryEntryModel::RecoveryEntryModel(QObject* parent) : QObject(parent) {}

QObject* RecoveryEntryModel::modelObject() const { return model_; }

void RecoveryEntryModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

QString RecoveryEntryModel::counter() const {
    // Dashes don't count: ABCD-EFGH has nine characters and one dash, so it shows as 8 of 66.
    const qsizetype typed = text_.size() - text_.count(QLatin1Char('-'));
    //: The characters typed of the code's 66.
    return tr("%1 of %2 characters").arg(typed).arg(body_length);
}

QString RecoveryEntryModel::edit(const QString& typed) {
    const QString f = RecoveryCodeInput::format(typed);
    // Nothing is stored yet: the field takes the formatted text, and its change calls edit() again
    // with text that now matches.
    if (f != typed) return f;
    // A character the format dropped left the text as it was: no change.
    if (!assign(text_, f, this, &RecoveryEntryModel::textChanged)) return f;
    assign(problem_, std::optional<QString>(), this, &RecoveryEntryModel::problemChanged);
    ask(f);
    return f;
}

QCoro::Task<> RecoveryEntryModel::ask(QString body) {
    QPointer self(this);
    QPointer model = model_;
    if (!model) co_return;
    const RecoveryCodeCheck answer = co_await model->checkRecoveryCode(prefix + body);
    // An answer for a text the field no longer holds is stale.
    if (!self || text_ != body) co_return;
    // An unchanged verdict emits nothing.
    if (check_ == answer) co_return;
    check_ = answer;
    emit checkChanged();
}

QVariant RecoveryEntryModel::pasted() const {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return {};
    return RecoveryCodeInput::format(text);
}

void RecoveryEntryModel::press() { submit(); }

QCoro::Task<> RecoveryEntryModel::submit() {
    QPointer self(this);
    QPointer model = model_;
    if (!check_.complete || busy_ || !model) co_return;
    assign(busy_, true, this, &RecoveryEntryModel::busyChanged);
    const auto opened = co_await model->openWithRecoveryCode(prefix + text_);
    if (!self) co_return;
    // If the model is gone there is no one to explain the error, but busy_ is still lowered below.
    if (!opened && model)
        assign(problem_, std::optional(model->accountModel().explain(opened.error())), this,
               &RecoveryEntryModel::problemChanged);
    assign(busy_, false, this, &RecoveryEntryModel::busyChanged);
}

}  // namespace tb::app
