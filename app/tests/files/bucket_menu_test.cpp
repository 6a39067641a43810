// The bucket menu on the fake core: its items by role and kind, the
// dialogs' texts, the integrity check and its alert, removals that call
// removed after every attempt, and its pictures under
// screenshots/bucket-sheets.
#include <QQuickItem>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "appearance.hpp"
#include "bucket_fixtures.hpp"
#include "bucket_menu.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace bucket_menu_test {

using tb::app::Appearance;
using tb::app::BucketMenuModel;
using tb::app::FileBucket;
using tb::testing::bucket;
using tb::testing::BucketHarness;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;

namespace {

// A divider is known by its action and stands as a dash, so a single list checks the items, their
// order and where the line falls.
QStringList texts(const BucketMenuModel& menu) {
    QStringList out;
    for (const QVariant& v : menu.items()) {
        const QVariantMap m = v.toMap();
        out << (m["action"] == "divider" ? QString("—") : m["text"].toString());
    }
    return out;
}

}  // namespace

// Exactly the items that apply, and the remove dialog's message.
TEST(BucketMenu, ItemsByRoleAndKind) {
    struct Case {
        const char* role;
        const char* kind;
        QStringList items;
        QString removeMessage;
    };
    // Of the rows below only the owner's "local" bucket gets this message; the others get the one
    // after it.
    const QString stay = "The encrypted files stay on this device until you delete the bucket.";
    const QString back = "You can add it back later.";
    // Shared by the rows for a reader and for roles that are not exactly "owner", whatever the
    // kind.
    const QStringList reader{"Verify Integrity", "—", "Leave Shared Bucket\u2026"};
    // The role is judged first: anything but "owner" gives the reader's short menu, so "Owner" on
    // a local bucket loses sharing, moving and deleting. For an owner the kind then decides one
    // item and the message: "local" adds the move to the cloud, while "Local" with a capital is
    // treated like "platform" and "s3".
    const Case cases[] = {
        {"owner", "local",
         {"Share Read-Only\u2026", "Move to the Cloud\u2026", "Verify Integrity", "—", "Remove from This Vault\u2026",
          "Delete Bucket and Its Files\u2026"},
         stay},
        {"owner", "platform",
         {"Share Read-Only\u2026", "Verify Integrity", "—", "Remove from This Vault\u2026", "Delete Bucket and Its Files\u2026"},
         back},
        {"owner", "s3",
         {"Share Read-Only\u2026", "Verify Integrity", "—", "Remove from This Vault\u2026", "Delete Bucket and Its Files\u2026"},
         back},
        {"reader", "platform", reader, back},
        {"reader", "local", reader, back},
        {"Owner", "local", reader, back},
        {"", "local", reader, back},
        {"owner", "Local",
         {"Share Read-Only\u2026", "Verify Integrity", "—", "Remove from This Vault\u2026", "Delete Bucket and Its Files\u2026"},
         back},
    };
    for (const Case& c : cases) {
        BucketMenuModel menu;
        // This helper takes the kind before the role. Left out, as further down, the role gives an
        // owner's menu.
        menu.setBucket(bucket("b1", "Photos", c.kind, c.role));
        EXPECT_EQ(texts(menu), c.items) << c.role << " " << c.kind;
        EXPECT_EQ(menu.removeMessage(), c.removeMessage) << c.role << " " << c.kind;
        EXPECT_EQ(menu.removeTitle(), "Remove \u201cPhotos\u201d?");
    }
    BucketMenuModel menu;
    menu.setBucket(bucket("b1", "My \"best\" \u201cPhotos\u201d", "local"));
    // The name is put between curly quotes unchanged, so a name that itself ends in a curly quote
    // gives two in a row before the question mark.
    EXPECT_EQ(menu.removeTitle(), "Remove \u201cMy \"best\" \u201cPhotos\u201d\u201d?");
    EXPECT_EQ(menu.deleteTitle(), "Delete \u201cMy \"best\" \u201cPhotos\u201d\u201d?");
    // Only the delete item is destructive; the symbols by item.
    QStringList symbols;
    // A "!" after the symbol marks a destructive item, which lets one list check both properties.
    for (const QVariant& v : menu.items())
        symbols << v.toMap()["symbol"].toString() + (v.toMap()["destructive"].toBool() ? "!" : "");
    // The fourth entry is the divider, which has neither a symbol nor the mark; only the last one
    // carries "!".
    EXPECT_EQ(symbols, (QStringList{"person.badge.plus", "icloud.and.arrow.up", "checkmark.shield", "", "minus.circle",
                                    "trash!"}));
}

