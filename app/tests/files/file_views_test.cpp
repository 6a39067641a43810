// The files views offscreen on the fake core: tiles by kind, the grid's
// cells across reloads, its menu and alerts, the banner with Ctrl+Z
// through UndoShortcuts, the import progress line and the empty bucket,
// and their pictures in both appearances.
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "export_folder.hpp"
#include "fake_save_dialogs.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "thumbnails.hpp"
#include "undo_shortcuts.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace file_views_test {

using tb::app::Appearance;
using tb::app::FileBanner;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::FileUndo;
using tb::app::Thumbnails;
using tb::app::UndoShortcuts;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;

namespace {

// A picture with a diagonal gradient, as the importer's JPEG thumbnails.
QString thumbnail_data(QColor from, QColor to) {
    // The 200 by 150 size is wider than tall, so a square tile has to crop it: scaled to fill, a
    // strip at the left and at the right falls outside.
    QImage image(200, 150, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 200, 150);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    // Painting ends before the image is encoded, so no painter is still active on the image when
    // it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    // The picture travels as text in the reply's "data": base64 in the URL alphabet, without the
    // trailing equals signs.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The file is made by VaultFile::from out of a JSON object, not field by field, so the views get
// what parsing yields. An empty name falls back to the id, and a duration of 0 leaves
// "duration_ms" out altogether, which is how the tests get a video of unknown length.
VaultFile vault_file(const QString& id, const QString& kind, bool thumb, const QString& name = {}, qint64 ms = 0) {
    QJsonObject o{{"id", id}, {"name", name.isEmpty() ? id : name}, {"kind", kind}, {"has_thumb", thumb}};
    if (ms > 0) o.insert("duration_ms", ms);
    auto f = VaultFile::from(o);
    EXPECT_TRUE(f);
    EXPECT_EQ(f->hasThumb, thumb) << id.toStdString();
    return *f;
}

// The role goes in as given, whatever its spelling. Tests pass "Owner" to see that only the exact
// "owner" counts as one.
FileBucket bucket(const char* role) {
    return *FileBucket::from({{"id", "b"}, {"name", "Photos"}, {"role", role}});
}

// A model on the fake core whose files model shows bucket "b".
struct Views {
    Harness h;
    // The files model is one object shared by the whole process, so whatever a test puts into it
    // stays until the destructor takes it out again.
    FilesModel& files = FilesModel::shared();

    // The model is bound to this harness's core first, and "list_files" has its empty answer
    // before the bucket appears, so a listing asked for from then on finds a reply. The thumbnail
    // cache is emptied because tests reuse bucket "b" and ids such as "a": a picture left from an
    // earlier test would change how many "thumbnail" commands are sent.
    explicit Views(const char* role = "owner") {
        files.bind(h.model.get(), &tb::testing::test_clock());
        Thumbnails::shared().clear();
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        files.setBuckets({bucket(role)});
    }
    // Held replies are let go first, as the wait for a quiet core would otherwise depend on
    // replies nobody releases. Then the shared model is emptied and unbound. The harness is a
    // member and dies only after this body, so the model behind the binding is still alive here.
    // Tests declare their Scene after Views, so the items bound to FilesModel are gone by then.
    ~Views() {
        h.fake.release();
        Harness::settle([&] { return h.fake.quiet(); });
        // Runs the event loop for a few milliseconds more, so that what the last replies queued is
        // handled before the state is cleared.
        QTest::qWait(5);
        files.setBanner(std::nullopt);
        files.setFiles({});
        files.setBuckets({});
        files.setImporting({});
        files.bind(nullptr, nullptr);
        Thumbnails::shared().clear();
    }
    // Replaces the whole map of files with the one entry for "b". A second call therefore acts as
    // a reload of the bucket, and an empty list as a bucket with nothing left.
    void show(QList<VaultFile> list) { files.setFiles({{"b", std::move(list)}}); }
};

// 282 is the narrowest width with two columns: two cells of 140 and a gap of 2. "opened" starts at
// -1 because 0 is the index of a real file. The list falls back to an empty one while the model
// has no entry for "b".
const char grid_body[] = R"(
FileGrid {
    objectName: "grid"
    width: 282; height: 564
    property int opened: -1
    bucket: FilesModel.buckets.length > 0 ? FilesModel.buckets[0] : null
    list: FilesModel.files["b"] || []
    open: function(index) { opened = index }
}
)";

// Keys are file ids, so two tiles of the same file would share one entry. QMap keeps its keys
// sorted, which lets a test compare keys() with a fixed alphabetical list whatever order the cells
// are in.
QMap<QString, QQuickItem*> tiles_by_id(Scene& s) {
    QMap<QString, QQuickItem*> out;
    for (QQuickItem* tile : Scene::all(s.window->contentItem(), "fileTile"))
        out.insert(tile->property("file").value<VaultFile>().id, tile);
    return out;
}

// Gives the first match below the root, hidden items included, or null when there is none. Tests
// rely on finding hidden items, since they ask badges whether they are visible.
QQuickItem* named(QQuickItem* root, const char* name) {
    auto found = Scene::all(root, name);
    return found.isEmpty() ? nullptr : found.front();
}

}  // namespace

