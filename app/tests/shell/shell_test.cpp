// The application shell on the fake core: the menu-bar model and its
// shortcuts, the root view through the phases, the windows, the launch
// sequence and the tray item.
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app_bus.hpp"
#include "fake_panel_layer.hpp"
#include "kit_scene.hpp"
#include "commands.hpp"
#include "cloud_agents.hpp"
#include "launch.hpp"
#include "main_window.hpp"
#include "menu_bar_item.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "quitting.hpp"
#include "screenshot.hpp"
#include "settings_model.hpp"
#include "task_wait.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace shell_test {

using tb::app::AppBus;
using tb::app::AppModel;
using tb::app::CallLog;
using tb::app::Command;
using tb::app::Commands;
using tb::app::ItemKind;
using tb::app::MainWindow;
using tb::app::MenuBarItem;
using tb::app::QuickSearch;
using tb::app::Scenes;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::Scene;
using tb::testing::status;
using Phase = AppModel::Phase;
using Reply = FakeCore::Reply;

namespace {

// The size the main window is expected to open with, and the size its pictures are shot at, so a
// change of the default size shows in both.
const QSize main_size(1100, 700);

// Indexed by int(phase), so the order must match the enum: 1 is Onboarding, 2 Locked, 3 Unlocked.
// Slot 0 stands for Starting and is left empty because reach() sends no status for it. For example
// Phase::Locked picks status(true, false).
const QJsonObject status_for[] = {{}, status(false, false), status(true, false), status(true, true)};

// The harness's model brought to phase; starting is where it begins.
void reach(Harness& h, Phase phase) {
    // Nothing here brings a model back to Starting. Asking for that phase just checks that the
    // model has not left it, so it needs a harness that is still fresh.
    if (phase != Phase::Starting) h.reach(status_for[int(phase)]);
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with its
    // next line.
    ASSERT_EQ(h.model->phase(), phase);
}

// "Title\tShortcut" per entry, "-" per separator, "Title>" for a submenu.
QStringList layout(const QList<Command>& entries) {
    // Flattening a menu to strings lets one comparison check order, titles, shortcuts and
    // separators together, and a failure prints both lists in full.
    QStringList out;
    for (const auto& c : entries) {
        // The separator test comes first, since such an entry is written as a bare dash whatever
        // else it holds. A submenu is written without its shortcut, and its children are left out;
        // a test reads those by passing the submenu's own list.
        if (c.separator()) out << "-";
        else if (!c.submenu.isEmpty()) out << c.title + ">";
        else out << (c.shortcut.isEmpty() ? c.title : c.title + "\t" + c.shortcut.toString());
    }
    return out;
}

// The same text form for a real QMenu, so the tray's menu can be checked against a plain list.
// Submenus get no mark here: one would appear by its text alone.
QStringList layout(const QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-")
                                 : a->shortcut().isEmpty() ? a->text() : a->text() + "\t" + a->shortcut().toString());
    return out;
}

// Finds an entry by its exact text, with the first match winning and nullptr when there is none.
// The ellipsis is part of the text, so "Settings…" matches and "Settings" does not.
QAction* action(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Windows made on one engine for the harness's model.
// The shared quick-search panel on the harness's model and a fake desktop,
// for as long as the test runs.
struct BoundSearch {
    // Held here because the shared panel keeps working against this layer while bound; tests also
    // read its held and grabs counts to see what happened to the hot key.
    tb::testing::FakePanelLayer layer;
    // The panel is one object for the whole process, so each test that needs it has to bind it to
    // its own model, clipboard and layer first.
    explicit BoundSearch(Harness& h) {
        QuickSearch::shared().bind(QuickSearch::Platform{*h.model, tb::testing::test_clock(), h.clipboard, layer});
    }
    // The destructor's body runs before the members are destroyed, so the panel is unbound while
    // the layer still exists. Without this the shared panel would stay bound to a finished test's
    // harness.
    ~BoundSearch() { QuickSearch::shared().bind(std::nullopt); }
};

// The order of the members matters. The search and the scenes are built from the harness, and the
// scenes also from the engine; destruction runs in reverse, so the windows go first, then the
// engine, then the search binding, and the harness last.
struct Shell {
    Harness h;
    BoundSearch search{h};
    QQmlEngine engine;
    Scenes scenes{engine, *h.model};

    // Goes through the main window, so openMain() or something else that makes that window must
    // have run before this, alert(), shown() or settled() is used.
    QQuickItem* root() const { return scenes.main()->property("rootView").value<QQuickItem*>(); }
    QObject* alert() const { return root()->property("alert").value<QObject*>(); }
    // Names the page on screen by trying the four object names in turn. A page counts when it is
    // visible and its opacity is exactly 1, so one that is still fading is passed over; call
    // settled() first after a phase change.
    QString shown() const {
        for (const char* page : {"starting", "onboarding", "locked", "unlocked"}) {
            auto* item = root()->findChild<QQuickItem*>(page);
            if (item && item->opacity() == 1 && item->isVisible()) return page;
        }
        return {};
    }
    // Runs the event loop until the root view itself reports that it has come to rest. The result
    // must be checked, as false means the wait ended without that.
    bool settled() const {
        return Harness::settle([&] { return root()->property("settled").toBool(); });
    }
};

}  // namespace

