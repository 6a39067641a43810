// The QR codec: matrices at level M over UTF-8 bytes, pictures of 12
// pixels a module, and payloads found (or not) in pictures.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "kit_files.hpp"
#include "media/made_files.hpp"
#include "qr_codec.hpp"

namespace qr_codec_test {

namespace QrCodec = tb::app::QrCodec;

// The picture on white with a quiet zone of four modules.
QImage with_margin(const QImage& code) {
    const int margin = 4 * QrCodec::pixels_per_module;
    QImage out(code.width() + 2 * margin, code.height() + 2 * margin, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter(&out).drawImage(margin, margin, code);
    return out;
}

TEST(QrCodec, RoundTripsUtf8AtLevelM) {
    for (const QString& text : {QStringLiteral("Grüße aus Köln — 東京 ☕"), QStringLiteral("TBR1-ABCDEF"),
                                QStringLiteral("tbjoin1:x")}) {
        const auto matrix = QrCodec::encode(text);
        ASSERT_TRUE(matrix) << text.toStdString();
        const QImage image = QrCodec::image(text);
        EXPECT_EQ(image.size(), QSize(matrix->size * 12, matrix->size * 12));
        // Every pixel of a module has the module's colour.
        EXPECT_EQ(image.pixelColor(12 * 3 + 11, 12 * 3), QColor(Qt::black)) << "finder centre";
        EXPECT_EQ(image.pixelColor(12 * 7 + 5, 12 * 7 + 5), QColor(Qt::white)) << "separator";

        const QImage framed = with_margin(image);
        EXPECT_EQ(QrCodec::decode(framed), QStringList{text});
        // The level as an independent reader of the symbol sees it.
        const auto read = tb::testing::zxing_read(framed);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read.front(), std::pair(text, QStringLiteral("M")));
    }
}

TEST(QrCodec, TooMuchTextGivesNoCode) {
    // Version 40 at level M holds 2331 bytes.
    EXPECT_TRUE(QrCodec::encode(QString(2331, 'a')));
    EXPECT_FALSE(QrCodec::encode(QString(2332, 'a')));
    EXPECT_TRUE(QrCodec::image(QString(2332, 'a')).isNull());
}

TEST(QrCodec, PicturesWithoutACodeGiveNothing) {
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage picture;
    picture.loadFromData(tb::testing::png_picture({640, 480}, QColor(40, 90, 160), QColor(230, 200, 40)));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(QrCodec::decode(QImage()), QStringList());
    EXPECT_EQ(QrCodec::decode(blank), QStringList());
    EXPECT_EQ(QrCodec::decode(picture), QStringList());
    // A code cut in half is no code.
    const QImage code = with_margin(QrCodec::image(QStringLiteral("half of it")));
    EXPECT_EQ(QrCodec::decode(code.copy(0, 0, code.width() / 2, code.height())), QStringList());
}

TEST(QrCodec, ReadsTransparentPartsAsPaper) {
    // Black modules on a transparent ground, as a PDF page renders.
    const QImage code = QrCodec::image(QStringLiteral("on glass"));
    QImage glass(code.width() + 96, code.height() + 96, QImage::Format_ARGB32);
    glass.fill(Qt::transparent);
    QPainter p(&glass);
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            if (qGray(code.pixel(x, y)) < 128) p.fillRect(48 + x, 48 + y, 1, 1, Qt::black);
    p.end();
    EXPECT_EQ(QrCodec::decode(glass), QStringList{"on glass"});
}

TEST(QrCodec, FindsEveryCodeInAPicture) {
    const QImage first = with_margin(QrCodec::image(QStringLiteral("first")));
    const QImage second = with_margin(QrCodec::image(QStringLiteral("second")));
    QImage both(first.width() + second.width(), std::max(first.height(), second.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, first);
    p.drawImage(first.width(), 0, second);
    p.end();
    QStringList found = QrCodec::decode(both);
    found.sort();
    EXPECT_EQ(found, (QStringList{"first", "second"}));
}

}  // namespace qr_codec_test
