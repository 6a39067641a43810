// The item list and the detail column drawn in the browser window on the
// fake core: headings and the selected row in both orders, the passkeys
// chip, the empty states, the spinner, a row's menu and "No Item
// Selected"; pictures under screenshots/list.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "category.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"

namespace browser_list_view_test {

using tb::app::Appearance;
using tb::app::BrowserViewModel;
using tb::app::Passkey;
using tb::app::SidebarItem;
using tb::app::kit::ItemFilter;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::Harness;
using tb::testing::Scene;
using Section = SidebarItem::Case;

using tb::testing::browser_window_size;

namespace {

// Timestamps in the text form the core sends, in UTC like the zone the window is drawn in.
QString at(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); }

// The whole browser window in a QML scene. The order of the members matters: the time zone is set
// before anything reads the clock, and the scene is destroyed before the harness whose model it
// shows.
struct ListWindow {
    tb::testing::ScopedZone zone{"UTC"};
    Harness h;
    std::unique_ptr<Scene> scene;
    // Belongs to the QML view, not to this struct. It stays null when the scene fails to load, so
    // each test checks it before going on.
    BrowserViewModel* browser = nullptr;

    explicit ListWindow(bool loaded = true) {
        // The dates are counted back from the model's own clock, so "Today" and "Yesterday" come
        // out right on whatever day the test runs.
        const QDateTime now = h.model->clock().wall();
        // The names mix cases, an accent and a leading digit to try the title headings. The ages
        // of 0, 1, 40 and 70 days, and one item with no date, do the same for the order by last
        // edit.
        tb::testing::fill(*h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")},
                          {browser_item("a", "alpha mail", {{"username", "ann@example.com"}, {"value", "pw"},
                                                           {"updated_at", at(now)}}),
                           browser_item("b", "Amazon", {{"updated_at", at(now.addDays(-1))}}),
                           browser_item("c", "bank", {{"kind", "bank_account"}, {"updated_at", at(now.addDays(-40))}}),
                           browser_item("d", "Éclair", {{"kind", "note"}, {"updated_at", at(now.addDays(-70))}}),
                           browser_item("e", "42 things", {{"kind", "note"}})});
        // Set before the scene is built, so the first frame already shows either the list or the
        // spinner.
        h.model->setLoaded(loaded);
        scene = std::make_unique<Scene>("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        browser_window_size, QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
        // A constructor can't use the ASSERT macros, which return from the function, so a failed
        // load is recorded here and the tests stop on the null browser.
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (scene->window) browser = find("view")->property("browser").value<BrowserViewModel*>();
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // The named item must exist in the scene, as the result of the look-up is used unchecked.
    QString text(const QString& name) const { return find(name)->property("text").toString(); }
    QStringList headings() const {
        QStringList out;
        for (QQuickItem* h : Scene::all(find("rows"), "heading"))
            if (h->isVisible()) out << h->childItems().value(0)->property("text").toString();
        return out;
    }
    // Takes each picture twice, light and dark. The helper returns an error text, so an empty
    // string means the picture was made.
    void shoot(const QString& state, QSize size = browser_window_size) {
        scene->settle();
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "list", state + (dark ? "_dark" : "_light"), size), "")
                << state.toStdString();
        }
        // The appearance is shared by the whole process. Lifting the forced value keeps later
        // tests from starting in dark mode.
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(ItemListView, HeadingsAndTheSelectedRowInBothOrders) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    EXPECT_EQ(w.text("listTitle"), "All Items");
    EXPECT_EQ(w.text("listSubtitle"), "5 items");
    w.browser->select("b");
    // Lets the pending updates reach the detail column before its key is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.find("detail")->property("key").toString(), "b");
    w.shoot("title_order");

