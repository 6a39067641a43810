// The undo banner in the browser window on the fake core and the manual
// clock: five seconds per deletion, a newer deletion taking over, Undo
// restoring and selecting, Ctrl+Z shared with another banner and left to a
// focused text field; pictures under screenshots/trash.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "undo_banner.hpp"
#include "undo_shortcuts.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace undo_banner_test {

using tb::app::Appearance;
using tb::app::BrowserViewModel;
using tb::app::Entry;
using tb::app::Trashed;
using tb::app::UndoBannerModel;
using tb::app::UndoDelete;
using tb::app::UndoShortcuts;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using namespace std::chrono_literals;

using tb::testing::browser_window_size;

namespace {

// A trash record for vault P. The deletion time is free text here, so a test can give two records
// different times or pass a dummy.
QJsonObject deleted(const QString& name, const QString& at) {
    return {{"vault_id", "P"}, {"vault", "Personal"}, {"name", name}, {"deleted_at", at},
            {"item", QJsonObject{{"kind", "password"}}}};
}

const QJsonArray vaults{QJsonObject{{"id", "P"}, {"name", "Personal"}, {"default", true}}};

// The browser window over Mail (I1) and Note (I2), with a stand-in for
// the files banner that counts its undos.
struct BannerWindow {
    // Outlives the scene below, which points at its model: members are destroyed from the last to
    // the first.
    Harness h;
    std::unique_ptr<Scene> scene;
    BrowserViewModel* browser = nullptr;
    QObject* files = nullptr;

