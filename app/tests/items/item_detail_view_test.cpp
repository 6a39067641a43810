// The item detail page drawn offscreen on the fake core: the top bar with
// Ctrl+E, its tooltip and More, the read-only top bar, the header and
// footer, the sheets' flags, the page inside the browser window; pictures
// under screenshots/item-detail.
#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "item_detail.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "tool_run.hpp"

namespace item_detail_view_test {

using tb::app::Appearance;
using tb::app::BrowserViewModel;
using tb::app::Entry;
using tb::app::ItemDetailModel;
using tb::app::SidebarItem;
using tb::app::VaultsByID;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;

namespace {

// Used both for the scene and for the pictures, so the two sizes cannot drift apart.
const QSize page_size(620, 620);

// "Bank" in Personal and Work, edited on 3 Sep 2024, with 3 earlier
// versions; more members on top.
Entry login(const QJsonObject& more = {}) {
    // The vaults are given by id; their names come from the lookup below and make up the place
    // "Personal, Work".
    QJsonObject raw = browser_item("a", "Bank", {{"username", "ann@example.com"}, {"value", "hunter2"},
                                                 {"updated_at", "2024-09-03T18:05:00Z"}, {"versions", 3},
                                                 {"vaults", QJsonArray{QJsonObject{{"id", "P"}}, QJsonObject{{"id", "W"}}}}});
    // Replaces members that are already there, so a test can pass another "kind" or set "versions"
    // to 0.
    for (auto it = more.begin(); it != more.end(); ++it) raw.insert(it.key(), it.value());
    VaultsByID byID{{"P", browser_vault("P", "Personal", true)}, {"W", browser_vault("W", "Work")}};
    return Entry(raw, byID);
}

// The attached object of that class on an item: a tooltip's or the
// accessibility one's.
QObject* attached(QQuickItem* item, const char* className) {
    // QML parents an attached object to the item it belongs to, so it is found among the direct
    // children. It is compared by class name because these Qt classes are private. Null means that
    // the item has no such object.
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), className) == 0) return child;
    return nullptr;
}

QQuickItem* by_accessible_name(QQuickItem* root, const QString& name) {
    // Searches depth first and tests an item before its children, so the outermost match wins. It
    // walks the visual tree, and the root must not be null.
    if (QObject* a = attached(root, "QQuickAccessibleAttached"); a && a->property("name").toString() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = by_accessible_name(child, name)) return found;
    return nullptr;
}

// Member order matters. The zone is set before anything formats a time and is restored last, and
// the scene is destroyed before the harness whose model it displays. The page and detail pointers
// belong to the scene and are valid only while it lives.
struct DetailScene {
    tb::testing::ScopedZone zone{"UTC"};
    Harness h;
    std::unique_ptr<Scene> scene;
    QQuickItem* page = nullptr;
    ItemDetailModel* detail = nullptr;

