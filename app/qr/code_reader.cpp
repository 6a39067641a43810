#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <algorithm>

#include "code_scanner.hpp"
#include "qr_codec.hpp"

namespace tb::app {

namespace {

const CodeReader* used = nullptr;

// The page's size in pixels: 1800 on the longer side.
QSize page_image_size(QSizeF points) {
    const qreal longer = std::max(points.width(), points.height());
    const qreal scale = CodeReader::page_pixels / (longer > 1 ? longer : 1);
    return QSize(qRound(points.width() * scale), qRound(points.height() * scale));
}

}  // namespace

QImage CodeReader::render(QPdfDocument& document, int page, QSize size) const { return document.render(page, size); }

QStringList CodeReader::read(const QString& path) const {
    QList<QImage> images;
    QStringList candidates;
    bool read_as_pdf = false;
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        QPdfDocument document;
        if (document.load(path) == QPdfDocument::Error::None) {
            read_as_pdf = true;
            // The code as the core writes it, in ASCII and upper case only.
            const QRegularExpression code(QStringLiteral("TBR1(-[0-9A-Z]{6}){11}"));
            const int pages = std::min(document.pageCount(), pages_read);
            for (int page = 0; page < pages; ++page) {
                const QSize size = page_image_size(document.pagePointSize(page));
                if (!size.isEmpty()) {
                    QImage image = render(document, page, size);
                    if (!image.isNull()) images << std::move(image);
                }
                const QRegularExpressionMatch found = code.match(document.getAllText(page).text());
                if (found.hasMatch()) candidates << found.captured(0);
            }
        }
    }
    if (!read_as_pdf) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        QImage image = reader.read();
        if (!image.isNull()) images << std::move(image);
    }
    for (const QImage& image : images) candidates = QrCodec::decode(image) + candidates;
    return candidates;
}

const CodeReader& CodeReader::current() {
    static const CodeReader reader;
    return used ? *used : reader;
}

void CodeReader::use(const CodeReader* reader) { used = reader; }

}  // namespace tb::app
