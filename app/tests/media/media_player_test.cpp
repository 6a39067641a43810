// Qt Multimedia on its GStreamer back end plays a "tambrel-media" address:
// a QMediaPlayer with a QVideoSink and no audio output (CI has no sound
// device) gets a frame of the fake core's film, saved as a picture.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>

#include "fake_core.hpp"
#include "media_source.hpp"
#include "media_stream.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "testing.hpp"

namespace media_player_test {

using tb::app::VaultFile;
using tb::testing::FakeCore;
namespace media = tb::app::media;

namespace {

// One second of plain orange, or nothing without ffmpeg.
QByteArray orange_film() {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) return {};
    tb::testing::TempDir dir;
    const QString out = QString::fromStdString((dir.path() / "orange.mp4").string());
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=0xff8000:size=160x120:rate=10:d=1",
                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags",
                            "+faststart", "-an", out});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(MediaPlayer, AVideoSinkGetsAFrameThroughTheAddress) {
    const QByteArray bytes = orange_film();
    if (bytes.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the film";
    media::pinBackend();
    ASSERT_TRUE(media::registerSource());
    FakeCore fake;
    VaultFile film;
    film.id = "01HZXF3M6QK8V4T2N9R5W7Y0AC";
    film.name = "orange";  // no extension: the address ends in ".mp4"
    film.mime = "application/octet-stream";
    fake.file("b", film.id, bytes);
    const QUrl url = media::address(film);
    auto handle = media::enroll(url, {"b", film.id, bytes.size(), film.mime});

    // Outlive the player and the sink, which may hand over a frame as
    // they go.
    QImage frame;
    QString problem;
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoOutput(&sink);
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& f) {
        if (frame.isNull() && f.isValid()) frame = f.toImage();
    });
    QObject::connect(&player, &QMediaPlayer::errorOccurred,
                     [&](QMediaPlayer::Error, const QString& why) { problem = why; });
    player.setSource(url);
    player.play();
    EXPECT_TRUE(tb::testing::until([&] { return !frame.isNull() || !problem.isEmpty(); }));
    player.stop();
    ASSERT_FALSE(frame.isNull()) << problem.toStdString();
    EXPECT_FALSE(fake.reads().empty());

    const QString path = tb::testing::screenshot_path("media-source", "frame");
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(frame.save(path, "PNG")) << path.toStdString();
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_NEAR(centre.red(), 255, 12);
    EXPECT_NEAR(centre.green(), 128, 12);
    EXPECT_NEAR(centre.blue(), 0, 12);
}

}  // namespace media_player_test
