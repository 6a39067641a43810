#include "thumbnail_loader.hpp"

#include <QPointer>
#include <QQmlEngine>

#include "thumbnails.hpp"

namespace tb::app {

ThumbnailProvider::ThumbnailProvider(Thumbnails& thumbnails)
    : QQuickImageProvider(QQuickImageProvider::Image), thumbnails_(thumbnails) {}

QUrl ThumbnailProvider::address(const QString& bucket, const QString& file) {
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QLatin1String(name), QString::fromLatin1(QUrl::toPercentEncoding(bucket)),
                         QString::fromLatin1(QUrl::toPercentEncoding(file))));
}

QImage ThumbnailProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const qsizetype slash = id.indexOf(u'/');
    QImage picture;
    if (slash > 0) {
        const QString bucket = QUrl::fromPercentEncoding(id.left(slash).toLatin1());
        const QString file = QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1());
        picture = thumbnails_.image(Thumbnails::key(bucket, file));
    }
    if (!picture.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
        picture = picture.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (size) *size = picture.size();
    return picture;
}

ThumbnailLoader::ThumbnailLoader(QObject* parent) : ThumbnailLoader(Thumbnails::shared(), parent) {}

ThumbnailLoader::ThumbnailLoader(Thumbnails& thumbnails, QObject* parent) : QObject(parent), thumbnails_(thumbnails) {}

void ThumbnailLoader::componentComplete() {
    if (QQmlEngine* engine = qmlEngine(this); engine && !engine->imageProvider(QLatin1String(ThumbnailProvider::name)))
        engine->addImageProvider(QLatin1String(ThumbnailProvider::name), new ThumbnailProvider(thumbnails_));
    complete_ = true;
    load();
}

void ThumbnailLoader::setBucket(const QString& bucket) {
    if (bucket == bucket_) return;
    bucket_ = bucket;
    emit bucketChanged();
}

void ThumbnailLoader::setFile(const VaultFile& file) {
    if (file == file_) return;
    if (file.id != file_.id) setSource({});
    file_ = file;
    emit fileChanged();
    load();
}

void ThumbnailLoader::load() {
    if (!complete_ && qmlEngine(this)) return;
    task_.start(file_.id, [this](CancelToken cancel) { return run(cancel); });
}

QCoro::Task<> ThumbnailLoader::run(CancelToken cancel) {
    if (!file_.hasThumb) co_return;
    const QString bucket = bucket_, file = file_.id;
    if (thumbnails_.cached(bucket, file)) {
        setSource(ThumbnailProvider::address(bucket, file));
        co_return;
    }
    QPointer self(this);
    // Moved in: g++ 12 destroys temporaries of a co_await twice.
    QString askBucket = bucket, askFile = file;
    auto thumbnail = co_await thumbnails_.get(std::move(askBucket), std::move(askFile));
    if (!self || cancel.cancelled() || !thumbnail) co_return;
    setSource(ThumbnailProvider::address(bucket, file));
}

void ThumbnailLoader::setSource(QUrl source) {
    if (source == source_) return;
    source_ = std::move(source);
    emit sourceChanged();
}

}  // namespace tb::app
