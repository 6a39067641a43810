// glib's headers name struct members `signals`, which Qt defines: libvips
// comes first and this file takes no precompiled header.
#include <vips/vips.h>

#include <QFile>
#include <memory>
#include <utility>

#include "media_parts.hpp"

namespace tb::app::media {
namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

constexpr char original_time[] = "exif-ifd2-DateTimeOriginal";

bool ready() {
    static const bool ok = [] {
        if (vips_init("tambrel") != 0) return false;
        // The same path may hold another file by the next import.
        vips_cache_set_max(0);
        // Loaders libvips marks unfit for files from elsewhere stay off.
        vips_block_untrusted_set(TRUE);
        return true;
    }();
    return ok;
}

// libvips keeps its errors in one growing text; nothing here reads it.
void forget_error() { vips_error_clear(); }
std::optional<QByteArray> no_jpeg() {
    vips_error_clear();
    return std::nullopt;
}

// libvips gives "2024:05:01 18:30:00 (2024:05:01 18:30:00, ASCII, 20
// components, 20 bytes)": the value, then what it is. The value is a wall
// time in this computer's zone.
std::optional<QDateTime> exif_time(const char* text) {
    const QString field = QString::fromUtf8(text);
    const qsizetype end = field.indexOf(QLatin1String(" ("));
    const QDateTime time =
        QDateTime::fromString(end < 0 ? field : field.left(end), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!time.isValid()) return std::nullopt;
    return time;
}

std::optional<QByteArray> jpeg(VipsImage* image) {
    void* buffer = nullptr;
    size_t length = 0;
    // Stripped: the pixels are already upright, and the thumbnail carries no
    // copy of the picture's metadata.
    if (vips_jpegsave_buffer(image, &buffer, &length, "Q", jpeg_quality, "strip", TRUE, nullptr) != 0)
        return no_jpeg();
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

}  // namespace

void picture(const QString& path, MediaFacts& into) {
    if (!ready()) return;
    const QByteArray file = QFile::encodeName(path);
    // A source, not vips_image_new_from_file: that reads a name ending in
    // "[...]" as another file's name with load options.
    Ref<VipsSource> source(vips_source_new_from_file(file.constData()));
    if (!source) return forget_error();
    Ref<VipsImage> header(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) return forget_error();

    int width = vips_image_get_width(header.get());
    int height = vips_image_get_height(header.get());
    // Orientations 5 to 8 are a quarter turn.
    if (vips_image_get_orientation_swap(header.get())) std::swap(width, height);
    into.width = width;
    into.height = height;
    const char* taken = nullptr;
    if (vips_image_get_typeof(header.get(), original_time) &&
        vips_image_get_string(header.get(), original_time, &taken) == 0)
        into.takenAt = exif_time(taken);

    // Decoded shrunk where the format allows (JPEG, WebP) and turned by the
    // orientation read above, so the size sent and the picture agree.
    VipsImage* thumb = nullptr;
    if (vips_thumbnail_source(source.get(), &thumb, thumb_side, "size", VIPS_SIZE_DOWN, nullptr) != 0)
        return forget_error();
    Ref<VipsImage> owned(thumb);
    into.thumb = jpeg(thumb);
}

std::optional<QByteArray> rgb_jpeg(std::span<const std::uint8_t> rgb, int width, int height, Turn turn) {
    if (!ready() || width <= 0 || height <= 0) return std::nullopt;
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3;
    if (rgb.size() < size) return std::nullopt;
    Ref<VipsImage> image(vips_image_new_from_memory(rgb.data(), size, width, height, 3, VIPS_FORMAT_UCHAR));
    if (!image) return no_jpeg();
    VipsImage* out = nullptr;
    if (turn.mirror) {
        if (vips_flip(image.get(), &out, VIPS_DIRECTION_HORIZONTAL, nullptr) != 0) return no_jpeg();
        image.reset(out);
    }
    static constexpr VipsAngle clockwise[] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180, VIPS_ANGLE_D270};
    if (turn.quarters % 4 != 0) {
        if (vips_rot(image.get(), &out, clockwise[turn.quarters % 4], nullptr) != 0) return no_jpeg();
        image.reset(out);
    }
    return jpeg(image.get());
}

}  // namespace tb::app::media