// Each list is the whole menu, so an entry added, moved or given another shortcut fails here until
// the expected list is changed with it.
TEST(ShellCommands, MenusInOrderWithTheirShortcuts) {
    Harness h;
    Commands commands;
    commands.setModel(h.model.get());
    const auto menus = commands.menus();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0].title, "Tambrel");
    EXPECT_EQ(layout(menus[0].entries), (QStringList{"Check for Updates…", "Lock Tambrel\tCtrl+Shift+L", "-",
                                                     "Settings…\tCtrl+,", "-", "Quit Tambrel\tCtrl+Q"}));
    EXPECT_EQ(menus[1].title, "File");
    EXPECT_EQ(layout(menus[1].entries), (QStringList{"New Item…\tCtrl+N", "New>"}));
    EXPECT_EQ(menus[2].title, "Edit");
    EXPECT_EQ(layout(menus[2].entries), (QStringList{"Undo\tCtrl+Z", "Redo\tCtrl+Shift+Z", "-", "Cut\tCtrl+X",
                                                     "Copy\tCtrl+C", "Paste\tCtrl+V", "Select All\tCtrl+A", "-",
                                                     "Quick Search\tCtrl+K"}));
    EXPECT_EQ(menus[3].title, "View");
    EXPECT_EQ(layout(menus[3].entries), (QStringList{"Reload\tCtrl+R"}));
    // The twelve kinds, passkeys not among them.
    EXPECT_EQ(layout(commands.find("new")->submenu),
              (QStringList{"Login", "Card", "Identity", "Secure note", "Wi-Fi", "Bank account", "ID document",
                           "Software licence", "API key", "SSH key", "Server", "Setting"}));
    // The window answers its own shortcuts; text fields answer the editing ones.
    QStringList window;
    // Collects the ids in the order the list gives them. Undo, Redo, Cut, Copy, Paste and Select
    // All have shortcuts in the menu but must be absent here, or the window would compete with a
    // focused text field for the same keys.
    for (const auto& s : commands.shortcutList()) window << s.toMap().value("id").toString();
    EXPECT_EQ(window, (QStringList{"lock", "settings", "quit", "newItem", "quickSearch", "reload"}));
}

TEST(ShellCommands, VaultCommandsOnlyWhenUnlocked) {
    const QStringList vault = {"newItem", "new", "new.password", "new.text", "lock", "reload"};
    const QStringList always = {"quickSearch", "settings", "quit", "copy"};
    // Each phase gets its own harness and commands, so the count of changes below starts at nought
    // and no state carries over from the phase before.
    for (Phase phase : {Phase::Starting, Phase::Onboarding, Phase::Locked, Phase::Unlocked}) {
        Harness h;
        Commands commands;
        commands.setModel(h.model.get());
        // Attached after setModel(), so a change signalled by setting the model would not be
        // counted.
        QSignalSpy changed(&commands, &Commands::changed);
        reach(h, phase);
        // Staying in Starting must signal nothing, and moving to another phase must signal once,
        // not once per command whose state flips.
        EXPECT_EQ(changed.size(), phase == Phase::Starting ? 0 : 1) << int(phase);
        for (const auto& id : vault) EXPECT_EQ(commands.find(id)->enabled, phase == Phase::Unlocked) << id.toStdString();
        for (const auto& id : always) EXPECT_TRUE(commands.find(id)->enabled) << id.toStdString();
        // Linux programs are updated by the package manager.
        EXPECT_FALSE(commands.find("checkForUpdates")->enabled);
        // The map must agree with find() about what is enabled, as both describe the same
        // commands.
        EXPECT_EQ(commands.entryMap().value("lock").toMap().value("enabled"), phase == Phase::Unlocked);
    }
}

TEST(ShellCommands, NewItemCarriesItsKindOrNone) {
    Harness h;
    Commands commands;
    commands.setModel(h.model.get());
    // The bus is shared by the process, so the spy sees posts from anywhere; it counts from this
    // line on.
    QSignalSpy posted(&AppBus::shared(), &AppBus::newItem);
    reach(h, Phase::Locked);
    commands.trigger("newItem");
    commands.trigger("new.text");
    // Both triggers came while the vault was locked. Triggering by id must respect the disabled
    // state too, not just the menu entry that shows it.
    EXPECT_EQ(posted.size(), 0);
    reach(h, Phase::Unlocked);
    commands.trigger("new.text");
    commands.trigger("newItem");
    commands.trigger("new.api_key");
    commands.trigger("new");  // a submenu does nothing by itself
    // Four triggers but three posts: "new" is the parent of the kinds and posts nothing. The posts
    // keep the order of the triggers, which the indexes below rely on.
    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(posted[0][0].value<std::optional<ItemKind>>(), std::optional(ItemKind(ItemKind::text)));
    // The plain command carries no kind, which is different from carrying a default one: the
    // receiver can tell that none was chosen.
    EXPECT_EQ(posted[1][0].value<std::optional<ItemKind>>(), std::nullopt);
    EXPECT_EQ(posted[2][0].value<std::optional<ItemKind>>(), std::optional(ItemKind(ItemKind::apiKey)));
}

