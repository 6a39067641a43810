// The sidebar on screen, in the browser window on the fake core: renaming
// in place (double click, Return, Escape, a click elsewhere), the vault
// and Files menus, the footer; with pictures under screenshots/sidebar.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "file_records.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "symbol.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace sidebar_view_test {

using tb::app::Appearance;
using tb::app::BrowserViewModel;
using tb::app::FileBucket;
using tb::app::Finding;
using tb::app::SidebarItem;
using tb::app::Sync;
using tb::app::Vault;
using tb::app::Workspace;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;
using Section = SidebarItem::Case;

using tb::testing::browser_window_size;

namespace {

// A role of nullopt leaves the key out of the JSON altogether, which is not the same as an empty
// role. The team id is made from the name: "Acme" gives "T-Acme", the id the team workspace test
// switches to, so the two must stay in step.
Vault team_vault(const QString& id, const QString& name, const QString& team, std::optional<QString> role) {
    QJsonObject o{{"id", id}, {"name", name}, {"team", team}, {"team_id", "T-" + team}};
    if (role) o.insert("role", *role);
    return Vault::from(o);
}

// One browser window over its own harness. The order of the members matters: the scene is declared
// after the harness and so is destroyed first, while the model its QML holds as testModel is still
// alive.
struct Window {
    Harness h;
    std::unique_ptr<Scene> scene;
    // Not owned: it is read from the view's property in the constructor and stays null when the
    // scene gave no window. Each test therefore asserts it first, since find() dereferences the
    // window unchecked.
    BrowserViewModel* browser = nullptr;

    Window() {
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        Vault personal = browser_vault("P", "personal", true), work = browser_vault("W", "Work");
        // Of these two vaults personal alone gets a count, so the first test can compare a row
        // that shows 2 with one whose count is undefined.
        personal.count = 2;
        tb::testing::fill(*h.model,
                          {personal, work, team_vault("A1", "Ops", "Acme", "write"),
                           team_vault("A2", "Handbook", "Acme", "read")},
                          {browser_item("a", "Alpha"), browser_item("b", "Beta")});
        scene = std::make_unique<Scene>("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        browser_window_size, QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
        // EXPECT and not ASSERT, because the fatal macros return from the function and can't be
        // used in a constructor. The test goes on from here with a null browser and stops at its
        // own assertion.
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (scene->window) browser = find("view")->property("browser").value<BrowserViewModel*>();
    }
    // The files model is shared by the whole process, so buckets set in one test would otherwise
    // still be listed in the next one's sidebar.
    ~Window() { tb::app::FilesModel::shared().setBuckets({}); }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // The row (or field) a vault's loader shows.
    QQuickItem* vault(const QString& id) const {
        // The loader swaps its item when a rename starts or ends, so ask again after each change
        // and don't keep the pointer.
        QQuickItem* loader = find("vault:" + id);
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    // Null while no rename field is on screen, so it can be polled in a settle condition. The
    // input is looked up inside the field, as that is what takes the focus and holds the text.
    QQuickItem* field() const {
        QQuickItem* f = find("renameField");
        return f ? f->findChild<QQuickItem*>("renameInput") : nullptr;
    }
    void doubleClick(QQuickItem* item) {
        QTest::mouseDClick(scene->window, Qt::LeftButton, Qt::NoModifier, Scene::centre(item));
        QCoreApplication::processEvents();
    }
    // Keys go to whichever item has the focus, so wait for the field's focus first. Characters
    // outside Latin-1 would arrive as 0: use plain text here.
    void type(const QString& text) {
        for (QChar c : text) QTest::keyClick(scene->window, c.toLatin1());
    }
    // Double click on the vault's row, then wait for the field's focus.
    bool renameByDoubleClick(const QString& id) {
        QQuickItem* row = vault(id);
        if (!row) return false;
        doubleClick(row);
        // False when the row is missing or the focus doesn't come in time; callers assert it
        // before they type.
        return Harness::settle([&] { return field() && field()->hasActiveFocus(); });
    }
    // Takes each state twice: "personal" gives personal_light and then personal_dark. The short
    // wait lets the window repaint in the new colours, and shoot() returns an empty string when
    // all went well, so a failure prints its message.
    void shoot(const QString& state) {
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            QTest::qWait(20);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "sidebar", state + (dark ? "_dark" : "_light"), browser_window_size), "")
                << state.toStdString();
        }
        // The appearance is shared too: without this the window would stay dark for the rest of
        // the test and for those after it.
        Appearance::shared().force(std::nullopt);
    }
    // Lists the texts of the visible items in menu order. Visibility in Qt Quick counts the
    // parents as well, so the menu has to be open: a closed one gives an empty list, just as a
    // menu that isn't found does.
    QStringList menuTexts(const QString& menu) const {
        QStringList out;
        QObject* m = scene->window->findChild<QObject*>(menu);
        if (!m) return out;
        const int n = m->property("count").toInt();
        for (int i = 0; i < n; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(m, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (item && item->isVisible()) out << item->property("text").toString();
        }
        return out;
    }
};

}  // namespace