TEST(FileTile, LayersAndBadgesByKind) {
    Views v;
    struct Case {
        VaultFile file;
        // "placeholderShown" is about opacity, not visibility: the placeholder item stays visible
        // in all the cases, but is transparent while a thumbnail is awaited.
        bool placeholderShown, name, play, duration, gif;
    };
    const Case cases[] = {
        {vault_file("pic", "image", false), true, false, false, false, false},
        {vault_file("gif", "gif", false), true, false, false, false, true},
        {vault_file("film", "video", false, {}, 61000), true, false, true, true, false},
        {vault_file("still", "video", false), true, false, true, false, false},
        {vault_file("sound", "audio", false, "A very long name of a recording that goes on and on.m4a"), true, true, false, false, false},
        {vault_file("doc", "document", false), true, true, false, false, false},
        {vault_file("other", "other", false), true, true, false, false, false},
        // With a thumbnail not loaded: the placeholder is laid out unseen.
        {vault_file("loading", "document", true), false, true, false, false, false},
    };
    QVariantList list;
    for (const Case& c : cases) list << QVariant::fromValue(c.file);
    // The held reply keeps the "loading" tile between placeholder and picture for the whole test.
    // The destructor of Views releases it.
    v.h.fake.fallback("thumbnail", Reply::ok(QJsonObject{{"data", QJsonValue::Null}}).hold());
    // The files reach the QML as the name "tiles", each delegate reading its own as modelData.
    // Eight tiles of 140 make 1120, so the column fits the scene's height of 1200.
    Scene s(R"(
Column {
    Repeater { model: tiles; FileTile { objectName: "tile"; width: 100; height: 140; bucket: "b"; file: modelData } }
}
)", {600, 1200}, {{"tiles", list}});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    auto tiles = Scene::all(s.window->contentItem(), "tile");
    // An ASSERT, because the loop below uses one index for both the tiles and the cases.
    ASSERT_EQ(tiles.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const Case& c = cases[i];
        const std::string id = c.file.id.toStdString();
        QQuickItem* placeholder = named(tiles[i], "tilePlaceholder");
        EXPECT_TRUE(placeholder->isVisible()) << id;
        EXPECT_EQ(placeholder->opacity() == 1, c.placeholderShown) << id;
        EXPECT_EQ(named(tiles[i], "tileName")->isVisible(), c.name) << id;
        EXPECT_EQ(named(tiles[i], "playBadge")->isVisible(), c.play) << id;
        EXPECT_EQ(named(tiles[i], "durationBadge")->isVisible(), c.duration) << id;
        EXPECT_EQ(named(tiles[i], "gifBadge")->isVisible(), c.gif) << id;
        // Accessible.name is an attached property. It is read through QQmlProperty with the tile's
        // own context, since a plain property() call does not resolve such a name.
        EXPECT_EQ(QQmlProperty(tiles[i], "Accessible.name", qmlContext(tiles[i])).read().toString(), c.file.name) << id;
        // Offered 100 by 140, a square as wide as offered.
        EXPECT_EQ(named(tiles[i], "tileImage")->size(), QSizeF(100, 100)) << id;
    }
    // 61000 ms are 61 seconds, shown as one minute and a two-digit second. The "still" video has
    // no duration, and so a play badge alone.
    EXPECT_EQ(named(tiles[2], "durationBadge")->property("text").toString(), "1:01");
    // The long name is cut after two lines.
    auto* longName = named(tiles[4], "tileName");
    EXPECT_TRUE(longName->property("truncated").toBool());
    EXPECT_EQ(longName->property("lineCount").toInt(), 2);
    // Only the file with a thumbnail asks for it.
    ASSERT_TRUE(v.h.fake.waitHeld(1));
    // The whole list of parameters is compared, so a request for any other file, or a second one
    // for this file, fails here too.
    EXPECT_EQ(sentParams(v.h.fake, "thumbnail"), (QList<QJsonValue>{QJsonObject{{"bucket", "b"}, {"file", "loading"}}}));
}