    // The replies are set up before the scene, because the page starts its tasks as soon as it
    // comes on screen. A constructor cannot use the ASSERT macros, so on failure page and detail
    // stay null and the tests check them first.
    explicit DetailScene(const Entry& entry, bool readOnly = false) {
        h.fake.fallback("password_strength", Reply::ok(QJsonObject{{"score", 0}, {"label", "very weak"}}));
        h.fake.fallback("devtools_ssh_keys", Reply::ok(QJsonArray{}));
        h.model->setVaults({browser_vault("P", "Personal", true), browser_vault("W", "Work")});
        // The QML text reaches the C++ objects by the names in the map, so the names in both
        // places must agree.
        scene = std::make_unique<Scene>(
            "ItemDetailView { objectName: \"page\"; anchors.fill: parent; model: testModel; entry: testEntry; "
            "readOnly: testReadOnly }",
            page_size,
            QVariantMap{{"testModel", QVariant::fromValue(h.model.get())},
                        {"testEntry", QVariant::fromValue(entry)},
                        {"testReadOnly", readOnly}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        page = find("page");
        if (page) detail = page->property("detail").value<ItemDetailModel*>();
    }
    // Needs a scene whose window was created; the tests make sure of that by asserting page first.
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    bool shows(const QString& name) const {
        // A missing item and a hidden one give the same answer. isVisible() also takes the parents
        // into account, so an item inside a hidden one does not count as shown.
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // The item must exist, as the result of the search is used directly.
    QString text(const QString& name) const { return find(name)->property("text").toString(); }
    // The named children of the top bar that show.
    QStringList topBar() const {
        // Children without an object name are passed over, so a nameless spacer would not disturb
        // the comparison. The names come in the order of the child items, and the tests compare
        // that order.
        QStringList out;
        for (QQuickItem* child : find("topBar")->childItems())
            if (child->isVisible() && !child->objectName().isEmpty()) out << child->objectName();
        return out;
    }
    void shoot(const QString& state) {
        // The picture should show the page with its replies in. A failure here leaves only this
        // function, not the calling test.
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
        scene->settle();
        for (bool dark : {false, true}) {
            // The appearance is shared by the whole process, so it is handed back after the loop;
            // otherwise later tests would be drawn dark.
            Appearance::shared().force(dark);
            // The file name is the state plus "_light" or "_dark"; the Wi-Fi test builds the same
            // names to read its pictures back.
            EXPECT_EQ(tb::testing::shoot(*scene->window, "item-detail", state + (dark ? "_dark" : "_light"), page_size),
                      "")
                << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(ItemDetailView, TopBarHeaderAndFooter) {
    DetailScene s(login());
    ASSERT_TRUE(s.page && s.detail);
    EXPECT_EQ(s.text("place"), "Personal, Work");
    // The full set for an editable page; the read-only test expects this list without the
    // favourite and edit buttons.
    EXPECT_EQ(s.topBar(), (QStringList{"placeLabel", "favoriteButton", "editButton", "more"}));
    EXPECT_EQ(s.text("itemName"), "Bank");
    EXPECT_EQ(s.text("kindLabel"), "Login");
    EXPECT_EQ(s.text("lastEdited"), QString::fromUtf8("Last edited Sep 3, 2024, 6:05\u202FPM"));
    ASSERT_TRUE(s.shows("earlierVersions"));
    EXPECT_EQ(s.text("earlierVersions"), "3 earlier versions");
    // The field cards get the page's inputs.
    QQuickItem* cards = s.find("fieldCards");
    ASSERT_TRUE(cards);
    // The cards are a separate component, so this checks that the page hands its own entry on to
    // them.
    EXPECT_EQ(cards->property("entry").value<Entry>().id(), "a");
    EXPECT_FALSE(cards->property("readOnly").toBool());
    // The page came on screen: the use is recorded and the password rated,
    // and the cards' builder has the rating.
    EXPECT_EQ(s.h.model->prefs()->recent(), QStringList{"a"});
    ASSERT_TRUE(Harness::settle([&] { return s.detail->strength().has_value(); }));
    auto* builder = cards->property("builder").value<QObject*>();
    ASSERT_TRUE(builder);
    // Compared with the detail model's own label, not a fixed text, so the test is about the value
    // being passed on and not about its wording.
    EXPECT_EQ(builder->property("strength").toMap().value("label"), s.detail->strength()->label);

    QObject* tip = attached(s.find("editButton"), "QQuickToolTipAttached");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(), "Edit (Ctrl+E)");
    // Found by the name a screen reader would announce; the object name is then checked to make
    // sure that it belongs to the expected button.
    QQuickItem* more = by_accessible_name(s.find("topBar"), "More");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->objectName(), "more");

    // The signal is declared in QML and has no C++ member to point to, hence the lookup by text.
    QSignalSpy edits(s.page, SIGNAL(edit()));
    s.scene->window->requestActivate();
    // A shortcut is delivered only in an active window, so the key press has to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.scene->window));
    QTest::keyClick(s.scene->window, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(edits.count(), 1);
    s.scene->settle();
    // The button emits the same signal as the shortcut, taking the count from 1 to 2.
    s.scene->click(s.find("editButton"));
    EXPECT_EQ(edits.count(), 2);
}

TEST(ItemDetailView, ReadOnlyShowsThePlaceAndMoreOnly) {
    DetailScene s(login(), true);
    ASSERT_TRUE(s.page && s.detail);
    // Read-only takes away what would change the item. The same holds in the footer, where the
    // button for the versions goes and the date of the last edit stays.
    EXPECT_EQ(s.topBar(), (QStringList{"placeLabel", "more"}));
    EXPECT_FALSE(s.shows("earlierVersions"));
    EXPECT_TRUE(s.shows("lastEdited"));
    EXPECT_TRUE(s.h.model->prefs()->recent().isEmpty());
    // Ctrl+E does nothing here.
    QSignalSpy edits(s.page, SIGNAL(edit()));
    s.scene->window->requestActivate();
    // The window is active as in the editable case, so a count of 0 is due to the page and not to
    // a key press that never arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.scene->window));
    QTest::keyClick(s.scene->window, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(edits.count(), 0);
}

TEST(ItemDetailView, TheVersionsButtonOpensTheHistorySheetUntilItCloses) {
    DetailScene s(login());
    ASSERT_TRUE(s.page && s.detail);
    // The click goes to the button's position, so the layout has to be finished first.
    s.scene->settle();
    s.scene->click(s.find("earlierVersions"));
    EXPECT_TRUE(s.detail->history());
    // Searched among the page's QObjects, which also reaches objects that are not visual items.
    QObject* sheet = s.page->findChild<QObject*>("historySheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); }));
    // Each flag opens its sheet; closing one clears its flag only.
    s.detail->setShowingQR(true);
    // Opened while the history sheet is still open, so both flags are on when this one is closed.
    QObject* qr = s.page->findChild<QObject*>("wifiQRSheet");
    ASSERT_TRUE(Harness::settle([&] { return qr->property("visible").toBool(); }));
    QMetaObject::invokeMethod(qr, "close");
    // The link runs both ways: the flag opens the sheet, and closing the sheet from its own side
    // has to clear the flag.
    ASSERT_TRUE(Harness::settle([&] { return !s.detail->showingQR(); }));
    EXPECT_TRUE(s.detail->history());
    QMetaObject::invokeMethod(sheet, "close");
    ASSERT_TRUE(Harness::settle([&] { return !s.detail->history(); }));
    // Set again, it opens again.
    s.detail->setHistory(true);
    ASSERT_TRUE(Harness::settle([&] { return sheet->property("visible").toBool(); }));
    // Escape closes it and the other sheets of the page, which take the
    // keyboard as they open.
    s.scene->window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.scene->window));
    // The wait above only saw the sheet become visible. The key press needs it to be open, when it
    // has the keyboard.
    ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); }));
    QTest::keyClick(s.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !s.detail->history(); }));
    s.detail->setShowingQR(true);
    ASSERT_TRUE(Harness::settle([&] { return qr->property("opened").toBool(); }));
    QTest::keyClick(s.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !s.detail->showingQR(); }));
}

