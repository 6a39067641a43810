// The new-item picker: its two groups of kinds and the arrow keys' move on
// the model, then the page drawn offscreen driven by keys, pointer and
// clicks; pictures under screenshots/picker-passkeys.
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "item_kind.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "new_item_picker.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"

namespace new_item_picker_test {

using tb::app::Appearance;
using tb::app::BrowserViewModel;
using tb::app::ItemKind;
using tb::app::KindGroup;
using tb::app::NewItemPickerModel;
using tb::testing::Scene;

namespace {

const QSize page_size(620, 560);

QStringList raw(const QList<ItemKind>& kinds) {
    QStringList out;
    for (ItemKind k : kinds) out << k.rawValue();
    return out;
}

}  // namespace

TEST(NewItemPickerModel, TwelveRowsInTwoGroupsWithTheirTexts) {
    struct Row {
        const char* group;
        const char* kind;
        const char* label;
        const char* blurb;
    };
    const Row rows[] = {
        {"Everyday", "password", "Login", "Username and password"},
        {"Everyday", "card", "Card", "Credit or debit card"},
        {"Everyday", "identity", "Identity", "Name, address and phone"},
        {"Everyday", "note", "Secure note", "Private text"},
        {"Everyday", "wifi", "Wi-Fi", "Network name and password"},
        {"Everyday", "bank_account", "Bank account", "Account number, IBAN and PIN"},
        {"Everyday", "id_document", "ID document", "Passport, driver's licence or ID card"},
        {"Everyday", "software_license", "Software licence", "Licence key and order details"},
        {"Developer", "api_key", "API key", "A key your programs use"},
        {"Developer", "ssh_key", "SSH key", "A key for ssh and git"},
        {"Developer", "server", "Server", "SSH server or database login"},
        {"Developer", "text", "Setting", "A value your programs read"},
    };
    const QList<KindGroup> groups = ItemKind::creatableGroups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].title, "Everyday");
    EXPECT_EQ(groups[1].title, "Developer");
    // The groups are flattened into pairs of group title and kind, so one index runs through the
    // twelve rows and a kind that moved to the other group shows up as a wrong title.
    QList<std::pair<QString, ItemKind>> shown;
    for (const KindGroup& g : groups)
        for (ItemKind k : g.kinds) shown.append({g.title, k});
    ASSERT_EQ(shown.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(shown[i].first, rows[i].group) << i;
        EXPECT_EQ(shown[i].second.rawValue(), rows[i].kind) << i;
        EXPECT_EQ(shown[i].second.label(), rows[i].label) << i;
        EXPECT_EQ(shown[i].second.blurb(), rows[i].blurb) << i;
        EXPECT_NE(shown[i].second, ItemKind::passkey) << i;
    }
    // The keyboard order runs across both groups; the QML list holds the
    // same kinds.
    EXPECT_EQ(raw(NewItemPickerModel::kinds()), raw(QList<ItemKind>(ItemKind::creatable().begin(), ItemKind::creatable().end())));
    const QVariantList list = NewItemPickerModel::groupList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].toMap().value("title").toString(), "Developer");
    EXPECT_EQ(list[1].toMap().value("kinds").toList().value(0).value<ItemKind>(), ItemKind::apiKey);
}

