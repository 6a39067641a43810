// Pictures and documents made in the test, for the viewer's and pages' cases.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSize>
#include <QStringList>

namespace tb::testing {

// A PNG of `size` in `back`, with a `box` over its middle half when given.
inline QByteArray png_picture(QSize size, QColor back, QColor box = {}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(back);
    if (box.isValid()) {
        QPainter p(&image);
        p.fillRect(QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2), box);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PDF written by Qt, a page for each text, centred near the page's top.
inline QByteArray pdf_pages(const QStringList& texts) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0) writer.newPage();
        p.drawText(QRect(0, 0, 2000, 600), Qt::AlignCenter, texts[i]);
    }
    p.end();
    return bytes;
}

}  // namespace tb::testing
