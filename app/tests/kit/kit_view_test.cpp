// The kit's views offscreen: field rows, buttons, cards, large type, and
// their pictures in both appearances.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "appearance.hpp"
#include "brand_color.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "fake_clipboard.hpp"
#include "fake_url_opener.hpp"
#include "field_row.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"

namespace kit_view_test {

using namespace std::chrono_literals;
using tb::app::Appearance;
using tb::app::BrandColor;
using tb::app::Clipboard;
using tb::app::ManualClock;
using tb::app::kit::FieldActions;
using tb::testing::FakeClipboardLayer;
using tb::testing::RecordingUrlOpener;
using tb::testing::Scene;

namespace {

// The entries of the row's context menu, opened with a right click.
QStringList menu_texts(Scene& scene, const char* row) {
    // The click lands on the row itself, and the menu is then looked up by objectName among the
    // row's descendants.
    scene.click(scene.item(row), Qt::RightButton);
    QObject* menu = scene.item(row)->findChild<QObject*>("menu");
    QStringList texts;
    // With no menu, or one that did not open, the list stays empty and the caller's comparison
    // fails with a readable difference.
    if (!menu || !menu->property("visible").toBool()) return texts;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* entry = nullptr;
        // The menu is known here only as a QObject, so its method is called by name. The entry
        // stays null if the call fails, and hidden entries are skipped, so the list holds what a
        // user would see.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        if (entry && entry->isVisible()) texts << entry->property("text").toString();
    }
    // An open menu would be in the way of the next click in the same scene; the event pass after
    // it lets the closing be handled.
    QMetaObject::invokeMethod(menu, "close");
    QCoreApplication::processEvents();
    return texts;
}

const QString ten_bullets(10, QChar(0x2022));

}  // namespace

