// Pictures of the kit in both appearances, through the screenshot harness.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "fake_clipboard.hpp"
#include "fake_url_opener.hpp"
#include "field_row.hpp"
#include "room_imports.hpp"
#include "screenshot.hpp"

namespace kit_screenshot_test {

using tb::app::Appearance;
using tb::app::kit::FieldActions;

namespace {

// Loads a table of QML snippets and has the screenshot harness shoot each one first light, then
// dark. A row's body is pasted into a generated Window element, built in a new engine, shown,
// hovered if the row asks for it, and then shot. The appearance and the field actions are shared
// by the whole process, so the test installs fakes before the first snippet is built and takes
// them out again at the end. A harness result other than an empty string is a failure, but the
// remaining pictures are still taken.
struct Picture {
    // Names the shot together with the appearance, so "buttons" gives buttons_light and
    // buttons_dark. Two rows with the same name would ask for the same shot twice.
    const char* name;
    // Sets the window's width and height and is also the size passed to the harness, so the two
    // cannot drift apart.
    QSize size;
    // Goes inside the Window element after its own properties. The wrapper supplies the imports
    // and the closing brace, so a body holds only balanced elements.
    const char* body;
    // The object to hover before the picture, if any.
    const char* hover = nullptr;
};

// States are mostly set by property (down, busy, revealed), so no mouse is needed; only field_rows
// asks for a real hover. The buttons grid has six columns that fill from left to right, so a row
// with fewer buttons is padded with one-pixel Items. Outline, for example, has a label, three
// buttons, one filler and the capsule. Without the filler the capsule would slide under "busy" and
// later labels would leave the first column.
const Picture pictures[] = {
    {"buttons", {720, 440}, R"(
GridLayout {
    anchors.fill: parent; anchors.margins: 16
    columns: 6; rowSpacing: 12; columnSpacing: 10
    component Cell: Text { color: Color.secondary; font: TextStyle.caption }
    Cell { text: "" } Cell { text: "normal" } Cell { text: "pressed" } Cell { text: "disabled" } Cell { text: "busy" } Cell { text: "capsule" }
    Cell { text: "Brand" }
    Button { text: "Continue"; ButtonStyle.kind: ButtonStyle.Brand }
    Button { text: "Continue"; ButtonStyle.kind: ButtonStyle.Brand; down: true }
    Button { text: "Continue"; ButtonStyle.kind: ButtonStyle.Brand; enabled: false }
    Button { text: "Saving"; ButtonStyle.kind: ButtonStyle.Brand; ButtonStyle.busy: true; down: true }
    Button { text: "Continue"; ButtonStyle.kind: ButtonStyle.Brand; ButtonStyle.capsule: true }
    Cell { text: "Outline" }
    Button { text: "Cancel"; ButtonStyle.kind: ButtonStyle.Outline }
    Button { text: "Cancel"; ButtonStyle.kind: ButtonStyle.Outline; down: true }
    Button { text: "Cancel"; ButtonStyle.kind: ButtonStyle.Outline; enabled: false }
    Item { implicitWidth: 1 }
    Button { text: "Cancel"; ButtonStyle.kind: ButtonStyle.Outline; ButtonStyle.capsule: true }
    Cell { text: "Borderless" }
    Button { text: "Allow Now"; ButtonStyle.kind: ButtonStyle.Borderless }
    Button { text: "Allow Now"; ButtonStyle.kind: ButtonStyle.Borderless; down: true }
    Button { text: "Allow Now"; ButtonStyle.kind: ButtonStyle.Borderless; enabled: false }
    Item { implicitWidth: 1 } Item { implicitWidth: 1 }
    Cell { text: "Icon" }
    Button { icon.name: "eye"; ButtonStyle.kind: ButtonStyle.Icon }
    Button { icon.name: "eye.slash"; ButtonStyle.kind: ButtonStyle.Icon; down: true }
    Button { icon.name: "arrow.up.right"; ButtonStyle.kind: ButtonStyle.Icon; enabled: false }
    Item { implicitWidth: 1 } Item { implicitWidth: 1 }
    Cell { text: "Danger" }
    Button { text: "Delete"; ButtonStyle.kind: ButtonStyle.Danger }
    Button { text: "Delete"; ButtonStyle.kind: ButtonStyle.Danger; down: true }
    Button { text: "Delete"; ButtonStyle.kind: ButtonStyle.Danger; enabled: false }
    Button { text: "Deleting"; ButtonStyle.kind: ButtonStyle.Danger; ButtonStyle.busy: true }
    Item { implicitWidth: 1 }
    Cell { text: "Card row" }
    Button { text: "Open"; ButtonStyle.kind: ButtonStyle.CardRow; implicitWidth: 90; implicitHeight: 28 }
    Button { text: "Open"; ButtonStyle.kind: ButtonStyle.CardRow; down: true; implicitWidth: 90; implicitHeight: 28 }
    Item { implicitWidth: 1 } Item { implicitWidth: 1 } Item { implicitWidth: 1 }
    Cell { text: "Wide" }
    ColumnLayout {
        Layout.columnSpan: 5; Layout.fillWidth: true; spacing: 8
        Button { text: "Create vault"; ButtonStyle.kind: ButtonStyle.Brand; ButtonStyle.wide: true }
        Button { text: "Sign in instead"; ButtonStyle.kind: ButtonStyle.Outline; ButtonStyle.wide: true; ButtonStyle.capsule: true }
    }
}
)"},
    {"cards", {520, 420}, R"(
ColumnLayout {
    anchors.fill: parent; anchors.margins: 20; spacing: 8
    StartCard {
        Text { text: "Welcome to Tambrel"; font: TextStyle.title2; color: Color.primary; padding: 16 }
        Text { text: "A start card holds whatever it is given."; font: TextStyle.body; color: Color.secondary
               leftPadding: 16; bottomPadding: 16 }
    }
    CardHeading { text: "Login" }
    Card {
        FieldRow { label: "Username"; value: "ann@example.com" }
        FieldRow { label: "Password"; value: "correct-horse-42"; secret: true; remark: "Reused"; remarkIsWarning: true }
        FieldRow { label: "Website"; value: "https://example.com"; link: "https://example.com"; remark: "2 days ago" }
    }
    FormHeading { text: "Form section" }
    Item { Layout.fillHeight: true }
}
)"},
    {"field_rows", {520, 300}, R"(
Card {
    x: 20; y: 20; width: parent.width - 40
    FieldRow { label: "Masked"; value: "aBx-39 tR!"; secret: true }
    FieldRow { label: "Revealed"; value: "aBx-39 tR!"; secret: true; revealed: true }
    FieldRow { objectName: "hovered"; label: "Hovered"; value: "aBx-39 tR!"; secret: true; link: "https://example.com" }
    FieldRow { id: copied; label: "Copied"; value: "ann@example.com"; Component.onCompleted: copied.copy() }
}
)",
     "hovered"},
    {"large_type", {560, 380}, R"(
LargeType { text: "Tr0ub4dor&3-horse_Battery9!sta" }
)"},
    {"controls", {520, 320}, R"(
ColumnLayout {
    x: 20; y: 20; spacing: 12
    RowLayout { spacing: 16; Switch { text: "Lock on sleep"; checked: true } Switch { text: "Menu-bar item" } }
    RowLayout {
        spacing: 12
        TextField { placeholderText: "Search"; TextTraits.literalInput: true }
        TextField { text: "ann@example.com" }
    }
    ComboBox { model: ["10 minutes", "30 minutes", "1 hour"] }
    Button { text: "Plain button" }
    Dialog {
        visible: true; modal: false; x: 260; y: 150; width: 220
        title: "Delete item?"
        standardButtons: Dialog.Cancel | Dialog.Ok
        Text { text: "It moves to the trash."; color: Color.secondary; font: TextStyle.callout }
    }
}
)"},
    {"rings", {200, 60}, R"(
Row {
    anchors.centerIn: parent; spacing: 20
    CountdownRing { remaining: 20; period: 30 }
    CountdownRing { remaining: 4; period: 30 }
    CountdownRing { remaining: 0; period: 30 }
    CountdownRing { remaining: 1; period: 1 }
}
)"},
};

}  // namespace

