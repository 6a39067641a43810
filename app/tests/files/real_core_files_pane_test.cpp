// The files pane end to end through the browser window on the real
// libtambrel: a local bucket made from the start page, a file and a folder
// of two pictures dropped on its page, the progress line and the two
// reports, the albums with their counts, the viewer paging, a picture
// trashed and found under Recently Deleted, and the bucket removed through
// its menu. The core starts once per process, so the case runs in a
// process of its own.
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_desk.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"

namespace real_core_files_pane_test {

using tb::app::AppModel;
using tb::app::BrowserViewModel;
using tb::app::BucketPlace;
using tb::app::Core;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::SidebarItem;
using tb::app::VaultFile;
using tb::testing::Harness;
using tb::testing::Scene;

using tb::testing::browser_window_size;

namespace {

// The browser window over a model on the real core with a fresh vault.
struct RealWindow {
    tb::testing::RealDesk real;
    AppModel& model = real.model;
    FilesModel& files = real.files;
    std::unique_ptr<Scene> scene;
    BrowserViewModel* browser = nullptr;

    RealWindow() {
        tb::testing::waitFor(model.readItems());
        tb::testing::waitFor(files.loadBuckets());
        scene = std::make_unique<Scene>("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        browser_window_size, QVariantMap{{"testModel", QVariant::fromValue(&model)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
        for (QQuickItem* view : Scene::all(scene->window->contentItem(), "view"))
            browser = view->property("browser").value<BrowserViewModel*>();
    }
    ~RealWindow() {
        scene.reset();
        files.setBanner(std::nullopt);
    }
    // The first visible item of the name, in the window or its popups.
    QQuickItem* shown(const QString& name, QQuickItem* under = nullptr) const {
        for (QQuickItem* item : Scene::all(under ? under : scene->window->contentItem(), name))
            if (item->isVisible()) return item;
        return nullptr;
    }
    bool click(const QString& name, QQuickItem* under = nullptr) {
        scene->settle();
        QQuickItem* target = nullptr;
        Harness::settle([&] { return (target = shown(name, under)) != nullptr; });
        if (!target) return false;
        scene->click(target);
        return true;
    }
    QStringList texts(const QString& name) const {
        QStringList out;
        for (QQuickItem* item : Scene::all(scene->window->contentItem(), name))
            if (item->isVisible()) out << item->property("text").toString();
        return out;
    }
    // The open popup of the name, if any.
    QObject* popup(const QString& name) const {
        for (QObject* p : scene->window->findChildren<QObject*>(name))
            if (p->property("opened").toBool()) return p;
        return nullptr;
    }
    bool opened(const QString& name) const { return popup(name) != nullptr; }
    QString error() const { return model.error().value_or("(none)"); }
};

void picture(const QString& path, QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(image.save(path, "JPEG"));
}

// A drop of file URLs at the middle of item, as the desktop sends it.
bool dropOn(QQuickWindow& window, QQuickItem* item, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = Scene::centre(item);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

}  // namespace

TEST(RealCoreFilesPane, ABucketFromTheStartPageTakesADropIsViewedTrashedAndRemoved) {
    if (tb::testing::ran_in_child_process()) return;
    RealWindow w;
    ASSERT_TRUE(w.browser);

    // The start page's New Bucket opens the sheet, which makes a local bucket.
    w.browser->setSection(SidebarItem::section(SidebarItem::Case::files));
    ASSERT_TRUE(w.click("newBucketButton"));
    ASSERT_TRUE(w.browser->newBucket());
    QQuickItem* name = nullptr;
    ASSERT_TRUE(Harness::settle([&] { return (name = w.shown("nameField")) != nullptr; }));
    ASSERT_TRUE(Harness::settle([&] { return w.opened("newBucketSheet"); }));
    QQuickItem* input = w.shown("input", name);
    ASSERT_TRUE(input);
    // The sheet gives its name field the keyboard.
    ASSERT_TRUE(Harness::settle([&] { return input->hasActiveFocus(); }));
    for (QChar c : QString("Photos")) QTest::keyClick(w.scene->window, c.toLatin1());
    QQuickItem* local = w.shown("kind_local");
    ASSERT_TRUE(local);
    EXPECT_TRUE(w.shown("selectedMark", local));
    ASSERT_TRUE(w.click("confirmButton"));
    ASSERT_TRUE(Harness::settle([&] { return w.browser->section().kind == SidebarItem::Case::bucket; })) << w.error().toStdString();
    const QString bucketID = w.browser->section().payload;
    const auto made = w.files.bucket(bucketID);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Photos");
    EXPECT_EQ(made->kind, "local");
    EXPECT_TRUE(Harness::settle([&] { return !w.browser->newBucket(); }));
    // The albums list has listed the new bucket: its page shows it empty.
    ASSERT_TRUE(Harness::settle([&] { return w.files.files().contains(bucketID) && w.shown("emptyBucket"); }));
    QQuickItem* page = w.shown("bucketDetail");
    ASSERT_TRUE(page);

    // The progress line and the reports while the drop's two runs go.
    QStringList progress, banners;
    QObject::connect(&w.files, &FilesModel::importingChanged, page, [&] {
        // The line fades in, so it is read while its run is on, seen or not yet.
        QQuickItem* line = Scene::all(page, "importProgress").value(0);
        if (line && line->property("running").toBool())
            progress << Scene::all(line, "importText").value(0)->property("text").toString();
    });
    QObject::connect(&w.files, &FilesModel::bannerChanged, page, [&] {
        if (w.files.banner()) banners << w.files.banner()->text;
    });
    tb::testing::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    {
        QFile notes(root + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("the notes");
    }
    picture(root + "/Holiday/a.jpg", Qt::red);
    picture(root + "/Holiday/b.jpg", Qt::blue);
    ASSERT_TRUE(dropOn(*w.scene->window, page,
                       {QUrl::fromLocalFile(root + "/notes.txt"), QUrl::fromLocalFile(root + "/Holiday")}));
    ASSERT_TRUE(Harness::settle([&] { return banners.size() == 2 && w.files.importing().isEmpty(); }))
        << w.error().toStdString();
    EXPECT_EQ(banners, (QStringList{"Encrypted 1 item. The original is still where it was.",
                                    "Encrypted 2 items. The originals are still where they were."}));
    EXPECT_TRUE(progress.contains("Encrypting 1 of 1\u2026")) << progress.join(" | ").toStdString();
    EXPECT_TRUE(progress.contains("Encrypting 2 of 2\u2026")) << progress.join(" | ").toStdString();
    EXPECT_EQ(w.error(), "(none)");

    // The albums list: three files, and Holiday with two.
    ASSERT_TRUE(Harness::settle([&] {
        return w.texts("albumTitle") == QStringList{"All Photos and Files", "Holiday", "Recently Deleted"} &&
               w.texts("albumCount") == QStringList{"3", "2"};
    })) << w.texts("albumTitle").join(", ").toStdString() << " / " << w.texts("albumCount").join(", ").toStdString();
    EXPECT_EQ(Scene::visible(Scene::all(page, "fileTile")), 3);

    // Holiday's first picture in the viewer, then the next.
    auto rows = Scene::all(w.shown("bucketAlbums"), "albumRow");
    ASSERT_EQ(rows.size(), 3);
    w.scene->click(rows[1]);
    ASSERT_EQ(w.browser->bucketPlace(), (BucketPlace{BucketPlace::Case::album, "Holiday"}));
    ASSERT_TRUE(Harness::settle([&] { return Scene::visible(Scene::all(page, "fileTile")) == 2; }));
    ASSERT_TRUE(w.click("fileTile", page));
    QQuickItem* viewer = nullptr;
    ASSERT_TRUE(Harness::settle([&] { return (viewer = w.shown("mediaViewer", page)) != nullptr; }));
    QObject* controller = viewer->property("model").value<QObject*>();
    ASSERT_TRUE(controller);
    const QString first = controller->property("name").toString();
    EXPECT_TRUE(first == "a.jpg" || first == "b.jpg") << first.toStdString();
    ASSERT_TRUE(w.click("nextButton", viewer));
    const QString second = controller->property("name").toString();
    EXPECT_TRUE(second == "a.jpg" || second == "b.jpg") << second.toStdString();
    EXPECT_NE(second, first);
    // The picture is drawn from its decrypted bytes.
    ASSERT_TRUE(Harness::settle([&] {
        QQuickItem* drawn = w.shown("zoomedPicture", viewer);
        return drawn && drawn->property("image").value<QImage>().size() == QSize(64, 48);
    }));

    // Trashing the one shown leaves the other in the viewer; the trash
    // place lists it.
    ASSERT_TRUE(w.click("trashButton", viewer));
    ASSERT_TRUE(Harness::settle([&] { return controller->property("name").toString() == first; })) << w.error().toStdString();
    ASSERT_TRUE(Harness::settle([&] { return w.texts("albumCount") == QStringList{"2", "1"}; }));
    ASSERT_TRUE(w.files.banner());
    EXPECT_EQ(w.files.banner()->text, "Moved \u201c" + second + "\u201d to the trash");
    rows = Scene::all(w.shown("bucketAlbums"), "albumRow");
    ASSERT_EQ(rows.size(), 3);
    w.scene->click(rows[2]);
    ASSERT_EQ(w.browser->bucketPlace().kind, BucketPlace::Case::trash);
    EXPECT_FALSE(w.shown("mediaViewer", page));
    ASSERT_TRUE(Harness::settle([&] { return w.texts("rowName") == QStringList{second}; }))
        << w.texts("rowName").join(", ").toStdString();

    // Back on all files, the menu's removal takes the bucket out of the
    // vault, and the window leaves its page.
    w.scene->click(Scene::all(w.shown("bucketAlbums"), "albumRow").value(0));
    ASSERT_EQ(w.browser->bucketPlace(), BucketPlace{});
    ASSERT_TRUE(w.click("menuLabel", w.shown("bucketMore", page)));
    ASSERT_TRUE(w.click("menu_remove"));
    QObject* dialog = nullptr;
    ASSERT_TRUE(Harness::settle([&] { return (dialog = w.popup("removeDialog")) != nullptr; }));
    w.scene->settle();
    w.scene->click(dialog->findChild<QQuickItem*>("confirmAction"));
    ASSERT_TRUE(Harness::settle([&] { return w.browser->section() == SidebarItem::section(SidebarItem::Case::all); }))
        << w.error().toStdString();
    EXPECT_FALSE(w.files.bucket(bucketID));
    EXPECT_EQ(w.error(), "(none)");
    ASSERT_TRUE(Harness::settle([&] { return !w.shown("bucketDetail"); }));
    auto listed = tb::testing::waitFor(Core::call("list_buckets"));
    ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString();
    EXPECT_TRUE(listed->toArray().isEmpty());
}

}  // namespace real_core_files_pane_test
