// The media viewer over the real libtambrel, hosted by the test with its
// own list and close action beside the files banner: a local bucket's
// picture, PDF and 3 s film paged through, the film's frames at the video
// sink, a saved copy equal to the original with nothing left in the
// private export root, and trash-and-advance with the banner. The core
// starts once per process, so the case runs in a process of its own.
#include <QBuffer>
#include <QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "export_folder.hpp"
#include "fake_key_store.hpp"
#include "fake_save_dialogs.hpp"
#include "file_importer.hpp"
#include "files_model.hpp"
#include "gst_film.hpp"
#include "kit_scene.hpp"
#include "made_files.hpp"
#include "media_source.hpp"
#include "media_stream.hpp"
#include "media_viewer.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_desk.hpp"
#include "task_wait.hpp"
#include "thumbnails.hpp"
#include "vault_key.hpp"

namespace real_core_media_viewer_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::ImportItem;
using tb::app::MediaViewer;
using tb::app::VaultFile;
using tb::testing::Scene;
namespace media = tb::app::media;

namespace {

// A file that can't be opened gives a marker text, so a missing copy compares unequal to the
// original instead of passing for an empty one.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Everything under the private export root but the folder of copies.
QStringList left_in_exports() {
    const QString root = tb::app::exports::root();
    QStringList out;
    // Hidden entries and subfolders are walked too, so a leftover at whatever depth is listed. The
    // folder of copies is skipped by its exact path; something left inside it still counts.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != root + "/tambrel-export") out << path;
    }
    return out;
}

// theBucket and theList come from the properties handed to the scene, and the objectName is how
// the test finds the viewer. The banner is declared after the viewer, so it is drawn over the
// viewer's lower edge.
const char body[] = R"(
Item {
    anchors.fill: parent
    MediaViewer {
        objectName: "viewer"
        anchors.fill: parent
        bucket: theBucket
        list: theList
        hasClose: true
    }
    FilesBanner {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
    }
}
)";

}  // namespace