    w.browser->setSortText("edited");
    QCoreApplication::processEvents();
    const QStringList edited = tb::testing::group_lines(w.browser->groups());
    // Five items in five groups, so each has one to itself: a today, b yesterday, c at 40 days and
    // d at 70 between them, and e, which has no date, last under "Earlier".
    ASSERT_EQ(edited.size(), 5);
    EXPECT_TRUE(edited[0].startsWith("Today: a"));
    EXPECT_TRUE(edited[1].startsWith("Yesterday: b"));
    EXPECT_TRUE(edited[4].startsWith("Earlier: e"));
    w.shoot("last_edited");
}

TEST(ItemListView, ThePasskeysChipAndTheMenu) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    Passkey key;
    key.id = "k1";
    key.site = "example.org";
    key.userName = "ann";
    w.h.model->setPasskeys({key});
    w.browser->setFilter(ItemFilter::category("passkeys"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.text("listSubtitle"), "1 item");
    // The test never selects the passkey. The chip leaves it as the only row, and the selection
    // moves there by itself, with the prefix that tells passkeys from items.
    EXPECT_EQ(w.browser->selected(), QString("passkey:k1"));
    w.shoot("passkeys_chip");

    w.browser->setFilter(ItemFilter::all());
    w.browser->select("a");
    // The list lays its rows out at the next frame.
    ASSERT_TRUE(Harness::settle([&] { return w.find("row_a") != nullptr; }));
    QQuickItem* row = w.find("row_a");
    w.scene->click(row, Qt::RightButton);
    // The menu isn't a child of the clicked row, so it is searched for from the parent of the
    // list.
    QObject* menu = w.find("rows")->parent()->findChild<QObject*>("rowMenu");
    ASSERT_TRUE(menu);
    // A popup reports "opened" only when its opening animation is over; a picture taken earlier
    // could show it half faded in.
    ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
    w.shoot("context_menu");
}

TEST(ItemListView, TheArrowKeysMoveTheSelectionPastHeadings) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    QQuickItem* row = w.find("row_b");
    ASSERT_TRUE(row);
    w.scene->click(row);
    EXPECT_EQ(w.browser->selected(), QString("b"));
    // The click has to give the list the keyboard focus, or the key presses below would go
    // elsewhere.
    EXPECT_TRUE(w.find("rows")->hasActiveFocus());
    // "bank" leads the next heading.
    QTest::keyClick(w.scene->window, Qt::Key_Down);
    EXPECT_EQ(w.browser->selected(), QString("c"));
    // The first Up goes from c over the B heading back to b, the second from b to a, which share
    // the A heading.
    QTest::keyClick(w.scene->window, Qt::Key_Up);
    QTest::keyClick(w.scene->window, Qt::Key_Up);
    EXPECT_EQ(w.browser->selected(), QString("a"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.find("detail")->property("key").toString(), "a");
}

TEST(ItemListView, TheSpinnerBeforeTheFirstLoad) {
    // The five items are in the model, but it isn't marked as loaded. The spinner therefore
    // follows the flag and not the number of items.
    ListWindow loading(false);
    ASSERT_TRUE(loading.browser);
    EXPECT_TRUE(loading.find("listSpinner")->isVisible());
    EXPECT_FALSE(loading.find("emptyState")->isVisible());
    EXPECT_EQ(loading.text("listSubtitle"), "\u00a0");
    loading.scene->settle();
    EXPECT_EQ(tb::testing::shoot(*loading.scene->window, "list", "spinner_light", browser_window_size), "");
}

TEST(ItemListView, EachEmptyStateAndNoItemSelected) {
    struct Case {
        const char* state;
        // Gets the whole window, since one case empties the model while the others only change the
        // view model.
        std::function<void(ListWindow&)> set;
        const char* title;
    };
    const Case cases[] = {
        {"empty_search", [](ListWindow& w) { w.browser->setSearch("zebra"); }, "No Results for “zebra”"},
        {"empty_first_item", [](ListWindow& w) { tb::testing::fill(*w.h.model, w.h.model->vaults(), {}); },
         "Add Your First Item"},
        {"empty_section", [](ListWindow& w) { w.browser->setSection(SidebarItem::section(Section::favorites)); },
         "Nothing Here Yet"},
        {"empty_filter", [](ListWindow& w) { w.browser->setFilter(ItemFilter::favorites()); }, "No Favorites Here"},
    };
    for (const Case& c : cases) {
        ListWindow w;
        ASSERT_TRUE(w.browser);
        c.set(w);
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.find("emptyState")->isVisible()) << c.state;
        EXPECT_EQ(w.text("emptyTitle"), QString(c.title));
        // With no items at all nothing can be selected, so this case also shows the detail
        // column's own placeholder.
        if (QString(c.state) == "empty_first_item") {
            EXPECT_TRUE(w.find("noItem")->isVisible());
            EXPECT_EQ(w.text("noItemTitle"), "No Item Selected");
            w.shoot("no_item_selected");
        }
        w.shoot(c.state);
    }
}