// Covers the way of a picture from the reply to the screen: one request shared by two tiles, the
// fade that ends with the placeholder hidden, and the picture's removal when the cache is cleared.
TEST(FileTile, ALoadedThumbnailFadesIn) {
    Views v;
    v.h.fake.fallback("thumbnail", Reply::ok(QJsonObject{{"data", thumbnail_data(Qt::red, Qt::yellow)}}));
    QVariantList list{QVariant::fromValue(vault_file("p", "image", true)), QVariant::fromValue(vault_file("p", "image", true))};
    Scene s(R"(
Row {
    Repeater { model: tiles; FileTile { objectName: "tile"; width: 140; height: 140; bucket: "b"; file: modelData } }
}
)", {300, 160}, {{"tiles", list}});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    auto tiles = Scene::all(s.window->contentItem(), "tile");
    ASSERT_EQ(tiles.size(), 2);
    // Both tiles have to report an image before the commands are counted; counting sooner could
    // miss a second request still on its way.
    ASSERT_TRUE(Harness::settle([&] { return tiles[0]->property("hasImage").toBool() && tiles[1]->property("hasImage").toBool(); }));
    // Two tiles of one file: one command.
    EXPECT_EQ(v.h.sent("thumbnail"), 1);
    // Having an image is only the start of the fade. The opacity and visibility below are those of
    // its end.
    s.settle();
    EXPECT_FALSE(named(tiles[0], "tilePlaceholder")->isVisible());
    EXPECT_EQ(named(tiles[0], "tileImage")->opacity(), 1);
    // The picture drawn is the thumbnail, cropped to fill.
    const QImage shot = s.window->grabWindow();
    // Pixel (70, 70) is the middle of the first tile. Red to yellow holds no blue anywhere along
    // the gradient, so a low value means the thumbnail is drawn; the slack up to 80 leaves room
    // for JPEG losses and a little blending.
    EXPECT_LT(shot.pixelColor(70, 70).blue(), 80);
    // Cleared as the vault locks, the tile draws no picture any more.
    Thumbnails::shared().clear();
    QTest::qWait(50);
    // The same pixel now has a high blue, which the red and yellow picture could not give, so the
    // light surface under it is showing.
    EXPECT_GT(s.window->grabWindow().pixelColor(70, 70).blue(), 200);
}

// Checks that a changed list is applied as moves, inserts and removals by file id rather than by
// building the cells anew. New cells would lose their loaded pictures and ask for them again.
TEST(FileGrid, AReloadMovesCellsAndKeepsTheUnchangedOnes) {
    Views v;
    v.h.fake.fallback("thumbnail", Reply::ok(QJsonObject{{"data", thumbnail_data(Qt::blue, Qt::cyan)}}));
    // "d" and "e" share a name on purpose: a match by name could swap their cells, a match by id
    // can't.
    v.show({vault_file("a", "image", true), vault_file("b", "image", true), vault_file("c", "document", false),
            vault_file("d", "image", true, "same.jpg"), vault_file("e", "image", true, "same.jpg")});
    Scene s(grid_body, {282, 564});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    auto* grid = s.item("grid");
    EXPECT_EQ(grid->property("columns").toInt(), 2);
    // Four of the five files have a thumbnail; "c" is a document without one.
    ASSERT_TRUE(Harness::settle([&] { return v.h.sent("thumbnail") == 4; }));
    // These pointers are kept to compare identity after the reload. The cell of "b" may be gone by
    // then, so its entry is not looked at again.
    auto before = tiles_by_id(s);
    ASSERT_EQ(before.size(), 5);
    ASSERT_TRUE(Harness::settle([&] { return before["a"]->property("hasImage").toBool(); }));
    // Reordered, one added, one removed.
    v.show({vault_file("e", "image", true, "same.jpg"), vault_file("x", "other", false), vault_file("a", "image", true),
            vault_file("c", "document", false), vault_file("d", "image", true, "same.jpg")});
    // The view places its cells when it next lays itself out.
    s.settle();
    auto after = tiles_by_id(s);
    EXPECT_EQ(after.keys(), (QStringList{"a", "c", "d", "e", "x"}));
    for (const char* id : {"a", "c", "d", "e"}) EXPECT_EQ(after[id], before[id]) << id;
    EXPECT_TRUE(after["a"]->property("hasImage").toBool());
    // Still four: neither the moved cells nor the added "x", which has no thumbnail, sent another
    // command.
    EXPECT_EQ(v.h.sent("thumbnail"), 4);
    // Cells stand where the list puts them: e first, a third (row 2, left).
    EXPECT_EQ(after["e"]->mapToScene({0, 0}), QPointF(0, 0));
    // "a" has index 2, and with two columns that is the second row's left cell. Its top is one
    // cell plus one gap: 140 + 2 = 142.
    EXPECT_EQ(after["a"]->mapToScene({0, 0}), QPointF(0, 142));
    EXPECT_EQ(after["a"]->width(), 140);
    // A click opens the file at its index in the list.
    s.click(after["c"]);
    // The new list is e, x, a, c, d, so "c" is at 3. Before the reload it was at 2, so a stale
    // index would show here.
    EXPECT_EQ(grid->property("opened").toInt(), 3);
    // The last file trashed: no cells once the bucket reloads.
    v.show({});
    s.settle();
    EXPECT_EQ(grid->property("count").toInt(), 0);
    // The count drops with the list, while the tile items may go a little later, hence the wait.
    EXPECT_TRUE(Harness::settle([&] { return tiles_by_id(s).isEmpty(); }));
}

