// The player page offscreen on the fake core, with a film GStreamer made:
// its frames reach the video output's sink, the bar shows, it plays once,
// a page made inactive prepares without playing, turning inactive pauses,
// a film whose length fails shows the card; in the viewer, the film plays
// under the top bar and paging away leaves nothing registered.
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>

#include "files_model.hpp"
#include "gst_film.hpp"
#include "kit_scene.hpp"
#include "made_files.hpp"
#include "media_source.hpp"
#include "media_stream.hpp"
#include "media_viewer.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "thumbnails.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace player_page_view_test {

using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::MediaViewer;
using tb::app::Thumbnails;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;
namespace media = tb::app::media;

namespace {

// Plays small generated films and sounds in real QML pages, with their bytes served by a fake core
// through the app's own media source. The source is registered before a scene is made; the page
// then gets an address, its player loads it, and a Frames object counts the pictures that arrive
// at the video sink. Most tests host a PlayerPage through Page, while the last two put the player
// inside MediaPage and MediaViewer. Tests that need the film are skipped when GStreamer lacks a
// part for making it. Registrations are compared with a count taken beforehand, since the registry
// is shared by the process.
constexpr quint32 film_colour = 0x2f80ed;

// One second of the colour, made once.
const tb::testing::Film& film() {
    // A function-local static is built on the first call, so the encoding is paid for once and all
    // tests share the same bytes.
    static const tb::testing::Film made = tb::testing::webm_film(25, film_colour);
    return made;
}

// Size comes from the film's real bytes, so the first call also makes the film. Tests that need
// another kind change the fields of the returned value.
VaultFile film_file(const char* id = "01HZXF3M6QK8V4T2N9R5W7Y0AD") {
    VaultFile f;
    f.id = QString::fromLatin1(id);
    f.name = "Harbour.webm";
    f.mime = "video/webm";
    f.kind = "video";
    f.size = film().bytes.size();
    f.durationMs = 1000;
    f.importedAt = QDateTime(QDate(2024, 9, 3), QTime(18, 5), Qt::UTC);
    return f;
}

// Valid frames at a sink, and the first of them as a picture.
struct Frames {
    int count = 0;
    QImage first;
    QMetaObject::Connection connection;
    // Counting starts with the connection: frames delivered before this object exists are not
    // seen.
    explicit Frames(QVideoSink* sink) {
        // The lambda keeps a pointer to this object, so a Frames must stay where it was built and
        // disconnect before it dies.
        connection = QObject::connect(sink, &QVideoSink::videoFrameChanged, sink, [this](const QVideoFrame& f) {
            // A sink also signals when its picture is cleared, with a frame that is not valid;
            // those must not count as played.
            if (!f.isValid()) return;
            // Turning a frame into an image is costly and one is enough for the colour check, so
            // later frames are only counted.
            if (first.isNull()) first = f.toImage();
            ++count;
        });
    }
    // If the sink has already been destroyed, the connection is gone with it and this does
    // nothing.
    ~Frames() { QObject::disconnect(connection); }
    // Succeeds at once when enough frames have already come; otherwise it waits for them.
    bool atLeast(int n) const {
        return tb::testing::until([&] { return count >= n; });
    }
};

// Why a film test cannot run here, or nothing.
std::optional<std::string> no_film() {
    if (!film().missing.isEmpty()) return "GStreamer has no " + film().missing.toStdString();
    return std::nullopt;
}

// A player page hosted alone. The films have no sound and play with no
// audio output; a sound's stream needs one, or it is not linked.
struct Page {
    // Declared first and so destroyed last: the fake core must still be there when the scene's
    // page lets go of its file.
    Harness h;
    std::unique_ptr<Scene> scene;
    QQuickItem* page = nullptr;
    QMediaPlayer* player = nullptr;
    QVideoSink* sink = nullptr;

