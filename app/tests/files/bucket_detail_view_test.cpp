// The bucket page offscreen on the shared files model: what shows for
// each bucket and place, and drops through the view.
#include <QJsonArray>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "browser_view.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"

namespace bucket_detail_view_test {

using tb::app::BucketPlace;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;

namespace {

// There is no location here, unlike a full record; from must still accept it, as its result is
// dereferenced unchecked.
FileBucket bucket(const char* id, const char* role) {
    return *FileBucket::from({{"id", id}, {"name", QString("Bucket ") + id}, {"role", role}, {"kind", "local"}});
}

// Binds the shared files model to a fake core that has an answer ready for the calls the page
// makes. A Scene must be declared after it, so that the view is gone before the destructor unbinds
// and empties the model.
struct Page {
    Harness h;
    FilesModel& files = FilesModel::shared();
    Page() {
        files.bind(h.model.get(), &test_clock());
        files.setBuckets({bucket("b1", "owner"), bucket("b2", "reader")});
        // Both buckets have an entry with no files, so they count as listed and empty, not as
        // still unlisted.
        files.setFiles({{"b1", {}}, {"b2", {}}});
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        h.fake.fallback("list_trash", Reply::ok(QJsonObject{{"days", 30}, {"files", QJsonArray{}}}));
        h.fake.fallback("import_file", Reply::ok(QJsonObject{{"id", "n"}, {"name", "n.jpg"}}));
        h.fake.fallback("thumbnail", Reply::ok(QJsonObject{{"data", QJsonValue::Null}}));
    }
    ~Page() {
        // Spawned banner waits reach their sleep on the test clock, then
        // end, so no task is left suspended.
        QTest::qWait(1);
        // Moves the test clock past the banner's wait, so the sleeping task wakes at once without
        // real time passing.
        test_clock().advance(std::chrono::hours(1));
        Harness::settle([&] { return h.fake.quiet(); });
        files.bind(nullptr, nullptr);
        files.setFiles({});
        files.setBuckets({});
        files.setBanner(std::nullopt);
    }
};

// The id goes into the QML string unescaped, so it must hold no quotes or backslashes. The place
// is bound to the name shownPlace, which the scene has to supply, either as an initial value or as
// a property of its own.
QByteArray body(const char* id) {
    return QByteArray("BucketDetail { objectName: \"page\"; anchors.fill: parent; bucketID: \"") + id +
           "\"; place: shownPlace }";
}

QVariantMap placed(BucketPlace::Case kind, const QString& album = {}) {
    return {{"shownPlace", QVariant::fromValue(BucketPlace{kind, album})}};
}

// A missing item and a hidden one both give false, and isVisible also counts hidden parents. Where
// an item must exist, the tests check its pointer as well.
bool shows(QQuickItem* item) { return item && item->isVisible(); }

TEST(BucketDetailView, WhatEachBucketAndPlaceShows) {
    struct Row {
        const char* what;
        const char* id;
        BucketPlace::Case place;
        bool noBucket, filePage, empty, readOnly, add;
    };
    const auto all = BucketPlace::Case::all;
    const auto trash = BucketPlace::Case::trash;
    // An unknown bucket shows the placeholder whatever the place. A known one shows the file page
    // for all files, with the add button for its owner or the read-only line for a reader; its
    // trash shows none of the five items.
    const Row rows[] = {
        {"an unknown bucket", "nope", all, true, false, false, false, false},
        {"the trash of an unknown bucket", "nope", trash, true, false, false, false, false},
        {"an album of an unknown bucket", "nope", BucketPlace::Case::album, true, false, false, false, false},
        {"an own empty bucket", "b1", all, false, true, true, false, true},
        {"a shared bucket", "b2", all, false, true, true, true, false},
        {"the trash of an own bucket", "b1", trash, false, false, false, false, false},
        {"the trash of a shared bucket", "b2", trash, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Page p;
        Scene s(body(row.id), {700, 500}, placed(row.place));
        ASSERT_TRUE(s.window) << s.error.toStdString();
        EXPECT_EQ(shows(s.item("noBucket")), row.noBucket);
        if (row.noBucket) {
            EXPECT_EQ(s.item("noBucket")->property("symbol").toString(), "tray");
            EXPECT_EQ(s.item("noBucket")->property("title").toString(), "No Bucket");
            EXPECT_FALSE(shows(s.item("fileTrashView")));
        }
        EXPECT_EQ(shows(s.item("filePage")), row.filePage);
        EXPECT_EQ(shows(s.item("emptyBucket")), row.empty);
        EXPECT_EQ(shows(s.item("readOnlyLine")), row.readOnly);
        EXPECT_EQ(shows(s.item("addButton")), row.add);
    }
}

// A drop of file URLs on the page, as the desktop sends it.
bool dropOn(Scene& s, const QList<QUrl>& urls, bool* framed) {
    // Sends enter, move and drop in that order, as the window picks its drop target on entering.
    // The frame is read between move and drop, because the drop takes it away. sendEvent returns
    // after delivery, so the data and events can live on the stack.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(s.window->width() / 2, s.window->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.window, &move);
    *framed = shows(s.item("dropFrame"));
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.window, &drop);
    return drop.isAccepted();
}

TEST(BucketDetailView, DropsThroughThePage) {
    struct Row {
        const char* id;
        bool accepted;
        int imports;
    };
    // The three imports are loose.pdf and, from the dropped folder, a.jpg and sub/b.jpg; the web
    // address adds none. The reader's bucket still shows the frame but takes no drop.
    for (const Row& row : {Row{"b1", true, 3}, Row{"b2", false, 0}}) {
        SCOPED_TRACE(row.id);
        Page p;
        QTemporaryDir dir;
        for (const char* name : {"loose.pdf", "Holiday/a.jpg", "Holiday/sub/b.jpg"}) {
            // Creates the file's folder first, since opening a file for writing does not make
            // missing folders. The QFile closes at the end of the pass, before the drop.
            QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
            QFile out(dir.filePath(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("x");
        }
        Scene s(body(row.id), {700, 500}, placed(BucketPlace::Case::all));
        ASSERT_TRUE(s.window) << s.error.toStdString();
        bool framed = false;
        EXPECT_EQ(dropOn(s, {QUrl::fromLocalFile(dir.filePath("loose.pdf")),
                             QUrl::fromLocalFile(dir.filePath("Holiday")), QUrl("https://example.com/x.jpg")},
                         &framed),
                  row.accepted);
        EXPECT_TRUE(framed);
        EXPECT_FALSE(shows(s.item("dropFrame")));
        if (row.accepted)
            EXPECT_TRUE(tb::testing::until([&] { return sentParams(p.h.fake, "import_file").size() == row.imports; }));
        // Waiting for the core to go quiet and counting again catches an import too many, and for
        // b2 any import at all.
        Harness::settle([&] { return p.h.fake.quiet(); });
        EXPECT_EQ(sentParams(p.h.fake, "import_file").size(), row.imports);
    }
}

}  // namespace

namespace {

// Kind and mime make it an image; a null album puts it in no album.
VaultFile picture(const char* id, const char* album) {
    QJsonObject o{{"id", id}, {"name", QString(id) + ".jpg"}, {"kind", "image"}, {"mime", "image/jpeg"}};
    o.insert("album", album ? QJsonValue(album) : QJsonValue());
    return *VaultFile::from(o);
}

// The one viewer shown, if any.
QQuickItem* viewerIn(const Scene& s) {
    const auto found = Scene::all(s.window->contentItem(), "mediaViewer");
    return found.isEmpty() ? nullptr : found.first();
}

// Keeps the order of the list, so a comparison also checks the order in which the viewer pages.
QStringList ids(const QVariantList& files) {
    QStringList out;
    for (const QVariant& f : files) out << f.value<VaultFile>().id;
    return out;
}

TEST(BucketDetailView, AnOpenedTileShowsTheViewerOverThePlacesFilesUntilClosed) {
    Page p;
    p.h.fake.fallback("file_len", Reply::ok(QJsonObject{{"len", 0}}));
    // Four of the five files are in Trip; f2 is not, so it must appear neither among the tiles nor
    // in the viewer's list.
    p.files.setFiles({{"b1", {picture("f1", "Trip"), picture("f2", nullptr), picture("f3", "Trip"),
                              picture("f4", "Trip"), picture("f5", "Trip")}}});
    // Here shownPlace is a property of the scene, started from startPlace, so the test can move to
    // another place later by setting it on the window.
    Scene s(QByteArray("property var shownPlace: startPlace\n") + body("b1"), {700, 500},
            {{"startPlace", QVariant::fromValue(BucketPlace{BucketPlace::Case::album, "Trip"})}});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    s.settle();
    auto tiles = Scene::all(s.window->contentItem(), "fileTile");
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_FALSE(viewerIn(s));

    // The third tile of the album: the viewer at 2 over the album's files.
    s.click(tiles[2]);
    // The tile at index 2 is f4, after f1 and f3.
    QQuickItem* viewer = viewerIn(s);
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(shows(s.item("filePage")));
    EXPECT_TRUE(viewer->hasActiveFocus());
    // The viewer's state is read by property name through its model object, so the test needs no
    // type for it.
    QObject* controller = viewer->property("model").value<QObject*>();
    ASSERT_TRUE(controller);
    EXPECT_EQ(ids(controller->property("list").toList()), (QStringList{"f1", "f3", "f4", "f5"}));
    EXPECT_EQ(controller->property("fileId").toString(), "f4");
    EXPECT_EQ(controller->property("bucket").value<FileBucket>().id, "b1");
    // The arrow keys page inside the same viewer.
    QTest::keyClick(s.window, Qt::Key_Right);
    EXPECT_EQ(controller->property("fileId").toString(), "f5");

    // Trashing relists the bucket; the viewer stays the same one and shows
    // what is left of its own list.
    const QPointer<QQuickItem> same(viewer);
    // Both replies are set before trash is invoked; the list_files one takes the place of the
    // fixture's empty fallback for the relisting.
    p.h.fake.reply("trash_files", Reply::ok());
    // The new listing lacks f5, which was trashed, and f2 as well, so the bucket goes from five
    // files to three. The viewer still reports f5 alone as removed.
    p.h.fake.reply("list_files", Reply::ok(QJsonArray{
        QJsonObject{{"id", "f1"}, {"name", "f1.jpg"}, {"kind", "image"}, {"album", "Trip"}},
        QJsonObject{{"id", "f3"}, {"name", "f3.jpg"}, {"kind", "image"}, {"album", "Trip"}},
        QJsonObject{{"id", "f4"}, {"name", "f4.jpg"}, {"kind", "image"}, {"album", "Trip"}}}));
    QMetaObject::invokeMethod(controller, "trash");
    // Waits for both effects, the new listing and the banner, before looking at the viewer.
    ASSERT_TRUE(Harness::settle([&] { return p.files.files().value("b1").size() == 3 && p.files.banner(); }));
    // The QPointer turns null if the item is deleted, so a viewer built anew at the same address
    // would not pass for the old one.
    ASSERT_TRUE(same);
    EXPECT_EQ(viewerIn(s), viewer);
    EXPECT_EQ(controller->property("removed").toStringList(), QStringList{"f5"});
    // f5 was the last in the list, so the viewer falls back to f4 before it.
    EXPECT_EQ(controller->property("fileId").toString(), "f4");

    // Close goes back to the grid.
    s.click(Scene::all(viewerIn(s), "closeButton").value(0));
    EXPECT_FALSE(viewerIn(s));
    EXPECT_TRUE(shows(s.item("filePage")));

    // Another place closes an open viewer; coming back shows the grid.
    struct Row {
        const char* what;
        BucketPlace place;
    };
    const Row rows[] = {{"all files", {}},
                        {"the trash", {BucketPlace::Case::trash, {}}},
                        {"another album", {BucketPlace::Case::album, "Home"}}};
    // Each pass opens the viewer afresh in Trip, leaves for the row's place and returns. The
    // viewer must be gone right after the change, and returning must not bring it back.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        s.window->setProperty("shownPlace", QVariant::fromValue(BucketPlace{BucketPlace::Case::album, "Trip"}));
        s.settle();
        s.click(Scene::all(s.window->contentItem(), "fileTile").value(0));
        ASSERT_TRUE(viewerIn(s));
        s.window->setProperty("shownPlace", QVariant::fromValue(row.place));
        EXPECT_FALSE(viewerIn(s));
        s.window->setProperty("shownPlace", QVariant::fromValue(BucketPlace{BucketPlace::Case::album, "Trip"}));
        EXPECT_FALSE(viewerIn(s));
        EXPECT_TRUE(shows(s.item("filePage")));
    }
}

TEST(BucketDetailView, TheAddButtonShowsPlusAndWaitsForAnImportIntoItsBucketOnly) {
    Page p;
    Scene s(body("b1"), {700, 500}, placed(BucketPlace::Case::all));
    ASSERT_TRUE(s.window) << s.error.toStdString();
    QQuickItem* add = s.item("addButton");
    ASSERT_TRUE(add);
    struct Row {
        const char* into;
        bool enabled;
    };
    // Only an import into the page's own bucket, b1, disables the button; one into b2 or none
    // leaves it enabled. The map is replaced on each pass, and the last row leaves it empty, which
    // matters because the fixture's destructor does not reset it.
    for (const Row& row : {Row{"b1", false}, Row{"b2", true}, Row{nullptr, true}}) {
        SCOPED_TRACE(row.into ? row.into : "none");
        FilesModel::Importing running;
        if (row.into) running.insert(row.into, tb::app::ImportProgress{1, 2});
        p.files.setImporting(running);
        EXPECT_EQ(add->isEnabled(), row.enabled);
    }
    bool plus = false;
    // Looks through all descendants for a visible one named "plus"; an item without a name
    // property gives an empty string and does not match.
    for (QQuickItem* child : add->findChildren<QQuickItem*>())
        plus |= child->isVisible() && child->property("name").toString() == "plus";
    EXPECT_TRUE(plus);
}

}  // namespace

}  // namespace bucket_detail_view_test
