// Films and sounds for the player's tests, encoded in this process by
// GStreamer; the player's GStreamer back end decodes them with the same
// plugins.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tb::testing {

struct Film {
    QByteArray bytes;
    // The element this GStreamer lacks, when it lacks one.
    QString missing;
    // Why encoding failed otherwise.
    QString error;
};

// VP8 in WebM, 320 × 240 at 25 frames a second: frames / 25 seconds of the
// colour (0xRRGGBB), no sound.
Film webm_film(int frames, quint32 rgb);
// Vorbis in Ogg: a tone of ms milliseconds, no picture.
Film ogg_sound(int ms);

}  // namespace tb::testing
