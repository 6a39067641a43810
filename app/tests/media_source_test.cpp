// The "tambrel-media" source element on the fake core: uridecodebin plays
// a film made by ffmpeg to the end through it, every core read stays
// inside one block and each block is read once; a failed read is an
// error on the bus. glib's headers come before Qt's.
#include <gst/gst.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "fake_core.hpp"
#include "media_source.hpp"
#include "media_stream.hpp"
#include "testing.hpp"

using tb::app::VaultFile;
using tb::testing::FakeCore;
namespace media = tb::app::media;

namespace {

// A 3 s film of about 5 MiB (noise keeps the lossless picture large), or
// nothing without ffmpeg.
QByteArray film_bytes() {
    static const QByteArray bytes = [] {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) return QByteArray();
        tb::testing::TempDir dir;
        const QString out = QString::fromStdString((dir.path() / "clip.mp4").string());
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=duration=3:size=320x240:rate=25,noise=alls=30:allf=t", "-c:v", "libx264",
                                "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                "-an", out});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return QByteArray();
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return bytes;
}

struct Played {
    bool ended = false;
    std::string error;
};

// uridecodebin on the address into a fakesink, to the end or an error.
Played play(const QUrl& url) {
    const std::string description =
        "uridecodebin uri=" + url.toString(QUrl::FullyEncoded).toStdString() + " ! fakesink sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    Played played;
    if (!pipeline) {
        played.error = error ? error->message : "no pipeline";
        if (error) g_error_free(error);
        return played;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) played.ended = true;
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* why = nullptr;
        gst_message_parse_error(message, &why, nullptr);
        played.error = why ? why->message : "error";
        if (why) g_error_free(why);
    }
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return played;
}

VaultFile clip_file() {
    VaultFile f;
    f.id = "01HZXF3M6QK8V4T2N9R5W7Y0AB";
    f.name = "clip.mp4";
    f.mime = "video/mp4";
    return f;
}

}  // namespace

TEST(MediaSource, UriDecodeBinPlaysToTheEndReadingEachBlockOnce) {
    const QByteArray bytes = film_bytes();
    if (bytes.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the film";
    ASSERT_TRUE(media::registerSource());
    FakeCore fake;
    fake.file("b", clip_file().id, bytes);
    const VaultFile film = clip_file();
    const QUrl url = media::address(film);
    auto handle = media::enroll(url, {"b", film.id, bytes.size(), film.mime});
    const Played played = play(url);
    EXPECT_TRUE(played.ended) << played.error;
    const auto reads = fake.reads();
    ASSERT_FALSE(reads.empty());
    std::set<std::uint64_t> blocks;
    for (const auto& r : reads) {
        const std::uint64_t block = r.offset / media::block_size;
        EXPECT_EQ(block, (r.offset + r.length - 1) / media::block_size) << r.offset;
        EXPECT_TRUE(blocks.insert(block).second) << "block " << block << " read twice";
        EXPECT_FALSE(r.thread.main);
    }
    EXPECT_EQ(blocks.size(), std::size_t((bytes.size() + media::block_size - 1) / media::block_size));
    // In the NULL state nothing reads on.
    const auto after = fake.reads().size();
    g_usleep(20000);
    EXPECT_EQ(fake.reads().size(), after);
}

TEST(MediaSource, AFailedReadIsAnErrorOnTheBus) {
    const QByteArray bytes = film_bytes();
    if (bytes.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the film";
    ASSERT_TRUE(media::registerSource());
    FakeCore fake;
    const VaultFile film = clip_file();
    fake.file("b", film.id, bytes);
    fake.failRead(1);
    const QUrl url = media::address(film);
    auto handle = media::enroll(url, {"b", film.id, bytes.size(), film.mime});
    const Played played = play(url);
    EXPECT_FALSE(played.ended);
    EXPECT_EQ(played.error, "Couldn't decrypt this file.");
    // An address nobody registered plays nothing.
    handle.reset();
    EXPECT_FALSE(play(url).ended);
}