TEST(KitScreenshots, LightAndDark) {
    // The clipboard is built on the layer and the clock, so both are declared before it and are
    // destroyed after it.
    tb::testing::FakeClipboardLayer layer(nullptr);
    tb::app::ManualClock clock;
    tb::app::Clipboard clipboard(layer, clock, nullptr);
    tb::testing::RecordingUrlOpener opener;
    // Must come before the first snippet is created: the "Copied" field row calls copy() as soon
    // as it completes, inside component.create().
    FieldActions::use(&clipboard, &clock, &opener);
    auto& appearance = Appearance::shared();
    for (const Picture& picture : pictures) {
        for (const bool dark : {false, true}) {
            // Set before the engine exists, so the snippet is built in the wanted appearance from
            // the start.
            appearance.force(dark);
            // A new engine for each shot keeps QML state from one picture out of the next.
            QQmlEngine engine;
            QQmlComponent component(&engine);
            // The two replacements run on the wrapper text alone, before the body is appended, so
            // a percent sign in a body is left as it is. For "rings" the wrapper starts with
            // width: 200; height: 60.
            component.setData(QByteArray("import QtQuick\nimport QtQuick.Layouts\n" TB_ROOM_IMPORTS
                                         "Window { width: %1; height: %2; visible: true; color: Color.page\n")
                                      .replace("%1", QByteArray::number(picture.size.width()))
                                      .replace("%2", QByteArray::number(picture.size.height())) +
                                  picture.body + "\n}\n",
                              QUrl("qrc:/picture.qml"));
            // The caller owns what create() returns. Declared after the engine and the component,
            // root is destroyed before them at the end of the pass. It is null when the snippet
            // does not compile, and the assertion then prints the QML error.
            std::unique_ptr<QObject> root(component.create());
            ASSERT_TRUE(root) << picture.name << ": " << component.errorString().toStdString();
            auto* window = qobject_cast<QQuickWindow*>(root.get());
            ASSERT_TRUE(window);
            // Hovering and shooting need a window that is really on screen, which happens some
            // time after it is created.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            if (picture.hover) {
                // The lookup goes by objectName, not by QML id, so a row to be hovered has to set
                // objectName.
                auto* item = window->findChild<QQuickItem*>(picture.hover);
                ASSERT_TRUE(item) << picture.hover;
                // mouseMove takes window coordinates, so the item's centre is mapped from its own
                // coordinates to the scene first.
                QTest::mouseMove(window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            }
            EXPECT_EQ(tb::testing::shoot(*window, "kit", QString("%1_%2").arg(picture.name, dark ? "dark" : "light"),
                                         picture.size),
                      "");
        }
    }
    // The shared appearance outlives this test; without this, later tests in the process would
    // start in the dark appearance forced last.
    appearance.force(std::nullopt);
    // Runs the manual clock well past the wait started by the copied row while the clipboard and
    // its layer still exist.
    clock.advance(std::chrono::hours(1));
    // The three objects are locals about to be destroyed, so the shared field actions must not
    // keep pointers to them.
    FieldActions::use(nullptr, nullptr, nullptr);
}

}  // namespace kit_screenshot_test
