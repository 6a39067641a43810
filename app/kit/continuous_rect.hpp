// A rounded rectangle with continuous (curvature-smoothed) corners: fill,
// a border inside the shape, and optionally the area outside the corners
// painted over, which ends content at the corners where a clip would need
// a shader.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tb::app::kit {

// A radius of at least half the shorter side gives a capsule.
QPainterPath continuous_rect_path(const QRectF& rect, qreal radius);

class ContinuousRect : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY changed)
    Q_PROPERTY(QColor borderColor MEMBER border_color_ NOTIFY changed)
    Q_PROPERTY(qreal borderWidth MEMBER border_width_ NOTIFY changed)
    // What lies behind the shape; painted outside its corners when not
    // transparent.
    Q_PROPERTY(QColor outside MEMBER outside_ NOTIFY changed)

public:
    explicit ContinuousRect(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QColor color_ = Qt::transparent;
    qreal radius_ = 0;
    QColor border_color_ = Qt::transparent;
    qreal border_width_ = 0;
    QColor outside_ = Qt::transparent;
};

}  // namespace tb::app::kit
