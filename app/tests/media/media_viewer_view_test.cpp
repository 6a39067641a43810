// The media viewer's view on the fake core: the top bar for owners and
// readers, the arrows and keys, closing, the information sheet and the
// save-copy dialog, with their screenshots.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "dates.hpp"
#include "decrypted_copy.hpp"
#include "export_folder.hpp"
#include "fake_save_dialogs.hpp"
#include "files_lock.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "made_files.hpp"
#include "media_viewer.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "thumbnails.hpp"

namespace media_viewer_view_test {

using tb::app::FileBucket;
using tb::app::FilesLock;
using tb::app::FilesModel;
using tb::app::MediaViewer;
using tb::app::Thumbnails;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;

namespace {

// Puts a MediaViewer into a test window over a fake core and checks what a user would see and do
// there. Each test builds a View with a role, a start index and a close flag, then reads items by
// object name or sends keys, clicks and property changes. The thumbnails, the files model and the
// files lock are shared by the whole process, so View cleans and binds the first two before the
// scene exists and clears them after it is gone. Pictures, PDFs and dialogs appear with a delay,
// so tests wait for them before they look or take a screenshot.
const QSize viewer_size{640, 420};

// The writer sends its output through the buffer into bytes. Ending the painter finishes the
// document, so the array is whole before it is returned and does not depend on the order in which
// the locals are destroyed.
QByteArray pdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    p.setFont(QFont("DejaVu Sans", 28));
    p.drawText(QRect(0, 0, writer.width(), writer.height() / 3), Qt::AlignCenter, "Lease");
    p.end();
    return bytes;
}

// The import time is a fixed UTC instant and the taken date stays unset, so the date in the top
// bar is the same on each run and comes from the import.
VaultFile file(const char* id, const char* name, const char* mime, const char* kind, qint64 size) {
    VaultFile f;
    f.id = id;
    f.name = name;
    f.mime = mime;
    f.kind = kind;
    f.size = size;
    f.importedAt = QDateTime(QDate(2024, 9, 3), QTime(18, 5), QTimeZone::utc());
    return f;
}

// The id has to be the "b" under which View gives the fake core its bytes; the role is what
// decides which buttons the bar offers.
FileBucket bucket(const char* role) {
    FileBucket b;
    b.id = "b";
    b.name = "Photos";
    b.role = role;
    return b;
}

// The four names starting with "the" are filled from the map that View hands to the Scene, so a
// name changed here must change there too.
const char body[] = R"(
MediaViewer {
    objectName: "viewer"
    anchors.fill: parent
    bucket: theBucket
    list: theList
    startIndex: theIndex
    hasClose: theClose
}
)";

// The harness is declared before the scene and so is destroyed after it: the fake core and the
// model outlive the items that use them. The two raw pointers belong to the scene and dangle once
// it is reset.
struct View {
    Harness h;
    std::unique_ptr<Scene> scene;
    QQuickItem* viewer = nullptr;
    MediaViewer* model = nullptr;
    QList<VaultFile> files;