TEST(BucketMenu, VerifiedTexts) {
    struct Case {
        qint64 ok, failed;
        QString text;
    };
    // The failures decide the sentence. With 10 intact and 2 failed the 10 is not mentioned; with
    // no failures the intact count is named, and 0 still reads "All 0 files". One failure takes
    // the singular, "1 file".
    const Case cases[] = {
        {12, 0, "All 12 files are intact."}, {10, 2, "2 files failed to verify."},
        {0, 0, "All 0 files are intact."},   {0, 1, "1 file failed to verify."},
    };
    for (const Case& c : cases) EXPECT_EQ(BucketMenuModel::verifiedText(c.ok, c.failed), c.text);
}

// A check's result shows in the alert; a failed one goes to the
// application's error and shows no alert.
TEST(BucketMenu, IntegrityCheck) {
    BucketHarness b;
    BucketMenuModel menu;
    menu.setBucket(bucket("b1", "Photos", "platform"));
    // The two fields differ in shape: "ok" is a number, while "failed" is a list whose length is
    // the count, so two ids give "2 files failed".
    b.h.fake.reply("verify_bucket", Reply::ok(QJsonObject{{"ok", 10}, {"failed", QJsonArray{"f1", "f2"}}}));
    // waitFor returns once the check has finished, so the lines after it can read the result
    // without waiting again.
    tb::testing::waitFor(menu.check());
    EXPECT_EQ(sentParams(b.h.fake, "verify_bucket"), (QList<QJsonValue>{QJsonObject{{"bucket", "b1"}}}));
    EXPECT_EQ(menu.verified(), "2 files failed to verify.");
    // An invalid variant clears the result. It has to go before the second check, or the old text
    // would hide whether the failed check set one.
    menu.setVerifiedValue(QVariant());
    EXPECT_FALSE(menu.verified());

    b.h.fake.reply("verify_bucket", Reply::fail("bucket not found"));
    tb::testing::waitFor(menu.check());
    EXPECT_FALSE(menu.verified());
    // The error holds the explained form of the core's message, not the raw text, so the
    // expectation goes through the same explanation.
    EXPECT_EQ(b.h.model->error(), b.explained("bucket not found"));
}

// removed follows every attempt, after a failure has been reported.
TEST(BucketMenu, RemovalCallsRemovedEvenWhenItFails) {
    struct Case {
        bool deleteData;
        Reply reply;
        bool failed;
    };
    // Both kinds of removal are paired with both outcomes, since the signal must not depend on
    // either.
    const Case cases[] = {
        {false, Reply::ok(QJsonObject{}), false},
        {true, Reply::ok(QJsonObject{}), false},
        {false, Reply::fail("offline"), true},
        {true, Reply::fail("offline"), true},
    };
    for (const Case& c : cases) {
        BucketHarness b;
        BucketMenuModel menu;
        menu.setBucket(bucket("b1", "Photos", "local"));
        b.h.fake.reply("remove_bucket", c.reply);
        QStringList seen;
        // The error is read at the moment the signal arrives, so the recorded text captures the
        // order: "removed after ..." can only appear if the failure was reported first. Reading
        // the error after the wait would not show that.
        QObject::connect(&menu, &BucketMenuModel::removed, [&] {
            seen << (b.h.model->error() ? "removed after " + *b.h.model->error() : QString("removed"));
        });
        // The removal runs on after this call returns, so the test waits for the signal instead of
        // a task.
        menu.startRemoval(c.deleteData);
        ASSERT_TRUE(Harness::settle([&] { return !seen.isEmpty(); }));
        EXPECT_EQ(sentParams(b.h.fake, "remove_bucket"),
                  (QList<QJsonValue>{QJsonObject{{"bucket", "b1"}, {"delete_data", c.deleteData}}}));
        // Comparing with a list of one entry also fails if the signal had come twice by then.
        EXPECT_EQ(seen, QStringList{c.failed ? "removed after " + b.explained("offline") : QString("removed")});
    }
}

