// The two halves of the media facts, and the one JPEG encoder they share.
// Internal to media_facts.cpp, media_picture.cpp and media_film.cpp.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

#include "media_facts.hpp"

namespace tb::app::media {

// libvips: stored size with the orientation applied, DateTimeOriginal, and
// the thumbnail turned upright by that same orientation.
void picture(const QString& path, MediaFacts& into);
// FFmpeg: play time, the first film stream's shown size and a frame.
void film(const QString& path, MediaFacts& into);

// How a film's display matrix shows its pixels: mirrored left to right
// first, then turned clockwise by quarter turns.
struct Turn {
    bool mirror = false;
    int quarters = 0;  // 0..3
};

// Tightly packed 8-bit RGB rows, turned, encoded as the thumbnail JPEG.
std::optional<QByteArray> rgb_jpeg(std::span<const std::uint8_t> rgb, int width, int height, Turn turn);

}  // namespace tb::app::media
