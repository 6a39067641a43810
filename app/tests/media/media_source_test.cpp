// The "tambrel-media" source element on the fake core: uridecodebin plays
// a film made by ffmpeg to the end through it, every core read stays
// inside one block and each block is read once; a failed read is an
// error on the bus. glib's headers come before Qt's.
#include <gst/gst.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "fake_core.hpp"
#include "gst_run.hpp"
#include "media_source.hpp"
#include "media_stream.hpp"
#include "testing.hpp"

namespace media_source_test {

using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::decoding;
using tb::testing::Played;
namespace media = tb::app::media;

namespace {

// A 3 s film of about 5 MiB (noise keeps the lossless picture large), a
// key frame every 0.4 s, or nothing without ffmpeg.
QByteArray film_bytes() {
    static const QByteArray bytes = [] {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) return QByteArray();
        tb::testing::TempDir dir;
        const QString out = QString::fromStdString((dir.path() / "clip.mp4").string());
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=duration=3:size=320x240:rate=25,noise=alls=30:allf=t", "-c:v", "libx264",
                                "-preset", "ultrafast", "-qp", "0", "-g", "10", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                "-an", out});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return QByteArray();
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return bytes;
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
    const Played played = tb::testing::run(decoding(url));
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
    const Played played = tb::testing::run(decoding(url));
    EXPECT_FALSE(played.ended);
    EXPECT_EQ(played.error, "Couldn't decrypt this file.");
    // An address nobody registered plays nothing.
    handle.reset();
    EXPECT_FALSE(tb::testing::run(decoding(url)).ended);
}

TEST(MediaSource, ASeekToTheMiddleReadsOnlyFromThereOn) {
    const QByteArray bytes = film_bytes();
    if (bytes.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the film";
    ASSERT_TRUE(media::registerSource());
    FakeCore fake;
    const VaultFile film = clip_file();
    fake.file("b", film.id, bytes);
    const QUrl url = media::address(film);
    auto handle = media::enroll(url, {"b", film.id, bytes.size(), film.mime});
    GstElement* pipeline = decoding(url);
    ASSERT_TRUE(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    // A flushing seek returns once the streaming thread has left its old
    // position: reads from the preroll's read-ahead come before it.
    ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                        gint64(2) * GST_SECOND));
    const std::size_t before = fake.reads().size();
    const Played played = tb::testing::run(pipeline);
    EXPECT_TRUE(played.ended) << played.error;

    // Two thirds in: nothing before the middle's block, each
    // block after it read once.
    const auto reads = fake.reads();
    const std::uint64_t from = std::uint64_t(bytes.size()) / 2 / media::block_size;
    std::set<std::uint64_t> blocks;
    for (std::size_t i = before; i < reads.size(); ++i) {
        const std::uint64_t block = reads[i].offset / media::block_size;
        EXPECT_GE(block, from) << reads[i].offset;
        EXPECT_TRUE(blocks.insert(block).second) << "block " << block << " read twice";
    }
    EXPECT_FALSE(blocks.empty());
}

TEST(MediaSource, NoReadComesInTheNullStateReachedWhilePlaying) {
    const QByteArray bytes = film_bytes();
    if (bytes.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the film";
    ASSERT_TRUE(media::registerSource());
    FakeCore fake;
    const VaultFile film = clip_file();
    fake.file("b", film.id, bytes);
    std::mutex mutex;
    std::condition_variable second;
    int seen = 0;
    fake.onRead([&] {
        std::lock_guard lock(mutex);
        if (++seen == 2) second.notify_all();
    });
    const QUrl url = media::address(film);
    auto handle = media::enroll(url, {"b", film.id, bytes.size(), film.mime});
    // Played at the clock's pace, so the film is still playing at its
    // second block.
    GstElement* pipeline = decoding(url, "fakesink sync=true");
    ASSERT_TRUE(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(second.wait_for(lock, std::chrono::seconds(20), [&] { return seen >= 2; }));
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    const std::size_t stopped = fake.reads().size();
    // On a loaded machine the decoder may have read ahead to the end before
    // the stop: then there is nothing left to show.
    if (stopped >= std::size_t((bytes.size() + media::block_size - 1) / media::block_size)) {
        gst_object_unref(pipeline);
        GTEST_SKIP() << "every block was read before the stop";
    }
    g_usleep(20000);
    EXPECT_EQ(fake.reads().size(), stopped);
    gst_object_unref(pipeline);
}

}  // namespace media_source_test
