// Thumbnails: the thumbnails of bucket files for the whole front end, asked
// of the core once per file ("thumbnail") and kept until clear(), which the
// lock path calls. The cache keeps each thumbnail's encoded bytes; pictures
// are decoded for drawing into a bounded set, so a bucket of 10,000 files
// does not hold 10,000 bitmaps. Main thread only, except image().
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "shared.hpp"
#include "tasks.hpp"

namespace tb::app {

// A thumbnail as fetched: bytes the image decoder reads, and the picture's
// size.
struct Thumbnail {
    QByteArray encoded;
    QSize size;
    bool operator==(const Thumbnail&) const = default;
};

class Thumbnails : public QObject, public Shared<Thumbnails> {
    Q_OBJECT

public:
    // Decoded pictures kept for drawing; the least recently drawn goes.
    static constexpr qsizetype decoded_limit = 256;

    explicit Thumbnails(QObject* parent) : QObject(parent), era_(generation_.next()) {}

    // "<bucket>/<file>".
    static QString key(const QString& bucket, const QString& file);

    // Never fetches.
    std::optional<Thumbnail> cached(const QString& bucket, const QString& file) const;
    // The thumbnail, fetched once per key: callers during a fetch share it,
    // and a fetch that gave none is not repeated until clear().
    QCoro::Task<std::optional<Thumbnail>> get(QString bucket, QString file);
    // Forgets every thumbnail, decoded ones included. A fetch still running
    // stores nothing and gives its callers none.
    void clear();

    bool missing(const QString& bucket, const QString& file) const { return missing_.contains(key(bucket, file)); }
    bool fetching(const QString& bucket, const QString& file) const { return pending_.contains(key(bucket, file)); }
    qsizetype count() const { return cache_.size(); }

    // Any thread: the picture of a cached key, decoded at most once while
    // it stays in the bounded set; null when the key is not cached.
    QImage image(const QString& key);
    qsizetype decodedCount() const;

signals:
    // After clear(): what was drawn from the cache is to be drawn again.
    void cleared();

private:
    using Flight = SingleFlight<std::optional<Thumbnail>>;
    QCoro::Task<std::optional<Thumbnail>> fetch(QString bucket, QString file, QString key,
                                                std::shared_ptr<Flight> flight, quint64 generation);

    QHash<QString, Thumbnail> cache_;  // written under mutex_ (image() reads it)
    QSet<QString> missing_;
    QHash<QString, std::shared_ptr<Flight>> pending_;
    Generation generation_;
    quint64 era_;  // the generation since the last clear()
    mutable QMutex mutex_;
    QHash<QString, QImage> decoded_;
    QList<QString> drawn_;  // decoded_'s keys, least recently drawn first
};

// The one decoder of thumbnail replies: the reply's "data" as base64url
// text of a picture; none for anything else.
std::optional<Thumbnail> thumbnail_of(const QJsonValue& reply);

}  // namespace tb::app