TEST(SidebarView, APersonalWorkspaceWithGroupsBucketsBadgesAndTheTravelNote) {
    Window w;
    ASSERT_TRUE(w.browser);
    // After the audit of the appearance, which found nothing.
    ASSERT_TRUE(Harness::settle([&] { return w.h.sent("secrets_duplicates") == 1; }));
    // The settle above sees the request go out, not its answer. This wait lets the answer come in,
    // or its empty result could replace the four findings set next.
    QTest::qWait(20);
    // Four default findings: their content doesn't matter here, just the number on the badge.
    w.h.model->setFindings(QList<Finding>(4));
    // One bucket for each symbol. B1 and B4 are both "platform" and differ in the role: the
    // owner's gets the cloud, the reader's the person symbol.
    FileBucket platform{"B1", "Photos", "owner", "platform", {}}, s3{"B2", "Backups", "owner", "s3", {}},
        local{"B3", "Scans", "owner", "local", {}}, shared{"B4", "Family", "reader", "platform", {}};
    tb::app::FilesModel::shared().setBuckets({platform, s3, local, shared});
    w.h.model->accountModel().setInfo(QJsonObject{{"travel_mode", true}});
    ASSERT_TRUE(w.find("bucket:B4"));
    EXPECT_EQ(w.find("vaultHeading")->property("title").toString(), "Private");
    EXPECT_EQ(w.find("groupHeading")->property("title").toString(), "Acme");
    EXPECT_EQ(w.find("row:all")->property("count"), QVariant(2));
    EXPECT_EQ(w.find("row:passwordHealth")->property("count"), QVariant(4));
    // An invalid variant is QML's undefined, meaning no badge at all, which a count of 0 would not
    // be.
    EXPECT_FALSE(w.find("row:trash")->property("count").isValid());
    // The vault's name is "personal"; the row shows a title of its own. The Escape test relies on
    // this difference when it types "Personal".
    EXPECT_EQ(w.vault("P")->property("label").toString(), "Personal");
    EXPECT_EQ(w.vault("P")->property("count"), QVariant(2));
    EXPECT_FALSE(w.vault("W")->property("count").isValid());
    const std::pair<const char*, const char*> symbols[] = {
        {"bucket:B1", "cloud"}, {"bucket:B2", "externaldrive.connected.to.line.below"},
        {"bucket:B3", "laptopcomputer"}, {"bucket:B4", "person.2"}};
    for (const auto& [name, symbol] : symbols) EXPECT_EQ(w.find(name)->property("symbol").toString(), symbol) << name;
    EXPECT_TRUE(w.find("travelNote")->isVisible());
    w.shoot("personal");

    // The heading's plus opens the new-vault prompt.
    w.scene->click(w.find("newVaultPlus"));
    EXPECT_TRUE(w.browser->namingVault());
    // Put back by hand, so that the prompt isn't open during the clicks on the rows below.
    w.browser->setNamingVault(false);

    // Clicking rows sets the section.
    w.scene->click(w.find("bucket:B3"));
    EXPECT_EQ(w.browser->section(), SidebarItem::bucket("B3"));
    w.scene->click(w.vault("A2"));
    EXPECT_EQ(w.browser->section(), SidebarItem::vault("A2"));
    EXPECT_TRUE(w.vault("A2")->property("on").toBool());
}