    // The shared state is prepared first, because the viewer may use it as soon as the scene
    // creates it. If the QML does not load, viewer and model stay null, which is why each test
    // asserts the model before anything else and prints the scene's error.
    View(const char* role, int index, bool close = false) {
        Thumbnails::shared().clear();
        FilesModel::shared().bind(h.model.get(), &tb::testing::test_clock());
        // Any listing of a bucket is answered with an empty list; the viewer's files come from
        // theList instead.
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        const QByteArray png = tb::testing::png_picture({400, 300}, QColor(40, 140, 200), QColor(250, 180, 40)), doc = pdf();
        // The order matters to the tests: index 0 is a picture with a name too long for the bar,
        // index 1 the PDF, index 2 a second picture that gives the PDF a next file.
        files = {file("p", "Harbour at dusk, seen from the old lighthouse on the hill.png", "image/png", "image",
                      png.size()),
                 file("d", "Lease.pdf", "application/pdf", "document", doc.size()),
                 file("q", "Second.png", "image/png", "image", png.size())};
        h.fake.file("b", "p", png);
        h.fake.file("b", "d", doc);
        h.fake.file("b", "q", png);
        QVariantList list;
        for (const auto& f : files) list.append(QVariant::fromValue(f));
        scene = std::make_unique<Scene>(body, viewer_size,
                                        QVariantMap{{"theBucket", QVariant::fromValue(bucket(role))},
                                                    {"theList", list},
                                                    {"theIndex", index},
                                                    {"theClose", close}});
        viewer = scene->item("viewer");
        if (viewer) {
            model = viewer->property("model").value<MediaViewer*>();
            // Key events go to the item with active focus, so without this the arrow and Escape
            // tests would send their keys past the viewer.
            viewer->forceActiveFocus();
        }
    }
    // The scene goes before the wait, so its items cannot begin new calls while the fake core runs
    // quiet. The shared objects are emptied last, when nothing on screen reads them any more.
    ~View() {
        h.fake.release();
        scene.reset();
        Harness::settle([&] { return h.fake.quiet(); });
        Thumbnails::shared().clear();
        FilesModel::shared().setBanner(std::nullopt);
        FilesModel::shared().setFiles({});
        // The harness's model is destroyed right after this body, so the shared files model must
        // drop its pointer here.
        FilesModel::shared().bind(nullptr, nullptr);
    }
    // Finds an item whether or not it is visible, and gives null when there is none. Tests use
    // this to read the label of a hidden button.
    QQuickItem* find(const char* name) const {
        const auto found = Scene::all(scene->window->contentItem(), name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // False both for an item that is hidden and for one that does not exist.
    bool shows(const char* name) const {
        auto* item = find(name);
        return item && item->isVisible();
    }
    // A QML popup is a plain object and not an item in the visual tree, so it is looked up among
    // the window's children by object name.
    QObject* popup(const char* name) const { return scene->window->findChild<QObject*>(name); }
    // The result is a text that the tests expect to be empty; anything else in it shows up in the
    // failure.
    QString shoot(const char* state) const {
        return tb::testing::shoot(*scene->window, "media-viewer", state, viewer_size);
    }
};

// The picture is loaded after the page appears, so this waits for the item to exist and be
// visible. Screenshots of a picture need it first.
bool shown_picture(const View& v) {
    return Harness::settle([&] {
        auto* zoomed = v.find("pagePicture");
        return zoomed && zoomed->isVisible();
    });
}

}  // namespace

TEST(MediaViewerView, AnOwnersBarOverAPicture) {
    View v("owner", 0);
    ASSERT_TRUE(v.model) << v.scene->error.toStdString();
    EXPECT_TRUE(FilesLock::shared().viewing());
    for (const char* name : {"closeButton", "saveCopyButton", "trashButton", "infoButton", "nextButton"}) {
        EXPECT_TRUE(v.shows(name)) << name;
    }
    // Index 0 has nothing before it. The button still exists, since its label is read just below,
    // but it is hidden.
    EXPECT_FALSE(v.shows("previousButton"));
    EXPECT_EQ(v.find("closeButton")->property("symbol").toString(), "xmark");
    EXPECT_EQ(v.find("previousButton")->property("label").toString(), QString::fromUtf8("Previous (\u2190)"));
    EXPECT_EQ(v.find("nextButton")->property("label").toString(), QString::fromUtf8("Next (\u2192)"));
    EXPECT_FALSE(v.find("fileDate")->property("text").toString().isEmpty());
    ASSERT_TRUE(shown_picture(v));
    EXPECT_EQ(v.shoot("owner_picture"), "");

    // Left at the first file changes nothing; right moves on.
    QTest::keyClick(v.scene->window, Qt::Key_Left);
    EXPECT_EQ(v.model->index(), 0);
    QTest::keyClick(v.scene->window, Qt::Key_Right);
    EXPECT_EQ(v.model->index(), 1);
    EXPECT_TRUE(v.shows("previousButton"));
    // Destroying the scene early takes the viewer with it, so the lock must stop reporting a
    // viewing. The second reset in View's destructor then finds an empty pointer and does nothing.
    v.scene.reset();
    EXPECT_FALSE(FilesLock::shared().viewing());
}

// Index 1 with a close action: the close button turns from a cross into a back chevron, and a
// reader gets neither the copy nor the trash button.
TEST(MediaViewerView, AReadersBarOverAPdf) {
    View v("reader", 1, true);
    ASSERT_TRUE(v.model) << v.scene->error.toStdString();
    EXPECT_TRUE(v.shows("closeButton"));
    EXPECT_TRUE(v.shows("infoButton"));
    EXPECT_FALSE(v.shows("saveCopyButton"));
    EXPECT_FALSE(v.shows("trashButton"));
    EXPECT_EQ(v.find("closeButton")->property("symbol").toString(), "chevron.left");
    ASSERT_TRUE(Harness::settle([&] { return v.shows("pagePdf"); }));
    EXPECT_EQ(v.shoot("reader_pdf"), "");
}

TEST(MediaViewerView, EscapeClosesThroughTheCloseActionElseDismisses) {
    for (const bool given : {true, false}) {
        View v("owner", 0, given);
        ASSERT_TRUE(v.model) << v.scene->error.toStdString();
        // The viewer is held as a plain QQuickItem, so its signals are reached by their text
        // signatures. Both spies are set up before the key, and exactly one of them may count 1.
        QSignalSpy closed(v.viewer, SIGNAL(closed()));
        QSignalSpy dismissed(v.viewer, SIGNAL(dismissed()));
        QTest::keyClick(v.scene->window, Qt::Key_Escape);
        EXPECT_EQ(closed.count(), given ? 1 : 0) << given;
        EXPECT_EQ(dismissed.count(), given ? 0 : 1) << given;
    }
}

TEST(MediaViewerView, TheInfoSheetAndTheCopyDialog) {
    View v("owner", 0);
    ASSERT_TRUE(v.model) << v.scene->error.toStdString();
    ASSERT_TRUE(shown_picture(v));
    v.viewer->setProperty("info", true);
    ASSERT_TRUE(Harness::settle([&] { return v.shows("lockLine"); }));
    EXPECT_EQ(Scene::all(v.scene->window->contentItem(), "infoRow").size(), 4);  // name, size, type, added
    EXPECT_EQ(v.shoot("info_panel"), "");
    // The sheet is closed before the dialog is asked for, so that the second screenshot does not
    // show both.
    v.viewer->setProperty("info", false);
    v.viewer->setProperty("confirmCopy", true);
    // A popup's "opened" turns true when its enter transition is over, so the screenshot does not
    // catch it half faded in.
    ASSERT_TRUE(Harness::settle([&] { return v.popup("copyDialog")->property("opened").toBool(); }));
    EXPECT_EQ(v.shoot("save_copy_dialog"), "");
}

// The fake dialogs are declared before the View and so outlive it. Index 1 makes Lease.pdf the
// file that is copied.
TEST(MediaViewerView, CancellingTheSaveDialogStillDeletesTheCopyAndItsFolder) {
    tb::testing::FakeSaveDialogs dialogs;
    View v("owner", 1);
    ASSERT_TRUE(v.model) << v.scene->error.toStdString();
    auto* copier = v.viewer->property("copier").value<tb::app::DecryptedCopy*>();
    ASSERT_TRUE(copier);
    v.viewer->setProperty("confirmCopy", true);
    ASSERT_TRUE(Harness::settle([&] { return v.popup("copyDialog")->property("opened").toBool(); }));
    v.scene->click(v.find("copyConfirm"));
    ASSERT_TRUE(Harness::settle([&] { return dialogs.showing(); }));
    EXPECT_EQ(dialogs.asked, QStringList{"Lease.pdf"});
    // The path is taken while the dialog is still up, because the checks after the answer need it
    // once the copy is gone.
    const QString copy = copier->waiting();
    ASSERT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(copy.startsWith(tb::app::exports::root() + "/tambrel-export/"));
    // An empty answer stands for the user cancelling. The checks below do not wait, so the copy
    // and its folder have to be deleted before this call returns.
    dialogs.answer(std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path()));
    // The parent folder may stay, but no folder may be left inside it. The listing is also empty
    // when the parent does not exist.
    const QDir folders(tb::app::exports::root() + "/tambrel-export");
    EXPECT_TRUE(folders.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // Cancelling is no error. The placeholder text makes a failure print the message the model
    // holds.
    EXPECT_EQ(v.h.model->error().value_or("(none)"), "(none)");
    EXPECT_FALSE(v.popup("copyDialog")->property("opened").toBool());
    EXPECT_EQ(v.model->index(), 1);
}

TEST(MediaViewerView, TheTopBarsNameAndDate) {
    View v("owner", 0);
    ASSERT_TRUE(v.model) << v.scene->error.toStdString();
    auto* name = v.find("fileName");
    // The long name on one line, cut in the middle.
    EXPECT_EQ(name->property("elide").toInt(), int(Qt::ElideMiddle));
    EXPECT_EQ(name->property("lineCount").toInt(), 1);
    EXPECT_TRUE(name->property("truncated").toBool());
    // No date taken: the import date.
    const QString added = tb::app::DateStyles::abbreviatedDateTime(v.files[0].importedAt.value());
    EXPECT_EQ(v.find("fileDate")->property("text").toString(), added);

    struct Case {
        const char* what;
        std::optional<QDateTime> taken, imported;
        QDateTime shown;
    };
    const QDateTime taken(QDate(2021, 3, 4), QTime(5, 6), QTimeZone::utc());
    const QDateTime imported(QDate(2024, 9, 3), QTime(18, 5), QTimeZone::utc());
    const Case cases[] = {
        {"taken and added", taken, imported, taken},
        {"added only", std::nullopt, imported, imported},
        {"taken only", taken, std::nullopt, taken},
    };
    // Here a MediaViewer runs without a scene, on a one-file list. With both dates set, the taken
    // date of 2021 wins over the import date of 2024; with one missing, the other is shown.
    for (const auto& c : cases) {
        MediaViewer viewer;
        VaultFile f = v.files[1];
        f.takenAt = c.taken;
        f.importedAt = c.imported;
        viewer.setList({f});
        EXPECT_EQ(viewer.dateText(), tb::app::DateStyles::abbreviatedDateTime(c.shown)) << c.what;
    }
}

}  // namespace media_viewer_view_test
