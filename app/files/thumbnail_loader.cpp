/*
 * Turns a bucket and a file into a cache key, and paints the decoded picture found under that key.
 * Setting either input starts a keyed task, which publishes the key once the thumbnail is in the
 * cache or has been fetched. The painted item takes such a key and looks the picture up anew at
 * each paint, so the key string links the two classes and no pixels pass between them.
 */
#include "thumbnail_loader.hpp"

#include <QPainter>
#include <QPointer>

#include "thumbnails.hpp"

namespace tb::app {

ThumbnailLoader::ThumbnailLoader(QObject* parent) : ThumbnailLoader(Thumbnails::shared(), parent) {}

ThumbnailLoader::ThumbnailLoader(Thumbnails& thumbnails, QObject* parent) : QObject(parent), thumbnails_(thumbnails) {}

void ThumbnailLoader::setBucket(const QString& bucket) {
    if (bucket == bucket_) return;
    bucket_ = bucket;
    emit bucketChanged();
    if (fileSet_) load();
}

void ThumbnailLoader::setFile(const VaultFile& file) {
    if (fileSet_ && file == file_) return;
    // Done before fileChanged, so its listeners don't find the previous file's key beside the new
    // file. A changed record with the same id keeps its key while it loads again.
    if (file.id != file_.id) setKey({});
    file_ = file;
    fileSet_ = true;
    emit fileChanged();
    load();
}

void ThumbnailLoader::load() {
    // Keyed by bucket and file: QML may set the file before the bucket.
    task_.start(Thumbnails::key(bucket_, file_.id), [this](CancelToken cancel) { return run(cancel); });
}

QCoro::Task<> ThumbnailLoader::run(CancelToken cancel) {
    if (!file_.hasThumb || bucket_.isEmpty()) co_return;
    // Copies, because a setter may change the members while the fetch is suspended, and the key
    // set at the end must match what was asked for.
    const QString bucket = bucket_, file = file_.id;
    if (thumbnails_.cached(bucket, file)) {
        setKey(Thumbnails::key(bucket, file));
        co_return;
    }
    QPointer self(this);
    // Moved in: g++ 12 destroys temporaries of a co_await twice.
    QString askBucket = bucket, askFile = file;
    auto thumbnail = co_await thumbnails_.get(std::move(askBucket), std::move(askFile));
    // self comes first: after the wait this object may be gone, and setKey() touches its members.
    if (!self || cancel.cancelled() || !thumbnail) co_return;
    setKey(Thumbnails::key(bucket, file));
}

void ThumbnailLoader::setKey(QString key) {
    if (key == key_) return;
    key_ = std::move(key);
    emit keyChanged();
}

ThumbnailImage::ThumbnailImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(&Thumbnails::shared(), &Thumbnails::cleared, this, [this] { update(); });
}

void ThumbnailImage::setKey(const QString& key) {
    if (key == key_) return;
    key_ = key;
    emit keyChanged();
    update();
}

void ThumbnailImage::paint(QPainter* painter) {
    if (key_.isEmpty()) return;
    const QImage picture = Thumbnails::shared().image(key_);
    if (picture.isNull() || width() <= 0 || height() <= 0) return;
    paintFilled(*painter, QRectF(0, 0, width(), height()), picture);
}

void paintFilled(QPainter& painter, const QRectF& area, const QImage& picture) {
    if (picture.isNull() || area.isEmpty()) return;
    // Fill the area, cropping the longer side around the centre.
    const qreal scale = std::max(area.width() / picture.width(), area.height() / picture.height());
    // A 400 by 200 picture in a 100 by 100 area has scale max(0.25, 0.5) = 0.5, so 200 by 200 of
    // its pixels are shown, starting at x = 100, y = 0.
    const QSizeF shown(area.width() / scale, area.height() / scale);
    const QRectF from((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2, shown.width(),
                      shown.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, picture, from);
}

}  // namespace tb::app