TEST(ShellCommands, LockAndReloadRunOnTheModel) {
    Harness h;
    Commands commands;
    commands.setModel(h.model.get());
    reach(h, Phase::Unlocked);
    // Both replies must be in place before the lock is triggered: one lets the lock succeed, the
    // other makes a later status read report a locked vault.
    h.fake.fallback("lock", Reply::ok());
    h.fake.fallback("status", Reply::ok(status(true, false)));
    // Items may have been read already on reaching Unlocked, so the reload is proved by a count
    // that grows past this one rather than by the call being present.
    const int read = h.sent("secrets_items");
    commands.trigger("reload");
    ASSERT_TRUE(Harness::settle([&] { return h.sent("secrets_items") > read; }));
    commands.trigger("lock");
    ASSERT_TRUE(Harness::settle([&] { return h.model->phase() == Phase::Locked; }));
    EXPECT_TRUE(methods(h.fake).contains("lock"));
    // Disabled now: a second lock sends nothing.
    const auto sent = h.fake.calls().size();
    commands.trigger("lock");
    // There is no event to wait for when nothing should happen, so the loop runs for a short while
    // to give an unwanted call the chance to appear.
    QTest::qWait(20);
    EXPECT_EQ(h.fake.calls().size(), sent);
}

TEST(ShellRootView, FollowsThePhasesWithPictures) {
    Shell s;
    s.scenes.openMain();
    QQuickWindow* window = s.scenes.main();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Tambrel");
    EXPECT_EQ(window->objectName(), "main");
    EXPECT_EQ(window->size(), main_size);
    EXPECT_EQ(window->minimumSize(), QSize(960, 540));
    // Locked comes twice. The second time it follows Unlocked, which checks that the browser made
    // for the unlocked vault is taken down again and not merely hidden.
    const std::pair<Phase, const char*> steps[] = {{Phase::Starting, "starting"},
                                                   {Phase::Onboarding, "onboarding"},
                                                   {Phase::Locked, "locked"},
                                                   {Phase::Unlocked, "unlocked"},
                                                   {Phase::Locked, "locked"}};
    for (const auto& [phase, page] : steps) {
        reach(s.h, phase);
        // Waiting here matters for the lines below: until the view is at rest, shown() may find no
        // page and a picture could catch a half-faded one.
        ASSERT_TRUE(s.settled()) << page;
        EXPECT_EQ(s.root()->property("phase").toInt(), int(phase));
        EXPECT_EQ(s.shown(), page);
        EXPECT_EQ(tb::testing::shoot(*window, "shell", page, main_size), "") << page;
        // The unlocked browser carries its two watchers, in this order;
        // they go with it when the vault locks.
        QObject* browser = child_named<QQuickItem*>(s.root(), "browserLoader")->property("item").value<QObject*>();
        // The loader's item must be null outside Unlocked, so nothing that belongs to the open
        // vault lives on behind the lock page.
        if (phase != Phase::Unlocked) {
            EXPECT_FALSE(browser) << page;
            continue;
        }
        ASSERT_TRUE(browser);
        EXPECT_EQ(browser->property("watchers").toStringList(),
                  (QStringList{"linkRequestWatcher()", "CloudAgentWatcher"}));
    }
    EXPECT_FALSE(s.alert()->property("visible").toBool());
}

TEST(ShellRootView, TheCloudAgentWatcherComesWithEachUnlockAndLoadsOnce) {
    Shell s;
    s.scenes.openMain();
    // Counts the items in the live scene each time it is called, so it sees the watcher come and
    // go.
    auto watchers = [&] { return int(Scene::all(s.root(), "cloudAgentWatcher").size()); };
    reach(s.h, Phase::Locked);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(watchers(), 0);
    EXPECT_EQ(s.h.sent("agent_requests"), 0);
    // The count of requests equals the number of unlocks so far: 1 after the first and 2 after the
    // second. A watcher that loaded twice, or one that survived the lock, would break that
    // equality.
    for (int unlock = 1; unlock <= 2; ++unlock) {
        reach(s.h, Phase::Unlocked);
        ASSERT_TRUE(s.settled());
        ASSERT_TRUE(Harness::settle([&] { return s.h.sent("agent_requests") == unlock; })) << unlock;
        EXPECT_EQ(watchers(), 1);
        reach(s.h, Phase::Locked);
        ASSERT_TRUE(s.settled());
        ASSERT_TRUE(Harness::settle([&] { return watchers() == 0; })) << "it goes when the vault locks";
        // Checked again after the watcher has gone, so a second load sent at any point between the
        // unlock and its removal is caught as well.
        EXPECT_EQ(s.h.sent("agent_requests"), unlock) << "one load while it was on screen";
    }
}