TEST(NewItemPickerModel, MoveIsClampedWithoutWrapAndStartsAtAnEnd) {
    struct Case {
        const char* name;
        std::optional<ItemKind> from;
        int step;
        ItemKind to;
    };
    // With nothing marked, or a mark on a kind the picker does not list, the step's direction
    // picks the end to start from: down gives password, the first, up gives text, the last. From a
    // listed kind the move stops at the ends, and the step from softwareLicense to apiKey shows
    // that the groups are one sequence for the keys.
    const Case cases[] = {
        {"nothing, down", std::nullopt, 1, ItemKind::password},
        {"nothing, up", std::nullopt, -1, ItemKind::text},
        {"a kind not listed, down", ItemKind::passkey, 1, ItemKind::password},
        {"a kind not listed, up", ItemKind::passkey, -1, ItemKind::text},
        {"first, up", ItemKind::password, -1, ItemKind::password},
        {"last, down", ItemKind::text, 1, ItemKind::text},
        {"across the groups, down", ItemKind::softwareLicense, 1, ItemKind::apiKey},
        {"across the groups, up", ItemKind::apiKey, -1, ItemKind::softwareLicense},
        {"login, down", ItemKind::password, 1, ItemKind::card},
    };
    for (const Case& c : cases) {
        NewItemPickerModel picker;
        picker.setHighlighted(c.from);
        picker.move(c.step);
        EXPECT_EQ(picker.highlighted(), c.to) << c.name;
    }
    NewItemPickerModel picker;
    EXPECT_EQ(picker.highlighted(), ItemKind::password);
    // A new model starts on password, place 0 of the flat order. Eight steps pass the seven other
    // Everyday kinds and land on place 8, the first Developer kind.
    for (int i = 0; i < 8; ++i) picker.move(1);
    EXPECT_EQ(picker.highlightedID(), "api_key");
    // Leaving a row keeps the mark; entering one takes it.
    picker.hover(ItemKind::card, false);
    EXPECT_EQ(picker.highlighted(), ItemKind::apiKey);
    picker.hover(ItemKind::card, true);
    EXPECT_EQ(picker.highlighted(), ItemKind::card);
}

namespace {

// The picker on its own in a window, with spies on its two signals. When the window cannot be
// built the constructor returns early and page, picker and the spies stay null, so a test has to
// assert page before it uses the rest. The checks inside are EXPECT because the fatal ASSERT
// macros return from their function and cannot be used in a constructor.
struct PickerScene {
    std::unique_ptr<Scene> scene;
    QQuickItem* page = nullptr;
    NewItemPickerModel* picker = nullptr;
    std::unique_ptr<QSignalSpy> picks, cancels;

