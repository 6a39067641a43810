// A tile's thumbnail: ThumbnailLoader takes it from Thumbnails when cached,
// else fetches it, as a task keyed by the file's id, never for a file
// without a thumbnail; ThumbnailImage paints it from the cache's bounded
// set of decoded pictures. Painted, not a QML Image: no pixmap cache or
// texture keeps a decrypted picture of its own, and a clear() blanks it.
#pragma once

#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "file_records.hpp"
#include "tasks.hpp"

namespace tb::app {

class Thumbnails;

class ThumbnailLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY bucketChanged)
    Q_PROPERTY(tb::app::VaultFile file READ file WRITE setFile NOTIFY fileChanged)
    // The cache key once the thumbnail is had; empty before, and again for
    // another file id.
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)

public:
    explicit ThumbnailLoader(QObject* parent = nullptr);
    // Loaders made in C++ may read another cache; QML ones the shared one.
    ThumbnailLoader(Thumbnails& thumbnails, QObject* parent);

    const QString& bucket() const { return bucket_; }
    void setBucket(const QString& bucket);
    const VaultFile& file() const { return file_; }
    void setFile(const VaultFile& file);
    const QString& key() const { return key_; }

signals:
    void bucketChanged();
    void fileChanged();
    void keyChanged();

private:
    void load();
    QCoro::Task<> run(CancelToken cancel);
    void setKey(QString key);

    Thumbnails& thumbnails_;
    QString bucket_;
    VaultFile file_;
    bool fileSet_ = false;
    QString key_;
    KeyedTask task_;
};

// Draws picture over area, scaled to fill it and cropped around the centre.
void paintFilled(QPainter& painter, const QRectF& area, const QImage& picture);

// The cached picture of key, scaled to fill the item and cropped.
class ThumbnailImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)

public:
    explicit ThumbnailImage(QQuickItem* parent = nullptr);
    const QString& key() const { return key_; }
    void setKey(const QString& key);
    void paint(QPainter* painter) override;

signals:
    void keyChanged();

private:
    QString key_;
};

}  // namespace tb::app
