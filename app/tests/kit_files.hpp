// Emergency Kit fixtures for the kit's and the reader's tests: recovery
// codes, the paper a kit is made on, and files written to a folder.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QString>
#include <optional>
#include <utility>
#include <vector>
// ZXing's texts as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "emergency_kit.hpp"
#include "testing.hpp"

namespace tb::testing {

// A well-formed recovery code: "TBR1" and 11 groups of 6, different for
// each seed.
inline QString recovery_code(int seed) {
    static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString code = QStringLiteral("TBR1");
    unsigned state = 2654435761u * unsigned(seed + 1);
    for (int group = 0; group < 11; ++group) {
        code += '-';
        for (int i = 0; i < 6; ++i) {
            state = state * 1103515245u + 12345u;
            code += QLatin1Char(alphabet[(state >> 16) % 36]);
        }
    }
    return code;
}

// LC_ALL set to name for the life of the object, so pageSize() and the
// kit's paper follow it.
class ScopedPaper {
public:
    explicit ScopedPaper(const char* name) : had_(qEnvironmentVariableIsSet("LC_ALL")), was_(qgetenv("LC_ALL")) {
        qputenv("LC_ALL", name);
    }
    ~ScopedPaper() {
        if (had_) qputenv("LC_ALL", was_);
        else qunsetenv("LC_ALL");
    }
    ScopedPaper(const ScopedPaper&) = delete;
    ScopedPaper& operator=(const ScopedPaper&) = delete;

private:
    bool had_;
    QByteArray was_;
};

// The kit of code on the paper of locale, made on a fixed day.
inline QByteArray kit_pdf(const QString& code, const char* locale,
                          std::optional<QString> account = QStringLiteral("ann@example.com")) {
    const ScopedPaper paper(locale);
    app::RecoveryKit kit;
    kit.code = code;
    return app::EmergencyKit::pdf(kit, account, QStringLiteral("desk (Linux)"),
                                  QDateTime(QDate(2026, 3, 9), QTime(10, 30)))
        .value_or(QByteArray());
}

// The QR codes in a picture as ZXing reads them: text and level.
inline std::vector<std::pair<QString, QString>> zxing_read(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::pair<QString, QString>> found;
    for (const auto& result :
         ZXing::ReadBarcodes(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                              int(grey.bytesPerLine())),
                             ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode)))
        found.emplace_back(QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel()));
    return found;
}

// bytes as name in dir; the file's path.
inline QString file_in(const TempDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((dir.path() / name.toStdString()).string());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

}  // namespace tb::testing
