/*
 * Converts between texts and QR pictures: encode() builds a matrix of modules with libqrencode,
 * image() paints that matrix in grey, and decode() finds payloads with ZXing. The QImage form of
 * decode() flattens its picture to grey and passes it to the plane form. Failures come back as
 * empty results, and the functions share no state.
 */
#include "qr_codec.hpp"

#include <QPainter>
// text() as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <memory>
#include <qrencode.h>

namespace tb::app::QrCodec {

std::optional<Matrix> encode(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Data rather than a string: 8-bit mode over every byte, NUL included.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    // libqrencode gives null for empty data and for data too long for the largest symbol.
    if (!code || code->width <= 0) return std::nullopt;
    Matrix matrix;
    matrix.size = code->width;
    const std::size_t count = std::size_t(code->width) * std::size_t(code->width);
    matrix.dark.resize(count);
    // Each module is one byte whose lowest bit is the colour; the other bits describe the module's
    // role and must be masked off.
    for (std::size_t i = 0; i < count; ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QImage image(const QString& text) {
    const auto matrix = encode(text);
    if (!matrix) return {};
    const int side = matrix->size * pixels_per_module;
    QImage picture(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        // QImage pads its rows to a multiple of four bytes, so each row's start is asked for.
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < side; ++x)
            line[x] = matrix->at(x / pixels_per_module, y / pixels_per_module) ? 0 : 255;
    }
    return picture;
}

QStringList decode(const QImage& image) {
    if (image.isNull()) return {};
    // Transparent parts read as paper: a PDF page renders on a transparent
    // ground, and grey conversion would turn it black.
    QImage flat = image;
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        if (flat.isNull()) return {};
        flat.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so flat is no longer being
        // painted on when it is converted.
        QPainter(&flat).drawImage(0, 0, image);
    }
    const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) return {};
    // The stride goes along because of row padding: a picture 101 pixels wide has rows of 104
    // bytes.
    return decode(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()));
}

QStringList decode(const uchar* grey, int width, int height, int stride) {
    // A stride below the width would make rows overlap and is refused.
    if (!grey || width <= 0 || height <= 0 || stride < width) return {};
    QStringList payloads;
    try {
        const ZXing::ImageView view(grey, width, height, ZXing::ImageFormat::Lum, stride);
        const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode);
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid()) continue;
            const std::string text = result.text();
            if (!text.empty()) payloads << QString::fromStdString(text);
        }
    } catch (...) {
        // The decoder's failure counts as nothing found.
        return {};
    }
    return payloads;
}

}  // namespace tb::app::QrCodec
