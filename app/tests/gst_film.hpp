// Films for the player's tests, encoded in this process by GStreamer: VP8
// in WebM, 320 × 240 at 25 frames a second of one colour, no sound. The
// player's GStreamer back end decodes it with the same plugins.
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

// frames / 25 seconds of the colour (0xRRGGBB).
Film webm_film(int frames, quint32 rgb);

}  // namespace tb::testing