// A Wi-Fi item's sheet from "Show QR Code": its name, the instruction, the
// code a second reader takes from the picture, and Return closing it.
TEST(ItemDetailView, TheWifiSheetShowsTheJoinCode) {
    // The state names the pictures. An empty payload means that the sheet is expected without a
    // code, which also changes how the test opens it.
    struct Row {
        const char* state;
        QJsonObject details;
        QString value;
        QString payload;
    };
    const QString long_name(2400, 'n');
    // A colon in the name and a semicolon in the password are escaped with a backslash, since both
    // are separators in the code's text: "correct horse;" becomes "correct horse\;" and the
    // field's own semicolon follows. Security "none" gives T:nopass and no P field, and "wpa2"
    // gives T:WPA. Raw strings keep the backslashes as written.
    const std::vector<Row> rows{
        {"wifi_open_hidden", {{"ssid", "Cafe:Guest"}, {"security", "none"}, {"hidden", "true"}}, "",
         R"(WIFI:T:nopass;S:Cafe\:Guest;H:true;;)"},
        {"wifi_wpa", {{"ssid", "Home Network"}, {"security", "wpa2"}, {"hidden", "false"}}, "correct horse;",
         R"(WIFI:T:WPA;S:Home Network;P:correct horse\;;H:false;;)"},
        // Too long for any code: the row of the code is left out.
        {"wifi_no_code", {{"ssid", long_name}, {"security", "wpa2"}}, "pw", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        // A scene of its own for each row, so the sheet starts out closed every time.
        DetailScene s(login({{"kind", "wifi"}, {"name", "Network"}, {"value", r.value}, {"details", r.details}}));
        ASSERT_TRUE(s.page && s.detail);
        s.scene->settle();
        if (r.payload.isEmpty()) {
            // The long name's card runs past the window.
            s.detail->setShowingQR(true);
        } else {
            // The card's button, not the More menu's item of that name.
            QQuickItem* show = nullptr;
            // More than one item can carry this name inside the card, so the one on screen is
            // taken.
            for (QQuickItem* i : Scene::all(s.find("card_wifiQR"), "showQR"))
                if (i->isVisible()) show = i;
            ASSERT_TRUE(show);
            s.scene->click(show);
            EXPECT_TRUE(s.detail->showingQR());
        }
        QObject* sheet = s.page->findChild<QObject*>("wifiQRSheet");
        ASSERT_TRUE(sheet);
        // Opening may take a few turns, and the sheet's contents are read only after it has
        // finished.
        ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); }));
        EXPECT_EQ(s.text("networkName"), r.details["ssid"].toString());
        EXPECT_EQ(s.text("instruction"), "Point a phone's camera at the code to join this network.");
        EXPECT_TRUE(s.shows("sheetDone"));
        // The network's name and the instruction are expected in every row; the box with the code
        // only where a code can be made.
        EXPECT_EQ(s.shows("codeBox"), !r.payload.isEmpty());
        if (!r.payload.isEmpty()) {
            EXPECT_EQ(s.find("qrCode")->property("text").toString(), r.payload);
            QQuickItem* box = s.find("codeBox");
            QObject* a = attached(box, "QQuickAccessibleAttached");
            ASSERT_TRUE(a);
            EXPECT_EQ(a->property("name").toString(), "QR code for " + r.details["ssid"].toString());
            // Keeps the box within 300 even though the window is 620 wide.
            EXPECT_LE(box->width(), 300);
            // Must come before the reading below, which takes the code from the files written
            // here.
            s.shoot(r.state);
            for (const char* look : {"_light", "_dark"}) {
                const QString path = tb::testing::screenshot_path("item-detail", QString(r.state) + look);
                // Decoding the picture proves that the drawn code is readable in both appearances
                // and that the escapes survive, which the text property alone cannot show.
                EXPECT_EQ(tb::testing::zbar_read_one(path), r.payload) << look;
            }
        } else {
            s.shoot(r.state);
        }
        s.scene->window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(s.scene->window));
        QTest::keyClick(s.scene->window, Qt::Key_Return);
        ASSERT_TRUE(Harness::settle([&] { return !s.detail->showingQR(); }));
        // Checked without another wait: once the flag is cleared, the sheet is already gone.
        EXPECT_FALSE(sheet->property("visible").toBool());
    }
}