TEST(RealCoreMediaViewer, PagesThroughAPictureAPdfAndAFilmSavesACopyAndTrashes) {
    if (tb::testing::ran_in_child_process()) return;
    const tb::testing::Film film = tb::testing::webm_film(75, 0x2f80ed);
    if (!film.missing.isEmpty()) GTEST_SKIP() << "GStreamer has no " << film.missing.toStdString();
    ASSERT_TRUE(film.error.isEmpty()) << film.error.toStdString();
    media::pinBackend();
    ASSERT_TRUE(media::registerSource());

    tb::testing::RealDesk real;
    AppModel& model = real.model;
    FilesModel& files = real.files;
    // The thumbnails are shared by the process, so they are emptied here and again at the end.
    tb::app::Thumbnails::shared().clear();
    auto created = tb::testing::waitFor(files.create("Trip", "local", std::nullopt));
    ASSERT_TRUE(created && *created);
    const FileBucket bucket = **created;

    tb::testing::TempDir dir, out;
    const QString folder = QString::fromStdString(dir.path().string());
    // The order matters: the viewer's list follows it, so 0 is the picture, 1 the PDF and 2 the
    // film in the checks below.
    const std::pair<QString, QByteArray> originals[] = {
        {"Quay.png", tb::testing::png_picture({640, 480}, QColor(30, 110, 170), QColor(240, 200, 60))},
        {"Lease.pdf", tb::testing::pdf_pages({"Lease"})}, {"Harbour.webm", film.bytes}};
    QList<ImportItem> items;
    for (const auto& [name, bytes] : originals) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        // Closing writes out what QFile still buffers, so the importer reads whole files.
        f.close();
        items << ImportItem{QUrl::fromLocalFile(f.fileName()), name};
    }
    tb::testing::waitFor(files.importFiles(items, bucket.id, std::nullopt));
    tb::testing::waitFor(files.loadFiles(bucket.id));
    // Neither awaited result is looked at, so a failure is caught through the model's error; the
    // fallback text makes a mismatch print its message.
    ASSERT_EQ(model.error().value_or("(none)"), "(none)");
    // The import's banner is not the one looked for.
    files.setBanner(std::nullopt);
    // The viewer's list in the test's own order.
    QVariantList list;
    QList<VaultFile> ordered;
    for (const auto& [name, bytes] : originals) {
        for (const VaultFile& f : files.files().value(bucket.id))
            if (f.name == name) ordered << f;
    }
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[2].kind, "video");
    for (const auto& f : ordered) list << QVariant::fromValue(f);

    tb::testing::FakeSaveDialogs dialogs;
    // Taken before a viewer exists, to compare with once the film page has been left.
    const auto registered = media::registered();
    const QSize size(640, 420);
    auto scene = std::make_unique<Scene>(body, size,
                                         QVariantMap{{"theBucket", QVariant::fromValue(bucket)}, {"theList", list}});
    auto* viewer = scene->item("viewer");
    ASSERT_TRUE(viewer) << scene->error.toStdString();
    auto* controller = viewer->property("model").value<MediaViewer*>();
    ASSERT_TRUE(controller);
    QSignalSpy closed(viewer, SIGNAL(closed()));
    QSignalSpy dismissed(viewer, SIGNAL(dismissed()));
    viewer->forceActiveFocus();
    // Looked up afresh on each call, since pages come and go while paging; a kept pointer could
    // dangle. Null when nothing has the name.
    auto find = [&](const char* name) -> QQuickItem* {
        const auto found = Scene::all(scene->window->contentItem(), name);
        return found.isEmpty() ? nullptr : found.first();
    };
    auto shows = [&](const char* name) {
        return tb::testing::until([&] {
            auto* item = find(name);
            return item && item->isVisible();
        });
    };

    // Paging through the three.
    ASSERT_TRUE(shows("pagePicture"));
    QTest::keyClick(scene->window, Qt::Key_Right);
    ASSERT_TRUE(shows("pagePdf"));
    QTest::keyClick(scene->window, Qt::Key_Right);
    // Checked without a wait: the key press moves the model at once, while the page's items may
    // follow later and are polled for.
    EXPECT_EQ(controller->fileId(), ordered[2].id);
    ASSERT_TRUE(tb::testing::until([&] { return find("playerVideo") != nullptr; }));
    int frames = 0;
    auto* sink = find("playerVideo")->property("videoSink").value<QVideoSink*>();
    ASSERT_TRUE(sink);
    // The sink can also announce an empty frame, which is not counted. Five valid ones show that
    // the film is running and not stuck on its first picture.
    const auto counting = QObject::connect(sink, &QVideoSink::videoFrameChanged, sink, [&](const QVideoFrame& f) {
        if (f.isValid()) ++frames;
    });
    EXPECT_TRUE(tb::testing::until([&] { return frames >= 5; })) << frames;
    QObject::disconnect(counting);
    EXPECT_TRUE(find("playerBar")->isVisible());
    EXPECT_TRUE(tb::testing::until([&] { return find("total")->property("text").toString() == "0:03"; }));
    // Two steps back, from index 2 to 0. The player must then be gone, not hidden, and its address
    // given up, or the registered value would differ from the one taken at the start.
    QTest::keyClick(scene->window, Qt::Key_Left);
    QTest::keyClick(scene->window, Qt::Key_Left);
    ASSERT_TRUE(shows("pagePicture"));
    EXPECT_EQ(find("playerVideo"), nullptr);
    EXPECT_EQ(media::registered(), registered);

    // Save a Copy of the picture where the dialog points.
    scene->click(find("saveCopyButton"));
    ASSERT_TRUE(tb::testing::until([&] { return find("copyConfirm") && find("copyConfirm")->isVisible(); }));
    scene->click(find("copyConfirm"));
    ASSERT_TRUE(tb::testing::until([&] { return dialogs.showing(); }));
    EXPECT_EQ(dialogs.asked, QStringList{"Quay.png"});
    // The name differs from the suggested Quay.png, so the check shows that the dialog's answer
    // decides the path.
    const QString chosen = QString::fromStdString((out.path() / "Quay copy.png").string());
    dialogs.answer(chosen);
    // Read straight after the answer, so the copy must be complete by then. EXPECT_TRUE keeps a
    // mismatch from printing the picture's bytes.
    EXPECT_TRUE(read(chosen) == originals[0].second);
    EXPECT_EQ(left_in_exports(), QStringList());
    EXPECT_EQ(model.error().value_or("(none)"), "(none)");

    // Trash the picture: the banner, and the PDF in its place.
    scene->click(find("trashButton"));
    ASSERT_TRUE(tb::testing::until([&] { return controller->removed() == QStringList{ordered[0].id}; }));
    // The index stays 0 while the list closes up: the PDF moves from 1 to 0 and becomes the
    // current file.
    EXPECT_EQ(controller->index(), 0);
    EXPECT_EQ(controller->fileId(), ordered[1].id);
    ASSERT_TRUE(shows("pagePdf"));
    ASSERT_TRUE(shows("bannerText"));
    EXPECT_EQ(find("bannerText")->property("text").toString(),
              QString::fromUtf8("Moved \u201cQuay.png\u201d to the trash"));
    EXPECT_TRUE(find("bannerUndo")->isVisible());
    EXPECT_EQ(files.files().value(bucket.id).size(), 2);

    // The test's own close action.
    scene->click(find("closeButton"));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(dismissed.count(), 0);

    // The scene goes first, while the bucket's models still exist, so that nothing on screen fills
    // the thumbnails again after they are emptied.
    scene.reset();
    tb::app::Thumbnails::shared().clear();
    files.setBanner(std::nullopt);
}

}  // namespace real_core_media_viewer_test