TEST(ShellRootView, AFailedStartKeepsTheProgressUnderTheAlert) {
    // The directory and the data home are declared before the shell so that they outlive it, and
    // the data home is given up before the directory it points to.
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    Shell s;
    s.scenes.openMain();
    s.h.fake.initReply(Reply::fail("Not a directory (os error 20)", "error"));
    // The failure is already in the model when this returns. The alert follows through the view,
    // which is why its opening is waited for separately.
    tb::testing::waitFor(s.h.model->start());
    ASSERT_TRUE(Harness::settle([&] { return s.alert()->property("opened").toBool(); }));
    EXPECT_EQ(s.shown(), "starting");
    EXPECT_EQ(s.alert()->property("title"), "Something went wrong");
    EXPECT_EQ(tb::testing::shoot(*s.scenes.main(), "shell", "alert", main_size), "");
}

TEST(ShellRootView, EveryDismissalClearsTheError) {
    Shell s;
    s.scenes.openMain();
    QQuickWindow* window = s.scenes.main();
    // The loop below sends real mouse and key events, which need a window that is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    reach(s.h, Phase::Locked);
    // The three ways are the button, the key and a call to close(). Each round sets the error
    // anew, so the alert must also be able to open again after being dismissed.
    for (const char* way : {"OK", "Escape", "close"}) {
        s.h.model->setError(QString("wrong key"));
        ASSERT_TRUE(Harness::settle([&] { return s.alert()->property("opened").toBool(); })) << way;
        if (QString(way) == "OK") {
            QQuickItem* ok = nullptr;
            // The label inside a button can carry the same text as the button, so the text alone
            // is not enough; the class check picks the item that takes the click.
            for (auto* item : s.alert()->findChildren<QQuickItem*>())
                if (item->property("text") == "OK" && item->inherits("QQuickAbstractButton")) ok = item;
            ASSERT_TRUE(ok);
            // The click is given in window coordinates, so the middle of the button is mapped from
            // its own space to the scene first.
            QTest::mouseClick(window, Qt::LeftButton, {}, ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        } else if (QString(way) == "Escape") {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            QMetaObject::invokeMethod(s.alert(), "close");
        }
        // The model's error is what must go, not just the dialog: a leftover error would not match
        // what the user has dismissed.
        ASSERT_TRUE(Harness::settle([&] { return !s.h.model->error(); })) << way;
        ASSERT_TRUE(s.settled());
        EXPECT_EQ(s.shown(), "locked");
    }
    // A locked text never reaches the alert.
    s.h.model->setError(QString("locked"));
    // The alert is expected to stay shut, so there is nothing to wait for but a short run of the
    // event loop.
    QTest::qWait(20);
    EXPECT_FALSE(s.alert()->property("visible").toBool());
}

TEST(ShellRootView, ShortcutsFireFromKeyPresses) {
    Shell s;
    s.scenes.openMain();
    QQuickWindow* window = s.scenes.main();
    window->requestActivate();
    // Key presses reach window shortcuts through the active window, so the test waits for
    // activation before sending any.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QSignalSpy posted(&AppBus::shared(), &AppBus::newItem);
    CallLog::shared().entries.clear();
    reach(s.h, Phase::Locked);
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    // On the lock page Ctrl+N is disabled and posts nothing, while Ctrl+K still opens the search
    // panel, since quick search is enabled in every phase.
    EXPECT_EQ(posted.size(), 0);
    EXPECT_TRUE(QuickSearch::shared().visible());
    QuickSearch::shared().close(false);
    // The search panel may have taken the activation, so the main window asks for it back before
    // the next key presses.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    reach(s.h, Phase::Unlocked);
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(posted.size(), 1);
    const int read = s.h.sent("secrets_items");
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("secrets_items") > read; }));
    s.h.fake.fallback("lock", Reply::ok());
    s.h.fake.fallback("status", Reply::ok(status(true, false)));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(Harness::settle([&] { return s.h.model->phase() == Phase::Locked; }));
    // Ctrl+, opens Settings.
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    // The vault was locked just above, so this also shows that the Settings shortcut works without
    // an unlocked vault.
    ASSERT_TRUE(s.scenes.settings());
}

