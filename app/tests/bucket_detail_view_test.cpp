// The bucket page offscreen on the shared files model: what shows for
// each bucket and place, and drops through the view.
#include <QJsonArray>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "browser_view.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"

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

// The optional from() returns is dereferenced unchecked, so id and role must make a valid bucket.
// "b1" gets the name "Bucket b1".
FileBucket bucket(const char* id, const char* role) {
    return *FileBucket::from({{"id", id}, {"name", QString("Bucket ") + id}, {"role", role}, {"kind", "local"}});
}

// Fills the process-wide files model and binds it to this page's own harness. As the destructor
// empties that same shared model, two pages must not live at once, and a Page is built before the
// Scene that shows it, so that the view is destroyed first.
struct Page {
    Harness h;
    FilesModel& files = FilesModel::shared();
    Page() {
        files.bind(h.model.get(), &test_clock());
        files.setBuckets({bucket("b1", "owner"), bucket("b2", "reader")});
        // Both buckets are listed with no files, which is what the rows expecting emptyBucket rest
        // on.
        files.setFiles({{"b1", {}}, {"b2", {}}});
        // Standing answers, good for as many calls as a test causes: the drop test sends
        // import_file three times against the one reply below.
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        h.fake.fallback("list_trash", Reply::ok(QJsonObject{{"days", 30}, {"files", QJsonArray{}}}));
        h.fake.fallback("import_file", Reply::ok(QJsonObject{{"id", "n"}, {"name", "n.jpg"}}));
        h.fake.fallback("thumbnail", Reply::ok(QJsonObject{{"data", QJsonValue::Null}}));
    }
    // The members outlive this body, so waits can still end against a living model and fake core.
    // The shared files model is unbound before h.model is destroyed, then emptied, so the next
    // test starts without these buckets or a banner.
    ~Page() {
        // Spawned banner waits reach their sleep on the test clock, then
        // end, so no task is left suspended.
        QTest::qWait(1);
        test_clock().advance(std::chrono::hours(1));
        Harness::settle([&] { return h.fake.quiet(); });
        files.bind(nullptr, nullptr);
        files.setFiles({});
        files.setBuckets({});
        files.setBanner(std::nullopt);
    }
};

// The id is pasted into the QML source as it is, so it must hold no quote or backslash. The place
// comes in by name instead: shownPlace is the property placed() supplies.
QByteArray body(const char* id) {
    return QByteArray("BucketDetail { objectName: \"page\"; anchors.fill: parent; bucketID: \"") + id +
           "\"; place: shownPlace }";
}

QVariantMap placed(BucketPlace::Case kind, const QString& album = {}) {
    return {{"shownPlace", QVariant::fromValue(BucketPlace{kind, album})}};
}

// A missing item counts as not shown, and so does one whose parent is hidden, since isVisible()
// gives the effective visibility.
bool shows(QQuickItem* item) { return item && item->isVisible(); }

TEST(BucketDetailView, WhatEachBucketAndPlaceShows) {
    // One page state and the five parts it should or should not show, in the order they are
    // checked below.
    struct Row {
        const char* what;
        const char* id;
        BucketPlace::Case place;
        bool noBucket, filePage, empty, readOnly, add;
    };
    const auto all = BucketPlace::Case::all;
    const auto trash = BucketPlace::Case::trash;
    // The unknown bucket shows noBucket alone, and the trash hides all five parts whatever the
    // role. With the same empty list, b1 and b2 differ just in the last two columns: the owner
    // gets addButton, the reader readOnlyLine.
    const Row rows[] = {
        {"an unknown bucket", "nope", all, true, false, false, false, false},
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
        EXPECT_EQ(shows(s.item("filePage")), row.filePage);
        EXPECT_EQ(shows(s.item("emptyBucket")), row.empty);
        EXPECT_EQ(shows(s.item("readOnlyLine")), row.readOnly);
        EXPECT_EQ(shows(s.item("addButton")), row.add);
    }
}

// A drop of file URLs on the page, as the desktop sends it.
bool dropOn(Scene& s, const QList<QUrl>& urls, bool* framed) {
    // The three events hold a pointer to this data, so it has to live until the drop is delivered.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(s.window->width() / 2, s.window->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt Quick passes moves and drops to the items that took the enter, so the order enter, move,
    // drop is needed. sendEvent delivers each one before it returns, which lets the frame be read
    // between the move and the drop.
    QCoreApplication::sendEvent(s.window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.window, &move);
    *framed = shows(s.item("dropFrame"));
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.window, &drop);
    return drop.isAccepted();
}

// The drop holds a file, a folder and a web address. The own bucket imports 3: loose.pdf,
// Holiday/a.jpg and Holiday/sub/b.jpg, so the folder is walked to its depth and the web address
// adds nothing. The shared bucket refuses the drop and imports 0.
TEST(BucketDetailView, DropsThroughThePage) {
    struct Row {
        const char* id;
        bool accepted;
        int imports;
    };
    for (const Row& row : {Row{"b1", true, 3}, Row{"b2", false, 0}}) {
        SCOPED_TRACE(row.id);
        Page p;
        QTemporaryDir dir;
        for (const char* name : {"loose.pdf", "Holiday/a.jpg", "Holiday/sub/b.jpg"}) {
            // Opening a file for writing makes no folders, so Holiday and Holiday/sub have to be
            // there first. mkpath also succeeds for a folder that exists.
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
        // The frame shows during the drag for the refusing bucket too; the refusal is seen in the
        // drop event alone.
        EXPECT_TRUE(framed);
        EXPECT_FALSE(shows(s.item("dropFrame")));
        if (row.accepted)
            EXPECT_TRUE(QTest::qWaitFor([&] { return sentParams(p.h.fake, "import_file").size() == row.imports; }));
        // The wait above ends as soon as the third import is sent. Settling before the second
        // count catches a fourth one, and gives the refusing bucket time to send one it should
        // not.
        Harness::settle([&] { return p.h.fake.quiet(); });
        EXPECT_EQ(sentParams(p.h.fake, "import_file").size(), row.imports);
    }
}

}  // namespace

}  // namespace bucket_detail_view_test