// Each scene sits in a block of its own, so it is torn down with its harness before the next one
// is built.
TEST(ItemDetailView, Screenshots) {
    {
        DetailScene s(login());
        ASSERT_TRUE(s.page);
        s.shoot("login");
    }
    {
        DetailScene s(login(), true);
        ASSERT_TRUE(s.page);
        s.shoot("login_read_only");
    }
    {
        // An unknown kind is shown as a setting, and 0 versions leaves the footer without its
        // button.
        DetailScene s(login({{"kind", "gizmo"}, {"name", "feature.flags"}, {"versions", 0}}));
        ASSERT_TRUE(s.page);
        EXPECT_EQ(s.text("kindLabel"), "Setting");
        s.shoot("setting");
    }
}

TEST(ItemDetailView, TheBrowserWindowShowsItWithTheSidebarsVault) {
    Harness h;
    h.fake.fallback("password_strength", Reply::ok(QJsonObject{}));
    // "a" is in both vaults and "b" in W only, so the same item can be opened from W's list and
    // from the list of all items.
    tb::testing::fill(*h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")},
                      {browser_item("a", "Alpha", {{"vaults", QJsonArray{QJsonObject{{"id", "P"}}, QJsonObject{{"id", "W"}}}}}),
                       browser_item("b", "Beta", {{"vault_id", "W"}})});
    h.model->setLoaded(true);
    Scene scene("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }", {1100, 700},
                QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto* browser = tb::testing::find_item(*scene.window, "view")->property("browser").value<BrowserViewModel*>();
    ASSERT_TRUE(browser);
    // Looked up anew on each call, because selecting another item replaces the page and an earlier
    // pointer would be out of date.
    auto page = [&] { return tb::testing::find_item(*scene.window, "detailPage")->property("item").value<QQuickItem*>(); };

    // The section comes before the selection, so the page is made with the vault W that the
    // sidebar shows.
    browser->setSection(SidebarItem::vault("W"));
    browser->select("a");
    // The page appears only after the event loop has handled the selection.
    QCoreApplication::processEvents();
    // A QPointer turns null when the page is deleted, so it can still be compared after the next
    // selection.
    QPointer<QQuickItem> first = page();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), "itemDetail");
    EXPECT_EQ(first->property("inVault").toString(), "W");
    auto* detail = first->property("detail").value<ItemDetailModel*>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->here().id, "W");
    EXPECT_EQ(detail->entry().id(), "a");
    // The page works on the window's own model, not one of its own, which is why the use it
    // records shows up in these preferences.
    EXPECT_EQ(detail->modelObject(), h.model.get());
    ASSERT_TRUE(Harness::settle([&] { return h.model->prefs()->recent() == QStringList{"a"}; }));
    // Leaves a mark on the first page, so that the check for fresh state on the next one can tell
    // the two apart.
    detail->setHistory(true);

    browser->select("b");
    QCoreApplication::processEvents();
    ASSERT_TRUE(page());
    // A different item gets a new page; the old one is not filled with other data, which would
    // carry over open sheets.
    EXPECT_NE(page(), first.data());
    auto* next = page()->property("detail").value<ItemDetailModel*>();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->entry().id(), "b");
    // Fresh state.
    EXPECT_FALSE(next->history());
    EXPECT_EQ(h.model->prefs()->recent(), (QStringList{"b", "a"}));

    // All items: no vault, so the primary one.
    browser->setSection(SidebarItem::section(SidebarItem::Case::all));
    browser->select("a");
    QCoreApplication::processEvents();
    ASSERT_TRUE(page());
    // An empty vault is handed on as it is, and the detail model falls back to P.
    EXPECT_EQ(page()->property("inVault").toString(), "");
    EXPECT_EQ(page()->property("detail").value<ItemDetailModel*>()->here().id, "P");
}

