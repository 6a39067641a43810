/*
 * Builds the text of a Wi-Fi join code from a stored network item, and paints the QR modules of a
 * given text. The payload passes from forEntry through payload and escape; QrCode encodes when its
 * text changes, and painting only reads the kept matrix.
 */
#include "wifi_qr.hpp"
#include <cmath>

#include <QPainter>

#include "text.hpp"

namespace tb::app {

// Works by grapheme, so a reserved character joined with a combining mark is left as it is. "a;b"
// becomes "a\;b".
QString WifiQR::escape(const QString& text) {
    static const QString reserved = QStringLiteral("\\;,:\"");
    QString out;
    out.reserve(text.size());
    for (const QString& g : text::graphemes(text)) {
        if (g.size() == 1 && reserved.contains(g.front())) out += QLatin1Char('\\');
        out += g;
    }
    return out;
}

QString WifiQR::payload(const QString& ssid, const QString& password, const QString& security, bool hidden) {
    // Any other value, an empty one included, is written as WPA.
    const QString type = security == QLatin1String("none") ? QStringLiteral("nopass")
                         : security == QLatin1String("wep") ? QStringLiteral("WEP")
                                                            : QStringLiteral("WPA");
    QString out = QStringLiteral("WIFI:T:") + type + QStringLiteral(";S:") + escape(ssid) + QLatin1Char(';');
    if (type != QLatin1String("nopass")) out += QStringLiteral("P:") + escape(password) + QLatin1Char(';');
    out += QStringLiteral("H:") + (hidden ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(";;");
    return out;
}

QString WifiQR::forEntry(const Entry& entry) {
    return payload(entry.detail(QStringLiteral("ssid")), entry.detail(QStringLiteral("value")),
                   entry.detail(QStringLiteral("security")), entry.detail(QStringLiteral("hidden")) == QLatin1String("true"));
}

QrCode::QrCode(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setSmooth(false);
}

void QrCode::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // Encoded before the signal, because modules is also announced by textChanged and reads the
    // matrix.
    matrix_ = QrCodec::encode(text);
    emit textChanged();
    update();
}

void QrCode::paint(QPainter* painter) {
    const QRectF box = boundingRect();
    painter->fillRect(box, Qt::white);
    if (!matrix_ || matrix_->size <= 0) return;
    // Whole pixels a module where the item is large enough, so every
    // module has the same size.
    const qreal side = std::min(box.width(), box.height());
    // For 29 modules in a side of 100, cell is floor(3.45) = 3, the code is 87 wide and the margin
    // round(6.5) = 7. Below 29 the cell is a fraction of a pixel.
    const qreal cell = side >= matrix_->size ? std::floor(side / matrix_->size) : side / matrix_->size;
    const qreal offX = std::round((box.width() - cell * matrix_->size) / 2);
    const qreal offY = std::round((box.height() - cell * matrix_->size) / 2);
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < matrix_->size; ++y)
        for (int x = 0; x < matrix_->size; ++x)
            if (matrix_->at(x, y)) painter->fillRect(QRectF(offX + x * cell, offY + y * cell, cell, cell), Qt::black);
}

}  // namespace tb::app