// One pixel short of two columns, the single column takes the full width: cells are 281 wide and
// square, so the second starts at 281 + 2 = 283. Only the grid's width is changed in the QML text;
// the scene stays 282 wide.
TEST(FileGrid, OneColumnUnder282) {
    Views v;
    v.show({vault_file("a", "other", false), vault_file("b", "other", false)});
    Scene s(QByteArray(grid_body).replace("width: 282", "width: 281"), {282, 564});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    EXPECT_EQ(s.item("grid")->property("columns").toInt(), 1);
    auto tiles = tiles_by_id(s);
    EXPECT_EQ(tiles["a"]->width(), 281);
    EXPECT_EQ(tiles["b"]->mapToScene({0, 0}), QPointF(0, 283));
}

// The owner sees all entries enabled. Any other role sees only rename and move, both disabled, and
// the rest hidden. "Owner" with a capital gets the reader's menu, as roles are matched exactly.
TEST(FileGrid, TheMenuByRole) {
    struct Item {
        const char* name;
        bool visible, enabled;
    };
    const Item owner[] = {{"menuRename", true, true}, {"menuMove", true, true},    {"menuCopy", true, true},
                          {"menuShare", true, true},  {"menuHistory", true, true}, {"menuDivider", true, true},
                          {"menuTrash", true, true}};
    // The "enabled" given for a hidden entry is never compared; only "visible" counts there.
    const Item reader[] = {{"menuRename", true, false}, {"menuMove", true, false},     {"menuCopy", false, true},
                           {"menuShare", false, true},  {"menuHistory", false, true}, {"menuDivider", false, true},
                           {"menuTrash", false, true}};
    for (const char* role : {"owner", "reader", "Owner"}) {
        // Each role gets its own Views and Scene, so no menu or file is carried over from the role
        // before.
        Views v(role);
        v.show({vault_file("a", "other", false)});
        Scene s(grid_body, {282, 564});
        ASSERT_TRUE(s.window) << s.error.toStdString();
        s.click(tiles_by_id(s)["a"], Qt::RightButton);
        auto* menu = s.window->findChild<QObject*>("fileMenu");
        ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); })) << role;
        const bool isOwner = QString(role) == "owner";
        for (const Item& item : isOwner ? std::span<const Item>(owner) : std::span<const Item>(reader)) {
            auto* found = s.window->findChild<QQuickItem*>(item.name);
            ASSERT_TRUE(found) << item.name;
            EXPECT_EQ(found->isVisible(), item.visible) << role << " " << item.name;
            if (item.visible) EXPECT_EQ(found->isEnabled(), item.enabled) << role << " " << item.name;
        }
    }
}

