// ThumbnailLoader: a tile's thumbnail, taken from Thumbnails when cached,
// else fetched, as a task keyed by the file's id; never asked for a file
// without a thumbnail. Its source is an "image://thumbnails/..." address
// served by ThumbnailProvider, which it registers with its engine.
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QQuickImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "file_records.hpp"
#include "tasks.hpp"

namespace tb::app {

class Thumbnails;

class ThumbnailProvider : public QQuickImageProvider {
public:
    static constexpr const char* name = "thumbnails";
    explicit ThumbnailProvider(Thumbnails& thumbnails);
    // id is the percent-encoded bucket id, "/" and the percent-encoded file id.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    static QUrl address(const QString& bucket, const QString& file);

private:
    Thumbnails& thumbnails_;
};

class ThumbnailLoader : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY bucketChanged)
    Q_PROPERTY(tb::app::VaultFile file READ file WRITE setFile NOTIFY fileChanged)
    // Empty until the thumbnail is had, and again for another file id.
    Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)

public:
    explicit ThumbnailLoader(QObject* parent = nullptr);
    // Loaders made in C++ read this cache; QML ones the shared one.
    ThumbnailLoader(Thumbnails& thumbnails, QObject* parent);

    const QString& bucket() const { return bucket_; }
    void setBucket(const QString& bucket);
    const VaultFile& file() const { return file_; }
    void setFile(const VaultFile& file);
    const QUrl& source() const { return source_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void bucketChanged();
    void fileChanged();
    void sourceChanged();

private:
    void load();
    QCoro::Task<> run(CancelToken cancel);
    void setSource(QUrl source);

    Thumbnails& thumbnails_;
    bool complete_ = false;
    QString bucket_;
    VaultFile file_;
    QUrl source_;
    KeyedTask task_;
};

}  // namespace tb::app
