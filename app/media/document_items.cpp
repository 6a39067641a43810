/*
 * Paints in-memory pictures and PDF pages into Qt Quick items. A picture is scaled in each paint,
 * while a PDF page is rendered beforehand: a new document, page or size leads to request, which
 * asks the renderer for an image in device pixels, and the answer is stored for paint to draw. The
 * last size asked for ties this together, since it drops repeated requests and tells a current
 * answer from a stale one.
 */
#include "document_items.hpp"

#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfPageRenderer>
#include <QQuickWindow>
#include <cmath>

namespace tb::app {

PictureItem::PictureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void PictureItem::setImage(const QImage& image) {
    image_ = image;
    emit imageChanged();
    update();
}

QRectF PictureItem::fitted(QSizeF picture, QSizeF size) {
    // An empty picture or item gives an empty rectangle and avoids dividing by zero. A 400 by 200
    // picture in a 100 by 100 item takes the scale 0.25 and lands at (0, 25), 100 by 50.
    if (picture.isEmpty() || size.isEmpty()) return {};
    const qreal scale = std::min(size.width() / picture.width(), size.height() / picture.height());
    const QSizeF shown = picture * scale;
    return {(size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2, shown.width(), shown.height()};
}

void PictureItem::paint(QPainter* painter) {
    if (image_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(fitted(image_.size(), size()), image_);
}

PdfPageItem::PdfPageItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    renderer_ = new QPdfPageRenderer(this);
    renderer_->setRenderMode(QPdfPageRenderer::RenderMode::SingleThreaded);
    connect(renderer_, &QPdfPageRenderer::pageRendered, this,
            // Matched by page and size: a renderer of one thread answers
            // inside requestPage, before its id is known.
            [this](int page, QSize size, const QImage& image, QPdfDocumentRenderOptions, quint64) {
                if (page != page_ || size != askedSize_) return;
                const bool was = rendered();
                rendered_ = image;
                update();
                if (!was) emit renderedChanged();
            });
}

PdfPageItem::~PdfPageItem() = default;

void PdfPageItem::setDocument(QPdfDocument* document) {
    if (document == document_) return;
    document_ = document;
    renderer_->setDocument(document);
    rendered_ = {};
    // Forgotten so that request asks again, as the new document may be shown at the very size last
    // asked for.
    askedSize_ = {};
    emit documentChanged();
    emit layoutChanged();
    emit renderedChanged();
    request();
}

void PdfPageItem::setPage(int page) {
    if (page == page_) return;
    page_ = page;
    rendered_ = {};
    askedSize_ = {};
    emit pageChanged();
    emit layoutChanged();
    emit renderedChanged();
    request();
}

qreal PdfPageItem::pageHeight() const {
    if (!document_) return 0;
    const QSizeF points = document_->pagePointSize(page_);
    if (points.isEmpty()) return 0;
    return width() * points.height() / points.width();
}

void PdfPageItem::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickPaintedItem::geometryChange(now, before);
    // pageHeight follows the width alone, so a change of height announces nothing and a height
    // bound to pageHeight can settle.
    if (now.width() != before.width()) emit layoutChanged();
    request();
}

void PdfPageItem::request() {
    if (!document_ || width() <= 0 || height() <= 0) return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QSize pixels(std::lround(width() * ratio), std::lround(height() * ratio));
    if (pixels == askedSize_) return;
    // Set before the call, because the answer can arrive inside requestPage and is dropped unless
    // its size matches.
    askedSize_ = pixels;
    renderer_->requestPage(page_, pixels);
}

void PdfPageItem::paint(QPainter* painter) {
    painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
    if (rendered_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Until a resized page is answered, the previous image is stretched over the item.
    painter->drawImage(QRectF(0, 0, width(), height()), rendered_);
}

}  // namespace tb::app