TEST(ItemListView, TheHeaderBarsChipsAndVaultButton) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    EXPECT_TRUE(w.find("chips")->property("showFavorites").toBool());
    EXPECT_FALSE(w.find("vaultSettingsButton")->isVisible());
    w.browser->setSection(SidebarItem::section(Section::favorites));
    // In the favorites section the favorites chip is switched off.
    EXPECT_FALSE(w.find("chips")->property("showFavorites").toBool());
    w.browser->setSection(SidebarItem::vault("W"));
    EXPECT_EQ(w.text("listSubtitle"), "Private · 0 items");
    ASSERT_TRUE(w.find("vaultSettingsButton")->isVisible());
    // The click is aimed at the button's place on screen, so the layout has to be finished after
    // the change of section.
    w.scene->settle();
    w.scene->click(w.find("vaultSettingsButton"));
    EXPECT_EQ(w.browser->settingsVault(), "W");
    // Clears the request for the settings before the section changes, so the next step starts
    // without an open vault.
    w.browser->setSettingsVault("");
    // A vault no longer in the model has no button.
    w.browser->setSection(SidebarItem::vault("gone"));
    EXPECT_FALSE(w.find("vaultSettingsButton")->isVisible());
}

TEST(DetailColumnView, ANewKeyBuildsANewPageAndThePagesCallBack) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    // Asks the loader for its current page on every call. A page kept in a variable would go stale
    // as soon as the key changes.
    auto page = [&] { return w.find("detailPage")->property("item").value<QQuickItem*>(); };
    w.browser->select("a");
    QCoreApplication::processEvents();
    // Turns null if the page is deleted. A plain pointer would keep the old address, which a new
    // page could happen to get, and the comparison below would then mislead.
    QPointer<QQuickItem> first = page();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), "itemDetail");
    // The same entry changed in the model keeps its page; another gets a
    // new one.
    w.h.model->setEntries(w.h.model->entries());
    // The key is still "a", so the page must be the very same object; building it anew would lose
    // what the user had open or scrolled to.
    EXPECT_EQ(page(), first.data());
    w.browser->select("b");
    QCoreApplication::processEvents();
    EXPECT_NE(page(), first.data());
    // The page's Edit opens the editor, whose dirty flag reaches the window.
    QMetaObject::invokeMethod(page(), "edit");
    // The signal's handler runs within the call, so the page is already the editor and no wait is
    // needed.
    ASSERT_EQ(page()->objectName(), "itemEditor");
    EXPECT_EQ(page()->property("target").value<tb::app::EditorTarget>().key(), "edit-b");
    // Stands in for typing: the flag is set on the page and has to travel up to the view model,
    // which decides whether leaving needs a prompt.
    page()->setProperty("dirty", true);
    EXPECT_TRUE(w.browser->dirty());
    QMetaObject::invokeMethod(page(), "cancel");
    EXPECT_TRUE(w.browser->confirmDiscard());
    w.browser->discardChanges();
    // The discarded edit returns to the page of b, which stayed selected under the editor.
    EXPECT_EQ(page()->objectName(), "itemDetail");
    // The picker's pick opens a new item's editor.
    w.browser->setChoosing(true);
    ASSERT_EQ(page()->objectName(), "newItemPicker");
    // The kind is wrapped in a QVariant because that is how a QML signal takes an untyped
    // argument.
    QMetaObject::invokeMethod(page(), "pick", Q_ARG(QVariant, QVariant::fromValue(tb::app::ItemKind(tb::app::ItemKind::note))));
    // Unlike Edit, a pick first needs a vault for the new item, so the editor can arrive later. It
    // ends up in P, the default vault.
    ASSERT_TRUE(Harness::settle([&] { return page()->objectName() == "itemEditor"; }));
    EXPECT_EQ(w.find("detail")->property("key").toString(), "edit-new/note/P");
}

}  // namespace browser_list_view_test

