#include "continuous_rect.hpp"

#include <QPainter>
#include <algorithm>

namespace tb::app::kit {
namespace {

// A continuous corner runs 1.528665 radii along each side: a short cubic
// into an arc and out again, so curvature has no jump where the side ends.
constexpr qreal reach = 1.52866483;

// The top-right corner in units of the radius, from the top side down to
// the right side, as three cubics (control, control, end), mirrored for
// the other corners.
struct Cubic {
    QPointF c1, c2, end;
};
constexpr Cubic corner[] = {
    {{-1.08849323, 0}, {-0.86840689, 0}, {-0.66993427, 0.06549600}},
    {{-0.37282392, 0.16905899}, {-0.16905899, 0.37282392}, {-0.06549600, 0.66993427}},
    {{0, 0.86840689}, {0, 1.08849323}, {0, reach}},
};

}  // namespace

QPainterPath continuous_rect_path(const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    radius = std::max<qreal>(radius, 0);
    if (radius >= half) {
        path.addRoundedRect(rect, half, half);
        return path;
    }
    if (radius * reach > half) {
        path.addRoundedRect(rect, radius, radius);
        return path;
    }
    // Each corner: its point, and the directions of "along the side before"
    // (x of the table) and "towards the side after" (y of the table).
    struct Frame {
        QPointF at, x, y;
    };
    const Frame frames[] = {
        {rect.topRight(), {1, 0}, {0, 1}},
        {rect.bottomRight(), {0, 1}, {-1, 0}},
        {rect.bottomLeft(), {-1, 0}, {0, -1}},
        {rect.topLeft(), {0, -1}, {1, 0}},
    };
    auto map = [&](const Frame& f, QPointF p) { return f.at + radius * (p.x() * f.x + p.y() * f.y); };
    path.moveTo(rect.left() + radius * reach, rect.top());
    for (const Frame& f : frames) {
        path.lineTo(map(f, {-reach, 0}));
        for (const Cubic& c : corner) path.cubicTo(map(f, c.c1), map(f, c.c2), map(f, c.end));
    }
    path.closeSubpath();
    return path;
}

ContinuousRect::ContinuousRect(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &ContinuousRect::changed, this, [this] { update(); });
}

void ContinuousRect::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = boundingRect();
    const QPainterPath shape = continuous_rect_path(box, radius_);
    if (outside_.alpha() > 0) {
        QPainterPath around;
        around.addRect(box);
        painter->fillPath(around.subtracted(shape), outside_);
    }
    if (color_.alpha() > 0) painter->fillPath(shape, color_);
    if (border_width_ > 0 && border_color_.alpha() > 0) {
        const qreal inset = border_width_ / 2;
        painter->setPen(QPen(border_color_, border_width_));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(continuous_rect_path(box.adjusted(inset, inset, -inset, -inset), std::max<qreal>(radius_ - inset, 0)));
    }
}

}  // namespace tb::app::kit
