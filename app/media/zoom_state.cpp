/*
 * Turns pinch, drag, wheel and double-click input into a scale and a shift. Gestures work on
 * temporary values, and their end commits them: scale_ into base_, drag_ into offset_. Each change
 * is announced through the one signal.
 */
#include "zoom_state.hpp"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace tb::app {

void ZoomState::pinchChanged(qreal magnification) {
    // The factor applies to base_, not to the running scale_, so updates do not compound: base 2
    // with magnification 4 gives 8, held to 6.
    scale_ = std::max(std::min(base_ * magnification, largest), smallest);
    animated_ = false;
    emit changed();
}

void ZoomState::pinchEnded() {
    base_ = scale_;
    // Back at 1x the picture is centred again, since it could not be panned back there.
    if (scale_ == 1) offset_ = {};
    animated_ = false;
    emit changed();
}

void ZoomState::dragChanged(QPointF translation) {
    if (!pans()) return;
    if (!dragging_ && QLineF({}, translation).length() < drag_threshold) return;
    dragging_ = true;
    drag_ = translation;
    animated_ = false;
    emit changed();
}

void ZoomState::dragEnded() {
    dragging_ = false;
    offset_ += drag_;
    drag_ = {};
    animated_ = false;
    emit changed();
}

void ZoomState::doubleClicked() {
    scale_ = scale_ > 1 ? 1 : doubled;
    base_ = scale_;
    if (scale_ == 1) offset_ = {};
    animated_ = true;
    emit changed();
}

void ZoomState::wheel(qreal angleDelta) {
    if (angleDelta == 0) return;
    // Two notches, 240, give 1.25 squared, a factor of 1.5625; ending the pinch at once makes the
    // next event build on it.
    pinchChanged(std::pow(wheel_step, angleDelta / 120));
    pinchEnded();
}

void ZoomState::reset() {
    scale_ = base_ = 1;
    offset_ = drag_ = {};
    dragging_ = animated_ = false;
    emit changed();
}

}  // namespace tb::app
