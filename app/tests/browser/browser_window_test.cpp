// The browser window's frame on the fake core: the three columns and the
// toolbar, the middle column by section, the discard prompt, the new-vault
// prompt with its two messages, and the vault settings sheet; with
// pictures under screenshots/browser.
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "app_bus.hpp"
#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "kit_scene.hpp"
#include "main_window.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "service_tokens_page.hpp"
#include "task_wait.hpp"
#include "vault_settings.hpp"
#include "checked.hpp"
#include "qt_children.hpp"

using tb::testing::element_at;
using tb::testing::child_named;

namespace browser_window_test {

using tb::app::Appearance;
using tb::app::BrowserViewModel;
using tb::app::SidebarItem;
using tb::app::Workspace;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;
using Section = SidebarItem::Case;

using tb::testing::browser_window_size;

namespace {

// Loads BrowserView into a test scene on the harness model and hands out its view model, so a test
// can act through clicks and check the state, or set the state and check the view.
struct Browser {
    // Declared before the scene and so destroyed after it: the view is gone before the model it
    // shows.
    Harness h;
    std::unique_ptr<Scene> scene;
    // Taken from the view, and null if the scene failed to load, which is why the tests assert it
    // before anything else.
    BrowserViewModel* browser = nullptr;

    Browser() {
        tb::testing::fill(*h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")},
                          {browser_item("a", "Alpha"), browser_item("b", "Beta")});
        scene = std::make_unique<Scene>("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        browser_window_size, QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
        // EXPECT and not ASSERT, because gtest's ASSERT returns from the function, which a
        // constructor doesn't allow. The failure is passed on as a null browser.
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (scene->window) browser = find("view")->property("browser").value<BrowserViewModel*>();
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // What the middle column shows now (pages it dropped may linger until
    // deleted).
    QQuickItem* middle() const { return find("middle")->property("item").value<QQuickItem*>(); }
    bool shows(const QString& name) const {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        // A failure here ends click() and not the test that called it, so later checks may fail as
        // a consequence.
        ASSERT_TRUE(item) << name.toStdString();
        scene->settle();
        scene->click(item);
    }
    // One key press per character, into the focused field.
    void type(const QString& text) {
        // toLatin1() gives 0 for a character outside Latin-1, so texts typed this way have to stay
        // within it.
        for (QChar c : text) QTest::keyClick(scene->window, c.toLatin1());
    }
    // The picture helper returns "" on success. The appearance is shared by the whole process, so
    // the forced one is lifted at the end; otherwise whatever runs next would stay dark.
    void shoot(const QString& state) {
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "browser", state + (dark ? "_dark" : "_light"), browser_window_size), "")
                << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(BrowserWindow, ThreeColumnsUnderTheToolbar) {
    Browser b;
    ASSERT_TRUE(b.browser);
    EXPECT_EQ(b.browser->selected(), QString("a"));  // the window was shown
    const qreal sidebar = b.find("sidebar")->width(), middle = b.find("middle")->width(),
                detail = b.find("detail")->width();
    EXPECT_GE(sidebar, 210);
    EXPECT_LE(sidebar, 300);
    EXPECT_GE(middle, 280);
    EXPECT_LE(middle, 420);
    EXPECT_GE(detail, 420);
    // The detail column takes the rest, beside the two handles.
    const qreal handles = b.find("columns")->width() - (sidebar + middle + detail);
    // What the columns leave of the total width belongs to the handles: above 0, so the columns
    // don't cover them, and at most 16, so no unused gap remains.
    EXPECT_GT(handles, 0);
    EXPECT_LE(handles, 16);
    EXPECT_EQ(b.find("search")->property("placeholderText").toString(), "Search in Tambrel");
    EXPECT_EQ(b.find("newItem")->property("text").toString(), "New Item");
    b.shoot("frame");

    // Typing searches; the toolbar's New Item opens the picker.
    b.find("search")->forceActiveFocus();
    b.type("Bet");
    EXPECT_EQ(b.browser->search(), "Bet");
    // "Bet" hides Alpha, the selected row, so the selection moves on to Beta.
    EXPECT_EQ(b.browser->selected(), QString("b"));
    b.click("newItem");
    EXPECT_TRUE(b.browser->choosing());
}

TEST(BrowserWindow, TheMiddleColumnFollowsTheSection) {
    Browser b;
    ASSERT_TRUE(b.browser);
    // A bucket's albums list lists its files.
    b.h.fake.fallback("list_files", FakeCore::Reply::ok(QJsonArray{}));
    struct Case {
        SidebarItem section;
        const char* shown;
    };
    // The bucket row has to stay last: the bucketID check after the loop reads the page that this
    // row leaves open.
    const Case cases[] = {
        {SidebarItem::section(Section::all), "itemList"},
        {SidebarItem::vault("W"), "itemList"},
        {SidebarItem::section(Section::trash), "trashList"},
        {SidebarItem::section(Section::passwordHealth), "passwordHealth"},
        {SidebarItem::section(Section::files), "filesStart"},
        {SidebarItem::bucket("B7"), "bucketAlbums"},
    };
    for (const Case& c : cases) {
        b.browser->setSection(c.section);
        ASSERT_TRUE(b.middle());
        EXPECT_EQ(b.middle()->objectName(), c.shown);
        EXPECT_TRUE(b.middle()->isVisible()) << c.shown;
    }
    EXPECT_EQ(b.middle()->property("bucketID").toString(), "B7");
    // Password Health writes the selection through the window.
    b.browser->setSection(SidebarItem::section(Section::passwordHealth));
    EXPECT_FALSE(b.middle()->property("titleInPage").toBool());
    // Called by name at run time, so a renamed member shows up as a failed check below and not as
    // a build error.
    QMetaObject::invokeMethod(b.middle(), "select", Q_ARG(QString, "P/Beta"));
    EXPECT_EQ(b.browser->selected(), QString("P/Beta"));
    // The files page asks for a new bucket; the sheets make one.
    b.browser->setSection(SidebarItem::section(Section::files));
    QMetaObject::invokeMethod(b.middle(), "newBucket");
    EXPECT_TRUE(b.browser->newBucket());
    // The new bucket's id comes back through this item, and the section then moves to it.
    QMetaObject::invokeMethod(b.find("filesWindowParts"), "created", Q_ARG(QString, "B9"));
    EXPECT_EQ(b.browser->section(), SidebarItem::bucket("B9"));
}

TEST(BrowserWindow, TheDiscardPromptAsksBeforeLeavingUnsavedChanges) {
    Browser b;
    ASSERT_TRUE(b.browser);
    // Keeping comes first: that round leaves the editor open with its changes, and the second
    // round's answer ends the editing.
    for (bool discard : {false, true}) {
        b.browser->edit(element_at(b.h.model->entries(), 0));
        b.browser->setDirty(true);
        b.click("newItem");
        ASSERT_TRUE(b.shows("discardChanges"));
        if (!discard) {
            b.shoot("discard");
            b.click("keepEditing");
            // The click's effects get a moment to arrive, so a picker that opened late by mistake
            // would be noticed.
            QTest::qWait(20);
            EXPECT_FALSE(b.browser->confirmDiscard());
            EXPECT_TRUE(b.browser->editing());
            EXPECT_FALSE(b.browser->choosing());
            continue;
        }
        b.click("discardChanges");
        EXPECT_FALSE(b.browser->editing());
        EXPECT_TRUE(b.browser->choosing());  // New Item ran
    }
}

TEST(BrowserWindow, TheNewVaultPromptByWorkspaceAndItsCreate) {
    Browser b;
    ASSERT_TRUE(b.browser);
    b.browser->setVaultName("");
    b.browser->setNamingVault(true);
    ASSERT_TRUE(Harness::settle([&] { return b.shows("vaultName"); }));
    EXPECT_EQ(b.find("vaultMessage")->property("text").toString(),
              "A vault keeps a set of items apart: work, family, a project.");
    EXPECT_EQ(b.find("vaultName")->property("placeholderText").toString(), "Name");
    b.shoot("new_vault_own");

    // The prompt stays open while the workspace changes, so its message has to follow the current
    // workspace and can't be fixed when the prompt opens.
    b.h.model->setWorkspaces({Workspace::from({{"id", "me"}, {"default", true}}),
                              Workspace::from({{"id", "t1"}, {"name", "Acme"}})});
    b.h.model->setCurrentWorkspace("t1");
    EXPECT_EQ(b.find("vaultMessage")->property("text").toString(), "Every member of this workspace sees its items.");
    b.shoot("new_vault_workspace");

    b.h.fake.reply("secrets_vault_create", Reply::ok(QJsonObject{{"id", "N"}}));
    b.h.fake.fallback("secrets_vaults", Reply::ok(QJsonArray{QJsonObject{{"id", "N"}, {"name", "Trips"}}}));
    b.find("vaultName")->forceActiveFocus();
    // The blanks around the name have to be trimmed before the lookup, as the core's list holds
    // "Trips".
    b.type(" Trips ");
    b.click("createVault");
    ASSERT_TRUE(Harness::settle([&] { return b.browser->section() == SidebarItem::vault("N"); }));
    EXPECT_FALSE(b.browser->namingVault());
}

TEST(BrowserWindow, TheVaultSettingsSheetClosesOnDoneAndOnDeletion) {
    Browser b;
    ASSERT_TRUE(b.browser);
    // The sheet lists the vault's service tokens when it appears.
    b.h.fake.fallback("secrets_tokens", Reply::ok(QJsonArray{}));
    b.browser->setSection(SidebarItem::vault("W"));
    b.browser->setSettingsVault("W");
    ASSERT_TRUE(Harness::settle([&] { return b.shows("vaultSettings"); }));
    QObject* sheet = b.scene->window->findChild<QObject*>("vaultSheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->property("width").toReal(), 520);
    EXPECT_EQ(sheet->property("height").toReal(), 620);
    EXPECT_EQ(b.find("vaultSettings")->property("vaultID").toString(), "W");
    // Done clears the vault whose settings are shown and leaves the section alone; the deletion
    // further down changes both.
    b.click("vaultSettingsDone");
    ASSERT_TRUE(Harness::settle([&] { return b.browser->settingsVault().isEmpty(); }));
    EXPECT_EQ(b.browser->section(), SidebarItem::vault("W"));

    b.browser->setSettingsVault("W");
    ASSERT_TRUE(Harness::settle([&] { return b.shows("vaultSettings"); }));
    // The settings are the stack's first page: no back button yet.
    EXPECT_EQ(child_named<QObject*>(b.scene->window, "vaultSheetStack")->property("depth").toInt(), 1);
    EXPECT_FALSE(b.find("vaultSheetBack")->property("visible").toBool());
    // The sheet's deletion reaches the browser model by its own pointer.
    QObject* settings = b.scene->window->findChild<tb::app::VaultSettings*>();
    ASSERT_TRUE(settings);
    // The settings page has to hold this window's view model, or its deletion would act on another
    // one. The deletion is then reported by a direct call, and sheet and section both react.
    EXPECT_EQ(settings->property("browser").value<QObject*>(), b.browser);
    b.browser->vaultDeleted("W");
    EXPECT_EQ(b.browser->settingsVault(), "");
    EXPECT_EQ(b.browser->section(), SidebarItem::section(Section::all));
}

// A developer page is pushed onto the vault sheet's stack, with a back
// button; a token shown once and not yet copied keeps its sheet and the
// vault sheet open on Escape; once copied, Escape closes the secret sheet.
TEST(BrowserWindow, TheVaultSheetStacksDeveloperPagesAndKeepsAnUncopiedSecret) {
    Browser b;
    ASSERT_TRUE(b.browser);
    // The replies are in place before the sheet opens, since it asks for the vault's tokens as
    // soon as it appears.
    b.h.fake.fallback("secrets_tokens", Reply::ok(QJsonArray{}));
    b.h.fake.fallback("secrets_webhooks", Reply::ok(QJsonArray{}));
    b.h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
    b.h.reach(tb::testing::status(true, true, QString("ann@example.com")));
    tb::testing::fill(*b.h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")}, {});
    b.browser->setSection(SidebarItem::vault("W"));
    b.browser->setSettingsVault("W");
    ASSERT_TRUE(Harness::settle([&] { return b.shows("vaultSettings"); }));
    QObject* stack = b.scene->window->findChild<QObject*>("vaultSheetStack");
    ASSERT_TRUE(stack);
    // The link can exist before it is enabled, and a click on a disabled one does nothing, so both
    // are waited for.
    ASSERT_TRUE(Harness::settle([&] { return b.find("tokensLink") && b.find("tokensLink")->isEnabled(); }));
    b.click("tokensLink");
    // Depth 2 alone isn't enough: the stack stays busy until its transition ends, and the next
    // clicks need the page at rest.
    ASSERT_TRUE(Harness::settle([&] { return stack->property("depth").toInt() == 2 && !stack->property("busy").toBool(); }));
    EXPECT_TRUE(b.shows("vaultSheetBack"));
    EXPECT_EQ(b.find("vaultSheetBack")->property("text").toString(), "Vault Settings");

    const QString secret = "tbst_" + QString(70, QLatin1Char('s'));
    b.h.fake.reply("secrets_token_create", Reply::ok(QJsonObject{{"id", "t9"}, {"token", secret}}));
    ASSERT_TRUE(Harness::settle([&] { return b.shows("newToken"); }));
    b.click("newToken");
    ASSERT_TRUE(Harness::settle([&] { return b.shows("nameField"); }));
    b.click("nameField");
    b.type("deploy");
    b.click("createButton");
    // One request has gone out and the name field is gone. From here the secret sheet waits for
    // hand_off on the test clock, which the test has to advance itself.
    ASSERT_TRUE(Harness::settle([&] { return b.h.sent("secrets_token_create") == 1 && !b.shows("nameField"); }));
    // The creation sheet has closed: the hand-off pause runs on the clock.
    tb::testing::test_clock().advance(tb::app::ServiceTokensPage::hand_off);
    QObject* secretSheet = nullptr;
    ASSERT_TRUE(Harness::settle([&] {
        // Several objects can carry this name, and findChild() might return a closed one, so the
        // search picks the one that is open.
        for (QObject* o : b.scene->window->findChildren<QObject*>("secretSheet"))
            if (o->property("opened").toBool()) secretSheet = o;
        return secretSheet != nullptr;
    })) << b.scene->window->findChildren<QObject*>("secretSheet").size();
    QObject* sheet = b.scene->window->findChild<QObject*>("vaultSheet");
    QTest::keyClick(b.scene->window, Qt::Key_Escape);
    // Staying open is no event to wait for, so a wrong close is given time to happen before the
    // checks.
    QTest::qWait(50);
    EXPECT_TRUE(secretSheet->property("opened").toBool()) << "an uncopied secret stays";
    EXPECT_TRUE(sheet->property("visible").toBool()) << "and so does the vault sheet beneath";
    EXPECT_EQ(b.browser->settingsVault(), "W");

    b.click("secretCopy");
    // Copying lifts the guard. The second Escape waits for that, as an earlier press would be
    // refused like the first.
    ASSERT_TRUE(Harness::settle([&] { return !secretSheet->property("guarding").toBool(); }));
    QTest::keyClick(b.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !secretSheet->property("visible").toBool(); }));
    // Escape closed just the secret sheet, so the vault sheet beneath can still be used. Going
    // back pops the tokens page and leaves the settings, the first page, without a back button.
    b.click("vaultSheetBack");
    ASSERT_TRUE(Harness::settle([&] { return stack->property("depth").toInt() == 1; }));
    EXPECT_FALSE(b.find("vaultSheetBack")->property("visible").toBool());
    // Moves the test clock on and runs the event loop once more, so that timers due within that
    // second fire while the scene still exists.
    tb::testing::test_clock().advance(std::chrono::seconds(1));
    QTest::qWait(20);
}

TEST(BrowserWindow, PasswordHealthBringsTheMainWindowForwardAndTheAccountOpensSettings) {
    Harness h;
    QQmlEngine engine;
    // The Browser struct isn't used here, as the windows come from Scenes. Engine and model are
    // declared first and outlive it.
    tb::app::Scenes scenes{engine, *h.model};
    BrowserViewModel browser;
    browser.setModel(h.model.get());
    h.model->setLockedHere(true);
    // One signal has two listeners: Scenes brings up the main window, and the view model moves to
    // Password Health.
    emit tb::app::AppBus::shared().openPasswordHealth();
    EXPECT_TRUE(scenes.main());
    EXPECT_FALSE(h.model->lockedHere());
    EXPECT_EQ(browser.section(), SidebarItem::section(Section::passwordHealth));
    // The call stores the account tab as well as having the settings window opened, so both
    // effects are checked.
    browser.openAccount();
    EXPECT_EQ(h.settings.text("settingsTab"), "account");
    EXPECT_TRUE(scenes.settings());
}

}  // namespace browser_window_test
