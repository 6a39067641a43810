// The front end's QR codes: a text's module matrix and its picture
// (libqrencode, level M, 8-bit mode over the UTF-8 bytes), and the QR
// payloads found in a picture (ZXing-C++). Safe on any thread.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tb::app::QrCodec {

// The square of modules, row by row; true is dark. No quiet zone.
struct Matrix {
    int size = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

inline constexpr int pixels_per_module = 12;

// None when the text does not fit a QR code.
std::optional<Matrix> encode(const QString& text);
// The matrix at 12 × 12 pixels a module, black on white, without a quiet
// zone; a null image when encode gives none.
QImage image(const QString& text);
// Every QR payload in the picture, in the decoder's order; symbols
// without text are left out and a failed read finds none.
QStringList decode(const QImage& image);
// The same over a plane of grey bytes, one per pixel, stride bytes a row.
QStringList decode(const uchar* grey, int width, int height, int stride);

}  // namespace tb::app::QrCodec