    explicit Page(bool active, const std::function<void(FakeCore&)>& before = {}, const VaultFile& file = film_file(),
                  const QByteArray& bytes = film().bytes) {
        // The backend and the source element are set up before the scene creates its player, which
        // needs them to open the page's address.
        media::pinBackend();
        EXPECT_TRUE(media::registerSource());
        h.fake.file("b", file.id, bytes);
        // Runs after the file is known to the fake core and before the page exists, so a reply
        // scripted here is ready for the page's first question.
        if (before) before(h.fake);
        scene = std::make_unique<Scene>(R"(
PlayerPage {
    objectName: "page"
    anchors.fill: parent
    bucket: "b"
    file: theFile
    active: theActive
    sound: theSound
}
)",
                                        QSize(480, 320),
                                        QVariantMap{{"theFile", QVariant::fromValue(file)},
                                                    {"theActive", active},
                                                    {"theSound", file.kind == "audio"}});
        page = scene->item("page");
        // When the QML does not load, all three pointers stay null; tests assert the player and
        // print the scene's error.
        if (!page) return;
        player = qobject_cast<QMediaPlayer*>(page->property("player").value<QObject*>());
        auto* output = page->property("output").value<QObject*>();
        if (output) sink = output->property("videoSink").value<QVideoSink*>();
    }
    ~Page() {
        // The page goes first, then the calls it had begun are run out while the fake core still
        // exists.
        scene.reset();
        Harness::settle([&] { return h.fake.quiet(); });
    }
    bool shows(const char* name) const {
        auto* item = page->findChild<QQuickItem*>(name);
        return item && item->isVisible();
    }
};

}  // namespace

