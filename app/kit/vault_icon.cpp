#include "vault_icon.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "symbol.hpp"

namespace tb::app::kit {
namespace {

QFont symbol_font_like(const QFont& font) {
    QFont symbols(QString::fromLatin1(symbol_font));
    if (font.pixelSize() > 0) symbols.setPixelSize(font.pixelSize());
    else symbols.setPointSizeF(font.pointSizeF());
    return symbols;
}

// The glyph's outline, on the baseline at the font's ascent as a text item
// lays it out.
QPainterPath glyph(const QFont& font, const QString& name) {
    QPainterPath path;
    path.addText(QPointF(0, QFontMetricsF(font).ascent()), font, symbol_glyph(name));
    return path;
}

// path scaled, aspect kept, to fit frame and centred on it.
QPainterPath fitted(const QPainterPath& path, const QRectF& frame) {
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty()) return {};
    const qreal scale = std::min(frame.width() / bounds.width(), frame.height() / bounds.height());
    QTransform t;
    t.translate(frame.center().x(), frame.center().y());
    t.scale(scale, scale);
    t.translate(-bounds.center().x(), -bounds.center().y());
    return t.map(path);
}

}  // namespace

LockPlacement place_lock(const QRectF& folder) {
    const qreal W = folder.width(), H = folder.height();
    const qreal h = H * 0.62, w = h * 0.8;
    const QRectF lock(folder.left() + W - w * 0.8, folder.top() + H - h * 0.86, w, h);
    const qreal s = std::max(h * 0.14, 1.0);
    return {lock, lock.adjusted(-s, -s, s, s)};
}

LockedFolder::LockedFolder(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &LockedFolder::colorChanged, this, [this] { update(); });
    setFont(font_);
}

void LockedFolder::setFont(const QFont& font) {
    font_ = font;
    const QFontMetricsF metrics(symbol_font_like(font));
    setImplicitWidth(metrics.horizontalAdvance(symbol_glyph(QStringLiteral("folder"))));
    setImplicitHeight(metrics.height());
    emit fontChanged();
    update();
}

void LockedFolder::paint(QPainter* painter) {
    const QFont symbols = symbol_font_like(font_);
    const QPainterPath folder = glyph(symbols, QStringLiteral("folder"));
    const QPainterPath lock = glyph(symbols, QStringLiteral("lock.fill"));
    const LockPlacement place = place_lock(folder.boundingRect());
    // The cut goes through the folder only, so it is made on a layer of its
    // own.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage layer((boundingRect().size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(folder, color_);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.fillPath(fitted(lock, place.cut), Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillPath(fitted(lock, place.lock), color_);
    p.end();
    painter->drawImage(QPointF(0, 0), layer);
}

}  // namespace tb::app::kit
