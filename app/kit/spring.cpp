#include "spring.hpp"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace tb::app::kit {
namespace {

constexpr double settled_within = 0.001;
constexpr double longest = 10;  // seconds; a spring with hardly any damping is cut off there
// Qt 6.4's BezierSpline keeps room for ten cubic segments and writes past
// it with more.
constexpr int segments = 10;

bool usable(double response, double damping) {
    return std::isfinite(response) && std::isfinite(damping) && response > 0 && damping > 0;
}

}  // namespace

double Spring::position(double response, double damping, double t) {
    if (!usable(response, damping)) return 1;
    const double w0 = 2 * std::numbers::pi / response;
    const double decay = std::exp(-damping * w0 * t);
    if (damping < 1) {
        const double wd = w0 * std::sqrt(1 - damping * damping);
        return 1 - decay * (std::cos(wd * t) + damping * w0 / wd * std::sin(wd * t));
    }
    if (damping == 1) return 1 - decay * (1 + w0 * t);
    const double wd = w0 * std::sqrt(damping * damping - 1);
    return 1 - decay * (std::cosh(wd * t) + damping * w0 / wd * std::sinh(wd * t));
}

double Spring::settle_seconds(double response, double damping) {
    if (!usable(response, damping)) return 0;
    double last_out = 0;
    for (double t = 0; t <= longest; t += 0.001)
        if (std::abs(1 - position(response, damping, t)) >= settled_within) last_out = t;
    return std::min(last_out + 0.001, longest);
}

QEasingCurve Spring::curve(double response, double damping) {
    const double total = settle_seconds(response, damping);
    if (total <= 0) return QEasingCurve(QEasingCurve::Linear);
    // Cubic pieces through the motion with its slope at both ends of each.
    auto at = [&](double u) { return position(response, damping, u * total); };
    auto slope = [&](double u) {
        const double h = 1e-4;
        return (at(std::min(u + h, 1.0)) - at(std::max(u - h, 0.0))) / (std::min(u + h, 1.0) - std::max(u - h, 0.0));
    };
    QEasingCurve easing(QEasingCurve::BezierSpline);
    const double step = 1.0 / segments;
    for (int i = 0; i < segments; ++i) {
        const double u0 = i * step, u1 = (i + 1) * step;
        const double p0 = at(u0), p1 = i + 1 == segments ? 1.0 : at(u1);
        const double v0 = slope(u0), v1 = i + 1 == segments ? 0.0 : slope(u1);
        easing.addCubicBezierSegment(QPointF(u0 + step / 3, p0 + v0 * step / 3), QPointF(u1 - step / 3, p1 - v1 * step / 3),
                                     QPointF(u1, p1));
    }
    return easing;
}

Spring::Spring(QObject* parent) : QObject(parent) { update(); }

void Spring::setResponse(qreal response) {
    if (response_ == response) return;
    response_ = response;
    update();
}

void Spring::setDampingFraction(qreal damping) {
    if (damping_ == damping) return;
    damping_ = damping;
    update();
}

void Spring::update() {
    // Every row and button has springs of the same few kinds.
    static std::map<std::pair<qreal, qreal>, std::pair<int, QEasingCurve>> made;
    if (!usable(response_, damping_)) {
        duration_ = 0;
        easing_ = QEasingCurve(QEasingCurve::Linear);
        emit changed();
        return;
    }
    auto found = made.find({response_, damping_});
    if (found == made.end())
        found = made.emplace(std::pair(response_, damping_),
                             std::pair(int(std::lround(settle_seconds(response_, damping_) * 1000)),
                                       curve(response_, damping_)))
                    .first;
    duration_ = found->second.first;
    easing_ = found->second.second;
    emit changed();
}

}  // namespace tb::app::kit
