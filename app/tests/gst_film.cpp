// GStreamer's glib headers come before Qt's.
#include <gst/gst.h>

#include "gst_film.hpp"

#include <QFile>

#include "gst_run.hpp"
#include "testing.hpp"

namespace tb::testing {

// Encodes a film of one colour into a temporary file and returns its bytes. On failure bytes stays
// empty: missing names an element that isn't installed, error holds any other reason.
Film webm_film(int frames, quint32 rgb) {
    Film film;
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
        film.error = QStringLiteral("GStreamer does not start");
        return film;
    }
    for (const char* element : {"videotestsrc", "vp8enc", "webmmux", "filesink"}) {
        // Only the element's presence matters, so the reference that the look-up returns is given
        // straight back.
        if (GstElementFactory* factory = gst_element_factory_find(element)) {
            gst_object_unref(factory);
        } else {
            film.missing = QString::fromLatin1(element);
            return film;
        }
    }
    TempDir dir;
    const std::string out = (dir.path() / "film.webm").string();
    // At 25 frames a second, 50 frames make two seconds. The colour is ARGB with full alpha added:
    // 0xff0000 becomes 0xffff0000, passed as the decimal 4294901760.
    const QByteArray description =
        QStringLiteral("videotestsrc num-buffers=%1 pattern=solid-color foreground-color=%2 ! "
                       "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! "
                       "vp8enc deadline=1 ! webmmux ! filesink location=\"%3\"")
            .arg(frames)
            .arg(0xff000000u | rgb)
            .arg(QString::fromStdString(out))
            .toUtf8();
    GError* why = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &why);
    // GStreamer can report an error and still return a partly built pipeline, so both are
    // released.
    if (why) {
        film.error = QString::fromUtf8(why->message);
        g_error_free(why);
        if (pipeline) gst_object_unref(pipeline);
        return film;
    }
    const Played played = run(pipeline);
    if (!played.ended) {
        film.error = QString::fromStdString(played.error);
        return film;
    }
    QFile file(QString::fromStdString(out));
    if (file.open(QIODevice::ReadOnly)) film.bytes = file.readAll();
    if (film.bytes.isEmpty()) film.error = QStringLiteral("no film written");
    return film;
}

}  // namespace tb::testing