TEST(SidebarView, ATeamWorkspaceListsEveryVaultUnderVaults) {
    Window w;
    ASSERT_TRUE(w.browser);
    // The second workspace's id equals the team_id of A1 and A2. P and W have no such team, and
    // the test expects them in the list all the same.
    w.h.model->setWorkspaces({Workspace::from({{"id", "me"}, {"default", true}}),
                              Workspace::from({{"id", "T-Acme"}, {"name", "Acme"}, {"plan", "team"}})});
    w.h.model->setCurrentWorkspace("T-Acme");
    // The heading read "Private" before the switch, so its new title tells that the sidebar has
    // been rebuilt and the checks below see the team's list.
    ASSERT_TRUE(Harness::settle([&] { return w.find("vaultHeading")->property("title").toString() == "Vaults"; }));
    EXPECT_FALSE(w.find("groupHeading"));
    for (const char* id : {"P", "W", "A1", "A2"}) EXPECT_TRUE(w.vault(id)) << id;
    w.shoot("team");
}

TEST(SidebarView, RenameInPlaceWithReturnAndWithAClickElsewhere) {
    Window w;
    ASSERT_TRUE(w.browser);
    w.h.fake.reply("secrets_vault_rename", Reply::ok(QJsonObject{}));
    // The first click of the double click selects the row.
    ASSERT_TRUE(w.renameByDoubleClick("W"));
    EXPECT_EQ(w.browser->section(), SidebarItem::vault("W"));
    EXPECT_EQ(w.browser->renamingVault(), "W");
    EXPECT_EQ(w.field()->property("text").toString(), "Work");
    EXPECT_EQ(w.field()->property("placeholderText").toString(), "Name");
    // Emptied first, so that the typed text doesn't mix with "Work".
    w.field()->setProperty("text", "");
    // The blanks at both ends are there to be trimmed: the core must get "Home".
    w.type("  Home  ");
    w.shoot("renaming");
    QTest::keyClick(w.scene->window, Qt::Key_Return);
    // Checked without waiting: Return ends the rename at once, before the core has answered.
    EXPECT_EQ(w.browser->renamingVault(), "");
    ASSERT_TRUE(Harness::settle([&] { return w.h.sent("secrets_vault_rename") == 1; }));
    EXPECT_EQ(sentParams(w.h.fake, "secrets_vault_rename"),
              (QList<QJsonValue>{QJsonObject{{"vault", "W"}, {"name", "Home"}}}));

    // A click on another row takes the focus and so commits first. The
    // first rename's re-reading ends before the next one starts.
    ASSERT_TRUE(Harness::settle([&] { return w.h.fake.quiet(); }));
    w.h.fake.reply("secrets_vault_rename", Reply::ok(QJsonObject{}));
    // Opens the field through the view model, without a double click, so the section is still the
    // one chosen before.
    w.browser->setRenamingVault("P");
    ASSERT_TRUE(Harness::settle([&] { return w.field() && w.field()->hasActiveFocus(); }));
    w.field()->setProperty("text", "Family");
    w.scene->click(w.find("row:trash"));
    ASSERT_TRUE(Harness::settle([&] { return w.h.sent("secrets_vault_rename") == 2; }));
    // The list holds the params of both renames, so the second one is the last.
    EXPECT_EQ(sentParams(w.h.fake, "secrets_vault_rename").last(), QJsonValue(QJsonObject{{"vault", "P"}, {"name", "Family"}}));
    EXPECT_EQ(w.browser->renamingVault(), "");
    // The click that committed the name also did its own work and selected the trash.
    EXPECT_EQ(w.browser->section(), SidebarItem::section(Section::trash));
}