TEST(ShellRootView, TheMenuBarShowsTheModel) {
    Shell s;
    s.scenes.openMain();
    QObject* bar = s.scenes.main()->property("menuBar").value<QObject*>();
    ASSERT_TRUE(bar);
    auto* commands = s.scenes.main()->property("commands").value<Commands*>();
    reach(s.h, Phase::Unlocked);
    // Read after the unlock, because the list carries each command's enabled state for the phase
    // at the time of the call.
    const auto menus = commands->menus();
    QQmlListReference shown(bar, "menus");
    ASSERT_EQ(shown.count(), menus.size());
    for (int i = 0; i < menus.size(); ++i) {
        QObject* menu = shown.at(i);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->property("title"), menus[i].title);
        // Separators and submenus count as entries in both, so index j means the same entry on
        // both sides. The ASSERT stops the test before an uneven pair is walked.
        ASSERT_EQ(menu->property("count").toInt(), menus[i].entries.size()) << i;
        for (int j = 0; j < menus[i].entries.size(); ++j) {
            QQuickItem* item = nullptr;
            // The menu is a QML object with no public C++ class, so its method is called by name
            // through the meta-object.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, j));
            ASSERT_TRUE(item);
            const Command& c = menus[i].entries[j];
            EXPECT_EQ(item->property("separator").toBool(), c.separator());
            if (!c.separator()) {
                EXPECT_EQ(item->property("text").toString(), c.title);
                EXPECT_EQ(item->isEnabled(), c.enabled) << c.id.toStdString();
            }
        }
    }
}