TEST(PlayerPageView, AFilmPlaysOnceWithItsBar) {
    // Checked before the skip, so that a film that could not be made for some other reason fails
    // here and is not passed over.
    ASSERT_TRUE(film().error.isEmpty()) << film().error.toStdString();
    if (auto why = no_film()) GTEST_SKIP() << *why;
    Page p(true);
    ASSERT_TRUE(p.player && p.sink) << p.scene->error.toStdString();
    Frames frames(p.sink);
    ASSERT_TRUE(frames.atLeast(3)) << p.player->errorString().toStdString();
    EXPECT_TRUE(p.shows("playerBar"));
    EXPECT_TRUE(p.shows("playerVideo"));
    EXPECT_FALSE(p.shows("playerSpinner"));
    EXPECT_FALSE(p.shows("playerUnreadable"));
    EXPECT_EQ(p.player->loops(), 1);
    // The film is a single colour, so the middle pixel speaks for the whole frame. Encoding shifts
    // colours a little, hence the margin of 16: red 0x2f is 47, and 31 to 63 is accepted.
    const QColor centre = frames.first.pixelColor(frames.first.width() / 2, frames.first.height() / 2);
    EXPECT_NEAR(centre.red(), 0x2f, 16);
    EXPECT_NEAR(centre.green(), 0x80, 16);
    EXPECT_NEAR(centre.blue(), 0xed, 16);

    // To the end, once.
    ASSERT_TRUE(tb::testing::until([&] { return p.player->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    EXPECT_EQ(p.player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_EQ(child_named<QQuickItem*>(p.page, "total")->property("text").toString(), "0:01");
    auto* symbol = child_named<QQuickItem*>(p.page, "playPause")->property("contentItem").value<QQuickItem*>();
    EXPECT_EQ(symbol->property("name").toString(), "play.fill");
}

TEST(PlayerPageView, InactiveItPreparesWithoutPlayingAndTurningInactivePauses) {
    if (auto why = no_film()) GTEST_SKIP() << *why;
    {
        // The inactive page sits in its own block, so it is torn down before the second page is
        // made.
        Page p(false);
        ASSERT_TRUE(p.player) << p.scene->error.toStdString();
        ASSERT_TRUE(tb::testing::until([&] { return !p.player->source().isEmpty(); }));
        // A player is also stopped before it has loaded anything, so the stopped state below means
        // something only once the media is loaded.
        ASSERT_TRUE(tb::testing::until([&] { return p.player->mediaStatus() == QMediaPlayer::LoadedMedia; }));
        EXPECT_EQ(p.player->playbackState(), QMediaPlayer::StoppedState);
        EXPECT_TRUE(p.shows("playerBar"));
    }
    Page p(true);
    ASSERT_TRUE(p.player && p.sink) << p.scene->error.toStdString();
    Frames frames(p.sink);
    // One frame proves that the film is running. It lasts just a second, so the page is made
    // inactive right after.
    ASSERT_TRUE(frames.atLeast(1));
    p.page->setProperty("active", false);
    // No wait here: the pause has to follow the property change directly.
    EXPECT_EQ(p.player->playbackState(), QMediaPlayer::PausedState);
}

TEST(PlayerPageView, AFilmWhoseLengthFailsShowsTheCardAndNoPlayer) {
    if (auto why = no_film()) GTEST_SKIP() << *why;
    const auto before = media::registered();
    Page p(true, [](FakeCore& fake) { fake.reply("file_len", Reply::fail("not found: file")); });
    // The player object exists even on a failed page. What must be missing is its source, and with
    // it any registration.
    ASSERT_TRUE(p.player) << p.scene->error.toStdString();
    ASSERT_TRUE(Harness::settle([&] { return p.shows("playerUnreadable"); }));
    EXPECT_FALSE(p.shows("playerVideo"));
    EXPECT_FALSE(p.shows("playerBar"));
    EXPECT_FALSE(p.shows("playerSpinner"));
    EXPECT_TRUE(p.player->source().isEmpty());
    EXPECT_EQ(media::registered(), before);
}

TEST(PlayerPageView, ASoundGetsTheBarWithoutAPicture) {
    const tb::testing::Film sound = tb::testing::ogg_sound(1500);
    // Making a sound needs other GStreamer parts than the film does, so this test has a skip of
    // its own.
    if (!sound.missing.isEmpty()) GTEST_SKIP() << "GStreamer has no " << sound.missing.toStdString();
    ASSERT_TRUE(sound.error.isEmpty()) << sound.error.toStdString();
    // Starts from the film's record and replaces what describes the content; the size must be that
    // of the sound's bytes.
    VaultFile tone = film_file("01HZXF3M6QK8V4T2N9R5W7Y0AG");
    tone.name = "Tone.ogg";
    tone.mime = "audio/ogg";
    tone.kind = "audio";
    tone.size = sound.bytes.size();
    Page p(true, {}, tone, sound.bytes);
    ASSERT_TRUE(p.player) << p.scene->error.toStdString();
    ASSERT_TRUE(tb::testing::until([&] { return p.player->playbackState() == QMediaPlayer::PlayingState; }));
    // The tracks are known only some time after playback begins. Waiting for the audio first keeps
    // the check for no video from passing just because nothing has been read yet.
    ASSERT_TRUE(tb::testing::until([&] { return p.player->hasAudio(); })) << p.player->errorString().toStdString();
    EXPECT_FALSE(p.player->hasVideo());
    EXPECT_TRUE(p.shows("playerBar"));
    EXPECT_FALSE(p.shows("playerVideo"));
    EXPECT_FALSE(p.shows("playerSpinner"));
    auto* total = p.page->findChild<QQuickItem*>("total");
    EXPECT_TRUE(tb::testing::until([&] { return total->property("text").toString() == "0:01"; }))
        << p.player->errorString().toStdString();
}

// The media page picks the player for exactly "video" and "audio".
TEST(PlayerPageView, TheMediaPagePlaysExactlyVideosAndSounds) {
    if (auto why = no_film()) GTEST_SKIP() << *why;
    media::pinBackend();
    ASSERT_TRUE(media::registerSource());
    struct Case {
        const char* kind;
        bool player;
    };
    const Case cases[] = {{"video", true},     {"audio", true},  {"image", false}, {"gif", false},
                          {"document", false}, {"other", false}, {"Video", false}, {"AUDIO", false}};
    // Each kind gets its own fake core and scene, and the same film bytes even for a document, so
    // nothing but the kind can decide which page is shown.
    for (const auto& c : cases) {
        Harness h;
        VaultFile f = film_file();
        f.kind = c.kind;
        h.fake.file("b", f.id, film().bytes);
        Scene scene(R"(
MediaPage { objectName: "page"; anchors.fill: parent; bucket: "b"; file: theFile; active: false }
)",
                    QSize(320, 240), QVariantMap{{"theFile", QVariant::fromValue(f)}});
        auto* page = scene.item("page");
        ASSERT_TRUE(page) << scene.error.toStdString();
        auto* shown = page->property("item").value<QQuickItem*>();
        ASSERT_TRUE(shown) << c.kind;
        // Looks for the bar's existence, not its visibility, as the page is inactive and may still
        // be loading.
        EXPECT_EQ(shown->findChild<QObject*>("playerBar") != nullptr, c.player) << c.kind;
        // Qt appends a generated suffix to the class name of a QML type, so only the start of the
        // name is compared.
        EXPECT_EQ(QString(shown->metaObject()->className()).startsWith("DecryptedPage"), !c.player)
            << c.kind << ": " << shown->metaObject()->className();
        if (c.player) {
            // The player's loading signals come from GStreamer's threads and are
            // queued here; a page torn down before they arrive leaves Qt QML's
            // relay of each behind, unfreed. The page goes once it has loaded.
            auto* player = qobject_cast<QMediaPlayer*>(shown->property("player").value<QObject*>());
            ASSERT_TRUE(player) << c.kind;
            EXPECT_TRUE(tb::testing::until([&] { return player->mediaStatus() == QMediaPlayer::LoadedMedia; }))
                << c.kind << ": " << player->errorString().toStdString();
            // Delivers what is still queued for this thread before the page is torn down at the
            // end of the round.
            QCoreApplication::processEvents();
        }
        // The scene was declared after the harness and so is destroyed first when the round ends;
        // by then the fake core has no call open.
        Harness::settle([&] { return h.fake.quiet(); });
    }
}

TEST(PlayerPageView, InTheViewerTheFilmPlaysAndPagingAwayReleasesIt) {
    if (auto why = no_film()) GTEST_SKIP() << *why;
    media::pinBackend();
    ASSERT_TRUE(media::registerSource());
    Harness h;
    Thumbnails::shared().clear();
    // The shared files model is bound before the viewer exists and unbound at the end, while the
    // harness's model is still alive.
    FilesModel::shared().bind(h.model.get(), &tb::testing::test_clock());
    h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
    const QByteArray png = tb::testing::png_picture({320, 240}, QColor(200, 120, 40));
    VaultFile still;
    still.id = "01HZXF3M6QK8V4T2N9R5W7Y0AF";
    still.name = "Quay.png";
    still.mime = "image/png";
    still.kind = "image";
    still.size = png.size();
    h.fake.file("b", film_file().id, film().bytes);
    h.fake.file("b", still.id, png);
    FileBucket bucket;
    bucket.id = "b";
    bucket.name = "Films";
    bucket.role = "owner";
    const auto before = media::registered();
    const QSize size(640, 420);
    // No start index is given; the film comes first in the list and is the file that the viewer is
    // expected to open.
    auto scene = std::make_unique<Scene>(R"(
MediaViewer {
    objectName: "viewer"
    anchors.fill: parent
    bucket: theBucket
    list: theList
    hasClose: true
}
)",
                                         size,
                                         QVariantMap{{"theBucket", QVariant::fromValue(bucket)},
                                                     {"theList", QVariantList{QVariant::fromValue(film_file()),
                                                                              QVariant::fromValue(still)}}});
    auto* viewer = scene->item("viewer");
    ASSERT_TRUE(viewer) << scene->error.toStdString();
    viewer->forceActiveFocus();
    auto find = [&](const char* name) {
        const auto found = Scene::all(scene->window->contentItem(), name);
        return found.isEmpty() ? nullptr : found.first();
    };
    // The player's items are made after the viewer itself, so the test waits for the video output
    // before it takes the sink from it.
    ASSERT_TRUE(Harness::settle([&] { return find("playerVideo") != nullptr; }));
    auto* output = find("playerVideo");
    Frames frames(output->property("videoSink").value<QVideoSink*>());
    ASSERT_TRUE(frames.atLeast(3));
    EXPECT_TRUE(find("playerBar")->isVisible());
    EXPECT_EQ(media::registered(), before + 1);
    // The total is written once the length has reached the bar, so it is waited for before the
    // screenshot that shows it.
    EXPECT_TRUE(Harness::settle([&] { return find("total")->property("text").toString() == "0:01"; }));
    EXPECT_EQ(tb::testing::shoot(*scene->window, "media-viewer", "film_playing", size), "");

    QTest::keyClick(scene->window, Qt::Key_Right);
    // The key event itself must remove the player and its registration, as both checks follow
    // without a wait. From here on the output pointer taken above is dangling and must not be
    // used.
    EXPECT_EQ(media::registered(), before);
    EXPECT_EQ(find("playerVideo"), nullptr);
    EXPECT_TRUE(Harness::settle([&] {
        auto* shown = find("pagePicture");
        return shown && shown->isVisible();
    }));

    // The viewer is destroyed first, then its open calls run out, and only then are the shared
    // thumbnails and files model emptied for the next test.
    scene.reset();
    Harness::settle([&] { return h.fake.quiet(); });
    Thumbnails::shared().clear();
    FilesModel::shared().bind(nullptr, nullptr);
}

}  // namespace player_page_view_test