namespace browser_list_view_test {
namespace {

// The ids of the visible chips in the order of the category list, not in their order on screen. A
// chip that was never created and one that is hidden are both left out.
QStringList chips_shown(const ListWindow& w) {
    QStringList ids{"all", "favorites"};
    for (const tb::app::Category& c : tb::app::Category::all()) ids << c.id;
    QStringList out;
    for (const QString& id : ids)
        if (QQuickItem* chip = w.find("chip:" + id); chip && chip->isVisible()) out << id;
    return out;
}

}  // namespace

// The chips offer the kinds the section holds (and passkeys, listed in
// every section); more than fit one line go on to the next, all in sight.
TEST(ItemListView, TheChipsOfferWhatTheSectionHoldsAndWrap) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    // Works on a copy of the entries and hands the longer list back, so the five usual items stay
    // as they are.
    auto entries = w.h.model->entries();
    // An entry takes its vault from this map, so W has to be in it for the new card.
    tb::app::VaultsByID byID{{"P", browser_vault("P", "Personal", true)}, {"W", browser_vault("W", "Work")}};
    entries.append(tb::app::Entry(browser_item("f", "Visa", {{"kind", "card"}, {"vault_id", "W"}}), byID));
    w.h.model->setEntries(entries);
    w.scene->settle();
    // Logins come from a and b, cards from the new f, notes from d and e, bank from c. There are
    // no passkeys yet, so their chip is missing.
    EXPECT_EQ(chips_shown(w), (QStringList{"all", "favorites", "logins", "cards", "notes", "bank"}));
    w.browser->setSection(SidebarItem::vault("W"));
    // f is the only item in W, so of the kinds just cards remains; all and favorites don't depend
    // on the contents.
    ASSERT_TRUE(Harness::settle([&] { return chips_shown(w) == QStringList({"all", "favorites", "cards"}); }))
        << chips_shown(w).join(',').toStdString();
    w.browser->setSection(SidebarItem::vault("P"));
    ASSERT_TRUE(Harness::settle([&] { return !chips_shown(w).contains("cards"); }))
        << chips_shown(w).join(',').toStdString();
    // The passkey belongs to no vault, yet its chip has to appear while vault P is open.
    w.h.model->setPasskeys({Passkey{.id = "p", .site = "example.com"}});
    ASSERT_TRUE(Harness::settle([&] { return chips_shown(w).contains("passkeys"); }));

