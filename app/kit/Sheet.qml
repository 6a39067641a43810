import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

// A modal sheet centred on the window: a toolbar with the cancel button at
// the left, the title and the default button at the right, then the
// content. Escape cancels, Return presses the default button while it is
// enabled; a press outside closes nothing. busy puts a spinner in place of
// the default button. Set width and height; the toolbar shows only the
// buttons whose texts are set, and a sheet without any of the three texts
// has no toolbar (its content brings its own header).
T.Popup {
    id: sheet

    property string title
    property string cancelText
    property string actionText
    property bool actionEnabled: true
    property bool busy: false
    readonly property real barHeight: title.length > 0 || cancelText.length > 0 || actionText.length > 0 ? 48 : 0
    default property alias content: body.data
    signal cancelled()
    signal accepted()

    function cancel() {
        if (opened) cancelled()
    }
    function accept() {
        if (opened && actionText.length > 0 && actionEnabled && !busy) accepted()
    }

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: T.Popup.NoAutoClose

    background: ContinuousRect {
        radius: 12
        color: Color.page
        borderWidth: 1
        borderColor: Color.separator
    }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: sheet.cancel()
        Keys.onReturnPressed: sheet.accept()
        Keys.onEnterPressed: sheet.accept()

        Item {
            id: bar
            objectName: "sheetBar"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: sheet.barHeight
            visible: height > 0
            Button {
                objectName: "sheetCancel"
                anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                visible: sheet.cancelText.length > 0
                text: sheet.cancelText
                onClicked: sheet.cancel()
            }
            Text {
                objectName: "sheetTitle"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 200)
                text: sheet.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.headline
                color: Color.primary
            }
            Button {
                objectName: "sheetAction"
                anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                visible: sheet.actionText.length > 0 && !sheet.busy
                enabled: sheet.actionEnabled
                text: sheet.actionText
                ButtonStyle.kind: ButtonStyle.Brand
                onClicked: sheet.accept()
            }
            Spinner {
                objectName: "sheetSpinner"
                anchors { right: parent.right; rightMargin: 24; verticalCenter: parent.verticalCenter }
                visible: sheet.busy
                running: visible
                color: Color.secondary
            }
        }
        Item {
            id: body
            objectName: "sheetBody"
            anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
            clip: true
        }
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
}
