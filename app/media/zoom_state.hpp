// The zoom and pan of a picture page: a pinch (held between 1x and 6x), a
// drag that pans only above 1x, and a double-click between 1x and 2.5x.
// The view's handlers feed it; the view draws scale and shift.
#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace tb::app {

class ZoomState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal scale READ scale NOTIFY changed)
    Q_PROPERTY(qreal base READ base NOTIFY changed)
    Q_PROPERTY(QPointF offset READ offset NOTIFY changed)
    Q_PROPERTY(QPointF drag READ drag NOTIFY changed)
    // offset + drag: where the picture is moved to.
    Q_PROPERTY(QPointF shift READ shift NOTIFY changed)
    // The picture pans: only above 1x.
    Q_PROPERTY(bool pans READ pans NOTIFY changed)
    // The last change came from a double-click, which moves on the spring.
    Q_PROPERTY(bool animated READ animated NOTIFY changed)

public:
    static constexpr qreal smallest = 1;
    static constexpr qreal largest = 6;
    static constexpr qreal doubled = 2.5;
    static constexpr qreal drag_threshold = 10;
    // One notch of the wheel (120 eighths of a degree) zooms by this factor.
    static constexpr qreal wheel_step = 1.25;

    explicit ZoomState(QObject* parent = nullptr) : QObject(parent) {}

    qreal scale() const { return scale_; }
    qreal base() const { return base_; }
    QPointF offset() const { return offset_; }
    QPointF drag() const { return drag_; }
    QPointF shift() const { return offset_ + drag_; }
    bool pans() const { return scale_ > 1; }
    bool animated() const { return animated_; }

    // magnification is relative to the pinch's start.
    Q_INVOKABLE void pinchChanged(qreal magnification);
    Q_INVOKABLE void pinchEnded();
    // translation is from the drag's start; nothing moves at 1x or before
    // the drag has gone 10 points.
    Q_INVOKABLE void dragChanged(QPointF translation);
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void doubleClicked();
    // Ctrl + wheel: one pinch per event, by angleDelta eighths of a degree.
    Q_INVOKABLE void wheel(qreal angleDelta);
    // A new picture: 1x, no pan.
    Q_INVOKABLE void reset();

signals:
    void changed();

private:
    qreal scale_ = 1;
    qreal base_ = 1;
    QPointF offset_;
    QPointF drag_;
    bool dragging_ = false;
    bool animated_ = false;
};

}  // namespace tb::app