TEST(DetailPageView, AtMost640WideInsetAndCentred) {
    struct Case {
        int width;
        qreal column, x;
    };
    // The column is the window less 28 on each side, but at most 640. At 900 that leaves 844, so
    // it is cut to 640 and centred at (900 - 640) / 2 = 130. At 696 it is exactly 640, the point
    // where the limit begins to apply, and at 500 it is 444.
    const Case cases[] = {{900, 640, 130}, {696, 640, 28}, {500, 444, 28}};
    for (const Case& c : cases) {
        // "a" fills the width and "b" keeps its own 50, so the two show stretching and alignment.
        // Both are 400 high, which makes the content taller than the window's 600.
        Scene scene("DetailPage { objectName: \"page\"; anchors.fill: parent; spacing: 12\n"
                    "  Rectangle { objectName: \"a\"; Layout.fillWidth: true; implicitHeight: 400 }\n"
                    "  Rectangle { objectName: \"b\"; implicitWidth: 50; implicitHeight: 400 } }",
                    {c.width, 600});
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        QQuickItem* column = tb::testing::find_item(*scene.window, "pageColumn");
        ASSERT_TRUE(column);
        EXPECT_EQ(column->width(), c.column) << c.width;
        EXPECT_EQ(column->x(), c.x) << c.width;
        EXPECT_EQ(column->y(), 14);
        QQuickItem* a = scene.item("a");
        QQuickItem* b = scene.item("b");
        EXPECT_EQ(a->width(), c.column);
        // Leading-aligned, 12 apart.
        EXPECT_EQ(b->x(), 0);
        // The height of "a" plus the spacing: 400 + 12.
        EXPECT_EQ(b->y(), 412);
        // Taller than the window: it scrolls to 28 below the last section.
        QQuickItem* scroll = tb::testing::find_item(*scene.window, "pageScroll");
        // 812 is both sections and the gap, 400 + 12 + 400. With 14 above and 28 below the content
        // comes to 854.
        EXPECT_EQ(scroll->property("contentHeight").toReal(), 14 + 812 + 28);
    }
}

}  // namespace item_detail_view_test
