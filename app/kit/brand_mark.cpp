#include "brand_mark.hpp"

#include <QSvgRenderer>

#include "continuous_rect.hpp"

namespace tb::app::kit {

BrandMark::BrandMark(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(size_, size_);
}

void BrandMark::setSize(qreal size) {
    if (size == size_) return;
    size_ = size;
    setImplicitSize(size_, size_);
    emit sizeChanged();
    update();
}

bool BrandMark::valid() { return QSvgRenderer(QString::fromLatin1(artwork)).isValid(); }

void BrandMark::draw(QPainter& painter, const QRectF& square) {
    // A renderer per drawing: items paint on the render thread, and the
    // artwork is a few hundred bytes.
    QSvgRenderer renderer(QString::fromLatin1(artwork));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(continuous_rect_path(square, corner * std::min(square.width(), square.height())));
    renderer.render(&painter, square);
    painter.restore();
}

void BrandMark::paint(QPainter* painter) { draw(*painter, boundingRect()); }

}  // namespace tb::app::kit