TEST(ShellWindows, ShowRestoresRemakesAndClearsLockedHere) {
    Shell s;
    reach(s.h, Phase::Locked);
    // Nothing open but Settings: show() makes a main window, never takes Settings.
    s.scenes.showSettings();
    // A QPointer turns null when its window is destroyed, so the test can tell a window that was
    // kept from one that was closed and made again.
    QPointer<QQuickWindow> settings = s.scenes.settings();
    ASSERT_TRUE(settings);
    s.h.model->setLockedHere(true);
    MainWindow::show();
    QPointer<QQuickWindow> first = s.scenes.main();
    ASSERT_TRUE(first);
    EXPECT_NE(first.data(), settings.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(s.h.model->lockedHere());
    // Minimised: restored, the same window.
    first->setWindowStates(Qt::WindowMinimized);
    MainWindow::show();
    // The same pointer proves that the minimised window was restored; a new window in its place
    // would fail here.
    EXPECT_EQ(s.scenes.main(), first.data());
    EXPECT_FALSE(first->windowStates() & Qt::WindowMinimized);
    // Closed: gone, and made anew.
    first->close();
    // The closed window is destroyed from the event loop, not inside close(), so its end has to be
    // waited for.
    ASSERT_TRUE(Harness::settle([&] { return first.isNull(); }));
    EXPECT_EQ(s.scenes.main(), nullptr);
    MainWindow::show();
    ASSERT_TRUE(s.scenes.main());
    EXPECT_TRUE(s.scenes.main()->isVisible());
    EXPECT_EQ(s.scenes.settings(), settings.data());
    // Settings is one window, raised again rather than doubled.
    MainWindow::showSettings();
    EXPECT_EQ(s.scenes.settings(), settings.data());
    EXPECT_EQ(settings->title(), "General");
    EXPECT_EQ(settings->size(), QSize(540, 740));
    // Inside the screen's free area, with room for its title bar.
    const QRect area = settings->screen()->availableVirtualGeometry();
    EXPECT_TRUE(area.contains(settings->geometry())) << area.height();
    // A window's geometry leaves out its frame, so lying inside the free area is not enough: the
    // top must also sit titleRoom below the area's edge for the title bar to fit.
    EXPECT_GE(settings->y(), area.y() + tb::app::SettingsModel::titleRoom);
}

TEST(ShellWindows, OneEmergencyWindowPerGrant) {
    Shell s;
    s.scenes.openEmergency("grant-1");
    QPointer<QQuickWindow> one = s.scenes.emergency("grant-1");
    ASSERT_TRUE(one);
    // Opening the same grant again must lead back to the first window; a different grant gets one
    // of its own.
    s.scenes.openEmergency("grant-1");
    EXPECT_EQ(s.scenes.emergency("grant-1"), one.data());
    s.scenes.openEmergency("grant-2");
    ASSERT_TRUE(s.scenes.emergency("grant-2"));
    EXPECT_NE(s.scenes.emergency("grant-2"), one.data());
    EXPECT_EQ(one->minimumSize(), QSize(960, 540));
    // Counts the vault viewers in a window and, on the way, checks that each was handed the
    // window's own grant, so two windows cannot show each other's.
    auto viewers = [](QQuickWindow* w) {
        int n = 0;
        for (auto* item : w->findChildren<QQuickItem*>())
            if (item->objectName() == "EmergencyVaultWindow") {
                ++n;
                EXPECT_EQ(item->property("grantID"), w->property("grantID"));
            }
        return n;
    };
    EXPECT_EQ(viewers(one), 1);
    // A window without a grant shows nothing.
    s.scenes.openEmergency("");
    ASSERT_TRUE(s.scenes.emergency(""));
    EXPECT_EQ(viewers(s.scenes.emergency("")), 0);
}

TEST(ShellLaunch, ReadsOfTheArgumentsAndSettings) {
    using tb::app::hot_key_wanted;
    using tb::app::quit_after_last_window;
    using tb::app::wants_background;
    // The flag has to equal a whole argument, at any place after the program's name. A longer
    // word, a value added with "=" or a leading space does not count, and neither does the flag
    // standing in the program name's place.
    EXPECT_TRUE(wants_background({"tambrel", "--background"}));
    EXPECT_TRUE(wants_background({"tambrel", "-x", "--background"}));
    for (const QStringList& args : {QStringList{"tambrel"}, QStringList{"tambrel", "--backgrounds"},
                                    QStringList{"tambrel", "x--background"}, QStringList{"tambrel", "--background=1"},
                                    QStringList{"--background"}, QStringList{"tambrel", " --background"}})
        EXPECT_FALSE(wants_background(args)) << args.join(' ').toStdString();
    struct Case {
        // An empty optional means that the key is not stored at all, which is a case of its own
        // beside the stored values.
        std::optional<QJsonValue> stored;
        bool hotKey, quit;
    };
    // Just a stored boolean false switches a setting off. Absent, the text "no" and the number 0
    // all read as on, so a value of the wrong type falls back to the default. With the tray item
    // on, closing the last window does not quit.
    const Case cases[] = {
        {std::nullopt, true, false}, {QJsonValue(true), true, false},  {QJsonValue(false), false, true},
        {QJsonValue("no"), true, false}, {QJsonValue(0), true, false},
    };
    for (const auto& c : cases) {
        Harness h;
        if (c.stored) {
            h.settings.set("quickSearchHotKey", *c.stored);
            h.settings.set("menuBarItem", *c.stored);
        }
        const std::string name = c.stored ? QJsonDocument(QJsonArray{*c.stored}).toJson().toStdString() : "absent";
        EXPECT_EQ(hot_key_wanted(h.settings), c.hotKey) << name;
        EXPECT_EQ(quit_after_last_window(h.settings, true), c.quit) << name;
        // Without a tray host nothing could show the window again.
        EXPECT_TRUE(quit_after_last_window(h.settings, false)) << name;
    }
}

// Every way out ends the same: an unlocked vault locks first, then the
// three sockets stop, then the event loop ends; a locked one is not
// locked again, and a second quit while one runs does nothing more.
TEST(ShellQuit, LocksThenStopsTheSocketsThenEnds) {
    // The order is part of the check: the sent calls are compared with this list as it stands.
    const QStringList stops{"desktop_bridge_stop", "desktop_agent_stop", "desktop_cli_stop"};
    for (Phase phase : {Phase::Unlocked, Phase::Locked, Phase::Onboarding}) {
        Harness h;
        reach(h, phase);
        // Set after the phase is reached, so that a status read following the lock reports a
        // locked vault.
        h.fake.fallback("status", FakeCore::Reply::ok(status(true, false)));
        for (const QString& stop : stops) h.fake.fallback(stop, FakeCore::Reply::ok());
        h.fake.fallback("lock", FakeCore::Reply::ok());
        int ended = 0;
        // The first quit is held unfinished while a second is started. Both callbacks raise the
        // same counter, so a total of 1 shows that the second request did not end the program
        // again.
        auto quitting = tb::app::quit_program(*h.model, h.services, [&] { ++ended; });
        tb::testing::waitFor(tb::app::quit_program(*h.model, h.services, [&] { ++ended; }));
        // The first quit is waited for as well, since it works on the harness, which is destroyed
        // at the end of this round.
        tb::testing::waitFor(std::move(quitting));
        EXPECT_EQ(ended, 1) << int(phase);
        const QStringList sent = methods(h.fake);
        const qsizetype first_stop = sent.indexOf(stops.front());
        ASSERT_GE(first_stop, 0) << sent.join(' ').toStdString();
        // Everything from the first stop to the end of the calls must equal the list, so each
        // socket is stopped once, in order, and no call of another kind comes in between or
        // afterwards.
        EXPECT_EQ(sent.mid(first_stop), stops) << sent.join(' ').toStdString();
        if (phase == Phase::Unlocked) {
            EXPECT_GE(sent.indexOf("lock"), 0) << sent.join(' ').toStdString();
            // The lock must be sent before the first socket is stopped; being sent at some point
            // is not enough.
            EXPECT_LT(sent.indexOf("lock"), first_stop) << sent.join(' ').toStdString();
        } else {
            EXPECT_EQ(sent.indexOf("lock"), -1) << sent.join(' ').toStdString();
        }
    }
}

// The Settings window in a screen's free area: shrunk to it, with room for
// the title bar above, and centred; on a screen large enough, its own size.
TEST(ShellWindows, SettingsFitsTheScreensFreeArea) {
    using tb::app::SettingsModel;
    struct Case {
        const char* name;
        QSize wanted;
        QRect area;
        QRect placed;
    };
    // The title room is 40. In the first case 872 - 40 leaves 832, enough for 740, so the size
    // stays; x is (1440 - 540) / 2 = 450 and y is 28 + 40 + (832 - 740) / 2 = 114. In the second,
    // 740 - 40 leaves 700, so the height shrinks to that and y is 40. The third adds the screen's
    // own offset: 1920 + (1280 - 540) / 2 = 2290.
    const Case cases[] = {
        {"a 900-pixel screen less a panel", {540, 740}, {0, 28, 1440, 872}, {450, 114, 540, 740}},
        {"a 768-pixel screen", {540, 740}, {0, 0, 1366, 740}, {413, 40, 540, 700}},
        {"a second screen to the right", {540, 520}, {1920, 0, 1280, 800}, {2290, 160, 540, 520}},
        {"narrower than the window", {540, 520}, {0, 0, 400, 600}, {0, 60, 400, 520}},
        {"no area known", {540, 740}, {}, {0, 0, 540, 740}},
        {"an area no taller than the title", {540, 740}, {0, 0, 800, 40}, {0, 0, 540, 740}},
    };
    // The placing is a plain calculation on sizes and rectangles, so screens of any shape can be
    // tried without having them. The last two cases have no height left to fit into, and there the
    // wanted size comes back unshrunk at 0, 0.
    for (const auto& c : cases)
        EXPECT_EQ(SettingsModel::fitted(c.wanted, c.area, SettingsModel::titleRoom), c.placed) << c.name;
}

TEST(ShellLaunch, StepsInOrder) {
    using tb::app::CloudAgentNotifications;
    // The shared notifications start once a run: later launches leave them.
    const bool fresh = !CloudAgentNotifications::shared().started();
    for (bool background : {true, false}) {
        tb::testing::TempDir home;
        tb::testing::ScopedDataHome data_home(home.path());
        Shell s;
        s.h.fake.reply("status", Reply::ok(status(true, false)));
        MenuBarItem tray(*s.h.model, s.h.settings, [] { return true; }, nullptr);
        // The window is open before the launch, so the background round can show that the launch
        // leaves it hidden by the time the notifications begin.
        s.scenes.openMain();
        QPointer<QQuickWindow> window = s.scenes.main();
        QStringList seen;
        // The signal serves as a probe in the middle of the launch: the state is written down at
        // the moment the notifications begin, which gives the order of the steps and not just
        // their final result.
        const auto observed = QObject::connect(&CloudAgentNotifications::shared(), &CloudAgentNotifications::begun, [&] {
            seen << QString("started tray=%1 inits=%2 phase=%3 window=%4 hotkey=%5")
                        .arg(tray.item() != nullptr)
                        .arg(s.h.fake.inits().size())
                        .arg(int(s.h.model->phase()))
                        .arg(window && window->isVisible())
                        .arg(s.search.layer.held);
        });
        QStringList args{"tambrel"};
        if (background) args << "--background";
        tb::testing::waitFor(tb::app::launch(args, {s.scenes, tray, *s.h.model, s.h.settings}));
        // The sender is shared and outlives this round, while the lambda holds references to
        // locals; left connected, it would later run on destroyed objects.
        QObject::disconnect(observed);
        const QString shown = background ? "0" : "1";
        // The hot key comes last.
        if (fresh && background)
            EXPECT_EQ(seen, (QStringList{"started tray=1 inits=1 phase=2 window=" + shown + " hotkey=0"}));
        else
            EXPECT_TRUE(seen.isEmpty());
        EXPECT_TRUE(CloudAgentNotifications::shared().started());
        EXPECT_EQ(s.search.layer.held, 1);
    }
}

TEST(ShellLaunch, AFailedCoreStartStillArmsTheRest) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    Shell s;
    // Switched off before the launch, which reads the setting. With it off there must be no
    // attempt to grab the key at all, as the grabs count shows below.
    s.h.settings.set("quickSearchHotKey", false);
    s.h.fake.initReply(Reply::fail("Not a directory (os error 20)", "error"));
    MenuBarItem tray(*s.h.model, s.h.settings, [] { return true; }, nullptr);
    tb::testing::waitFor(tb::app::launch({"tambrel"}, {s.scenes, tray, *s.h.model, s.h.settings}));
    EXPECT_EQ(s.h.model->phase(), Phase::Starting);
    // The failure stays in the model for the alert to show, while the launch itself still runs to
    // its end.
    EXPECT_EQ(s.h.model->error(), "Not a directory (os error 20)");
    EXPECT_TRUE(tb::app::CloudAgentNotifications::shared().started());
    EXPECT_EQ(s.search.layer.grabs, 0);
    EXPECT_EQ(QuickSearch::shared().hotKey(), nullptr);
}

