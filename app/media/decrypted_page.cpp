#include "decrypted_page.hpp"

#include <QCoroFuture>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <vector>

#include "thumbnails.hpp"

namespace tb::app {

namespace {

// One pass of a box blur of radius along the rows (or, with columns, the
// columns) of a 32-bit premultiplied picture.
void box_pass(QImage& image, int radius, bool columns) {
    const int lines = columns ? image.width() : image.height();
    const int length = columns ? image.height() : image.width();
    if (length == 0) return;
    const int window = 2 * radius + 1;
    std::vector<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return columns ? reinterpret_cast<QRgb*>(image.scanLine(i))[l]
                           : reinterpret_cast<QRgb*>(image.scanLine(l))[i];
        };
        for (int i = 0; i < length; ++i) line[i] = at(i);
        auto pixel = [&](int i) { return line[std::clamp(i, 0, length - 1)]; };
        int sum[4] = {0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = pixel(i);
            sum[0] += qAlpha(p), sum[1] += qRed(p), sum[2] += qGreen(p), sum[3] += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            const QRgb out = pixel(i - radius), in = pixel(i + radius + 1);
            sum[0] += qAlpha(in) - qAlpha(out), sum[1] += qRed(in) - qRed(out);
            sum[2] += qGreen(in) - qGreen(out), sum[3] += qBlue(in) - qBlue(out);
        }
    }
}

}  // namespace

DecryptedPage::DecryptedPage(QObject* parent) : QObject(parent) {}

DecryptedPage::~DecryptedPage() { task_.cancel(); }

bool DecryptedPage::picture(const VaultFile& file) {
    return file.kind == QLatin1String("image") || file.kind == QLatin1String("gif");
}

bool DecryptedPage::pdfFile(const VaultFile& file) {
    return file.mime == QLatin1String("application/pdf") || file.name.toLower().endsWith(QLatin1String(".pdf"));
}

bool DecryptedPage::isText(const VaultFile& file) {
    if (file.mime.startsWith(QLatin1String("text/"))) return true;
    static const QStringList extensions{"txt", "md", "csv", "json", "log"};
    return extensions.contains(QFileInfo(file.name).suffix().toLower());
}

bool DecryptedPage::readable(const VaultFile& file) {
    return file.size <= limit && (picture(file) || pdfFile(file) || isText(file));
}

QImage DecryptedPage::decodePicture(const QByteArray& bytes) {
    auto reader_for = [&](QBuffer& buffer) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        auto reader = std::make_unique<QImageReader>(&buffer);
        reader->setAutoTransform(true);
        return reader;
    };
    QBuffer buffer;
    auto reader = reader_for(buffer);
    const QSize size = reader->size();
    // The limit is the process's (0: none), in MiB of 32-bit pixels.
    const double most = double(QImageReader::allocationLimit()) * 1024 * 1024 / 4;
    const double pixels = double(size.width()) * size.height();
    if (!size.isValid() || most <= 0 || pixels <= most) return reader->read();
    // Scaled to fit the limit. A decoder that scales as it decodes by
    // halvings (JPEG, down to an eighth) needs its step to fit as well.
    const double factor = std::sqrt(most / pixels);
    std::vector<QSize> sizes{QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)))};
    for (int d : {2, 4, 8})
        if (double(size.width() / d) * (size.height() / d) <= most) sizes.emplace_back(size.width() / d, size.height() / d);
    for (const QSize& scaled : sizes) {
        QBuffer again;
        auto scaling = reader_for(again);
        scaling->setScaledSize(scaled);
        QImage image = scaling->read();
        if (!image.isNull()) return image;
    }
    return {};
}

QStringList DecryptedPage::textBlocks(const QByteArray& bytes, qsizetype lines) {
    // Cut at line ends in the bytes ('\n' is never inside a UTF-8
    // sequence), so the text is never held whole beside its blocks.
    QStringList blocks;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        for (qsizetype n = 0; n < lines && end < bytes.size(); ++n) {
            const qsizetype next = bytes.indexOf('\n', end);
            end = next < 0 ? bytes.size() : next + 1;
        }
        // A block's last line end is the gap to the next block.
        const qsizetype cut = bytes.at(end - 1) == '\n' && end < bytes.size() ? end - 1 : end;
        blocks.append(QString::fromUtf8(QByteArrayView(bytes).sliced(start, cut - start)));
        start = end;
    }
    if (blocks.isEmpty()) blocks.append(QString());
    return blocks;
}

