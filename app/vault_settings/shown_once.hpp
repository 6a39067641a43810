// A secret the one-time sheet shows once: a new service token or a
// webhook's signing secret. The page that made it closes its creation
// sheet, waits the hand-off pause and then shows it; replaced or forgotten,
// what is left of the text here is wiped, not just released.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace tb::app {

class ShownOnce {
public:
    // The creation sheet finishes closing before the one-time sheet opens.
    static constexpr std::chrono::milliseconds hand_off{400};

    const std::optional<QString>& value() const { return value_; }
    bool has() const { return value_.has_value(); }
    QString text() const { return value_.value_or(QString()); }

    // Replaces the text; `changed` tells the views, which let go of their
    // copies before the old text is wiped.
    template <class Changed>
    void set(std::optional<QString> next, Changed changed) {
        if (next == value_) return;
        std::optional<QString> old = std::exchange(value_, std::move(next));
        changed();
        if (old) std::fill(old->begin(), old->end(), QChar());
    }

    template <class Model>
    void copy(Model* model) const {
        if (value_ && model) model->clipboard().copy(*value_);
    }

    // The hand-off of a text just made: `closeSheet`, the pause on the
    // model's clock, then `show` with the text unless `page` went.
    template <class Page, class Model, class Close, class Show>
    static QCoro::Task<> handOff(Page* page, QPointer<Model> model, QString made, Close closeSheet, Show show) {
        QPointer<Page> self(page);
        closeSheet();
        if (model) co_await model->clock().sleep(hand_off);
        if (self) show(std::move(made));
    }

private:
    std::optional<QString> value_;
};

}  // namespace tb::app