TEST(ShellTray, TheMenuFollowsThePhase) {
    const QStringList head = {"Open Tambrel", "Quick Search\tCtrl+Shift+Space"};
    const QStringList tail = {"-", "Settings…", "Quit Tambrel\tCtrl+Q"};
    // Starting and Onboarding have no vault to lock or unlock, so their menus lack that group
    // along with its separator. The two other phases differ in the one entry that fits them.
    const std::pair<Phase, QStringList> cases[] = {
        {Phase::Starting, head + tail},
        {Phase::Onboarding, head + tail},
        {Phase::Locked, head + QStringList{"-", "Unlock…"} + tail},
        {Phase::Unlocked, head + QStringList{"-", "Lock"} + tail},
    };
    for (const auto& [phase, want] : cases) {
        Harness h;
        MenuBarItem tray(*h.model, h.settings, [] { return true; }, nullptr);
        tray.install();
        reach(h, phase);
        // Rebuilt as it opens.
        emit tray.menu()->aboutToShow();
        EXPECT_EQ(layout(*tray.menu()), want) << int(phase);
        // Opened a second time to show that the entries are replaced; a rebuild that merely added
        // to the menu would double the list.
        emit tray.menu()->aboutToShow();
        EXPECT_EQ(layout(*tray.menu()), want) << int(phase);
        if (phase == Phase::Unlocked) {
            // The menu is never shown here, so it is sized by hand before the picture is taken.
            tray.menu()->adjustSize();
            const QImage picture = tray.menu()->grab().toImage();
            const QString path = tb::testing::screenshot_path("shell", "tray_unlocked");
            EXPECT_TRUE(picture.save(path)) << path.toStdString();
        }
    }
}