TEST(SidebarView, EscapeCommitsNothingNotEvenOnTheFocusLossAfterIt) {
    Window w;
    ASSERT_TRUE(w.browser);
    ASSERT_TRUE(w.renameByDoubleClick("W"));
    w.type("x");
    QTest::keyClick(w.scene->window, Qt::Key_Escape);
    EXPECT_EQ(w.browser->renamingVault(), "");
    // Waits until the loader shows the row again. By then the field is gone and has lost its
    // focus, the moment at which a second commit could slip through.
    ASSERT_TRUE(Harness::settle([&] { return w.vault("W") && w.vault("W")->objectName() == "vaultRow"; }));
    // That nothing is sent can't be waited for as a condition, so give a stray rename some time to
    // show up.
    QTest::qWait(30);
    EXPECT_EQ(w.h.sent("secrets_vault_rename"), 0);
    // No reply for a rename was set up in this test, and no error may have reached the model
    // either.
    EXPECT_FALSE(w.h.model->error());
    // The blank and the shown title send nothing either.
    for (const char* typed : {"   ", "Personal"}) {
        w.browser->setRenamingVault("P");
        ASSERT_TRUE(Harness::settle([&] { return w.field() && w.field()->hasActiveFocus(); }));
        w.field()->setProperty("text", typed);
        QTest::keyClick(w.scene->window, Qt::Key_Return);
        EXPECT_EQ(w.browser->renamingVault(), "");
    }
    QTest::qWait(30);
    EXPECT_EQ(w.h.sent("secrets_vault_rename"), 0);
    EXPECT_FALSE(w.h.model->error());
}

TEST(SidebarView, AReadOnlyTeamVaultOnlySelectsAndItsMenuHoldsSettingsAlone) {
    Window w;
    ASSERT_TRUE(w.browser);
    for (const char* id : {"A2"}) {
        // The first click of the pair still selects the row; the rename is what a "read" role
        // holds back.
        w.doubleClick(w.vault(id));
        QTest::qWait(30);
        EXPECT_EQ(w.browser->renamingVault(), "") << id;
        EXPECT_EQ(w.browser->section(), SidebarItem::vault(id));
    }
    w.scene->click(w.vault("A2"), Qt::RightButton);
    // A popup reports opened once its opening has finished, so the items are visible by the time
    // their texts are read.
    ASSERT_TRUE(Harness::settle([&] { return child_named<QObject*>(w.scene->window, "vaultMenu")->property("opened").toBool(); }));
    EXPECT_EQ(w.menuTexts("vaultMenu"), (QStringList{QString::fromUtf8("Vault Settings…")}));
    // Closed before the next right click: the wait there reads the same property under the same
    // name, and a menu still open from A2 would satisfy it at once.
    QMetaObject::invokeMethod(w.scene->window->findChild<QObject*>("vaultMenu"), "close");
    QTest::qWait(30);

    // A writer's vault: Rename, then Vault Settings.
    w.scene->click(w.vault("A1"), Qt::RightButton);
    ASSERT_TRUE(Harness::settle([&] { return child_named<QObject*>(w.scene->window, "vaultMenu")->property("opened").toBool(); }));
    EXPECT_EQ(w.menuTexts("vaultMenu"), (QStringList{"Rename", QString::fromUtf8("Vault Settings…")}));
    QObject* rename = w.scene->window->findChild<QObject*>("renameVault");
    ASSERT_TRUE(rename);
    // Emits the item's signal directly, which runs its handler without aiming a click at the
    // popup.
    QMetaObject::invokeMethod(rename, "triggered");
    EXPECT_EQ(w.browser->renamingVault(), "A1");
    ASSERT_TRUE(Harness::settle([&] { return w.field() && w.field()->hasActiveFocus(); }));
    QTest::keyClick(w.scene->window, Qt::Key_Escape);
    EXPECT_EQ(w.browser->renamingVault(), "");

    // Vault Settings… opens the sheet of that vault.
    QMetaObject::invokeMethod(w.scene->window->findChild<QObject*>("vaultSettingsItem"), "triggered");
    EXPECT_EQ(w.browser->settingsVault(), "A1");
}

