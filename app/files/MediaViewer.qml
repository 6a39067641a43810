import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Media
import Tambrel.Files

// The media viewer: one file of a bucket at a time on black, the top bar
// with its actions, the arrows, the information sheet and the save-copy
// dialog. closed is the presenter's close action (hasClose true);
// dismissed closes a viewer without one.
Rectangle {
    id: viewer
    property var bucket
    property var list: []
    property int startIndex: 0
    property bool hasClose: false
    property bool info: false
    property bool confirmCopy: false
    readonly property alias model: controller
    readonly property alias copier: copier
    signal closed()
    signal dismissed()

    color: "black"
    focus: true

    MediaViewerModel {
        id: controller
        bucket: viewer.bucket
        list: viewer.list
        index: viewer.startIndex
        hasClose: viewer.hasClose
        onCloseRequested: viewer.closed()
        onDismissRequested: viewer.dismissed()
    }

    DecryptedCopy { id: copier }

    Component.onCompleted: FilesLock.viewing = true
    Component.onDestruction: FilesLock.viewing = false
    onVisibleChanged: FilesLock.viewing = visible

    // Handled also when nothing changes.
    Keys.onLeftPressed: event => { controller.go(-1); event.accepted = true }
    Keys.onRightPressed: event => { controller.go(1); event.accepted = true }
    Keys.onEscapePressed: event => { controller.close(); event.accepted = true }

    // A fresh page for every file id.
    Repeater {
        model: controller.fileId.length > 0 ? [controller.fileId] : []
        delegate: MediaPage {
            objectName: "mediaPage"
            width: viewer.width
            height: viewer.height
            bucket: viewer.bucket ? viewer.bucket.id : ""
            file: controller.file
            active: true
        }
    }

    Rectangle {
        id: topBar
        objectName: "topBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: row.implicitHeight + 20
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.6) }
            GradientStop { position: 1; color: "transparent" }
        }

        RowLayout {
            id: row
            anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 10; bottomMargin: 10 }
            spacing: 14

            RoundButton {
                objectName: "closeButton"
                symbol: viewer.hasClose ? "chevron.left" : "xmark"
                label: qsTr("Close")
                symbolSize: 15
                weight: Font.DemiBold
                circle: true
                onClicked: controller.close()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    objectName: "fileName"
                    Layout.fillWidth: true
                    text: controller.name
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.pixelSize: TextStyle.callout.pixelSize
                    font.family: TextStyle.callout.family
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Text {
                    objectName: "fileDate"
                    visible: controller.fileId.length > 0
                    text: controller.dateText
                    textFormat: Text.PlainText
                    font: TextStyle.caption
                    color: "white"
                    opacity: 0.7
                }
            }
            RoundButton {
                objectName: "saveCopyButton"
                visible: controller.owner
                symbol: "square.and.arrow.down"
                label: qsTr("Save a Copy")
                onClicked: viewer.confirmCopy = true
            }
            RoundButton {
                objectName: "trashButton"
                visible: controller.owner
                symbol: "trash"
                label: qsTr("Move to Trash")
                onClicked: controller.trash()
            }
            RoundButton {
                objectName: "infoButton"
                symbol: "info.circle"
                label: qsTr("Info")
                onClicked: viewer.info = true
            }
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 12 }
        height: 40
        RoundButton {
            objectName: "previousButton"
            anchors.left: parent.left
            visible: controller.canGoBack
            symbol: "chevron.left"
            label: qsTr("Previous (←)")
            symbolSize: 18
            weight: Font.DemiBold
            circle: true
            side: 40
            onClicked: controller.go(-1)
        }
        RoundButton {
            objectName: "nextButton"
            anchors.right: parent.right
            visible: controller.canGoForward
            symbol: "chevron.right"
            label: qsTr("Next (→)")
            symbolSize: 18
            weight: Font.DemiBold
            circle: true
            side: 40
            onClicked: controller.go(1)
        }
    }

    // The close button's cancel shortcut, only without a close action.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: !viewer.hasClose
        onActivated: controller.close()
    }

    T.Popup {
        objectName: "infoSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 420
        height: 420
        modal: true
        focus: true
        padding: 0
        closePolicy: T.Popup.CloseOnEscape
        visible: viewer.info
        onClosed: viewer.info = false
        contentItem: Loader {
            active: viewer.info && controller.fileId.length > 0
            sourceComponent: FileInfo {
                file: controller.file
                onDone: viewer.info = false
            }
        }
    }

    Dialog {
        id: copyDialog
        objectName: "copyDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 340
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        visible: viewer.confirmCopy
        title: qsTr("Save a decrypted copy?")
        Text {
            width: parent.width
            text: qsTr("The copy is not encrypted, and other apps can read it.")
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "copyConfirm"
                text: qsTr("Save a Copy")
                ButtonStyle.kind: ButtonStyle.Brand
                onClicked: {
                    const file = controller.file
                    copyDialog.close()
                    if (file) copier.save(file, viewer.bucket.id)
                }
            }
        }
        onClosed: viewer.confirmCopy = false
    }

    // A plain button of a symbol in a square frame; the label is its
    // accessible name and help text.
    component RoundButton: T.AbstractButton {
        id: button
        property string symbol
        property string label
        property real symbolSize: 17
        property int weight: Font.Medium
        property bool circle: false
        property real side: 34
        implicitWidth: side
        implicitHeight: side
        Accessible.name: label
        C.ToolTip.visible: hovered && label.length > 0
        C.ToolTip.delay: 600
        C.ToolTip.text: label
        background: Rectangle {
            radius: width / 2
            color: Qt.rgba(1, 1, 1, 0.14)
            visible: button.circle
        }
        contentItem: Symbol {
            name: button.symbol
            size: button.symbolSize
            font.weight: button.weight
            color: "white"
        }
    }
}