namespace {

// Puts the real menu into a window and drives it from outside. The harness is declared before the
// scene, so the scene and its bindings go first, while the application model they point to still
// exists.
struct MenuScene {
    BucketHarness b;
    std::unique_ptr<Scene> scene;
    QStringList removed;
    // The host item around the menu counts its removed signals, which lets a test see what a page
    // using the menu would hear. The model and the bucket come in as context values, so both must
    // outlive nothing but the scene itself.
    void open(const FileBucket& shown, QSize size = {560, 560}) {
        scene = std::make_unique<Scene>(
            "Item { id: host; objectName: \"host\"; anchors.fill: parent; property int removedCount: 0; "
            "BucketMenu { objectName: \"menuHost\"; x: 16; y: 12; model: testModel; bucket: shown; "
            "onRemoved: host.removedCount += 1 } }",
            size,
            QVariantMap{{"testModel", QVariant::fromValue<QObject*>(b.h.model.get())},
                        {"shown", QVariant::fromValue(shown)}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    // This is the model the view created for itself, so the tests read the state the menu really
    // uses.
    BucketMenuModel& actions() const { return *scene->window->findChild<BucketMenuModel*>(); }
    // Popups are objects but not items, so they are searched for among the window's children
    // rather than in the tree of visual items.
    QObject* popup(const char* name) const { return scene->window->findChild<QObject*>(name); }
    // A popup counts as opened only when it is visible and no transition is running. Waiting for
    // true therefore means that it can be used; false already holds while it is closing.
    bool opened(const char* name) const { return popup(name)->property("opened").toBool(); }
    // The click aims at the label's place in the window, so the layout must have come to rest
    // before it.
    void openMenu() {
        scene->settle();
        QTest::qWait(20);
        scene->click(scene->item("menuLabel"));
        ASSERT_TRUE(Harness::settle([&] { return opened("bucketMenu"); }));
    }
    // The menu's entries as shown, top to bottom.
    QStringList entries() const {
        QStringList out;
        auto* menu = popup("bucketMenu");
        // The count takes in hidden entries as well, so the loop has to ask each one whether it is
        // visible. Visibility also depends on the menu around it: read while the menu is closed,
        // this list would come out empty.
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            // itemAt belongs to the menu's QML type, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (!item || !item->isVisible()) continue;
            // A divider has no text to show and is known by its object name.
            out << (item->objectName() == "menuDivider" ? QString("—") : item->property("text").toString());
        }
        return out;
    }
    // Fires the item's signal directly instead of clicking it: "delete" looks for "menu_delete".
    // The menu is then closed explicitly, so that it does not stay over the dialog the action
    // opens.
    void trigger(const QString& action) {
        auto item = Scene::all(scene->window->contentItem(), "menu_" + action);
        ASSERT_FALSE(item.isEmpty()) << action.toStdString();
        ASSERT_TRUE(QMetaObject::invokeMethod(item.front(), "triggered"));
        QMetaObject::invokeMethod(popup("bucketMenu"), "close");
    }
};

}  // namespace

TEST(BucketMenuView, ShowsOnlyTheItemsThatApply) {
    {
        MenuScene m;
        m.open(bucket("b1", "Photos", "local"));
        m.openMenu();
        // The same six entries, in the same order, as the model test expects for an owner's local
        // bucket; here they are read from the visible menu.
        EXPECT_EQ(m.entries(), (QStringList{"Share Read-Only\u2026", "Move to the Cloud\u2026", "Verify Integrity", "—",
                                            "Remove from This Vault\u2026", "Delete Bucket and Its Files\u2026"}));
    }
    {
        MenuScene m;
        m.open(bucket("b1", "Photos", "platform", "reader"));
        m.openMenu();
        EXPECT_EQ(m.entries(), (QStringList{"Verify Integrity", "—", "Leave Shared Bucket\u2026"}));
        // The reader's item opens the same dialog.
        m.trigger("remove");
        // Opening is not immediate, so each popup is awaited before its texts are read.
        ASSERT_TRUE(Harness::settle([&] { return m.opened("removeDialog"); }));
        // The entry says "Leave Shared Bucket", but the dialog keeps the wording used for an
        // owner.
        EXPECT_EQ(m.popup("removeDialog")->property("title").toString(), "Remove \u201cPhotos\u201d?");
        EXPECT_EQ(child_named<QQuickItem*>(m.popup("removeDialog"), "confirmAction")->property("text").toString(), "Remove");
        EXPECT_EQ(child_named<QQuickItem*>(m.popup("removeDialog"), "confirmMessage")->property("text").toString(),
                  "You can add it back later.");
    }
}

// Delete asks first; confirming removes with the data; the page's caller
// hears of it after a failure too.
TEST(BucketMenuView, DeleteConfirmsThenRemoves) {
    MenuScene m;
    // The failing reply is the harder case: the page must hear of the removal although nothing was
    // removed.
    m.b.h.fake.reply("remove_bucket", Reply::fail("offline"));
    m.open(bucket("b1", "Photos", "local"));
    m.openMenu();
    m.trigger("delete");
    ASSERT_TRUE(Harness::settle([&] { return m.opened("deleteDialog"); }));
    auto* dialog = m.popup("deleteDialog");
    EXPECT_EQ(dialog->property("title").toString(), "Delete \u201cPhotos\u201d?");
    EXPECT_EQ(child_named<QQuickItem*>(dialog, "confirmMessage")->property("text").toString(),
              "Every file in it is erased from every device. This can't be undone.");
    EXPECT_EQ(child_named<QQuickItem*>(dialog, "confirmAction")->property("text").toString(), "Delete Bucket and Its Files");
    // The button is clicked at its position, so the dialog has to be laid out first.
    m.scene->settle();
    m.scene->click(dialog->findChild<QQuickItem*>("confirmAction"));
    auto* host = m.scene->item("host");
    ASSERT_TRUE(host);
    // Exactly one signal must have come through the view to the item around it.
    ASSERT_TRUE(Harness::settle([&] { return host->property("removedCount").toInt() == 1; }));
    // The flag must be down after the answer; were it still up, asking for the dialog again would
    // change nothing.
    EXPECT_FALSE(m.actions().property("confirmDelete").toBool());
    EXPECT_EQ(sentParams(m.b.h.fake, "remove_bucket"),
              (QList<QJsonValue>{QJsonObject{{"bucket", "b1"}, {"delete_data", true}}}));
    EXPECT_EQ(m.b.h.model->error(), m.b.explained("offline"));
}

// However the alert closes, the result goes, so the same text shows again.
TEST(BucketMenuView, VerifyAlertComesBackWithTheSameText) {
    MenuScene m;
    // A fallback rather than a single reply, because each of the three rounds below sends its own
    // check.
    m.b.h.fake.fallback("verify_bucket", Reply::ok(QJsonObject{{"ok", 3}, {"failed", QJsonArray{}}}));
    m.open(bucket("b1", "Photos", "platform"));
    // Covers three ways to close the alert: the button, Escape and Return. All rounds get the same
    // reply, so each must start without a result for the next alert to appear.
    for (const char* how : {"ok", "escape", "return"}) {
        m.openMenu();
        m.trigger("verify");
        ASSERT_TRUE(Harness::settle([&] { return m.opened("verifyAlert"); })) << how;
        auto* alert = m.popup("verifyAlert");
        EXPECT_EQ(alert->property("title").toString(), "Verify Integrity");
        EXPECT_EQ(child_named<QQuickItem*>(alert, "verifyMessage")->property("text").toString(), "All 3 files are intact.");
        m.scene->settle();
        if (QString(how) == "ok") m.scene->click(alert->findChild<QQuickItem*>("verifyOK"));
        // OK is the default button.
        else if (QString(how) == "return") QTest::keyClick(m.scene->window, Qt::Key_Return);
        else QTest::keyClick(m.scene->window, Qt::Key_Escape);
        ASSERT_TRUE(Harness::settle([&] { return !m.opened("verifyAlert"); })) << how;
        // The alert being shut is not enough; the result itself must have been dropped from the
        // model.
        EXPECT_FALSE(m.actions().verified()) << how;
    }
    // Three rounds and three calls: no round was answered from an earlier result.
    EXPECT_EQ(m.b.h.sent("verify_bucket"), 3);
}

// The sharing sheet at 480 × 520 and the move sheet, cleared when closed.
TEST(BucketMenuView, SheetsOpenAndClear) {
    MenuScene m;
    m.b.h.fake.fallback("list_shares", Reply::ok(QJsonArray{}));
    m.open(bucket("b1", "Photos", "local"));
    m.openMenu();
    m.trigger("share");
    ASSERT_TRUE(Harness::settle([&] { return m.opened("shareSheet"); }));
    // A popup hands out its content as a plain object, so the cast confirms that the sheet really
    // has an item inside.
    auto* sheet = qobject_cast<QQuickItem*>(m.popup("shareSheet")->property("contentItem").value<QObject*>());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(m.popup("shareSheet")->property("width").toReal(), 480);
    EXPECT_EQ(m.popup("shareSheet")->property("height").toReal(), 520);
    QTest::keyClick(m.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !m.opened("shareSheet"); }));
    // Escape has to reach the model too, since the flag is what the menu raises again for the next
    // opening.
    EXPECT_FALSE(m.actions().property("sharing").toBool());

