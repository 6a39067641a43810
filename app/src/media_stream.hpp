// Decrypted media for the player: the plan of block-aligned reads that
// serve a byte range, and the "tambrel-media" addresses the player opens,
// each registered with the bucket, file, length and type it stands for
// (the address carries no bucket). The registry is process-wide and
// thread-safe: the media source reads it on its streaming thread.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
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
