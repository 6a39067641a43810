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
    // Each image's QR payloads go in front of what was found before; an
    // image is read as soon as it is made, so one is held at a time.
    QStringList payloads;
    const auto scan = [&payloads](const QImage& image) {
        if (!image.isNull()) payloads = QrCodec::decode(image) + payloads;
    };
    QStringList texts;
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
                if (!size.isEmpty()) scan(render(document, page, size));
                const QRegularExpressionMatch found = code.match(document.getAllText(page).text());
                if (found.hasMatch()) texts << found.captured(0);
            }
        }
    }
    if (!read_as_pdf) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        scan(reader.read());
    }
    return payloads + texts;
}

const CodeReader& CodeReader::current() {
    static const CodeReader reader;
    return used ? *used : reader;
}

void CodeReader::use(const CodeReader* reader) { used = reader; }

}  // namespace tb::app