TEST(ShellTray, EntriesAndClicksActOnTheModelAndWindow) {
    Shell s;
    MenuBarItem tray(*s.h.model, s.h.settings, [] { return true; }, nullptr);
    tray.install();
    ASSERT_TRUE(tray.item());
    EXPECT_EQ(tray.item()->toolTip(), "Tambrel");
    EXPECT_FALSE(tray.item()->icon().isNull());
    // A left click shows the main window; other clicks leave it.
    tray.clicked(QSystemTrayIcon::Context);
    EXPECT_EQ(s.scenes.main(), nullptr);
    tray.clicked(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(s.scenes.main());
    s.scenes.main()->close();
    // The old window has to be gone before "Open Tambrel" is tried, or the check after it would be
    // met by the window from the click.
    ASSERT_TRUE(Harness::settle([&] { return !s.scenes.main(); }));
    reach(s.h, Phase::Unlocked);
    // The entries are rebuilt on opening, so the menu is opened again after each phase change
    // before an entry is looked up; "Lock" does not exist in a menu built while locked.
    emit tray.menu()->aboutToShow();
    action(*tray.menu(), "Open Tambrel")->trigger();
    ASSERT_TRUE(s.scenes.main());
    s.h.fake.fallback("lock", Reply::ok());
    s.h.fake.fallback("status", Reply::ok(status(true, false)));
    action(*tray.menu(), "Lock")->trigger();
    ASSERT_TRUE(Harness::settle([&] { return s.h.model->phase() == Phase::Locked; }));
    // Unlock… brings the window forward and unlocks.
    s.scenes.main()->close();
    ASSERT_TRUE(Harness::settle([&] { return !s.scenes.main(); }));
    emit tray.menu()->aboutToShow();
    // The account key and the replies are put in place before the trigger, so the unlock can run
    // through without any input.
    s.h.store.items.insert(tb::app::VaultKey::key_account, "the-key");
    s.h.fake.reply("unlock", Reply::ok());
    s.h.fake.fallback("status", Reply::ok(status(true, true)));
    action(*tray.menu(), "Unlock…")->trigger();
    // Checked with no wait in between: the window must already be there when the trigger returns,
    // while the unlock itself finishes later.
    EXPECT_TRUE(s.scenes.main());
    ASSERT_TRUE(Harness::settle([&] { return s.h.model->phase() == Phase::Unlocked; }));
    EXPECT_TRUE(methods(s.h.fake).contains("unlock"));
    // The unlocked refresh reads the items; it must end before the harness does.
    ASSERT_TRUE(Harness::settle([&] { return s.h.model->loaded(); }));
    // Settings… opens Settings.
    emit tray.menu()->aboutToShow();
    action(*tray.menu(), "Settings…")->trigger();
    EXPECT_TRUE(s.scenes.settings());
}

TEST(ShellTray, TheSettingAndTheTrayHostDecide) {
    Harness h;
    // Captured by reference in the lambda below, so the test can take the tray host away after the
    // item object was made.
    bool host = true;
    MenuBarItem tray(*h.model, h.settings, [&] { return host; }, nullptr);
    h.settings.set("menuBarItem", false);
    tray.install();
    EXPECT_FALSE(tray.item());
    h.settings.set("menuBarItem", true);
    // No event loop runs between the setting and the check, so the item must follow the change at
    // once, and without a second install().
    EXPECT_TRUE(tray.item());
    h.settings.set("menuBarItem", false);
    EXPECT_FALSE(tray.item());
    h.settings.set("menuBarItem", "no");
    EXPECT_TRUE(tray.item()) << "a text counts as true";
    h.settings.remove("menuBarItem");
    EXPECT_TRUE(tray.item());
    // Without a tray host there is no item, whatever the setting.
    h.settings.set("menuBarItem", false);
    host = false;
    h.settings.set("menuBarItem", true);
    EXPECT_FALSE(tray.item());
}

}  // namespace shell_test
