/*
 * Turns a file of a bucket into an address the player can open, and serves the bytes behind it.
 * asset learns the length and enrolls the address; lookup hands out a copy of the registration,
 * from which a Reader can be built. The Reader cuts requests at block boundaries, reads through
 * readBlocking unless given another function, and keeps its last chunk. One mutex guards the
 * registry.
 */
#include "media_stream.hpp"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <mutex>

#include "app_id.hpp"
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
        // The boundary is strictly past at, so each pass advances, even from an exact multiple.
        // From 1,000,000 to 3,000,000 the reads are 48,576, 1,048,576 and 902,848 bytes long.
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
    // Covers a name without a dot and one that ends in a dot.
    if (extension.isEmpty()) extension = QStringLiteral("mp4");
    const QByteArray segment = QUrl::toPercentEncoding(file.id + QLatin1Char('.') + extension);
    return QUrl::fromEncoded(QByteArray(scheme) + "://file/" + segment, QUrl::StrictMode);
}

Handle::~Handle() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.entries.find(url_);
    // If an address is enrolled as generation 1 and again as 2, releasing the first handle finds 2
    // here and erases nothing.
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

Expected<QByteArray> readBlocking(const QString& bucket, const QString& file, qint64 offset, qint64 length) {
    if (offset < 0 || length < 0)
        return fail(AppError::Kind::Params, QCoreApplication::translate("Core", "The offset and length can't be negative."));
    const QByteArray bucket_text = bucket.toUtf8(), file_text = file.toUtf8();
    QByteArray buffer(length, '\0');
    // Stays negative unless the read reports a count, so a thread that never ran ends as a failed
    // read.
    std::int64_t n = -1;
    // Its own thread, as every gateway read: the core's range read wants the
    // deep stack.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        n = core_functions().read(bucket_text.constData(), file_text.constData(), std::uint64_t(offset),
                                  std::uint64_t(length), reinterpret_cast<std::uint8_t*>(buffer.data()),
                                  std::size_t(length));
    }));
    thread->setObjectName(QLatin1String(core_thread_name));
    thread->setStackSize(Core::stack_size);
    thread->start();
    // The thread captured this function's locals by reference, so they must not go before it has
    // finished.
    thread->wait();
    if (n < 0) return fail(AppError::Kind::Core, QCoreApplication::translate("Core", "Couldn't decrypt this file."));
    buffer.truncate(std::min<qint64>(n, length));
    return buffer;
}

Reader::Reader(Registration registration, ReadFn read)
    : registration_(std::move(registration)), read_(std::move(read)) {
    if (!read_) {
        // Copied from the member, because the parameter was already moved from.
        read_ = [bucket = registration_.bucket, file = registration_.file](qint64 offset, qint64 length) {
            return readBlocking(bucket, file, offset, length);
        };
    }
}

Expected<QByteArray> Reader::request(qint64 offset, qint64 size) {
    const qint64 length = registration_.length;
    if (offset < 0 || size < 0) return QByteArray();
    // The size is cut to the length first, so a huge one adds no more than that. An offset at or
    // past the end leaves nothing to read.
    const qint64 end = std::min(length, offset + std::min(size, length));
    QByteArray out;
    qint64 at = offset;
    while (at < end) {
        if (cancelled()) break;
        const qint64 want = plan(at, end).front().length;
        // A piece is served from the kept chunk only when it lies wholly inside it. In a file of
        // several blocks, requests of 4096 bytes from offset 0 cost one core read for the first,
        // and the next 255 are copied.
        if (at < kept_offset_ || at + want > kept_offset_ + kept_.size()) {
            // The whole rest of the block: the next small read lands in it.
            const qint64 boundary = std::min((at / block_size + 1) * block_size, length);
            auto chunk = read_(at, boundary - at);
            if (!chunk) return std::unexpected(chunk.error());
            kept_offset_ = at;
            kept_ = std::move(*chunk);
            most_held_ = std::max<qint64>(most_held_, kept_.size());
            // Nothing before the end: the stream ends here.
            if (kept_.isEmpty()) break;
        }
        const qint64 from = at - kept_offset_;
        // A short read can leave fewer bytes than the piece wants; the loop then reads again from
        // where they ended.
        const qint64 n = std::min<qint64>(want, kept_.size() - from);
        out.append(kept_.constData() + from, n);
        at += n;
    }
    return out;
}

}  // namespace media

namespace DecryptingLoader {

// The parameters are taken by value because the coroutine still uses them after the wait, when a
// caller's own objects may be gone.
QCoro::Task<Expected<MediaAsset>> asset(QString bucket, VaultFile file) {
    auto length = co_await Core::fileLength(bucket, file.id);
    if (!length) co_return std::unexpected(length.error());
    const QUrl url = media::address(file);
    auto handle = media::enroll(url, media::Registration{bucket, file.id, *length, file.mime});
    co_return MediaAsset{url, std::move(handle)};
}

}  // namespace DecryptingLoader
}  // namespace tb::app
