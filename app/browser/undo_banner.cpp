/*
 * Everything hangs on follow(), which runs when the model is set and whenever its offer changes.
 * It copies the offer into shown_, keeps the Ctrl+Z registration in step and signals QML. Undo
 * then works on a copy of that offer and announces the restored item on the app bus.
 */
#include "undo_banner.hpp"

#include "app_bus.hpp"
#include "app_model.hpp"
#include "json.hpp"
#include "undo_shortcuts.hpp"

namespace tb::app {

UndoBannerModel::UndoBannerModel(QObject* parent) : QObject(parent) {}

// The shared shortcuts must not keep a banner that no longer exists.
UndoBannerModel::~UndoBannerModel() { UndoShortcuts::shared().remove(this); }

QObject* UndoBannerModel::modelObject() const { return model_; }

void UndoBannerModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    disconnect(offers_);
    model_ = next;
    if (model_) offers_ = connect(model_, &AppModel::undoDeleteChanged, this, &UndoBannerModel::follow);
    emit modelChanged();
    // The signal reports only later changes, so an offer the new model already holds is fetched
    // here.
    follow();
}

void UndoBannerModel::follow() {
    std::optional<UndoDelete> now = model_ ? model_->undoDelete() : std::nullopt;
    // True for none after none, or for the same id again. It must be worked out before shown_ is
    // overwritten. An offer with the same id still replaces the copy, but without a signal or a
    // new registration.
    const bool same = now.has_value() == shown_.has_value() && (!now || now->id == shown_->id);
    shown_ = std::move(now);
    if (same) return;
    // A newer deletion is a new capsule: it takes Ctrl+Z from any older
    // banner.
    if (shown_) UndoShortcuts::shared().add(this);
    else UndoShortcuts::shared().remove(this);
    emit offerChanged();
}

bool UndoBannerModel::shown() const { return shown_.has_value(); }

QString UndoBannerModel::offerID() const { return shown_ ? shown_->id.toString(QUuid::WithoutBraces) : QString(); }

QString UndoBannerModel::name(const UndoDelete& offer) {
    return json::text(offer.trashed.raw, QLatin1String("name"));
}

QString UndoBannerModel::text() const { return shown_ ? tr("Deleted “%1”").arg(name(*shown_)) : QString(); }

void UndoBannerModel::undo() {
    if (shown_) undo(*shown_);
}

// The offer comes by value because shown_ may be cleared while the model works. Nothing of the
// banner is used after the await.
QCoro::Task<> UndoBannerModel::undo(UndoDelete offer) {
    QPointer<AppModel> model = model_;
    if (!model) co_return;
    // The model takes the offer away at once; a failure lands in its error.
    const std::optional<QString> id = co_await model->undo(std::move(offer));
    // No id means the restore failed, so nothing is selected.
    if (id) emit AppBus::shared().selectItem(*id);
}

}  // namespace tb::app
