// The files pane offscreen: the albums list's rows and clicks, the start
// page, and screenshots of the start page and the bucket page.
#include <QJsonArray>
#include <QMimeData>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "appearance.hpp"
#include "browser_view.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"

namespace files_pane_view_test {

using tb::app::Appearance;
using tb::app::BucketPlace;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;

namespace {

// The result of from() is dereferenced at once, so the id, role and kind passed in must be ones it
// accepts. The name is derived: "b1" gives "Holiday b1".
FileBucket bucket(const char* id, const char* role) {
    return *FileBucket::from({{"id", id}, {"name", QString("Holiday ") + id}, {"role", role}, {"kind", "local"}});
}

// A file without an album carries an explicit JSON null under "album"; the key is not left out. So
// file("f3") is named "f3.jpg" and has album null, while file("f1", "Trip") has the string.
QJsonObject file(const char* id, const char* album = nullptr) {
    QJsonObject o{{"id", id}, {"name", QString(id) + ".jpg"}, {"kind", "image"}};
    o.insert("album", album ? QJsonValue(album) : QJsonValue());
    return o;
}

// Lends the shared files model to one test at a time: the constructor binds it and fills it with
// known buckets, the destructor drains and empties it. The harness is a member, so it is still
// alive while the destructor body runs.
struct Pane {
    Harness h;
    FilesModel& files = FilesModel::shared();
    Pane() {
        files.bind(h.model.get(), &test_clock());
        files.setBuckets({bucket("b1", "owner"), bucket("b2", "reader")});
        // Listings left by an earlier test would make a wait for this test's listing succeed too
        // early, so each pane starts with none.
        files.setFiles({});
        // Both buckets get the same three files: two in the album Trip and one in no album. The
        // counts of 3 and 2 checked further down come from this reply.
        h.fake.fallback("list_files",
                        Reply::ok(QJsonArray{file("f1", "Trip"), file("f2", "Trip"), file("f3")}));
        h.fake.fallback("thumbnail", Reply::ok(QJsonObject{{"data", QJsonValue::Null}}));
    }
    ~Pane() {
        // The order matters. Calls still under way finish first, then the event loop gets a turn,
        // then the clock jumps an hour so that shorter waits on it come due while the model is
        // still bound. Only after that is the model unbound and emptied.
        Harness::settle([&] { return h.fake.quiet(); });
        QTest::qWait(1);
        test_clock().advance(std::chrono::hours(1));
        files.bind(nullptr, nullptr);
        files.setFiles({});
        files.setBuckets({});
    }
};

// Keeps the order in which Scene::all finds the items, so a comparison with a list of titles
// checks their order as well.
QStringList texts(QQuickItem* root, const char* name) {
    QStringList out;
    for (QQuickItem* item : Scene::all(root, name)) out << item->property("text").toString();
    return out;
}

// The place goes round in a loop: the list shows shownPlace, and choosing a row writes it back. It
// is a property of the window, so the test can read the choice from there. The names startPlace
// and shownBucket are supplied by each Scene.
const char albums_body[] = R"(
property var shownPlace: startPlace
BucketAlbumsList {
    objectName: "albums"; anchors.fill: parent; bucketID: shownBucket; place: shownPlace
    onChoosePlace: p => shownPlace = p
}
)";

TEST(BucketAlbumsListView, RowsClicksAndRoles) {
    struct Row {
        const char* bucket;
        QStringList titles;
    };
    // An owner gets the Recently Deleted row and a reader doesn't, so b1 expects three titles and
    // b2 two.
    for (const Row& row : {Row{"b1", {"All Photos and Files", "Trip", "Recently Deleted"}},
                           Row{"b2", {"All Photos and Files", "Trip"}}}) {
        SCOPED_TRACE(row.bucket);
        Pane p;
        Scene s(albums_body, {260, 400},
                {{"shownBucket", row.bucket}, {"startPlace", QVariant::fromValue(BucketPlace{})}});
        ASSERT_TRUE(s.window) << s.error.toStdString();
        // The Trip row can only appear once the listing has arrived, so the wait is for the number
        // of rows. The titles themselves are compared afterwards, which prints both lists if they
        // differ.
        ASSERT_TRUE(Harness::settle([&] { return texts(s.window->contentItem(), "albumTitle").size() == row.titles.size(); }));
        EXPECT_EQ(texts(s.window->contentItem(), "albumTitle"), row.titles);
        QStringList counts;
        // A hidden count is noted as "-" and not skipped, so each position in the list still
        // matches its row.
        for (QQuickItem* c : Scene::all(s.window->contentItem(), "albumCount"))
            counts << (c->isVisible() ? c->property("text").toString() : "-");
        // All three files count for the first row. Only f1 and f2 count for Trip, because f3 has a
        // null album.
        EXPECT_EQ(counts.mid(0, 2), (QStringList{"3", "2"}));
        if (row.titles.size() == 3) EXPECT_EQ(counts[2], "-");
        // A click on the last row chooses its place.
        auto rows = Scene::all(s.window->contentItem(), "albumRow");
        // The point is halfway across the row and 6 above its bottom edge, turned from the row's
        // own coordinates into the window's.
        QTest::mouseClick(s.window, Qt::LeftButton, {}, rows.back()->mapToScene(
            QPointF(rows.back()->width() / 2, rows.back()->height() - 6)).toPoint());
        const auto chosen = s.window->property("shownPlace").value<BucketPlace>();
        // The last row differs by role: the trash for the owner, the album Trip for the reader.
        EXPECT_EQ(chosen.kind, row.titles.size() == 3 ? BucketPlace::Case::trash : BucketPlace::Case::album);
        // Empty space below the rows changes nothing.
        QTest::mouseClick(s.window, Qt::LeftButton, {}, QPoint(130, 390));
        // The click at y 390 is near the bottom of a window 400 high, and the choice made just
        // before must survive it.
        EXPECT_EQ(s.window->property("shownPlace").value<BucketPlace>(), chosen);
    }
}

TEST(FilesStartView, NewBucketAndAppearance) {
    auto& appearance = Appearance::shared();
    QList<QColor> backgrounds;
    for (const bool dark : {false, true}) {
        // Forced before the scene is built, so the page is created under the appearance being
        // tested.
        appearance.force(dark);
        Pane p;
        // The signal handler sets a property declared beside the page, on the window's root, which
        // is how the test sees that the button's click got out of the page.
        Scene s("FilesStart { objectName: \"start\"; anchors.fill: parent; onNewBucket: asked = true }\n"
                "property bool asked: false",
                {540, 400});
        ASSERT_TRUE(s.window) << s.error.toStdString();
        backgrounds << s.item("start")->property("color").value<QColor>();
        QQuickItem* button = s.item("newBucketButton");
        ASSERT_TRUE(button);
        QTest::mouseClick(s.window, Qt::LeftButton, {}, Scene::centre(button));
        EXPECT_TRUE(s.window->property("asked").toBool());
        tb::testing::shoot(*s.window, "files-pane", dark ? "start-dark" : "start-light", s.window->size());
    }
    // The appearance is shared by the whole program, so the forced value is dropped before the
    // test ends.
    appearance.force(std::nullopt);
    // Guards the two index reads below; entry 0 is light and entry 1 is dark.
    ASSERT_EQ(backgrounds.size(), 2);
    EXPECT_NE(backgrounds[0], backgrounds[1]);
}

TEST(BucketPageScreenshots, OwnerReaderAndTrash) {
    struct Row {
        const char* bucket;
        BucketPlace place;
        const char* state;
    };
    // Four pages: an owner's bucket, a reader's, the first one's trash, and an owned bucket with
    // no files.
    for (const Row& row : {Row{"b1", {}, "owner"}, Row{"b2", {}, "reader"}, Row{"b1", {BucketPlace::Case::trash, {}}, "trash"},
                           Row{"b3", {}, "empty"}}) {
        Pane p;
        // Replaces the two buckets Pane set up, since b3 is needed only here.
        p.files.setBuckets({bucket("b1", "owner"), bucket("b2", "reader"), bucket("b3", "owner")});
        // Matched on its parameters, so b3 alone lists nothing and the other buckets keep Pane's
        // three files.
        p.h.fake.replyFor("list_files", QJsonObject{{"bucket", "b3"}}, Reply::ok(QJsonArray{}));
        p.h.fake.fallback("list_trash", Reply::ok(QJsonObject{{"days", 30}, {"files", QJsonArray{}}}));
        // The list and the page share shownPlace, so they always show the same place. Of the 900
        // across, the list takes 240 and the page the remaining 660.
        Scene s(R"(
property var shownPlace: startPlace
Row {
    anchors.fill: parent
    BucketAlbumsList { width: 240; height: parent.height; bucketID: shownBucket; place: shownPlace; onChoosePlace: p => shownPlace = p }
    BucketDetail { objectName: "page"; width: parent.width - 240; height: parent.height; bucketID: shownBucket; place: shownPlace }
}
)", {900, 560}, {{"shownBucket", row.bucket}, {"startPlace", QVariant::fromValue(row.place)}});
        ASSERT_TRUE(s.window) << s.error.toStdString();
        // Looks for the bucket's key and not for files in it, because b3's listing arrives empty
        // and must still end the wait.
        ASSERT_TRUE(Harness::settle([&] { return p.files.files().contains(row.bucket); }));
        QTest::qWait(50);
        tb::testing::shoot(*s.window, "files-pane", row.state, s.window->size());
    }
}

TEST(BucketPageScreenshots, DropFrameWhileHovering) {
    for (const char* id : {"b1", "b2"}) {
        SCOPED_TRACE(id);
        Pane p;
        Scene s("BucketDetail { objectName: \"page\"; anchors.fill: parent; bucketID: shownBucket; place: shownPlace }",
                {660, 560}, {{"shownBucket", id}, {"shownPlace", QVariant::fromValue(BucketPlace{})}});
        ASSERT_TRUE(s.window) << s.error.toStdString();
        // Gives the page a listing with nothing in it, without waiting for one from the core.
        p.files.setFiles({{id, {}}});
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp")});
        const QPoint at(330, 280);
        // The drag is built by hand and sent straight to the window, so no real pointer or desktop
        // drag is involved. An enter has to come before the move, as in a real drag, and the point
        // is the centre of the 660 by 560 window.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s.window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s.window, &move);
        // The frame shows for a reader's page too; only the drop is refused.
        EXPECT_TRUE(s.item("dropFrame")->isVisible());
        // The id is a plain character pointer; wrapping it in QString compares the text and not
        // the address.
        if (QString(id) == "b1") tb::testing::shoot(*s.window, "files-pane", "drop-frame", s.window->size());
        // Leaving without a drop must take the frame away again.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(s.window, &leave);
        EXPECT_FALSE(s.item("dropFrame")->isVisible());
    }
}

}  // namespace

}  // namespace files_pane_view_test