// Runs three actions in a row on one file and looks at the exact command each sends. Every step
// waits for the popup before it to be gone, since the next one begins with a click on the tile.
TEST(FileGrid, RenameMoveAndTrashFromTheMenu) {
    Views v;
    v.h.fake.fallback("rename_file", Reply::ok());
    v.h.fake.fallback("set_album", Reply::ok());
    v.h.fake.fallback("trash_files", Reply::ok());
    auto trip = vault_file("a", "other", false, "a.jpg");
    trip.album = "Trip";
    v.show({trip});
    // Each action lists the bucket again: the same file.
    v.h.fake.fallback("list_files", Reply::ok(QJsonArray{QJsonObject{{"id", "a"}, {"name", "a.jpg"}, {"album", "Trip"}}}));
    Scene s(grid_body, {282, 564});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    auto* menu = s.window->findChild<QObject*>("fileMenu");
    // Opens the menu with a real right click, but emits the entry's "triggered" signal directly.
    // An emitted signal does not close the menu as a click would, so it is closed by hand.
    auto choose = [&](const char* item) {
        s.click(tiles_by_id(s)["a"], Qt::RightButton);
        ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
        // The item as the menu triggers it.
        auto* entry = s.window->findChild<QQuickItem*>(item);
        ASSERT_TRUE(QMetaObject::invokeMethod(entry, "triggered"));
        QMetaObject::invokeMethod(menu, "close");
    };
    // Popups are no items: what they hold is found from them.
    auto alert = [&](const char* name) { return s.window->findChild<QObject*>(name); };

    choose("menuRename");
    // The grid keeps the file being renamed in "renaming", so a value there shows that the menu
    // entry got through before the alert has finished opening.
    EXPECT_TRUE(Harness::settle([&] { return !s.item("grid")->property("renaming").isNull(); }));
    auto* rename = s.window->findChild<QObject*>("renameAlert");
    ASSERT_TRUE(Harness::settle([&] { return rename->property("opened").toBool(); }));
    auto* field = alert("renameAlert")->findChild<QQuickItem*>("alertField");
    EXPECT_EQ(field->property("text").toString(), "a.jpg");
    // Blanks around the name are trimmed before sending: "  x.jpg\t" goes out as "x.jpg".
    field->setProperty("text", "  x.jpg\t");
    s.click(alert("renameAlert")->findChild<QQuickItem*>("alertConfirm"));
    ASSERT_TRUE(Harness::settle([&] { return v.h.sent("rename_file") == 1; }));
    EXPECT_EQ(element_at(sentParams(v.h.fake, "rename_file"), 0), QJsonValue(QJsonObject{{"bucket", "b"}, {"file", "a"}, {"name", "x.jpg"}}));
    // "visible" is asked rather than "opened": a popup stops being "opened" as soon as its exit
    // transition starts, but is visible until that ends.
    ASSERT_TRUE(Harness::settle([&] { return !rename->property("visible").toBool(); }));

    choose("menuMove");
    auto* move = s.window->findChild<QObject*>("moveAlert");
    ASSERT_TRUE(Harness::settle([&] { return move->property("opened").toBool(); }));
    auto* album = alert("moveAlert")->findChild<QQuickItem*>("alertField");
    EXPECT_EQ(album->property("text").toString(), "Trip");
    album->setProperty("text", " \t");
    s.click(alert("moveAlert")->findChild<QQuickItem*>("alertConfirm"));
    ASSERT_TRUE(Harness::settle([&] { return v.h.sent("set_album") == 1; }));
    // An album of blanks only means no album. The command then has no "album" key at all, rather
    // than an empty one, which comparing the whole object proves.
    EXPECT_EQ(element_at(sentParams(v.h.fake, "set_album"), 0), QJsonValue(QJsonObject{{"bucket", "b"}, {"file", "a"}}));

    // Straight to the trash, with no question.
    ASSERT_TRUE(Harness::settle([&] { return !move->property("visible").toBool(); }));
    choose("menuTrash");
    ASSERT_TRUE(Harness::settle([&] { return v.h.sent("trash_files") == 1; }));
    // Trashing takes a list of ids, even for the single file of this menu.
    EXPECT_EQ(element_at(sentParams(v.h.fake, "trash_files"), 0), QJsonValue(QJsonObject{{"bucket", "b"}, {"files", QJsonArray{"a"}}}));
}