    m.openMenu();
    m.trigger("move");
    ASSERT_TRUE(Harness::settle([&] { return m.opened("moveSheet"); }));
    EXPECT_EQ(m.popup("moveSheet")->property("width").toReal(), 460);
    // The width is fixed, but the height is only checked from below, so the sheet's content can
    // grow or shrink without breaking the test.
    EXPECT_GT(m.popup("moveSheet")->property("height").toReal(), 300);
    // The sharing sheet uses this object name for its title as well, so the visible titles are
    // collected and searched instead of taking the first match.
    auto titles = Scene::all(m.scene->window->contentItem(), "sheetTitle");
    QStringList shown;
    for (QQuickItem* t : titles)
        if (t->isVisible()) shown << t->property("text").toString();
    EXPECT_TRUE(shown.contains("Move \u201cPhotos\u201d to the Cloud")) << shown.join(", ").toStdString();
    QTest::keyClick(m.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !m.opened("moveSheet"); }));
    EXPECT_FALSE(m.actions().property("moving").toBool());
}

TEST(BucketMenuScreenshots, LightAndDark) {
    auto& appearance = Appearance::shared();
    const QSize size(420, 320);
    // Each look takes three pictures, and the look ends the file name, as in "menu_reader_dark",
    // so the two sets do not overwrite each other.
    for (const bool dark : {false, true}) {
        // Set before any scene is built, so each window is drawn in this look from the start.
        appearance.force(dark);
        const QString look = dark ? "dark" : "light";
        {
            MenuScene m;
            m.open(bucket("b1", "Photos", "local"), size);
            m.openMenu();
            m.scene->settle();
            EXPECT_EQ(tb::testing::shoot(*m.scene->window, "bucket-sheets", "menu_owner_local_" + look, size), "");
        }
        {
            MenuScene m;
            m.open(bucket("b1", "Family", "platform", "reader"), size);
            m.openMenu();
            m.scene->settle();
            EXPECT_EQ(tb::testing::shoot(*m.scene->window, "bucket-sheets", "menu_reader_" + look, size), "");
        }
        {
            MenuScene m;
            m.b.h.fake.reply("verify_bucket", Reply::ok(QJsonObject{{"ok", 12}, {"failed", QJsonArray{}}}));
            m.open(bucket("b1", "Photos", "platform"), size);
            // Started on the model instead of through the menu, so only the alert lies over the
            // page in the picture.
            m.actions().startCheck();
            ASSERT_TRUE(Harness::settle([&] { return m.opened("verifyAlert"); }));
            m.scene->settle();
            EXPECT_EQ(tb::testing::shoot(*m.scene->window, "bucket-sheets", "verify_alert_" + look, size), "");
        }
    }
    // The appearance is shared by the whole process; without this the tests that follow would run
    // in the dark look.
    appearance.force(std::nullopt);
}

}  // namespace bucket_menu_test