    BannerWindow() {
        const QJsonArray items{browser_item("I1", "Mail"), browser_item("I2", "Note")};
        h.fake.fallback("secrets_vaults", Reply::ok(vaults));
        h.fake.fallback("secrets_items", Reply::ok(items));
        tb::testing::fill(*h.model, {browser_vault("P", "Personal", true)},
                          {browser_item("I1", "Mail"), browser_item("I2", "Note")});
        h.model->setLoaded(true);
        scene = std::make_unique<Scene>(
            "BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }\n"
            "QtObject { objectName: \"filesBanner\"; property int undone: 0; function undo() { undone++ } }",
            browser_window_size, QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        // Shortcuts and key focus work in the active window, so without this wait Ctrl+Z could be
        // pressed with nobody to take it.
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
        browser = find("view")->property("browser").value<BrowserViewModel*>();
        files = scene->window->findChild<QObject*>("filesBanner");
    }
    ~BannerWindow() {
        if (files) UndoShortcuts::shared().remove(files);
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // The offer exists also while no capsule is on screen; ask its shown() for that.
    UndoBannerModel* offer() const { return find("undoBanner")->property("offer").value<UndoBannerModel*>(); }
    // The capsule of the offer shown, if any.
    QQuickItem* capsule() const { return find("undoBanner")->property("capsule").value<QQuickItem*>(); }
    QString shownText() const {
        QQuickItem* c = capsule();
        return c ? child_named<QQuickItem*>(c, "undoText")->property("text").toString() : QString("<none>");
    }
    // Deletes the item; the trash then lists it first, before the others.
    void remove(const QString& id, const QString& at, const QJsonArray& before = {}) {
        std::optional<Entry> entry;
        QJsonArray left;
        // One pass splits the entries: the one to delete is kept, the others become the listing
        // the core returns after the deletion.
        for (const Entry& e : h.model->entries())
            if (e.id() == id) entry = e;
            else left.append(e.raw());
        // Checked before the value is read below. A failure ends this helper, not the test.
        ASSERT_TRUE(entry) << id.toStdString();
        const QString name = entry->raw().value("name").toString();
        QJsonArray trash{deleted(name, at)};
        for (const auto& t : before) trash.append(t);
        // The answers are in place before the deletion starts. The entries' fallback still holds
        // both items, so a new listing without the queued one would bring the deleted item back,
        // and the trash has no fallback in this window.
        h.fake.reply("secrets_delete", Reply::ok());
        h.fake.reply("secrets_items", Reply::ok(left));
        h.fake.reply("secrets_trash", Reply::ok(trash));
        // Runs the deletion to its end before returning; the events after it let the banner catch
        // up, so callers can check the capsule straight away.
        tb::testing::waitFor(h.model->deleteItem(*entry, std::nullopt));
        QCoreApplication::processEvents();
    }
    // The answers for an undo: the restore and an empty trash. Entries need none, because their
    // fallback lists both items again. The returned name is "x" on purpose unlike the real ones:
    // the tests expect the item to be selected by its id.
    void undoReplies() {
        h.fake.reply("secrets_trash_restore", Reply::ok(QJsonObject{{"name", "x"}}));
        h.fake.reply("secrets_trash", Reply::ok(QJsonArray{}));
    }
    // The keys go to the window and so first to whatever has the focus, as they would from a
    // keyboard.
    void ctrlZ() {
        QTest::keyClick(scene->window, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    void shoot(const QString& state, bool dark = false) {
        scene->settle();
        Appearance::shared().force(dark);
        EXPECT_EQ(tb::testing::shoot(*scene->window, "trash", state + (dark ? "_dark" : "_light"), browser_window_size), "")
            << state.toStdString();
        // Releases the process-wide appearance, also after a failed picture, since the check above
        // does not return.
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(UndoBanner, ADeletionShowsForFiveSeconds) {
    BannerWindow w;
    ASSERT_TRUE(w.browser);
    EXPECT_FALSE(w.capsule());
    EXPECT_FALSE(UndoShortcuts::shared().active());
    w.remove("I1", "2026-01-01T00:00:00Z");
    ASSERT_TRUE(w.capsule());
    EXPECT_EQ(w.shownText(), "Deleted “Mail”");
    EXPECT_EQ(child_named<QQuickItem*>(w.capsule(), "undoButton")->property("text").toString(), "Undo");
    EXPECT_TRUE(UndoShortcuts::shared().active());
    for (bool dark : {false, true}) w.shoot("capsule", dark);
    // In its place: 16 points above the window's bottom edge.
    QQuickItem* banner = w.find("undoBanner");
    const QPointF bottom = w.capsule()->mapToScene(QPointF(0, w.capsule()->height()));
    EXPECT_NEAR(bottom.y(), browser_window_size.height() - 16, 0.5);
    EXPECT_NEAR(banner->mapToScene(QPointF(banner->width() / 2, 0)).x(), browser_window_size.width() / 2, 0.5);

    // Time moves only when the test says so, which allows checking the exact limit: still there at
    // 4999 ms, gone at 5000 ms.
    test_clock().advance(4999ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.offer()->shown());
    test_clock().advance(1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.offer()->shown());
    // The capsule property is cleared as soon as the offer ends, although the item itself may
    // still be moving out. That is why the last check below searches the item tree instead.
    EXPECT_FALSE(w.capsule());
    EXPECT_FALSE(UndoShortcuts::shared().active());
    // The leaving capsule goes once it has moved out.
    w.scene->settle();
    EXPECT_TRUE(Harness::settle([&] { return Scene::all(w.find("undoBanner"), "undoCapsule").isEmpty(); }));
}

TEST(UndoBanner, ANewerDeletionTakesOverAndUndoRestoresOnlyIt) {
    BannerWindow w;
    ASSERT_TRUE(w.browser);
    w.remove("I1", "2026-01-01T00:00:00Z");
    // Kept for comparing addresses, not for use: the first capsule may be destroyed once the
    // second has replaced it.
    QQuickItem* first = w.capsule();
    test_clock().advance(2s);
    // The trash now holds both items, so the undo has to pick Note by itself and cannot succeed by
    // there being just one record.
    w.remove("I2", "2026-01-01T00:00:02Z", {deleted("Mail", "2026-01-01T00:00:00Z")});
    ASSERT_TRUE(w.capsule());
    EXPECT_NE(w.capsule(), first);
    EXPECT_EQ(w.shownText(), "Deleted “Note”");
    // Five seconds from the second deletion, not the first.
    test_clock().advance(3s);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.offer()->shown());
    EXPECT_EQ(w.shownText(), "Deleted “Note”");
    test_clock().advance(1999ms);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.offer()->shown());

    w.undoReplies();
    w.scene->settle();
    // Searched inside the current capsule, since an older one on its way out could have a button
    // of the same name.
    w.scene->click(w.capsule()->findChild<QQuickItem*>("undoButton"));
    ASSERT_TRUE(Harness::settle([&] { return w.browser->selected() == QString("I2"); }));
    EXPECT_EQ(sentParams(w.h.fake, "secrets_trash_restore"),
              (QList<QJsonValue>{QJsonObject{{"vault", "P"}, {"name", "Note"}}}));
    EXPECT_FALSE(w.offer()->shown());
}

TEST(UndoBanner, AFavouriteComesBackAFavouriteAndSelected) {
    BannerWindow w;
    ASSERT_TRUE(w.browser);
    // Selects the other item first, so that I1 being selected at the end can come from nothing but
    // the undo.
    w.browser->select("I2");
    w.h.model->prefs()->toggleFavorite("I1");
    w.remove("I1", "2026-01-01T00:00:00Z");
    // Deleting clears the favourite mark. The undo must therefore set it again, which the last
    // checks confirm.
    ASSERT_FALSE(w.h.model->prefs()->isFavorite("I1"));
    w.undoReplies();
    w.offer()->undo();
    ASSERT_TRUE(Harness::settle([&] { return w.browser->selected() == QString("I1"); }));
    EXPECT_TRUE(w.h.model->prefs()->isFavorite("I1"));
    EXPECT_EQ(w.h.model->error(), std::nullopt);
}

TEST(UndoBanner, AFailedRestoreSelectsNothingAndSetsTheError) {
    BannerWindow w;
    ASSERT_TRUE(w.browser);
    w.browser->select("I2");
    w.remove("I1", "2026-01-01T00:00:00Z");
    w.h.fake.reply("secrets_trash_restore", Reply::fail("Mail already exists here; restore it under another name"));
    w.offer()->undo();
    ASSERT_TRUE(Harness::settle([&] { return w.h.model->error().has_value(); }));
    EXPECT_EQ(w.h.model->error(), "Mail already exists here; restore it under another name");
    // Leaves time for a late selection to show before checking that I2 is still the selected one.
    QTest::qWait(20);
    EXPECT_EQ(w.browser->selected(), QString("I2"));
    // The offer is used up by the attempt, even though the restore failed.
    EXPECT_FALSE(w.offer()->shown());
}

TEST(UndoBanner, ARecordWithoutANameAndALongNameCutInTheMiddle) {
    BannerWindow w;
    ASSERT_TRUE(w.browser);
    // These records are handed to the model directly, because remove() always gives a proper name.
    // A missing name and a number both show as empty, and a name with placeholders must appear as
    // it is rather than being filled in.
    struct Case {
        QJsonObject raw;
        const char* shown;
    };
    const Case cases[] = {
        {QJsonObject{{"vault_id", "P"}}, "Deleted “”"},
        {QJsonObject{{"vault_id", "P"}, {"name", 42}}, "Deleted “”"},
        {QJsonObject{{"vault_id", "P"}, {"name", "%1 and %2"}}, "Deleted “%1 and %2”"},
    };
    for (const Case& c : cases) {
        // A new id each time makes this a new offer, although the deleted entry is the same.
        w.h.model->setUndoDelete(UndoDelete{QUuid::createUuid(), Trashed{c.raw}, "I1", false});
        QCoreApplication::processEvents();
        EXPECT_EQ(w.shownText(), QString(c.shown));
    }

    const QString name = "Start of a very long name " + QString(300, QLatin1Char('x')) + " and its end";
    w.h.model->setUndoDelete(UndoDelete{QUuid::createUuid(), Trashed{deleted(name, "x")}, "I1", false});
    QCoreApplication::processEvents();
    w.scene->settle();
    QQuickItem* label = w.capsule()->findChild<QQuickItem*>("undoText");
    EXPECT_TRUE(label->property("truncated").toBool());
    // However long the name, 32 points of the window's width stay free, twice the 16 points left
    // at the bottom.
    EXPECT_LE(w.capsule()->width(), browser_window_size.width() - 32);
    w.shoot("long_name");
    w.h.model->setUndoDelete(std::nullopt);
}

TEST(UndoBanner, CtrlZUndoesTheNewestBannerAndNothingOnceGone) {
    // After the capsule has gone: nothing to undo.
    {
        BannerWindow w;
        ASSERT_TRUE(w.browser);
        w.remove("I1", "2026-01-01T00:00:00Z");
        // The full five seconds, so the offer has ended and left the shortcut before the keys are
        // pressed.
        test_clock().advance(5s);
        QCoreApplication::processEvents();
        ASSERT_FALSE(w.offer()->shown());
        w.ctrlZ();
        QTest::qWait(20);
        EXPECT_EQ(w.h.sent("secrets_trash_restore"), 0);
    }
    // The files banner shown after this one takes Ctrl+Z.
    {
        BannerWindow w;
        ASSERT_TRUE(w.browser);
        w.remove("I1", "2026-01-01T00:00:00Z");
        // Added after the deletion, so it is the newer of the two and goes first.
        UndoShortcuts::shared().add(w.files);
        w.ctrlZ();
        EXPECT_EQ(w.files->property("undone").toInt(), 1);
        QTest::qWait(20);
        EXPECT_EQ(w.h.sent("secrets_trash_restore"), 0);
        // The item's banner was passed over and not used up: its offer still stands.
        EXPECT_TRUE(w.offer()->shown());
    }
    // In the other order, only the item comes back.
    {
        BannerWindow w;
        ASSERT_TRUE(w.browser);
        UndoShortcuts::shared().add(w.files);
        w.remove("I1", "2026-01-01T00:00:00Z");
        w.undoReplies();
        w.ctrlZ();
        ASSERT_TRUE(Harness::settle([&] { return w.browser->selected() == QString("I1"); }));
        EXPECT_EQ(w.h.sent("secrets_trash_restore"), 1);
        EXPECT_EQ(w.files->property("undone").toInt(), 0);
    }
}

TEST(UndoBanner, CtrlZInAFocusedTextFieldUndoesTheTyping) {
    BannerWindow w;
    ASSERT_TRUE(w.browser);
    // The offer is standing while the user types, so both the field and the banner could take the
    // keys.
    w.remove("I1", "2026-01-01T00:00:00Z");
    QQuickItem* search = w.find("search");
    search->forceActiveFocus();
    for (char c : std::string("Not")) QTest::keyClick(w.scene->window, c);
    ASSERT_EQ(search->property("text").toString(), "Not");
    // The three letters were typed in one run, which the field takes back as a single step.
    w.ctrlZ();
    EXPECT_EQ(search->property("text").toString(), "");
    QTest::qWait(20);
    EXPECT_EQ(w.h.sent("secrets_trash_restore"), 0);
    // The keys stopped at the field: nothing was restored and the offer can still be used.
    EXPECT_TRUE(w.offer()->shown());
}

}  // namespace undo_banner_test
