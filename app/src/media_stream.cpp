#include "media_stream.hpp"

#include <QHash>
#include <mutex>

#include "core.hpp"

namespace tb::app {
namespace media {
namespace {

struct Entry {
    Registration registration;
    quint64 generation = 0;
};

struct Registry {
    std::mutex mutex;
    QHash<QUrl, Entry> entries;
    quint64 generations = 0;
};

// Never destroyed: a handle may be released while the program ends.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

}  // namespace

QList<Read> plan(qint64 start, qint64 end) {
    QList<Read> reads;
    if (start < 0) return reads;
    for (qint64 at = start; at < end;) {
        const qint64 boundary = (at / block_size + 1) * block_size;
        const qint64 stop = std::min(boundary, end);
        reads.append({at, stop - at});
        at = stop;
    }
    return reads;
}

QUrl address(const VaultFile& file) {
    const qsizetype dot = file.name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot >= 0 ? file.name.mid(dot + 1) : QString();
    if (extension.isEmpty()) extension = QStringLiteral("mp4");
    const QByteArray segment = QUrl::toPercentEncoding(file.id + QLatin1Char('.') + extension);
    return QUrl::fromEncoded(QByteArray(scheme) + "://file/" + segment, QUrl::StrictMode);
}

Handle::~Handle() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.entries.find(url_);
    if (found != r.entries.end() && found->generation == generation_) r.entries.erase(found);
}

std::shared_ptr<Handle> enroll(const QUrl& url, Registration registration) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const quint64 generation = ++r.generations;
    r.entries.insert(url, Entry{std::move(registration), generation});
    return std::make_shared<Handle>(url, generation);
}

std::optional<Registration> lookup(const QUrl& url) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.entries.constFind(url);
    if (found == r.entries.cend()) return std::nullopt;
    return found->registration;
}

qsizetype registered() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.entries.size();
}

}  // namespace media

namespace DecryptingLoader {

QCoro::Task<Expected<MediaAsset>> asset(QString bucket, VaultFile file) {
    auto length = co_await Core::fileLength(bucket, file.id);
    if (!length) co_return std::unexpected(length.error());
    const QUrl url = media::address(file);
    auto handle = media::enroll(url, media::Registration{bucket, file.id, *length, file.mime});
    co_return MediaAsset{url, std::move(handle)};
}

}  // namespace DecryptingLoader
}  // namespace tb::app