// Three secrets of 7, 0 and 200 characters must look alike while hidden. One of them is then
// revealed and hidden again.
TEST(FieldRowView, SecretIsTenBulletsAndHiddenUntilRevealed) {
    Scene scene(R"(
ColumnLayout {
    width: 600
    FieldRow { objectName: "pw"; label: "Password"; value: "aBx-39 "; secret: true }
    FieldRow { objectName: "empty"; label: "PIN"; value: ""; secret: true }
    FieldRow { objectName: "long"; label: "Key"; value: "k".repeat(200); secret: true }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    for (const char* name : {"pw", "empty", "long"}) {
        EXPECT_EQ(scene.item(name, "mask")->property("text").toString(), ten_bullets) << name;
        EXPECT_TRUE(scene.item(name, "mask")->isVisible()) << name;
        EXPECT_FALSE(scene.item(name, "coloredValue")->isVisible()) << name;
        // Assistive technology must not get the secret either, so the text offered to it follows
        // the mask and not the value.
        EXPECT_EQ(scene.item(name)->property("accessibleValue").toString(), "Hidden") << name;
    }
    QQuickItem* row = scene.item("pw");
    // The trailing buttons take clicks only while the row is hovered; without this the click would
    // go to the row and copy the secret.
    scene.hover(scene.item("pw", "reveal"));
    scene.click(scene.item("pw", "reveal"));
    EXPECT_TRUE(row->property("revealed").toBool());
    EXPECT_EQ(row->property("accessibleValue").toString(), "aBx-39 ");
    // The revealed property and the accessible value are checked right after the click, but what
    // is drawn only once the scene has settled.
    scene.settle();
    EXPECT_FALSE(scene.item("pw", "mask")->isVisible());
    EXPECT_TRUE(scene.item("pw", "coloredValue")->isVisible());
    EXPECT_EQ(scene.item("pw", "coloredValue")->property("text").toString(), "aBx-39 ");
    EXPECT_EQ(scene.layer.changeCount(), 0) << "revealing copies nothing";
    // The pointer is still over the button, so the second click needs no new hover and switches
    // the row back.
    scene.click(scene.item("pw", "reveal"));
    EXPECT_EQ(row->property("accessibleValue").toString(), "Hidden");
}

TEST(FieldRowView, OnlySecretsOfferRevealAndLargeTypeOnlyLinksOpen) {
    Scene scene(R"(
ColumnLayout {
    width: 600
    FieldRow { objectName: "plain"; label: "Username"; value: "ann"; mono: true }
    FieldRow { objectName: "site"; label: "Website"; value: "example.com"; link: "https://example.com/a?b=1" }
    FieldRow { objectName: "pw"; label: "Password"; value: "x"; secret: true }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    // The items for reveal, open and mask exist in a plain row too; they are only invisible, so
    // they can be looked up without a null result.
    EXPECT_FALSE(scene.item("plain", "reveal")->isVisible());
    EXPECT_FALSE(scene.item("plain", "open")->isVisible());
    EXPECT_FALSE(scene.item("plain", "mask")->isVisible());
    EXPECT_EQ(scene.item("plain", "plainValue")->property("text").toString(), "ann");
    EXPECT_EQ(scene.item("plain")->property("accessibleValue").toString(), "ann");
    // The copy entry carries the row's own label. Reveal and large type appear for the secret
    // alone, and opening in the browser only for the row with a link.
    EXPECT_EQ(menu_texts(scene, "plain"), QStringList{"Copy Username"});
    EXPECT_EQ(menu_texts(scene, "site"), (QStringList{"Copy Website", "Open in Browser"}));
    EXPECT_EQ(menu_texts(scene, "pw"), (QStringList{"Copy Password", "Reveal", "Show in Large Type"}));
    EXPECT_EQ(scene.layer.changeCount(), 0) << "opening the menu copies nothing";

    scene.hover(scene.item("site", "open"));
    scene.click(scene.item("site", "open"));
    // Stops the test when nothing was opened, since the next line reads the first element.
    ASSERT_EQ(scene.opener.opened.size(), 1);
    EXPECT_EQ(scene.opener.opened[0], QUrl("https://example.com/a?b=1"));
    // The click on the open button must not reach the row below it, which would copy the value.
    EXPECT_EQ(scene.layer.changeCount(), 0);
}

TEST(FieldRowView, TrailingButtonsTakeClicksOnlyOnHover) {
    Scene scene(R"(
ColumnLayout {
    width: 600
    FieldRow { objectName: "pw"; label: "Password"; value: "hunter2"; secret: true }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* row = scene.item("pw");
    QQuickItem* reveal = scene.item("pw", "reveal");
    // Starts with the pointer away from the row, because the first half is about a row that is not
    // hovered.
    scene.leave();
    EXPECT_FALSE(row->property("hovering").toBool());
    // The buttons are hidden by opacity, not removed, so the row's layout does not jump when the
    // pointer arrives.
    EXPECT_EQ(scene.item("pw", "trailing")->opacity(), 0);
    EXPECT_GT(reveal->width(), 0) << "hidden buttons keep their place";
    // Clicks where the button is without hovering first. The click has to fall through to the row,
    // which copies its value and stays masked.
    scene.clickUnhovered(reveal);
    EXPECT_FALSE(row->property("revealed").toBool()) << "the click reached the row";
    EXPECT_EQ(scene.layer.text(), "hunter2");
    // A copied secret must be marked as such on the clipboard.
    EXPECT_TRUE(scene.layer.secretHint());
    EXPECT_TRUE(row->property("copied").toBool());

    // Two seconds outlast the 1.4 s during which a row shows that it was copied. Otherwise the
    // flag from the first click would still be set when the reveal click is checked below.
    scene.clock.advance(2s);
    // Taken as a baseline, so the checks below count only the copies made from here on.
    const auto copies = scene.layer.changeCount();
    scene.hover(reveal);
    EXPECT_TRUE(row->property("hovering").toBool());
    scene.click(reveal);
    EXPECT_TRUE(row->property("revealed").toBool()) << "the click reached the button";
    EXPECT_EQ(scene.layer.changeCount(), copies);
    EXPECT_FALSE(row->property("copied").toBool());
    // Still hovered, so the copy button gets the click itself; exactly one more copy shows that
    // the row did not handle it as well.
    scene.click(scene.item("pw", "copy"));
    EXPECT_EQ(scene.layer.changeCount(), copies + 1);
    EXPECT_TRUE(row->property("copied").toBool());
}

// The first copy starts a wait of 1.4 s, and a second copy within it neither restarts nor extends
// it. The manual clock makes the edge exact: copies at 0 and 1000 ms, still set at 1399 ms,
// cleared at 1400 ms.
TEST(FieldRowView, CopiedEndsWithTheFirstCopysWait) {
    Scene scene(R"(
ColumnLayout {
    width: 600
    FieldRow { objectName: "user"; label: "Username"; value: "ann" }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* row = scene.item("user");
    scene.leave();
    scene.click(scene.item("user", "plainValue"));
    EXPECT_TRUE(row->property("copied").toBool());
    scene.clock.advance(1000ms);
    scene.click(scene.item("user", "plainValue"));
    // The second click does reach the clipboard; only the wait is left as it was.
    EXPECT_EQ(scene.layer.changeCount(), 2);
    scene.clock.advance(399ms);
    EXPECT_TRUE(row->property("copied").toBool());
    scene.clock.advance(1ms);
    EXPECT_FALSE(row->property("copied").toBool()) << "1.4 s after the first copy";
    // Brings the clock to 2400 ms, where a wait started by the second copy would have ended.
    scene.clock.advance(1000ms);
    EXPECT_FALSE(row->property("copied").toBool()) << "the second wait does not bring it back";
}

TEST(FieldRowView, RemarkFollowsTheLabelInItsColour) {
    Scene scene(R"(
ColumnLayout {
    width: 600
    FieldRow { objectName: "warn"; label: "Password"; value: "x"; remark: "Reused"; remarkIsWarning: true }
    FieldRow { objectName: "note"; label: "Password"; value: "x"; remark: "Reused" }
    FieldRow { objectName: "none"; label: "Password"; value: "x" }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto& colors = BrandColor::shared();
    QQuickItem* warn = scene.item("warn", "remark");
    EXPECT_TRUE(warn->isVisible());
    // The row puts a middle dot and a space before the remark, so callers pass the bare text.
    EXPECT_EQ(warn->property("text").toString(), QString::fromUtf8("\xC2\xB7 Reused"));
    // Items keep colours to 8 bits.
    EXPECT_EQ(warn->property("color").value<QColor>().rgba(), colors.orange().rgba());
    // Positions are relative to the parent, so this relies on label and remark sitting in the same
    // one. The remark must start to the right of the label's end.
    EXPECT_GT(warn->x(), scene.item("warn", "label")->x() + scene.item("warn", "label")->width());
    // The same text without the warning flag takes the quieter tertiary colour.
    EXPECT_EQ(scene.item("note", "remark")->property("color").value<QColor>().rgba(), colors.tertiary().rgba());
    EXPECT_FALSE(scene.item("none", "remark")->isVisible());
}

// Busy does not mean the same for both kinds: a brand button drops clicks while busy, a danger
// button still reports them. The counters on the column show which handlers ran.
TEST(ButtonStyleView, BusyBrandIgnoresClicksBusyDangerTakesThem) {
    Scene scene(R"(
Column {
    property int brandClicks: 0
    property int busyBrandClicks: 0
    property int busyDangerClicks: 0
    objectName: "column"
    spacing: 10
    Button { objectName: "brand"; text: "Save"; ButtonStyle.kind: ButtonStyle.Brand; onClicked: parent.brandClicks++ }
    Button { objectName: "busyBrand"; text: "Save"; ButtonStyle.kind: ButtonStyle.Brand; ButtonStyle.busy: true
             onClicked: parent.busyBrandClicks++ }
    Button { objectName: "busyDanger"; text: "Delete"; ButtonStyle.kind: ButtonStyle.Danger; ButtonStyle.busy: true
             onClicked: parent.busyDangerClicks++ }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    for (const char* name : {"brand", "busyBrand", "busyDanger"}) scene.click(scene.item(name));
    QQuickItem* column = scene.item("column");
    EXPECT_EQ(column->property("brandClicks").toInt(), 1);
    EXPECT_EQ(column->property("busyBrandClicks").toInt(), 0);
    EXPECT_EQ(column->property("busyDangerClicks").toInt(), 1);
    // Pressed and busy, a brand button neither shrinks nor darkens.
    QQuickItem* busy = scene.item("busyBrand");
    // Press and release are sent separately so that the scale can be read while the button is held
    // down.
    QTest::mousePress(scene.window, Qt::LeftButton, Qt::NoModifier, Scene::centre(busy));
    scene.settle();
    EXPECT_EQ(busy->scale(), 1);
    // Released before the next press, so that the second button is tested with the mouse up.
    QTest::mouseRelease(scene.window, Qt::LeftButton, Qt::NoModifier, Scene::centre(busy));
    QQuickItem* brand = scene.item("brand");
    QTest::mousePress(scene.window, Qt::LeftButton, Qt::NoModifier, Scene::centre(brand));
    scene.settle();
    // The control for the check above: a brand button that is not busy does shrink to 0.98 when
    // held, so a scale of 1 really comes from being busy.
    EXPECT_NEAR(brand->scale(), 0.98, 1e-6);
    QTest::mouseRelease(scene.window, Qt::LeftButton, Qt::NoModifier, Scene::centre(brand));
}

// A borderless button is its label in the brand colour: no fill or frame
// drawn, and it still takes clicks.
TEST(ButtonStyleView, BorderlessIsTheBrandLabelAlone) {
    Scene scene(R"(
Column {
    property int clicks: 0
    objectName: "column"
    spacing: 10
    Button { objectName: "borderless"; text: "Allow Now"; ButtonStyle.kind: ButtonStyle.Borderless; onClicked: parent.clicks++ }
    Button { objectName: "off"; text: "Allow Now"; ButtonStyle.kind: ButtonStyle.Borderless; enabled: false }
    Button { objectName: "outline"; text: "Refuse"; ButtonStyle.kind: ButtonStyle.Outline }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto& colors = tb::app::BrandColor::shared();
    // Finds the text item by what it shows. It returns null when nothing matches, which is why the
    // three labels are asserted before their colours are read.
    auto label = [&](const char* name) {
        for (QQuickItem* t : Scene::all(scene.item(name), ""))
            if (t->property("text").toString() == "Allow Now" || t->property("text").toString() == "Refuse")
                return t;
        // The cast gives this return the same type as the one in the loop; a lambda's deduced
        // return type needs them to agree.
        return static_cast<QQuickItem*>(nullptr);
    };
    // The fill and frame of the button, whether drawn.
    auto drawn = [&](const char* name) { return Scene::visible(Scene::all(scene.item(name), "shape")); };
    ASSERT_TRUE(label("borderless") && label("off") && label("outline"));
    EXPECT_EQ(label("borderless")->property("color").value<QColor>().rgba(), colors.brand().rgba());
    // The disabled button must not pass for an active one, so its label has to leave the brand
    // colour.
    EXPECT_NE(label("off")->property("color").value<QColor>().rgba(), colors.brand().rgba());
    EXPECT_EQ(drawn("borderless"), 0);
    // The outline button shows that a drawn "shape" is found and counted; without it, the zero
    // above would also pass if the item had another name.
    EXPECT_EQ(drawn("outline"), 1);
    scene.click(scene.item("borderless"));
    EXPECT_EQ(scene.item("column")->property("clicks").toInt(), 1);
}

TEST(CardView, DividersBetweenRowsAndNothingWithoutRows) {
    Scene scene(R"(
ColumnLayout {
    width: 600
    Card { objectName: "none"; Repeater { model: 0; FieldRow { label: "A"; value: "a" } } }
    Card { objectName: "one"; FieldRow { label: "A"; value: "a" } }
    Card { objectName: "three"
        FieldRow { label: "A"; value: "a" }
        FieldRow { label: "B"; value: "b" }
        FieldRow { label: "C"; value: "c" }
    }
    Card { objectName: "repeated"; Repeater { model: 3; FieldRow { required property int index; label: "R"; value: "r" + index } } }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    // A card whose repeater yields no rows draws no panel and takes no height, so an empty section
    // leaves no gap.
    EXPECT_EQ(Scene::visible(Scene::all(scene.item("none"), "panel")), 0);
    EXPECT_EQ(scene.item("none")->height(), 0);
    EXPECT_EQ(Scene::visible(Scene::all(scene.item("one"), "panel")), 1);
    EXPECT_EQ(Scene::visible(Scene::all(scene.item("one"), "divider")), 0);
    // Dividers stand between rows, so three rows have two.
    EXPECT_EQ(Scene::visible(Scene::all(scene.item("three"), "divider")), 2);
    // Rows made by a Repeater count like written ones, and the Repeater itself must not count as a
    // row, or there would be a third line.
    EXPECT_EQ(Scene::visible(Scene::all(scene.item("repeated"), "divider")), 2);
    // The panel follows the appearance without being rebuilt.
    auto& appearance = Appearance::shared();
    // value(0) gives null on an empty list where indexing would be invalid, and the assertion
    // below then reports it.
    QQuickItem* panel = Scene::all(scene.item("one"), "panel").value(0);
    ASSERT_TRUE(panel);
    // The same panel pointer is read after both changes, so the colour has to be updated in place.
    appearance.force(true);
    EXPECT_EQ(panel->property("color").value<QColor>(), QColor(44, 44, 46));
    appearance.force(false);
    EXPECT_EQ(panel->property("color").value<QColor>(), QColor(255, 255, 255));
    // Lifts the forced appearance on the shared object, so that later tests do not inherit it.
    appearance.force(std::nullopt);
    // Each divider lies at the foot of a row and is inset from the leading edge.
    for (QQuickItem* divider : Scene::all(scene.item("three"), "divider")) {
        EXPECT_EQ(divider->x(), 14);
        // The inset is on the leading side only: the line starts at 14 and runs to the card's far
        // edge, so a card 600 wide has a line of 586.
        EXPECT_EQ(divider->width(), scene.item("three")->width() - 14);
    }
}

TEST(CardView, ARowAddedByARepeaterBeforeASiblingGetsItsDividerInPlace) {
    Scene scene(R"(
Card {
    objectName: "card"
    width: 600
    ListModel { id: rows; ListElement { name: "a" } }
    Repeater { model: rows; FieldRow { objectName: "repeatedRow"; required property string name; label: name; value: name } }
    FieldRow { objectName: "last"; label: "Last"; value: "z" }
    function add() { rows.append({ name: "b" }) }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* card = scene.item("card");
    // The new row is created after "last" already exists but belongs above it. Dividers placed by
    // order of creation would end up under the wrong rows.
    QMetaObject::invokeMethod(card, "add");
    // Lets the layout and any delayed work finish before positions are read.
    scene.settle();
    QCoreApplication::processEvents();
    const auto repeated = Scene::all(card, "repeatedRow");
    ASSERT_EQ(repeated.size(), 2);
    QList<qreal> feet, lines;
    // The divider lies on the last pixel line inside its row: a row at y 0 with height 50 would
    // have it at 49.
    for (QQuickItem* row : repeated) feet << row->y() + row->height() - 1;
    // Hidden dividers are skipped, since a row may own one that is not drawn.
    for (QQuickItem* divider : Scene::all(card, "divider"))
        if (divider->isVisible()) lines << divider->y();
    // Sorted from top to bottom, because the order in which dividers are found need not be their
    // order on screen.
    std::sort(lines.begin(), lines.end());
    // One line under each repeated row, none under the last row.
    EXPECT_EQ(lines, feet);
}

TEST(LargeTypeView, OneNumberedCellPerCharacterOnlyInView) {
    Scene scene(R"(
Row {
    LargeType { objectName: "short"; text: "aBx-39 \u{1F44D}\u{1F3FD}e\u0301#1z" }
    LargeType { objectName: "long"; text: "x".repeat(10000) }
}
)",
                {1120, 440});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    const auto cells = Scene::all(scene.item("short"), "cell");
    // Seven cells for "aBx-39 " with its space, one for the thumb with its skin tone, one for e
    // with its accent, and three for "#1z" make 12.
    ASSERT_EQ(cells.size(), 12);
    QStringList numbers;
    // Reaches the number by position, as the last child of the cell's last child. A change to the
    // order of items inside a cell breaks this line, even if the view looks the same.
    for (QQuickItem* cell : cells) numbers << cell->childItems().last()->childItems().last()->property("text").toString();
    numbers.sort(Qt::CaseInsensitive);
    // Sorts by value, since as text "10" would come before "2". Sorting at all is needed because
    // cells need not be found in reading order.
    std::sort(numbers.begin(), numbers.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));

    QQuickItem* tall = scene.item("long");
    // Of 10000 characters only a small part may have cells, or a long value would make the view
    // slow to open.
    const int created = int(Scene::all(tall, "cell").size());
    EXPECT_GT(created, 0);
    EXPECT_LT(created, 100) << "only the cells in view exist";
    // However long the text, the view stops growing at this height, which fits the 440 high
    // window; the rest is reached by scrolling.
    EXPECT_EQ(tall->height(), 420);
    QQuickItem* grid = tall->property("grid").value<QQuickItem*>();
    EXPECT_GT(grid->property("contentHeight").toReal(), grid->height()) << "the grid scrolls";
    QQuickItem* done = scene.item("long", "done");
    // Maps the button's lower edge into the view's own coordinates, so that it can be compared
    // with the view's height wherever the button is nested.
    const QPointF foot = done->mapToItem(tall, QPointF(0, done->height()));
    EXPECT_LE(foot.y(), tall->height()) << "Done stays in view";
    // Short text does not shrink the view below this height.
    EXPECT_GE(scene.item("short")->height(), 200);
}

TEST(LargeTypeView, ReturnPressesDone) {
    Scene scene(R"(
LargeType { objectName: "view"; text: "abc"; property int dismissals: 0; onDismissed: dismissals++ }
)",
                {560, 300});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* view = scene.item("view");
    // Key events go to the item with active focus, so without this Return would not reach the
    // view.
    view->forceActiveFocus();
    QTest::keyClick(scene.window, Qt::Key_Return);
    EXPECT_EQ(view->property("dismissals").toInt(), 1);
    // Return and the click must both dismiss exactly once; the counter is not reset, so the second
    // one brings it to 2.
    scene.click(scene.item("view", "done"));
    EXPECT_EQ(view->property("dismissals").toInt(), 2);
}

TEST(FieldRowView, LargeTypeSheetOpensFromTheMenuAndDoneClosesIt) {
    Scene scene(R"(
ColumnLayout {
    width: 600
    FieldRow { objectName: "pw"; label: "Password"; value: "s3cret"; secret: true }
}
)",
                {700, 500});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* row = scene.item("pw");
    // Sets the property directly instead of clicking through the context menu, so this covers the
    // sheet and not the menu entry.
    row->setProperty("largeType", true);
    // Real time, not the manual clock: the sheet opens through the event loop, which has to run
    // for a moment.
    QTest::qWait(50);
    QObject* sheet = row->findChild<QObject*>("sheet");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->property("visible").toBool());
    auto* overlay = scene.window->contentItem();
    // The sheet is shown above the window's content and not inside the row's items, so Done is
    // searched for from the parent of the content item, or from the content item when it has none.
    QList<QQuickItem*> dones = Scene::all(overlay->parentItem() ? overlay->parentItem() : overlay, "done");
    ASSERT_FALSE(dones.isEmpty());
    scene.click(dones.first());
    QTest::qWait(50);
    // Closing the sheet has to clear the property on the row as well, or setting it to true again
    // would change nothing and the sheet could not be reopened.
    EXPECT_FALSE(row->property("largeType").toBool());
    EXPECT_FALSE(row->property("revealed").toBool()) << "large type leaves the row masked";
}

}  // namespace kit_view_test