QImage DecryptedPage::blurred(const QImage& image, int radius) {
    if (image.isNull()) return {};
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 3; ++pass) {
        box_pass(out, radius, false);
        box_pass(out, radius, true);
    }
    return out;
}

void DecryptedPage::setBucket(const QString& bucket) {
    if (bucket == bucket_) return;
    bucket_ = bucket;
    emit fileChanged();
    restart();
}

void DecryptedPage::setFile(const VaultFile& file) {
    if (file == file_) return;
    const bool other = file.id != file_.id;
    file_ = file;
    emit fileChanged();
    if (!other) return;
    // Another file is another page: nothing of the last one stays.
    task_.cancel();
    image_ = {};
    pdf_.reset();
    pdfBuffer_.reset();
    pdfBytes_ = {};
    text_ = {};
    hasText_ = failed_ = false;
    thumb_ = {};
    emit changed();
    restart();
}

void DecryptedPage::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    emit activeChanged();
    if (active_) restart();
    else task_.cancel();
}

DecryptedPage::Shows DecryptedPage::shows() const {
    if (!image_.isNull()) return Shows::Picture;
    if (pdf_) return Shows::Document;
    if (hasText_) return Shows::Text;
    if (failed_ || !readable()) return Shows::Card;
    return Shows::Loading;
}

void DecryptedPage::componentComplete() {
    building_ = false;
    restart();
}

void DecryptedPage::restart() {
    if (building_ || !active_ || file_.id.isEmpty() || bucket_.isEmpty()) return;
    if (shows() != Shows::Loading) return;
    task_.start(bucket_ + QLatin1Char('/') + file_.id, [this](CancelToken token) { return load(token, bucket_, file_); });
}

QCoro::Task<> DecryptedPage::load(CancelToken token, QString bucket, VaultFile file) {
    QPointer<DecryptedPage> self(this);
    if (!readable(file)) co_return;
    // A run of a file no longer shown changes nothing; one stopped because
    // the page left ends failed.
    auto stopped = [&] {
        if (!self) return true;
        if (!token.cancelled()) return false;
        if (self->file_.id == file.id) {
            self->failed_ = true;
            emit self->changed();
        }
        return true;
    };
    if (file.hasThumb) {
        auto got = co_await Thumbnails::shared().get(bucket, file.id);
        if (stopped()) co_return;
        if (got) {
            thumb_ = blurred(Thumbnails::shared().image(Thumbnails::key(bucket, file.id)));
            emit changed();
        }
    }
    auto bytes = co_await Core::readAll(bucket, file.id, limit, token);
    if (stopped()) co_return;
    if (!bytes) {
        failed_ = true;
        emit changed();
        co_return;
    }
    if (picture(file)) {
        // Named: g++ 12 destroys temporaries of a co_await twice.
        QFuture<QImage> decoding = QtConcurrent::run([data = *bytes] { return decodePicture(data); });
        QImage image = co_await decoding;
        if (stopped()) co_return;
        if (!image.isNull()) {
            image_ = std::move(image);
            emit changed();
            co_return;
        }
    }
    if (pdfFile(file) && openPdf(*bytes)) {
        emit changed();
        co_return;
    }
    if (isText(file)) {
        QFuture<QStringList> laying = QtConcurrent::run([data = *bytes] { return textBlocks(data); });
        QStringList blocks = co_await laying;
        if (stopped()) co_return;
        text_ = std::move(blocks);
        hasText_ = true;
        emit changed();
        co_return;
    }
    failed_ = true;
    emit changed();
}

bool DecryptedPage::openPdf(Bytes bytes) {
    if (bytes.isEmpty()) return false;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    if (!buffer->open(QIODevice::ReadOnly)) return false;
    auto document = std::make_unique<QPdfDocument>();
    document->load(buffer.get());
    if (document->status() != QPdfDocument::Status::Ready || document->pageCount() < 1) return false;
    pdf_.reset();
    pdfBytes_ = std::move(bytes);
    pdfBuffer_ = std::move(buffer);
    pdf_ = std::move(document);
    return true;
}

}  // namespace tb::app