// "Save a Copy…" asks first, then the save dialog gets the copy's name;
// the grid torn down with the dialog open takes the copy's folder along.
TEST(FileGrid, SaveACopyAndTearDownWithTheDialogOpen) {
    Views v;
    tb::testing::TempDir home;
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    // The cache folder is moved into a temporary one before exports::root() is asked below, so the
    // copies land there and the counts of folders see only this test's own.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home.path().string()));
    tb::testing::FakeSaveDialogs dialogs;
    v.h.fake.file("b", "a", "decrypted bytes");
    v.show({vault_file("a", "document", false, "Tax return.pdf")});
    const QString copies = tb::app::exports::root() + "/tambrel-export";
    {
        // The scene lives in its own block so that it is destroyed at the closing brace, with the
        // save dialog still showing. The fake dialogs and the model outlive it and can be asked
        // afterwards.
        Scene s(grid_body, {282, 564});
        ASSERT_TRUE(s.window) << s.error.toStdString();
        s.click(tiles_by_id(s)["a"], Qt::RightButton);
        auto* menu = s.window->findChild<QObject*>("fileMenu");
        ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
        ASSERT_TRUE(QMetaObject::invokeMethod(s.window->findChild<QQuickItem*>("menuCopy"), "triggered"));
        QMetaObject::invokeMethod(menu, "close");
        auto* confirm = s.window->findChild<QObject*>("copyDialog");
        ASSERT_TRUE(Harness::settle([&] { return confirm->property("opened").toBool(); }));
        EXPECT_EQ(confirm->property("title").toString(), "Save a decrypted copy?");
        // Opening the question must not export anything yet; the command may follow only the
        // confirmation.
        EXPECT_EQ(v.h.sent("export_file"), 0);
        s.click(confirm->findChild<QQuickItem*>("copyConfirm"));
        ASSERT_TRUE(Harness::settle([&] { return dialogs.showing(); }));
        EXPECT_EQ(dialogs.asked, QStringList{"Tax return.pdf"});
        // The decrypted copy is already on disk, in a folder of its own, while the dialog waits
        // for an answer.
        EXPECT_EQ(QDir(copies).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }
    EXPECT_FALSE(dialogs.showing());
    EXPECT_EQ(dialogs.closedUnanswered, 1);
    // The copy's folder went with the grid, though nobody answered the dialog. Otherwise a
    // decrypted file would stay behind in the cache.
    EXPECT_TRUE(QDir(copies).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // The environment belongs to the whole process, so the earlier value is put back for the tests
    // that follow.
    qputenv("XDG_CACHE_HOME", previous);
}

// Follows two banners through the shared UndoShortcuts, which passes Ctrl+Z to the one added last.
// The test's QtObject only counts its undo() calls, so the counter and the number of
// "restore_files" commands together tell who got each keystroke.
TEST(FilesBanner, UndoAndCtrlZOnlyWithAnUndoPair) {
    Views v;
    // The item undo banner as the shortcut sees it: an object with undo().
    Scene s(R"(
FilesBanner { objectName: "banner"; anchors.fill: parent }
QtObject { objectName: "itemBanner"; property int undone: 0; function undo() { undone++ } }
)", {500, 120});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    QObject* item = s.window->findChild<QObject*>("itemBanner");
    ASSERT_TRUE(item);
    auto undone = [&] { return item->property("undone").toInt(); };
    auto& shortcuts = UndoShortcuts::shared();
    FileBanner plain;
    plain.text = "Imported 3 files";
    v.files.setBanner(plain);
    s.settle();
    auto capsules = [&] { return Scene::all(s.window->contentItem(), "bannerCapsule"); };
    ASSERT_EQ(capsules().size(), 1);
    EXPECT_FALSE(named(capsules()[0], "bannerUndo")->isVisible());
    // A banner without an undo pair must not claim the shortcut.
    EXPECT_FALSE(shortcuts.active());

    FileBanner undoable;
    undoable.text = "Imported 3 files";
    undoable.undo = FileUndo{"b", {"f"}};
    v.files.setBanner(undoable);
    // A new id is a new capsule, the old one leaving, even with equal text.
    EXPECT_EQ(capsules().size(), 2);
    s.settle();
    ASSERT_EQ(capsules().size(), 1);
    EXPECT_TRUE(named(capsules()[0], "bannerUndo")->isVisible());
    EXPECT_TRUE(shortcuts.active());

    // Ctrl+Z goes to the newest banner with an undo: an item undo banner
    // shown after this one takes it, and this one has it back when it goes.
    v.h.fake.fallback("restore_files", Reply::ok());
    shortcuts.add(item);
    EXPECT_TRUE(shortcuts.trigger());
    EXPECT_EQ(undone(), 1);
    // The counter went up and no command was sent, so the keystroke reached one banner and not
    // both.
    EXPECT_EQ(v.h.sent("restore_files"), 0);
    shortcuts.remove(item);
    EXPECT_TRUE(shortcuts.trigger());
    ASSERT_TRUE(Harness::settle([&] { return v.h.sent("restore_files") == 1; }));
    EXPECT_EQ(element_at(sentParams(v.h.fake, "restore_files"), 0), QJsonValue(QJsonObject{{"bucket", "b"}, {"files", QJsonArray{"f"}}}));
    // Undoing takes the banner away at once, so the same undo can't be triggered twice from it.
    EXPECT_FALSE(v.files.banner());
    s.settle();
    EXPECT_TRUE(capsules().isEmpty());
    EXPECT_FALSE(shortcuts.active());

    // Shown after an item banner, this one is the newer.
    shortcuts.add(item);
    // The struct is used again with a fresh id, so the view takes it as a new banner although its
    // text and undo pair are the same.
    undoable.id = QUuid::createUuid();
    v.files.setBanner(undoable);
    // Lets the view take in the new banner and register it before the shortcut is triggered; only
    // then is it newer than the item banner.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shortcuts.trigger());
    EXPECT_EQ(undone(), 1);
    ASSERT_TRUE(Harness::settle([&] { return v.h.sent("restore_files") == 2; }));
    s.settle();
    // With the file banner used up and gone, the item banner is the newest again and counts its
    // second undo.
    EXPECT_TRUE(shortcuts.trigger());
    EXPECT_EQ(undone(), 2);
    // The shared shortcuts outlive this scene, which owns the item, so the item is taken out
    // before the scene goes.
    shortcuts.remove(item);
}

TEST(FilesBanner, ALongTextIsCutInTheMiddleToTwoLines) {
    Views v;
    Scene s("FilesBanner { objectName: \"banner\"; anchors.fill: parent }", {360, 120});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    FileBanner b;
    // The text is 273 characters long: 16 of words, eight times 31, and 9 for "final.jpg". That is
    // far more than two lines in a scene 360 wide.
    b.text = "Couldn't import " + QString("holiday-picture-from-the-beach-").repeated(8) + "final.jpg";
    v.files.setBanner(b);
    s.settle();
    auto* text = named(s.window->contentItem(), "bannerText");
    // The view shortens the string itself, so the cut can be read from the text: its beginning and
    // end are kept with a single ellipsis between them, and the file's extension stays readable.
    const QString shown = text->property("text").toString();
    EXPECT_LT(shown.size(), b.text.size());
    EXPECT_TRUE(shown.startsWith("Couldn't import holiday")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("final.jpg")) << shown.toStdString();
    EXPECT_EQ(shown.count(QChar(0x2026)), 1);
    EXPECT_LE(text->property("lineCount").toInt(), 2);
    // The shortened string has to fit by itself; Text's own eliding must not cut it a second time.
    EXPECT_FALSE(text->property("truncated").toBool());
    // A short text stays whole.
    b.id = QUuid::createUuid();
    b.text = "Moved \u201cx.jpg\u201d to the trash";
    v.files.setBanner(b);
    s.settle();
    EXPECT_EQ(named(s.window->contentItem(), "bannerText")->property("text").toString(), b.text);
}

// The text counts the item being worked on, the bar the items finished before it. At 3 of 5 the
// text says 3 and the bar stands at 2. A total of 0 still gives the bar an end of 1, so its range
// is never empty.
TEST(ImportProgress, BarOfTheItemsFinished) {
    Views v;
    Scene s("ImportProgress { objectName: \"progress\"; width: 500; bucket: \"b\" }", {500, 60});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    auto* progress = s.item("progress");
    EXPECT_FALSE(progress->property("running").toBool());
    struct Case {
        int done, total;
        const char* text;
        double value, to;
    };
    const Case cases[] = {
        {1, 5, "Encrypting 1 of 5\u2026", 0, 5},
        {1, 1, "Encrypting 1 of 1\u2026", 0, 1},
        {3, 5, "Encrypting 3 of 5\u2026", 2, 5},
        {1, 0, "Encrypting 1 of 0\u2026", 0, 1},
    };
    for (const Case& c : cases) {
        v.files.setImporting({{"b", {c.done, c.total}}});
        QCoreApplication::processEvents();
        EXPECT_TRUE(progress->property("running").toBool());
        auto* bar = named(progress, "importBar");
        EXPECT_EQ(named(progress, "importText")->property("text").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(bar->property("value").toDouble(), c.value) << c.text;
        EXPECT_EQ(bar->property("to").toDouble(), c.to) << c.text;
        // The bar stays at most 160 wide, though the line has 500 to offer.
        EXPECT_LE(bar->width(), 160);
    }
    // The map now has an entry for another bucket only. Progress belongs to a bucket, so the line
    // for "b" stops running.
    v.files.setImporting({{"other", {1, 2}}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(progress->property("running").toBool());
}

// Only the exact role "owner" is invited to add files. Others, "Owner" with a capital included,
// read that the owner adds them.
TEST(EmptyBucket, WordedByRole) {
    struct Case {
        const char* role;
        const char* title;
        const char* description;
    };
    const Case cases[] = {
        {"owner", "This Bucket Is Empty",
         "Drop photos, videos, files or folders here, or click Add. They are encrypted on this computer before they are stored."},
        {"reader", "Nothing Here Yet", "Files the owner adds show up here."},
        {"Owner", "Nothing Here Yet", "Files the owner adds show up here."},
    };
    for (const Case& c : cases) {
        Views v(c.role);
        Scene s("EmptyBucket { objectName: \"empty\"; anchors.fill: parent; bucket: FilesModel.buckets[0] }", {500, 300});
        ASSERT_TRUE(s.window) << s.error.toStdString();
        EXPECT_EQ(named(s.item("empty"), "unavailableTitle")->property("text").toString(), c.title) << c.role;
        EXPECT_EQ(named(s.item("empty"), "unavailableDescription")->property("text").toString(), c.description) << c.role;
        EXPECT_FALSE(named(s.item("empty"), "unavailableSymbol")->property("text").toString().isEmpty());
    }
}

TEST(FileViewScreenshots, LightAndDark) {
    auto& appearance = Appearance::shared();
    for (const bool dark : {false, true}) {
        // The appearance is shared and is forced before the scenes of this round are built, so
        // they are drawn in it from the start.
        appearance.force(dark);
        const QString look = dark ? "dark" : "light";
        {
            Views v;
            // Replies are tied to their parameters here, so each file gets its own colours and a
            // picture in the wrong tile would show.
            v.h.fake.replyFor("thumbnail", QJsonObject{{"bucket", "b"}, {"file", "pic"}},
                              Reply::ok(QJsonObject{{"data", thumbnail_data(QColor(255, 140, 60), QColor(120, 40, 160))}}));
            v.h.fake.replyFor("thumbnail", QJsonObject{{"bucket", "b"}, {"file", "gif"}},
                              Reply::ok(QJsonObject{{"data", thumbnail_data(QColor(40, 180, 120), QColor(20, 60, 140))}}));
            v.h.fake.replyFor("thumbnail", QJsonObject{{"bucket", "b"}, {"file", "film"}},
                              Reply::ok(QJsonObject{{"data", thumbnail_data(QColor(30, 30, 60), QColor(200, 200, 240))}}));
            v.h.fake.replyFor("thumbnail", QJsonObject{{"bucket", "b"}, {"file", "still"}},
                              Reply::ok(QJsonObject{{"data", thumbnail_data(QColor(200, 60, 60), QColor(240, 220, 80))}}));
            // Held, so that the picture of the grid also has a tile still waiting for its
            // thumbnail.
            v.h.fake.replyFor("thumbnail", QJsonObject{{"bucket", "b"}, {"file", "loading"}}, Reply::ok().hold());
            // 3725000 ms are 1 hour, 2 minutes and 5 seconds, which puts a duration past the hour
            // in the picture. Eight files in two columns make four rows, 566 high, so nearly all
            // of the last one fits into 564.
            v.show({vault_file("pic", "image", true, "Beach.jpg"), vault_file("gif", "gif", true, "Dance.gif"),
                    vault_file("film", "video", true, "Trip.mov", 3725000), vault_file("still", "video", true, "Clip.mp4"),
                    vault_file("sound", "audio", false, "Interview with the harbour master.m4a"),
                    vault_file("doc", "document", false, "Tax return 2025.pdf"), vault_file("other", "other", false, "backup.tar"),
                    vault_file("loading", "image", true, "Sunset.jpg")});
            Scene s(grid_body, {282, 564});
            ASSERT_TRUE(s.window) << s.error.toStdString();
            auto tiles = tiles_by_id(s);
            // Only the four files whose thumbnails are answered are waited for. "loading" has one
            // too, but its held reply would make the wait run out.
            ASSERT_TRUE(Harness::settle([&] {
                for (const char* id : {"pic", "gif", "film", "still"})
                    if (!tiles[id]->property("hasImage").toBool()) return false;
                return true;
            }));
            EXPECT_EQ(tb::testing::shoot(*s.window, "file-grid", "grid_282_" + look, {282, 564}), "");
            // The menu is opened after the grid's own picture is taken, so one scene serves for
            // both.
            s.click(tiles["pic"], Qt::RightButton);
            auto* menu = s.window->findChild<QObject*>("fileMenu");
            ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
            EXPECT_EQ(tb::testing::shoot(*s.window, "file-grid", "menu_owner_" + look, {282, 564}), "");
        }
        {
            Views v("reader");
            v.show({vault_file("doc", "document", false, "Shared notes.txt")});
            Scene s(grid_body, {282, 564});
            ASSERT_TRUE(s.window) << s.error.toStdString();
            s.click(tiles_by_id(s)["doc"], Qt::RightButton);
            auto* menu = s.window->findChild<QObject*>("fileMenu");
            ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
            EXPECT_EQ(tb::testing::shoot(*s.window, "file-grid", "menu_reader_" + look, {282, 564}), "");
        }
        {
            Views v;
            Scene s("FilesBanner { anchors.fill: parent }", {480, 100});
            ASSERT_TRUE(s.window) << s.error.toStdString();
            FileBanner b;
            b.text = "Moved \u201cBeach.jpg\u201d to the trash";
            b.undo = FileUndo{"b", {"pic"}};
            v.files.setBanner(b);
            EXPECT_EQ(tb::testing::shoot(*s.window, "file-grid", "banner_undo_" + look, {480, 100}), "");
            FileBanner plain;
            plain.text = "Imported 3 files";
            v.files.setBanner(plain);
            EXPECT_EQ(tb::testing::shoot(*s.window, "file-grid", "banner_plain_" + look, {480, 100}), "");
        }
        {
            Views v;
            // The progress is set before the scene exists, so the line is built already running,
            // with the bar at 0 of 5.
            v.files.setImporting({{"b", {1, 5}}});
            Scene s("ImportProgress { anchors.centerIn: parent; width: 360; bucket: \"b\" }", {400, 60});
            ASSERT_TRUE(s.window) << s.error.toStdString();
            EXPECT_EQ(tb::testing::shoot(*s.window, "file-grid", "progress_1_of_5_" + look, {400, 60}), "");
        }
        for (const char* role : {"owner", "reader"}) {
            Views v(role);
            Scene s("EmptyBucket { anchors.fill: parent; bucket: FilesModel.buckets[0] }", {520, 320});
            ASSERT_TRUE(s.window) << s.error.toStdString();
            EXPECT_EQ(tb::testing::shoot(*s.window, "file-grid", QString("empty_%1_%2").arg(role, look), {520, 320}), "");
        }
    }
    // Lifts the forced appearance, which would otherwise stay dark for the tests run after this
    // one.
    appearance.force(std::nullopt);
}

}  // namespace file_views_test
