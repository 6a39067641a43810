// The kit's sheet: centred and modal on the window, Escape cancels, Return
// presses the default button only while it may, a press outside closes
// nothing, and the spinner in place of the button while busy.
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"

namespace sheet_view_test {

using tb::app::Appearance;
using tb::testing::Scene;

namespace {

// Puts a 320 by 200 Sheet in a 640 by 400 window and drives it with key and mouse events to check
// its place, its buttons and its keys. The QML handlers only count the cancelled and accepted
// signals and don't close the sheet, so one opened sheet can take a whole series of presses. The
// tests read the counters and the opened flag back as properties, and make a scene of their own so
// that counting starts at zero. open() has to come before the first press.
struct SheetScene {
    Scene scene{R"(
Item {
    anchors.fill: parent
    Sheet {
        id: sheet
        objectName: "sheet"
        width: 320
        height: 200
        title: "Rename"
        cancelText: "Cancel"
        actionText: "Save"
        property int cancels: 0
        property int accepts: 0
        onCancelled: cancels++
        onAccepted: accepts++
        TextField { objectName: "field"; anchors.centerIn: parent; width: 200; placeholderText: "Name" }
    }
}
)",
                {640, 400}};
    // Read by property name from here on: a misspelt name would give 0 or false, not an error.
    QObject* sheet() const { return scene.window->findChild<QObject*>("sheet"); }
    // The first match in the visual tree, hidden items included, so a test can ask isVisible() of
    // a button that isn't shown. Null when no item has the name.
    QQuickItem* item(const QString& name) const {
        const auto found = Scene::all(scene.window->contentItem(), name);
        return found.isEmpty() ? nullptr : found.front();
    }
    int cancels() const { return sheet()->property("cancels").toInt(); }
    int accepts() const { return sheet()->property("accepts").toInt(); }
    bool opened() const { return sheet()->property("opened").toBool(); }
    void key(Qt::Key k) {
        QTest::keyClick(scene.window, k);
        QCoreApplication::processEvents();
    }
    void open() {
        QMetaObject::invokeMethod(sheet(), "open");
        ASSERT_TRUE(tb::testing::until([&] { return opened(); }));
        // Positions are measured after this, so the opening animation has to be over.
        scene.settle();
    }
};

}  // namespace

TEST(SheetView, CentredModalAndOnlyItsButtonsCloseIt) {
    SheetScene s;
    ASSERT_TRUE(s.scene.window) << s.scene.error.toStdString();
    s.open();
    QQuickItem* body = s.item("sheetBody");
    ASSERT_TRUE(body);
    const QPointF corner = body->mapToScene({0, 0});
    EXPECT_EQ(corner.x(), (640 - 320) / 2);
    // The sheet's top is at (400 - 200) / 2 = 100 and its body begins 48 lower, at 148, which
    // leaves the body 152 of the 200 in height.
    EXPECT_EQ(corner.y(), (400 - 200) / 2 + 48);
    EXPECT_EQ(body->height(), 200 - 48);
    EXPECT_EQ(s.item("sheetTitle")->property("text").toString(), "Rename");

    // A press outside closes nothing and reaches nothing.
    QTest::mouseClick(s.scene.window, Qt::LeftButton, {}, {10, 10});
    // The sheet spans 160 to 480 across and 100 to 300 down, so the point 10, 10 is well outside
    // it.
    EXPECT_TRUE(s.opened());
    EXPECT_EQ(s.cancels() + s.accepts(), 0);

    // Escape cancels, Return accepts, also from inside a text field; the
    // owner closes the sheet.
    s.key(Qt::Key_Escape);
    EXPECT_EQ(s.cancels(), 1);
    EXPECT_TRUE(s.opened());
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.accepts(), 1);
    s.item("field")->forceActiveFocus();
    s.key(Qt::Key_Return);
    // Return and the keypad's Enter are different key codes in Qt; each must accept once, which
    // takes the count from 1 to 3.
    s.key(Qt::Key_Enter);
    EXPECT_EQ(s.accepts(), 3);
    s.scene.click(s.item("sheetCancel"));
    EXPECT_EQ(s.cancels(), 2);
    s.scene.click(s.item("sheetAction"));
    EXPECT_EQ(s.accepts(), 4);
}

TEST(SheetView, TheDefaultActionWaitsWhileDisabledOrBusy) {
    SheetScene s;
    ASSERT_TRUE(s.scene.window) << s.scene.error.toStdString();
    s.open();
    s.sheet()->setProperty("actionEnabled", false);
    s.key(Qt::Key_Return);
    s.scene.click(s.item("sheetAction"));
    EXPECT_EQ(s.accepts(), 0);

    // Enabled again, so that busy alone holds the action back below.
    s.sheet()->setProperty("actionEnabled", true);
    s.sheet()->setProperty("busy", true);
    EXPECT_TRUE(s.item("sheetSpinner")->isVisible());
    EXPECT_FALSE(s.item("sheetAction")->isVisible());
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.accepts(), 0);
    // Escape still cancels.
    s.key(Qt::Key_Escape);
    EXPECT_EQ(s.cancels(), 1);

    s.sheet()->setProperty("busy", false);
    s.key(Qt::Key_Return);
    // Exactly 1: the presses made while disabled or busy were dropped, not kept for later.
    EXPECT_EQ(s.accepts(), 1);

    // Without texts, no buttons.
    s.sheet()->setProperty("cancelText", "");
    s.sheet()->setProperty("actionText", "");
    // The action is enabled and not busy at this point, so the empty text alone hides its button,
    // and Return must then do nothing either.
    EXPECT_FALSE(s.item("sheetCancel")->isVisible());
    EXPECT_FALSE(s.item("sheetAction")->isVisible());
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.accepts(), 1);
}

TEST(SheetView, Pictures) {
    SheetScene s;
    ASSERT_TRUE(s.scene.window) << s.scene.error.toStdString();
    s.open();
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        s.scene.settle();
        EXPECT_EQ(tb::testing::shoot(*s.scene.window, "kit", dark ? "sheet_dark" : "sheet_light", {640, 400}), "");
    }
    // Appearance is shared by the whole process; left forced, later tests would be drawn dark.
    Appearance::shared().force(std::nullopt);
}

}  // namespace sheet_view_test
