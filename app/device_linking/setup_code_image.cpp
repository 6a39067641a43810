/*
 * Turns a text into a QR picture once per change and paints it centred at the largest size that
 * fits.
 */
#include "setup_code_image.hpp"

#include <QPainter>

#include "qr_codec.hpp"

namespace tb::app {

SetupCodeImage::SetupCodeImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(false); }

void SetupCodeImage::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    image_ = text.isEmpty() ? QImage() : QrCodec::image(text);
    emit textChanged();
    update();
}

void SetupCodeImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    // A 25 by 25 picture in a 200 by 100 item becomes 100 by 100, drawn at x 50, y 0.
    QSizeF size = image_.size();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF box((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(box, image_);
}

}  // namespace tb::app
