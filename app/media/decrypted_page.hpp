// The viewer's page for a file that is not played: reads the whole
// decrypted file into memory (never to disk) and shows it as a picture, a
// PDF or text, else the card of a file that can't be shown. The thumbnail,
// blurred, stands in while it loads.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "core.hpp"
#include "file_records.hpp"
#include "tasks.hpp"

#include <QPdfDocument>

namespace tb::app {

class DecryptedPage : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(DecryptedPageModel)
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY fileChanged)
    Q_PROPERTY(tb::app::VaultFile file READ file WRITE setFile NOTIFY fileChanged)
    // The page is on screen; leaving stops the read at its next chunk.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool readable READ readable NOTIFY fileChanged)
    Q_PROPERTY(bool isText READ isText NOTIFY fileChanged)
    Q_PROPERTY(Shows shows READ shows NOTIFY changed)
    Q_PROPERTY(QImage image READ image NOTIFY changed)
    Q_PROPERTY(QPdfDocument* pdf READ pdf NOTIFY changed)
    Q_PROPERTY(QStringList textBlocks READ textBlocks NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // The thumbnail blurred, null while there is none.
    Q_PROPERTY(QImage thumb READ thumb NOTIFY changed)
    Q_PROPERTY(bool hasThumb READ hasThumb NOTIFY changed)

public:
    // What the page shows, the first that applies.
    enum class Shows { Picture, Document, Text, Card, Loading };
    Q_ENUM(Shows)

    // 0xC7FFFFF: a file of 200 MiB or more is never read.
    static constexpr qint64 limit = 209'715'199;
    // Text is laid out this many whole lines at a time.
    static constexpr qsizetype block_lines = 200;
    static constexpr int blur_radius = 6;

    explicit DecryptedPage(QObject* parent = nullptr);
    ~DecryptedPage() override;

    static bool picture(const VaultFile& file);
    static bool pdfFile(const VaultFile& file);
    static bool isText(const VaultFile& file);
    static bool readable(const VaultFile& file);

    // A picture larger than Qt's allocation limit (QImageReader's, 256 MiB
    // unless the program sets another) comes out scaled down to fit it where
    // the decoder can decode scaled; null when the bytes are no picture.
    static QImage decodePicture(const QByteArray& bytes);
    // Each invalid sequence becomes U+FFFD; blocks of whole lines, the last
    // without its line end.
    static QStringList textBlocks(const QByteArray& bytes, qsizetype lines = block_lines);
    // Three passes of a box blur of radius, on every channel; the edge pixels
    // are repeated outward.
    static QImage blurred(const QImage& image, int radius = blur_radius);

    const QString& bucket() const { return bucket_; }
    void setBucket(const QString& bucket);
    const VaultFile& file() const { return file_; }
    void setFile(const VaultFile& file);
    bool active() const { return active_; }
    void setActive(bool active);
    bool readable() const { return readable(file_); }
    bool isText() const { return isText(file_); }
    Shows shows() const;
    const QImage& image() const { return image_; }
    QPdfDocument* pdf() const { return pdf_.get(); }
    const QStringList& textBlocks() const { return text_; }
    bool hasText() const { return hasText_; }
    bool failed() const { return failed_; }
    const QImage& thumb() const { return thumb_; }
    bool hasThumb() const { return !thumb_.isNull(); }
    bool running() const { return task_.running(); }

    void classBegin() override { building_ = true; }
    void componentComplete() override;

signals:
    void fileChanged();
    void activeChanged();
    void changed();

private:
    void restart();
    QCoro::Task<> load(CancelToken token, QString bucket, VaultFile file);
    // True when the PDF opened; then it is the page's.
    bool openPdf(Bytes bytes);

    QString bucket_;
    VaultFile file_;
    bool active_ = true;
    bool building_ = false;
    QImage image_;
    // The document reads its bytes through the buffer as it draws, so it
    // goes first.
    Bytes pdfBytes_;
    std::unique_ptr<QBuffer> pdfBuffer_;
    std::unique_ptr<QPdfDocument> pdf_;
    QStringList text_;
    bool hasText_ = false;
    bool failed_ = false;
    QImage thumb_;
    KeyedTask task_;
};

}  // namespace tb::app
