// GStreamer's glib headers come before Qt's.
#include <gst/gst.h>

#include "gst_film.hpp"

#include <QFile>
#include <initializer_list>

#include "gst_run.hpp"
#include "testing.hpp"

namespace tb::testing {
namespace {

// Runs the pipeline, whose description names the file it writes as %1,
// once every element is there.
Film encode(const QString& description, std::initializer_list<const char*> elements) {
    Film film;
    // Initialises only once per process, and with gst_init_check, which returns false on failure
    // where gst_init would end the whole test program.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
        film.error = QStringLiteral("GStreamer does not start");
        return film;
    }
    // Looked up before parsing, so a lacking plugin comes back by name in missing rather than as a
    // parse error. A found factory is a reference that has to be given back.
    for (const char* element : elements) {
        if (GstElementFactory* factory = gst_element_factory_find(element)) {
            gst_object_unref(factory);
        } else {
            film.missing = QString::fromLatin1(element);
            return film;
        }
    }
    TempDir dir;
    const QString out = QString::fromStdString((dir.path() / "out").string());
    const QByteArray text = description.arg(out).toUtf8();
    GError* why = nullptr;
    GstElement* pipeline = gst_parse_launch(text.constData(), &why);
    // gst_parse_launch may set the error and still return a partly built pipeline, so both are
    // released here.
    if (why) {
        film.error = QString::fromUtf8(why->message);
        g_error_free(why);
        if (pipeline) gst_object_unref(pipeline);
        return film;
    }
    // run releases the pipeline on every path, so it must not be touched afterwards. The file is
    // read only after the NULL state, when filesink has closed it.
    const Played played = run(pipeline);
    if (!played.ended) {
        film.error = QString::fromStdString(played.error);
        return film;
    }
    QFile file(out);
    if (file.open(QIODevice::ReadOnly)) film.bytes = file.readAll();
    if (film.bytes.isEmpty()) film.error = QStringLiteral("nothing written");
    return film;
}

}  // namespace

Film webm_film(int frames, quint32 rgb) {
    // QString::arg fills the lowest-numbered marker first, so the last arg puts a literal %1 where
    // %3 stood, for encode to fill with the path. The OR makes the colour opaque: 0xff8000 becomes
    // 0xffff8000.
    return encode(QStringLiteral("videotestsrc num-buffers=%1 pattern=solid-color foreground-color=%2 ! "
                                 "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! "
                                 "vp8enc deadline=1 ! webmmux ! filesink location=\"%3\"")
                      .arg(frames)
                      .arg(0xff000000u | rgb)
                      .arg(QStringLiteral("%1")),
                  {"videotestsrc", "vp8enc", "webmmux", "filesink"});
}

// Only whole buffers are made: 1005 ms gives 100 buffers, which is 1000 ms.
Film ogg_sound(int ms) {
    // 441 samples a buffer at 44.1 kHz: 10 ms each.
    return encode(QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=441 ! "
                                 "audio/x-raw,rate=44100,channels=1 ! audioconvert ! vorbisenc ! oggmux ! "
                                 "filesink location=\"%2\"")
                      .arg(ms / 10)
                      .arg(QStringLiteral("%1")),
                  {"audiotestsrc", "audioconvert", "vorbisenc", "oggmux", "filesink"});
}

}  // namespace tb::testing