    explicit PickerScene(QSize size = page_size) {
        scene = std::make_unique<Scene>("NewItemPicker { objectName: \"page\"; anchors.fill: parent }", size);
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        page = find("page");
        picker = page->property("picker").value<NewItemPickerModel*>();
        // SIGNAL strings are used because the page is held as a plain QQuickItem, which has no C++
        // member for pick or cancel. The argument type in the string has to match the signal's for
        // the spy to connect.
        picks = std::make_unique<QSignalSpy>(page, SIGNAL(pick(QVariant)));
        cancels = std::make_unique<QSignalSpy>(page, SIGNAL(cancel()));
        // Key presses go to the window's focused item, and that takes an active window. Activation
        // comes asynchronously, so the scene waits for it before a test sends a key.
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    QQuickItem* row(const QString& kind) const { return find(QStringLiteral("kind_") + kind); }
    void key(Qt::Key k) { QTest::keyClick(scene->window, k); }
    QStringList picked() const {
        QStringList out;
        for (const auto& args : *picks) out << args.at(0).value<ItemKind>().rawValue();
        return out;
    }
    // The marked rows, by what they show.
    QStringList marked() const {
        // Asks each row for its own "on" property and not the model, so a mark that fails to reach
        // the drawn page is noticed. The result is in keyboard order and holds labels: "Card", not
        // "card".
        QStringList out;
        for (ItemKind k : NewItemPickerModel::kinds())
            if (row(k.rawValue())->property("on").toBool()) out << k.label();
        return out;
    }
    void shoot(const QString& state) {
        scene->settle();
        // Draws the same state in both appearances, as picker_login_light and picker_login_dark
        // for instance. The forced appearance sits in the shared object, so it is given back at
        // the end, or it would carry over to later tests.
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "picker-passkeys", state + (dark ? "_dark" : "_light"), page_size),
                      "")
                << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
};

QString text_of(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// What the row tells assistive technology about its state.
bool selected_for_accessibility(QQuickItem* item) {
    // The attached Accessible object has a class private to Qt, so it is found among the item's
    // QObject children by class name and read as a property. An item without one counts as not
    // selected.
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child->property("selected").toBool();
    return false;
}

}  // namespace

TEST(NewItemPickerView, HeaderAndTheTwoGroups) {
    PickerScene s;
    ASSERT_TRUE(s.page && s.picker);
    EXPECT_EQ(text_of(s.find("title")), "New Item");
    EXPECT_EQ(text_of(s.find("subtitle")), "What would you like to add?");
    QStringList titles;
    for (QQuickItem* t : Scene::all(s.scene->window->contentItem(), "groupTitle")) titles << text_of(t);
    EXPECT_EQ(titles, (QStringList{"Everyday", "Developer"}));
    // No page colour of its own; 12 between the sections.
    EXPECT_EQ(s.page->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(s.page->property("spacing").toReal(), 12);
    // Rows show the kind's label and blurb; passkey is never offered.
    QQuickItem* card = s.row("card");
    ASSERT_TRUE(card);
    EXPECT_EQ(text_of(card->findChild<QQuickItem*>("kindLabel")), "Card");
    EXPECT_EQ(text_of(card->findChild<QQuickItem*>("kindBlurb")), "Credit or debit card");
    EXPECT_EQ(s.row("passkey"), nullptr);
    EXPECT_EQ(Scene::all(s.scene->window->contentItem(), "rowArea").size(), 12);
    // Only the last rows of the groups have no divider.
    QStringList undivided;
    // Walks the rows in keyboard order, so the two without a divider come out as place 7, which
    // ends Everyday, and place 11, which ends Developer.
    for (ItemKind k : NewItemPickerModel::kinds()) {
        QQuickItem* divider = s.row(k.rawValue())->findChild<QQuickItem*>("divider");
        if (!divider->isVisible()) undivided << k.label();
    }
    EXPECT_EQ(undivided, (QStringList{"Software licence", "Setting"}));
}

TEST(NewItemPickerView, KeysFromTheStart) {
    struct Case {
        const char* name;
        QList<Qt::Key> keys;
        QStringList marked;
        QStringList picked;
        int cancels;
    };
    // QList's count-and-value constructor repeats the key. Eight downs go from Login to place 8,
    // API key; fourteen are three more than the eleven that reach Setting, so the last three have
    // to be held at the end. Escape reports a cancel and no pick, though Card is marked by then.
    const Case cases[] = {
        {"Return at once picks Login", {Qt::Key_Return}, {"Login"}, {"password"}, 0},
        {"eight downs reach the Developer group",
         QList<Qt::Key>(8, Qt::Key_Down) << Qt::Key_Return, {"API key"}, {"api_key"}, 0},
        {"up on the first row stays", {Qt::Key_Up, Qt::Key_Return}, {"Login"}, {"password"}, 0},
        {"down on the last row stays", QList<Qt::Key>(14, Qt::Key_Down), {"Setting"}, {}, 0},
        {"Escape cancels whatever is marked", {Qt::Key_Down, Qt::Key_Escape}, {"Card"}, {}, 1},
    };
    for (const Case& c : cases) {
        // A scene of its own for each case: the mark starts on Login again and the spies start at
        // zero.
        PickerScene s;
        ASSERT_TRUE(s.page) << c.name;
        // Focus is taken when shown: no click first.
        EXPECT_TRUE(s.page->property("focused").toBool()) << c.name;
        for (Qt::Key k : c.keys) s.key(k);
        EXPECT_EQ(s.marked(), c.marked) << c.name;
        EXPECT_EQ(s.picked(), c.picked) << c.name;
        EXPECT_EQ(s.cancels->count(), c.cancels) << c.name;
    }
}

TEST(NewItemPickerView, ReturnPassesOnWhenNothingIsMarked) {
    PickerScene s;
    ASSERT_TRUE(s.page);
    s.picker->setHighlighted(std::nullopt);
    // Sent straight to the page so that the test keeps the event and can read its flag afterwards.
    // A QKeyEvent starts out accepted, so the false below means the page turned it down and
    // something else could still act on it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(s.page, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_TRUE(s.picks->isEmpty());
    // Down then marks the first kind.
    s.key(Qt::Key_Down);
    EXPECT_EQ(s.marked(), QStringList{"Login"});
}

TEST(NewItemPickerView, HoverMarksAndLeavingKeepsTheMark) {
    PickerScene s;
    ASSERT_TRUE(s.page);
    s.scene->hover(s.row("card"));
    EXPECT_EQ(s.marked(), QStringList{"Card"});
    s.scene->leave();
    EXPECT_EQ(s.marked(), QStringList{"Card"});
    // The keys go on from the row the pointer marked: Down from Card gives Identity, the next in
    // order. Pointer and keys share one mark.
    s.key(Qt::Key_Down);
    EXPECT_EQ(s.marked(), QStringList{"Identity"});
    // The marked row carries the selected state, the others none.
    EXPECT_TRUE(selected_for_accessibility(s.row("identity")));
    EXPECT_FALSE(selected_for_accessibility(s.row("card")));
    // A click picks its row, whichever is marked.
    s.scene->clickUnhovered(s.row("note"));
    EXPECT_EQ(s.picked(), QStringList{"note"});
}

TEST(NewItemPickerView, ScrollsOnlyAsFarAsNeeded) {
    // Too short for all twelve rows.
    PickerScene s(QSize(620, 300));
    ASSERT_TRUE(s.page);
    QQuickItem* scroll = s.find("pageScroll");
    ASSERT_TRUE(scroll);
    // Mapped into the scroll view's own coordinates, so the current offset is already in the
    // result: 0 is the view's top edge and its height the bottom edge.
    auto bottom_of = [&](const QString& kind) {
        QQuickItem* r = s.row(kind);
        return r->mapToItem(scroll, QPointF(0, r->height())).y();
    };
    auto top_of = [&](const QString& kind) { return s.row(kind)->mapToItem(scroll, QPointF(0, 0)).y(); };
    // The first rows are in view: no scrolling.
    s.key(Qt::Key_Down);
    EXPECT_EQ(scroll->property("contentY").toReal(), 0);
    for (int i = 0; i < 10; ++i) s.key(Qt::Key_Down);
    EXPECT_EQ(s.marked(), QStringList{"Setting"});
    // The marked row's bottom sits at the view's bottom.
    EXPECT_NEAR(bottom_of("text"), scroll->height(), 0.5);
    const qreal down = scroll->property("contentY").toReal();
    EXPECT_GT(down, 0);
    // Up one row that is still in view: no scrolling.
    s.key(Qt::Key_Up);
    EXPECT_EQ(scroll->property("contentY").toReal(), down);
    // Server is marked after the single Up, and these ten go on to Login, place 0. Coming from
    // below, the row is lined up with the view's top edge instead of its bottom.
    for (int i = 0; i < 10; ++i) s.key(Qt::Key_Up);
    EXPECT_EQ(s.marked(), QStringList{"Login"});
    EXPECT_NEAR(top_of("password"), 0, 0.5);
}

TEST(NewItemPickerView, Screenshots) {
    {
        PickerScene s;
        ASSERT_TRUE(s.page);
        s.scene->leave();
        s.shoot("picker_login");
    }
    {
        PickerScene s;
        ASSERT_TRUE(s.page);
        s.scene->hover(s.row("card"));
        EXPECT_EQ(s.marked(), QStringList{"Card"});
        s.shoot("picker_card_hovered");
    }
}

TEST(NewItemPickerView, InTheBrowserWindowTheKeysOpenTheEditor) {
    // Declared before the scene, which gets a bare pointer to the model: locals are destroyed in
    // reverse order, so the scene is gone before the model it draws.
    tb::testing::Harness h;
    tb::testing::fill(*h.model, {tb::testing::browser_vault("P", "Personal", true)}, {tb::testing::browser_item("a", "Alpha")});
    h.model->setLoaded(true);
    Scene scene("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }", {1100, 700},
                QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto* browser = tb::testing::find_item(*scene.window, "view")->property("browser").value<BrowserViewModel*>();
    ASSERT_TRUE(browser);
    scene.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));
    // Looked up afresh on each call, since detailPage holds another item once the browser's state
    // changes. The item may be null for a while, which the first wait checks for.
    auto page = [&] { return tb::testing::find_item(*scene.window, "detailPage")->property("item").value<QQuickItem*>(); };
    browser->newItemButton();
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return page() && page()->objectName() == "newItemPicker"; }));
    // The page has the keys without a click: Down marks Card, Return
    // opens the editor on a new card.
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return page()->property("focused").toBool(); }));
    QTest::keyClick(scene.window, Qt::Key_Down);
    QTest::keyClick(scene.window, Qt::Key_Return);
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return browser->editing().has_value(); }));
    // The key names the kind picked and the vault: card from the one Down, and P as the only vault
    // in the model.
    EXPECT_EQ(browser->editing()->key(), "edit-new/card/P");
    EXPECT_FALSE(browser->choosing());
}

}  // namespace new_item_picker_test
