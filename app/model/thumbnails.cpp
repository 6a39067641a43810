/*
 * Gets encoded thumbnails from the core, keeps them by bucket and file, and decodes them when they
 * are drawn. get() answers from the cache or the set of missing keys, else it joins the key's
 * shared flight, whose fetch() fills one of the two. clear() starts a new generation, which makes
 * fetches under way drop their results. The mutex covers changes to the cache and the decoded
 * pictures; missing_ and pending_ are used without it, so get() and clear() must stay on one
 * thread.
 */
#include "thumbnails.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>

#include "base64url.hpp"
#include "core.hpp"

namespace tb::app {

std::optional<Thumbnail> thumbnail_of(const QJsonValue& reply) {
    const QJsonValue data = reply.toObject().value(QLatin1String("data"));
    if (!data.isString()) return std::nullopt;
    auto bytes = fromBase64Url(data.toString());
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    // Decoded whole once, so bytes whose header reads but whose picture
    // does not count as missing too.
    QImage picture;
    if (!picture.loadFromData(*bytes) || picture.isNull()) return std::nullopt;
    // Keeps the encoded bytes and the size; the decoded picture is dropped and made again in
    // image().
    return Thumbnail{std::move(*bytes), picture.size()};
}

// image() takes keys of this form, for example "photos/7".
QString Thumbnails::key(const QString& bucket, const QString& file) { return bucket + u'/' + file; }

std::optional<Thumbnail> Thumbnails::cached(const QString& bucket, const QString& file) const {
    const auto found = cache_.constFind(key(bucket, file));
    if (found == cache_.constEnd()) return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<Thumbnail>> Thumbnails::get(QString bucket, QString file) {
    QString k = key(bucket, file);
    if (auto found = cached(bucket, file)) co_return found;
    // A key that failed once is answered without a call to the core until clear().
    if (missing_.contains(k)) co_return std::nullopt;
    std::shared_ptr<Flight> flight = pending_.value(k);
    if (!flight) {
        flight = std::make_shared<Flight>();
        // Nothing suspends between the lookup and this insert, so a second get() for the key finds
        // this flight.
        pending_.insert(k, flight);
    }
    QPointer self(this);
    const quint64 generation = era_;
    // Named: g++ 12 destroys temporaries of a co_await twice.
    auto start = [=, this] { return fetch(bucket, file, k, flight, generation); };
    auto joined = flight->join(start);
    auto result = co_await joined;
    // A caller whose wait spans a clear() gets nothing, even if the flight brought a thumbnail.
    if (!self || !generation_.current(generation)) co_return std::nullopt;
    co_return result;
}

QCoro::Task<std::optional<Thumbnail>> Thumbnails::fetch(QString bucket, QString file, QString key,
                                                        std::shared_ptr<Flight> flight, quint64 generation) {
    QPointer self(this);
    QString method = QStringLiteral("thumbnail");
    QJsonObject params{{QLatin1String("bucket"), bucket}, {QLatin1String("file"), file}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    // A fetch that outlived clear() stores nothing: one that failed as the
    // vault locked would keep its key missing after the next unlock, one
    // that worked would put a decrypted thumbnail back while locked.
    if (!self || !generation_.current(generation)) co_return std::nullopt;
    // No suspension follows before the result is stored, so a later get() finds either the flight
    // or its outcome.
    if (pending_.value(key) == flight) pending_.remove(key);
    std::optional<Thumbnail> thumbnail = reply ? thumbnail_of(*reply) : std::nullopt;
    if (thumbnail) {
        QMutexLocker lock(&mutex_);
        cache_.insert(key, *thumbnail);
    } else {
        missing_.insert(key);
    }
    co_return thumbnail;
}

void Thumbnails::clear() {
    // Comes first, so a fetch that resumes later finds its number outdated.
    era_ = generation_.next();
    pending_.clear();
    missing_.clear();
    QMutexLocker lock(&mutex_);
    cache_.clear();
    decoded_.clear();
    drawn_.clear();
    // Released before the signal, because a slot calling image() would block on this mutex.
    lock.unlock();
    emit cleared();
}

QImage Thumbnails::image(const QString& key) {
    QMutexLocker lock(&mutex_);
    // drawn_ runs from the longest unused key to the latest. With a limit of 3 and a, b, c held, a
    // hit on a gives b, c, a, and the next new picture pushes out b.
    if (auto found = decoded_.constFind(key); found != decoded_.constEnd()) {
        drawn_.removeOne(key);
        drawn_.append(key);
        return *found;
    }
    const auto thumbnail = cache_.constFind(key);
    if (thumbnail == cache_.constEnd()) return {};
    QImage picture;
    if (!picture.loadFromData(thumbnail->encoded)) return {};
    while (drawn_.size() >= decoded_limit) decoded_.remove(drawn_.takeFirst());
    // decoded_ and drawn_ must hold the same keys, since the loop above measures one to trim the
    // other.
    decoded_.insert(key, picture);
    drawn_.append(key);
    return picture;
}

qsizetype Thumbnails::decodedCount() const {
    QMutexLocker lock(&mutex_);
    return decoded_.size();
}

}  // namespace tb::app
