// The product mark: the one SVG of the kit's resources, drawn to fill a
// square and clipped to a rounded rectangle with continuous corners whose
// radius is 0.23 of the side. Views show it as BrandMark; pages drawn
// elsewhere (the Emergency Kit) call draw().
#pragma once

#include <QPainter>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tb::app::kit {

class BrandMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool valid READ valid CONSTANT)

public:
    static constexpr char artwork[] = ":/Tambrel/Kit/BrandMark.svg";
    static constexpr qreal corner = 0.23;

    explicit BrandMark(QQuickItem* parent = nullptr);

    // Points on each side; also the implicit size.
    qreal size() const { return size_; }
    void setSize(qreal size);
    // Whether the artwork reads as SVG.
    static bool valid();
    // The mark filling square.
    static void draw(QPainter& painter, const QRectF& square);

    void paint(QPainter* painter) override;

signals:
    void sizeChanged();

private:
    qreal size_ = 84;
};

}  // namespace tb::app::kit
