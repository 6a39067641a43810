#include "breach_watch_settings.hpp"

#include "app_model.hpp"

namespace tb::app {

BreachWatchSettings::BreachWatchSettings(QObject* parent) : QObject(parent) {}

QObject* BreachWatchSettings::modelObject() const { return model_; }

void BreachWatchSettings::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

void BreachWatchSettings::load() {
    if (model_) model_->loadBreachWatch();
}

// Started at once: the model shows the new value before the switch looks
// at it again.
void BreachWatchSettings::turn(bool on) {
    if (model_) model_->setBreachWatch(on);
}

}  // namespace tb::app
