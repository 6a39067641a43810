import QtQuick
import QtQuick.Templates as T
import Tambrel
import Tambrel.Kit

// A sheet of the detail page, open while its flag is: closing it by Done
// or Escape emits dismissed, and the page then clears the flag. Its
// content is the stand-in of the sheet named by name until that sheet is
// built.
T.Popup {
    id: sheet

    property string name
    property var entry
    // The page's flag: true opens the sheet, false closes it.
    property bool presented
    signal dismissed()

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 520
    height: 620
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    background: ContinuousRect {
        radius: 12
        color: Color.page
        borderWidth: 1
        borderColor: Color.separator
    }
    T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }
    contentItem: Item {
        StandIn {
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bar.top }
            name: sheet.name
            detail: sheet.entry && typeof sheet.entry.raw.name === "string" ? sheet.entry.raw.name : ""
        }
        Item {
            id: bar
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 52
            Button {
                objectName: "sheetDone"
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                text: qsTr("Done")
                ButtonStyle.kind: ButtonStyle.Brand
                onClicked: sheet.close()
            }
        }
    }
    onClosed: dismissed()
}
