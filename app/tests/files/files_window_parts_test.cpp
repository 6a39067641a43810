// The browser window's files parts on the fake core: the item undo banner
// and a files banner shown together, the files banner 8 above the item one
// and each Undo taking its own click, with a picture under
// screenshots/files-pane; and the New Bucket sheet from the start page.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "undo_banner.hpp"

namespace files_window_parts_test {

using tb::app::Appearance;
using tb::app::FileBanner;
using tb::app::FilesModel;
using tb::app::FileUndo;
using tb::app::Trashed;
using tb::app::UndoDelete;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;

namespace {

// Both the scene's size and the base for the expected positions: an item capsule 16 above the
// bottom ends at y 684, and a centred one has its middle at x 550.
const QSize window_size(1100, 700);

// A browser window over the harness's model, with both undo banners available on request. The
// scene is declared last, so it is destroyed before the harness whose model it shows.
struct TwoBanners {
    Harness h;
    FilesModel& files = FilesModel::shared();
    std::unique_ptr<Scene> scene;

    TwoBanners() {
        // Only I2 is in the vault. The deleted item, I1, exists just in the undo record that
        // show() makes.
        tb::testing::fill(*h.model, {browser_vault("P", "Personal", true)}, {browser_item("I2", "Note")});
        h.model->setLoaded(true);
        files.bind(h.model.get(), &test_clock());
        // Replies for the two restores and for the listings of items, vaults and files, so that
        // nothing an Undo sets off goes unanswered.
        h.fake.fallback("secrets_trash_restore", Reply::ok(QJsonObject{{"name", "Mail"}}));
        h.fake.fallback("secrets_trash", Reply::ok(QJsonArray{}));
        h.fake.fallback("secrets_items", Reply::ok(QJsonArray{browser_item("I2", "Note")}));
        h.fake.fallback("secrets_vaults", Reply::ok(QJsonArray{QJsonObject{{"id", "P"}, {"name", "Personal"}, {"default", true}}}));
        h.fake.fallback("restore_files", Reply::ok());
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        scene = std::make_unique<Scene>("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        window_size, QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
        // An ASSERT can't be used in a constructor, because it returns from the function, so this
        // only records the failure. The tests assert the window again before touching it.
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
    }
    ~TwoBanners() {
        // Both banners are cleared before the clock moves, so the hour's jump finds neither of
        // them up. The model is unbound only once the fake has gone quiet.
        h.model->setUndoDelete(std::nullopt);
        files.setBanner(std::nullopt);
        QTest::qWait(1);
        test_clock().advance(std::chrono::hours(1));
        Harness::settle([&] { return h.fake.quiet(); });
        files.bind(nullptr, nullptr);
        files.setFiles({});
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // Both shown: a deleted item and a trashed file, each with its undo.
    void show() {
        h.model->setUndoDelete(UndoDelete{QUuid::createUuid(),
                                          Trashed{QJsonObject{{"vault_id", "P"}, {"vault", "Personal"}, {"name", "Mail"},
                                                              {"item", QJsonObject{{"kind", "password"}}}}},
                                          "I1", false});
        FileBanner banner;
        banner.text = "Moved \u201cbeach.jpg\u201d to the trash";
        // These ids are what restore_files must carry when Undo is clicked; the test compares the
        // request with them.
        banner.undo = FileUndo{"b1", {"f1"}};
        files.setBanner(banner);
        scene->settle();
    }
    // Searches only inside the files parts, so the item banner's button can't be picked up by
    // mistake. Null when no files banner is up.
    QQuickItem* filesUndo() const {
        const auto found = Scene::all(find("filesWindowParts"), "bannerUndo");
        return found.isEmpty() ? nullptr : found.first();
    }
    // The item banner exposes its capsule as a property, and the button is looked up beneath it.
    // Null when there is no capsule.
    QQuickItem* itemUndo() const {
        auto* capsule = find("undoBanner")->property("capsule").value<QQuickItem*>();
        return capsule ? capsule->findChild<QQuickItem*>("undoButton") : nullptr;
    }
};

TEST(FilesWindowPartsView, TheFilesBannerStandsAboveTheItemOneAndEachUndoTakesItsOwnClick) {
    struct Row {
        const char* what;
        bool filesFirst;
    };
    // Each order runs in a fresh window, so that neither Undo depends on the other having been
    // used first.
    for (const Row& row : {Row{"files Undo first", true}, Row{"item Undo first", false}}) {
        SCOPED_TRACE(row.what);
        TwoBanners w;
        ASSERT_TRUE(w.scene->window);
        w.show();
        ASSERT_TRUE(w.filesUndo());
        ASSERT_TRUE(w.itemUndo());
        ASSERT_TRUE(w.filesUndo()->isVisible());
        // One column: the files capsule 8 above the item capsule, which
        // stays 16 above the bottom edge.
        auto* itemCapsule = w.find("undoBanner")->property("capsule").value<QQuickItem*>();
        // value(0) gives null for an empty list where an index would be out of range, and the
        // assert below then reports it.
        QQuickItem* filesCapsule = Scene::all(w.find("filesWindowParts"), "bannerCapsule").value(0);
        ASSERT_TRUE(filesCapsule);
        // Scene y grows downwards, so the lower edge is the point at the capsule's own height, and
        // a positive gap between itemTop and filesBottom means the files banner is the higher one.
        const qreal itemTop = itemCapsule->mapToScene(QPointF(0, 0)).y();
        const qreal itemBottom = itemCapsule->mapToScene(QPointF(0, itemCapsule->height())).y();
        const qreal filesBottom = filesCapsule->mapToScene(QPointF(0, filesCapsule->height())).y();
        EXPECT_NEAR(itemBottom, window_size.height() - 16, 0.5);
        EXPECT_NEAR(itemTop - filesBottom, 8, 0.5);
        // Centred, with its text and Undo inside it.
        const QRectF filesBox(filesCapsule->mapToScene(QPointF(0, 0)), filesCapsule->size());
        EXPECT_NEAR(filesBox.center().x(), window_size.width() / 2.0, 0.5);
        // Each part needs some width of its own and must lie wholly within the capsule; text that
        // ran past the edge would fail here.
        for (QQuickItem* part : {Scene::all(filesCapsule, "bannerText").value(0), w.filesUndo()}) {
            ASSERT_TRUE(part);
            const QRectF box(part->mapToScene(QPointF(0, 0)), part->size());
            EXPECT_GT(box.width(), 0);
            EXPECT_TRUE(filesBox.contains(box)) << part->objectName().toStdString();
        }
        // Both rows look the same until the first click, so the pictures are taken for one of them
        // only.
        if (row.filesFirst) {
            for (bool dark : {false, true}) {
                Appearance::shared().force(dark);
                w.scene->settle();
                EXPECT_EQ(tb::testing::shoot(*w.scene->window, "files-pane", dark ? "window-banners-dark" : "window-banners",
                                             window_size),
                          "");
            }
            Appearance::shared().force(std::nullopt);
        }

        // Each Undo is recognised by the request it sends, counted on the fake core.
        auto filesUndone = [&] { return w.h.sent("restore_files"); };
        auto itemUndone = [&] { return w.h.sent("secrets_trash_restore"); };
        w.scene->click(row.filesFirst ? w.filesUndo() : w.itemUndo());
        // Waiting on the sum lets either request end the wait, so a click that reached the wrong
        // banner shows up in the separate counts below and not as a timeout.
        ASSERT_TRUE(Harness::settle([&] { return filesUndone() + itemUndone() == 1; }));
        // A short pause gives an unwanted second request time to be sent before the counts are
        // read.
        QTest::qWait(20);
        EXPECT_EQ(filesUndone(), row.filesFirst ? 1 : 0);
        EXPECT_EQ(itemUndone(), row.filesFirst ? 0 : 1);
        // The other banner is still there, and its Undo is its own.
        QQuickItem* other = row.filesFirst ? w.itemUndo() : w.filesUndo();
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->isVisible());
        // The layout comes to rest first, since the click lands wherever the button is at that
        // moment.
        w.scene->settle();
        w.scene->click(other);
        ASSERT_TRUE(Harness::settle([&] { return filesUndone() + itemUndone() == 2; }));
        QTest::qWait(20);
        EXPECT_EQ(filesUndone(), 1);
        EXPECT_EQ(itemUndone(), 1);
        // The files and bucket come from the undo record in show(), which shows that the banner
        // passed it on unchanged.
        EXPECT_EQ(sentParams(w.h.fake, "restore_files").value(0),
                  QJsonValue(QJsonObject{{"bucket", "b1"}, {"files", QJsonArray{"f1"}}}));
    }
}

// The start page's New Bucket opens the sheet; what it makes becomes the
// window's section, and the sheet closes.
TEST(FilesWindowPartsView, TheStartPagesNewBucketMakesOneAndTheWindowShowsIt) {
    // Used here only for its window; show() isn't called, so no banner is up.
    TwoBanners w;
    ASSERT_TRUE(w.scene->window);
    auto* browser = w.find("view")->property("browser").value<tb::app::BrowserViewModel*>();
    ASSERT_TRUE(browser);
    // The create reply and the bucket listing describe the same b9, so a listing made after the
    // creation still contains the new bucket.
    w.h.fake.reply("create_bucket", Reply::ok(QJsonObject{{"id", "b9"}, {"name", "Photos"}, {"role", "owner"}, {"kind", "local"}}));
    w.h.fake.fallback("list_buckets", Reply::ok(QJsonArray{
        QJsonObject{{"id", "b9"}, {"name", "Photos"}, {"role", "owner"}, {"kind", "local"}}}));
    // The files section with no bucket chosen is the start page, where the New Bucket button is.
    browser->setSection(tb::app::SidebarItem::section(tb::app::SidebarItem::Case::files));
    w.scene->settle();
    w.scene->click(w.find("newBucketButton"));
    ASSERT_TRUE(browser->newBucket());
    QObject* sheet = w.scene->window->findChild<QObject*>("newBucketSheet");
    ASSERT_TRUE(sheet);
    // The click sets the browser's flag, but the sheet reports opened only later, so its size is
    // read after this wait.
    ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); }));
    // As large as the sheet's content, not a point with its buttons around.
    EXPECT_EQ(sheet->property("width").toReal(), 460);
    EXPECT_EQ(sheet->property("height").toReal(), 380);
    for (bool dark : {false, true}) {
        tb::app::Appearance::shared().force(dark);
        w.scene->settle();
        EXPECT_EQ(tb::testing::shoot(*w.scene->window, "files-pane", dark ? "new-bucket-dark" : "new-bucket-light",
                                     window_size),
                  "");
    }
    tb::app::Appearance::shared().force(std::nullopt);
    auto* form = w.scene->window->findChild<QObject*>("newBucketModel");
    ASSERT_TRUE(form);
    // The form is filled through its model, not by typing. Both names are looked up at run time,
    // so renaming the property or making press uninvokable breaks the test without a compile
    // error.
    form->setProperty("name", "Photos");
    QMetaObject::invokeMethod(form, "press");
    // The section changes only after the core has answered the create request, and it must be the
    // id from that answer.
    ASSERT_TRUE(Harness::settle([&] { return browser->section() == tb::app::SidebarItem::bucket("b9"); }));
    EXPECT_TRUE(Harness::settle([&] { return !sheet->property("visible").toBool(); }));
    // The flag has to be cleared along with the sheet, or the browser would still claim that one
    // is being made.
    EXPECT_FALSE(browser->newBucket());
    EXPECT_EQ(w.h.sent("create_bucket"), 1);
    // Its page's menu opens its sheets with the window's model (the
    // sharing sheet reads the sign-in from it).
    QQuickItem* more = nullptr;
    // The bucket's page is built after the section changes, so the lookup is repeated until it
    // finds the button, and the lambda keeps the pointer for the check below.
    ASSERT_TRUE(Harness::settle([&] { return (more = w.find("bucketMore")) != nullptr; }));
    EXPECT_EQ(more->property("model").value<QObject*>(), w.h.model.get());
}

}  // namespace

}  // namespace files_window_parts_test
