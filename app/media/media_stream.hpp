// Decrypted media for the player: the plan of block-aligned reads that
// serve a byte range, and the "tambrel-media" addresses the player opens,
// each registered with the bucket, file, length and type it stands for
// (the address carries no bucket). The registry is process-wide and
// thread-safe: the media source reads it on its streaming thread.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app_error.hpp"
#include "file_records.hpp"

namespace tb::app {

namespace media {

inline constexpr qint64 block_size = 1'048'576;
inline constexpr char scheme[] = "tambrel-media";

struct Read {
    qint64 offset = 0;
    qint64 length = 0;
    bool operator==(const Read&) const = default;
};

// The reads that serve [start, end): none crosses a multiple of
// block_size, so the first from an unaligned start reaches the next
// boundary, later ones are whole blocks and the last stops at end.
// Nothing when start is negative or end is not past it.
QList<Read> plan(qint64 start, qint64 end);

// "tambrel-media://file/<id>.<extension>": the extension is the name after
// its last dot, else "mp4", percent-encoded inside the one path segment,
// so every name gives a valid address.
QUrl address(const VaultFile& file);

// What an address stands for.
struct Registration {
    QString bucket;
    QString file;
    qint64 length = 0;
    QString mime;
    bool operator==(const Registration&) const = default;
};

// Keeps its address registered while it lives. Releasing an older handle
// of an address registered again leaves the newer registration.
class Handle {
public:
    Handle(QUrl url, quint64 generation) : url_(std::move(url)), generation_(generation) {}
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    const QUrl& url() const { return url_; }

private:
    QUrl url_;
    quint64 generation_;
};

// Registers the address, replacing what it stood for.
std::shared_ptr<Handle> enroll(const QUrl& url, Registration registration);
// What the address stands for now, if anything.
std::optional<Registration> lookup(const QUrl& url);
// How many addresses are registered.
qsizetype registered();

// The gateway's range read in a blocking form, for threads without an
// event loop (the media source's streaming thread): the read runs on a
// new gateway thread (16 MiB stack) and the caller waits for it. At most
// length bytes; fewer at the end of the file.
Expected<QByteArray> readBlocking(const QString& bucket, const QString& file, qint64 offset, qint64 length);

// Serves byte ranges of one registered file the way the media source asks
// for them: each request is the reads of its plan, in offset order, and
// the last chunk read (one block at most, from a read's start to its
// block's end) is kept, so a read inside it costs no core read. Any thread;
// one request at a time.
class Reader {
public:
    using ReadFn = std::function<Expected<QByteArray>(qint64 offset, qint64 length)>;

    // The registration is copied: a released handle takes nothing from a
    // running read.
    explicit Reader(Registration registration, ReadFn read = {});

    // [offset, min(offset + size, length)): fewer bytes when the core
    // gives fewer before the end (none: the end of the stream), or when
    // cancelled before a chunk; an error when a read fails.
    Expected<QByteArray> request(qint64 offset, qint64 size);
    // Stops requests before their next chunk until resumed; a chunk being
    // read is still delivered. Any thread.
    void cancel() { cancelled_.store(true); }
    void resume() { cancelled_.store(false); }
    bool cancelled() const { return cancelled_.load(); }
    const Registration& registration() const { return registration_; }
    // The most bytes the kept chunk ever held.
    qint64 mostHeld() const { return most_held_; }

private:
    Registration registration_;
    ReadFn read_;
    std::atomic<bool> cancelled_{false};
    qint64 kept_offset_ = 0;
    QByteArray kept_;
    qint64 most_held_ = 0;
};

}  // namespace media

// A film or a sound of a bucket made playable: its address and the handle
// that keeps the address registered.
struct MediaAsset {
    QUrl url;
    std::shared_ptr<media::Handle> handle;
};

namespace DecryptingLoader {
// Asks the file's length first: its failure is returned and nothing is
// registered.
QCoro::Task<Expected<MediaAsset>> asset(QString bucket, VaultFile file);
}  // namespace DecryptingLoader

}  // namespace tb::app
