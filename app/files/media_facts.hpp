// What this computer can tell about a file before it is imported, without
// the core: the MIME type of its extension and, for pictures, films and
// sound, the size as shown, the play time, the capture date and a small
// JPEG thumbnail. Plain blocking calls, safe on any thread, no window
// needed; pictures go through libvips, films and sound through FFmpeg.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace tb::app {

// Every fact is absent until found.
struct MediaFacts {
    std::optional<QString> mime;
    std::optional<QByteArray> thumb;  // JPEG, longer side at most thumb_side
    std::optional<int> width;         // as shown, after rotation
    std::optional<int> height;
    std::optional<qint64> durationMs;
    std::optional<QDateTime> takenAt;  // pictures only: EXIF DateTimeOriginal

    bool operator==(const MediaFacts&) const = default;
};

namespace media {

inline constexpr int thumb_side = 400;
inline constexpr int jpeg_quality = 80;

// The type of the lower-cased extension alone; none for no extension, an
// unknown one, or "application/octet-stream".
std::optional<QString> mime_for(const QString& path);
// Whether a type is, or inherits, "image/…"; or "video/…" or "audio/…".
bool is_picture(const QString& mime);
bool is_audiovisual(const QString& mime);

// Never fails: what can't be found stays absent.
MediaFacts describe(const QString& path);

}  // namespace media
}  // namespace tb::app