TEST(SidebarView, TheFilesMenuOffersSharedWithMeOnlyWhenSignedIn) {
    Window w;
    ASSERT_TRUE(w.browser);
    QObject* menu = w.scene->window->findChild<QObject*>("filesMenu");
    ASSERT_TRUE(menu);
    const auto open = [&] {
        w.scene->click(w.find("filesPlus"));
        return Harness::settle([&] { return menu->property("opened").toBool(); });
    };
    // Waits on visible, not on opened: opened turns false as soon as closing begins, while visible
    // holds until the popup is gone. The next open() then starts from a closed menu.
    const auto close = [&] {
        QMetaObject::invokeMethod(menu, "close");
        return Harness::settle([&] { return !menu->property("visible").toBool(); });
    };
    ASSERT_TRUE(open());
    EXPECT_EQ(w.menuTexts("filesMenu"), (QStringList{QString::fromUtf8("New Bucket…")}));
    ASSERT_TRUE(close());
    // The same menu object is opened again after the status brings an account email; its second
    // item has to appear without a new window.
    w.h.reach(tb::testing::status(true, true, QString("me@example.com")));
    ASSERT_TRUE(open());
    EXPECT_EQ(w.menuTexts("filesMenu"), (QStringList{QString::fromUtf8("New Bucket…"), QString::fromUtf8("Shared with Me…")}));
    ASSERT_TRUE(close());
}

TEST(SidebarView, TheFooterInEachSyncStateAndAHoveredRow) {
    Window w;
    ASSERT_TRUE(w.browser);
    struct Case {
        Sync sync;
        const char* name;
        const char* help;
    };
    // Syncing comes last on purpose of the checks: the first three expect full opacity at once,
    // whereas after a pulse the opacity needs time to return to 1.
    const Case cases[] = {
        {Sync::off(), "off", "Not syncing: sign in to keep your devices the same"},
        {Sync::synced(QDateTime::currentDateTimeUtc()), "synced", "Synced as "},
        {Sync::offline("no network"), "offline", "Offline: using the copy on this computer"},
        {Sync::syncing(), "syncing", "Syncing…"},
    };
    QObject* side = w.find("sidebar")->property("side").value<QObject*>();
    ASSERT_TRUE(side);
    for (const Case& c : cases) {
        w.h.model->setSync(c.sync);
        EXPECT_EQ(side->property("syncHelp").toString(), QString::fromUtf8(c.help));
        EXPECT_EQ(w.find("syncSymbol")->property("name").toString(), side->property("syncSymbol").toString());
        // A symbol name without a glyph would draw nothing, so each state's name must be one the
        // kit knows.
        EXPECT_FALSE(tb::app::kit::symbol_glyph(side->property("syncSymbol").toString()).isEmpty()) << c.name;
        if (c.sync.kind == Sync::Kind::Syncing) {
            // The pulse: the opacity moves while syncing.
            ASSERT_TRUE(Harness::settle([&] { return w.find("syncSymbol")->opacity() < 0.9; }));
            w.shoot(QString("footer_") + c.name);
            continue;
        }
        EXPECT_EQ(w.find("syncSymbol")->opacity(), 1.0);
        w.shoot(QString("footer_") + c.name);
    }
    w.h.model->setSync(Sync::off());
    // Leaving the syncing state must end the pulse at full opacity, not wherever it happened to
    // be.
    ASSERT_TRUE(Harness::settle([&] { return w.find("syncSymbol")->opacity() == 1.0; }));
    w.scene->hover(w.find("row:favorites"));
    EXPECT_TRUE(w.find("row:favorites")->property("hover").toBool());
    w.shoot("hover");
    // Moves the pointer off, so the row has to drop its highlight as well as gain it.
    w.scene->leave();
    EXPECT_FALSE(w.find("row:favorites")->property("hover").toBool());

    // Lock asks the core to lock.
    w.h.reach(tb::testing::status(true, true));
    w.h.fake.reply("lock", Reply::ok(QJsonObject{}));
    // Set before the click, so that a status asked for after the lock already finds the new state.
    w.h.fake.fallback("status", Reply::ok(tb::testing::status(true, false)));
    w.scene->click(w.find("lockButton"));
    ASSERT_TRUE(Harness::settle([&] { return w.h.sent("lock") == 1; }));
}

}  // namespace sidebar_view_test