    // A window too narrow for one line of them: they go on to the next
    // line, every one inside the bar, and the list starts below them.
    w.browser->setSection(SidebarItem::section(Section::all));
    w.scene->window->resize(760, browser_window_size.height());
    w.scene->settle();
    auto* chips = w.find("chips");
    ASSERT_TRUE(chips);
    const QStringList shown = chips_shown(w);
    // Seven chips are expected by now. With too few of them the check for a second line would
    // prove nothing.
    ASSERT_GE(shown.size(), 6) << shown.join(',').toStdString();
    qreal top = 0, bottom = 0;
    for (const QString& id : shown) {
        QQuickItem* chip = w.find("chip:" + id);
        ASSERT_TRUE(chip) << id.toStdString();
        // The chip's rectangle in the coordinates of the bar, so that 0 and the bar's width and
        // height are the limits it must keep to.
        const QRectF at = chip->mapRectToItem(chips, QRectF(0, 0, chip->width(), chip->height()));
        EXPECT_GE(at.left(), 0) << id.toStdString();
        EXPECT_LE(at.right(), chips->width()) << id.toStdString() << " is out of sight";
        EXPECT_LE(at.bottom(), chips->height()) << id.toStdString() << " is out of sight";
        // `top` is the upper edge of the first chip and `bottom` the lowest upper edge of them
        // all. Chips in one line share that edge, so a larger `bottom` proves a second line.
        top = id == shown.front() ? at.top() : top;
        bottom = std::max(bottom, at.top());
    }
    EXPECT_GT(bottom, top) << "one line only";
    // The window was resized, so its present size is passed and not the usual one.
    w.shoot("chips_wrapped", w.scene->window->size());
}

// The keyboard in the list: Escape empties the search, Delete offers the
// selected item's delete choices, Return in the discard prompt discards.
TEST(ItemListView, EscapeDeleteAndReturn) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    // Key presses and focus need an active window, and activation is granted by the window system,
    // so the test waits for it.
    w.scene->window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.scene->window));
    QQuickItem* search = w.find("search");
    search->forceActiveFocus();
    QTest::keyClick(w.scene->window, Qt::Key_A);
    QTest::keyClick(w.scene->window, Qt::Key_L);
    ASSERT_EQ(w.browser->search().toLower(), "al");
    QTest::keyClick(w.scene->window, Qt::Key_Escape);
    EXPECT_EQ(w.browser->search(), "");
    // The field has to be cleared along with the view model, or the old text would stand above an
    // unfiltered list.
    EXPECT_EQ(search->property("text").toString(), "");

    w.browser->select("a");
    // Delete acts on the list only while the list has the focus, which was in the search field
    // until now.
    w.find("rows")->forceActiveFocus();
    QTest::keyClick(w.scene->window, Qt::Key_Delete);
    QObject* menu = w.scene->window->findChild<QObject*>("deleteKeyMenu");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
    QQuickItem* entry = nullptr;
    // The menu's `itemAt` is reached through the meta-object, and the pointer stays null if there
    // is no such entry.
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 0));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->property("text").toString(), "Delete");
    w.shoot("delete_key_menu");
    QTest::keyClick(w.scene->window, Qt::Key_Escape);
    // Escape starts the closing, but the menu stays visible until its animation ends. The keys
    // below must not reach it.
    ASSERT_TRUE(Harness::settle([&] { return !menu->property("visible").toBool(); }));
    // Opening the menu and leaving it sends no delete to the core; only a choice in it may do
    // that.
    EXPECT_EQ(w.h.sent("secrets_delete"), 0);

    auto page = [&] { return w.find("detailPage")->property("item").value<QQuickItem*>(); };
    // The page of a has to be in place before its Edit is called.
    QCoreApplication::processEvents();
    QMetaObject::invokeMethod(page(), "edit");
    ASSERT_EQ(page()->objectName(), "itemEditor");
    page()->setProperty("dirty", true);
    QMetaObject::invokeMethod(page(), "cancel");
    ASSERT_TRUE(w.browser->confirmDiscard());
    QObject* discard = w.scene->window->findChild<QObject*>("discard");
    // Return is pressed only when the prompt is fully open, as before that the key could go to the
    // editor behind it.
    ASSERT_TRUE(Harness::settle([&] { return discard->property("opened").toBool(); }));
    QTest::keyClick(w.scene->window, Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return !w.browser->confirmDiscard(); }));
    // Return discarded the changes and let the waiting cancel run, so the item's page is back.
    EXPECT_EQ(page()->objectName(), "itemDetail");
}

}  // namespace browser_list_view_test
