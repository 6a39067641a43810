import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The menu of one bucket, opened by its label: share, move to the cloud,
// verify, remove or leave, delete; items that do not apply are left out.
// It also holds what those open: the sharing sheet (480 × 520), the move
// sheet, the two confirmations and the verify alert. removed follows
// every removal attempt, also a failed one.
Item {
    id: root

    property QtObject model
    // A FileBucket.
    property var bucket
    // What the toolbar shows; a text by default.
    property Component label: Text {
        text: root.bucket ? root.bucket.name : ""
        textFormat: Text.PlainText
        font: TextStyle.headline
        color: Color.primary
    }
    readonly property alias actions: actions
    readonly property alias menu: menu
    readonly property alias shareSheet: shareSheet
    readonly property alias moveSheet: moveSheet
    readonly property alias removeDialog: removeDialog
    readonly property alias deleteDialog: deleteDialog
    readonly property alias verifyAlert: verifyAlert
    signal removed()

    implicitWidth: labelButton.implicitWidth
    implicitHeight: labelButton.implicitHeight

    BucketMenuModel {
        id: actions
        objectName: "bucketMenuModel"
        bucket: root.bucket
        onRemoved: root.removed()
        onItemsChanged: root.rebuild()
    }

    function open() { menu.popup(labelButton, 0, labelButton.height) }

    Button {
        id: labelButton
        objectName: "menuLabel"
        anchors.fill: parent
        contentItem: Loader { sourceComponent: root.label }
        onClicked: root.open()
    }

    Menu {
        id: menu
        objectName: "bucketMenu"
        width: 260
    }

    // The items the bucket allows, and nothing else.
    function rebuild() {
        while (menu.count > 0) {
            const old = menu.takeItem(0)
            if (old) old.destroy()
        }
        for (const entry of actions.items) {
            if (entry.action === "divider") menu.addItem(divider.createObject(null))
            else menu.addItem(menuEntry.createObject(null, { choice: entry.action, text: entry.text,
                                                             symbol: entry.symbol, destructive: entry.destructive }))
        }
    }
    Component.onCompleted: rebuild()

    Component {
        id: divider
        T.MenuSeparator {
            objectName: "menuDivider"
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            padding: 4
            contentItem: Rectangle {
                implicitHeight: 1
                color: Color.separator
            }
        }
    }

    Component {
        id: menuEntry
        MenuItem {
            id: entry
            objectName: "menu_" + choice
            property string choice
            property string symbol
            property bool destructive: false
            contentItem: RowLayout {
                spacing: 8
                Symbol {
                    name: entry.symbol
                    size: 14
                    Layout.preferredWidth: 16
                    color: entry.highlighted ? Color.onBrand : entry.destructive ? Color.red : Color.primary
                }
                Text {
                    Layout.fillWidth: true
                    text: entry.text
                    textFormat: Text.PlainText
                    font: entry.font
                    elide: Text.ElideRight
                    color: entry.highlighted ? Color.onBrand : entry.destructive ? Color.red : Color.primary
                }
            }
            onTriggered: actions.choose(choice)
        }
    }

    T.Popup {
        id: shareSheet
        objectName: "shareSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 480
        height: 520
        modal: true
        focus: true
        padding: 0
        closePolicy: T.Popup.CloseOnEscape
        visible: actions.sharing
        onClosed: actions.sharing = false
        background: ContinuousRect { radius: 12; color: Color.page; borderWidth: 1; borderColor: Color.separator }
        contentItem: Loader {
            active: shareSheet.visible
            sourceComponent: BucketShareView {
                model: root.model
                bucket: root.bucket
                onDone: shareSheet.close()
            }
        }
    }

    NewBucketPopup {
        id: moveSheet
        objectName: "moveSheet"
        model: root.model
        migrate: root.bucket
        visible: actions.moving
        onClosed: actions.moving = false
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "removeDialog"
        target: actions
        flag: "confirmRemove"
        title: actions.removeTitle
        message: actions.removeMessage
        actionText: qsTr("Remove")
        onConfirmed: actions.startRemoval(false)
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        target: actions
        flag: "confirmDelete"
        title: actions.deleteTitle
        message: qsTr("Every file in it is erased from every device. This can't be undone.")
        actionText: qsTr("Delete Bucket and Its Files")
        onConfirmed: actions.startRemoval(true)
    }

    // Up while a result is present; however it closes, the result goes.
    Dialog {
        id: verifyAlert
        objectName: "verifyAlert"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 300
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        title: qsTr("Verify Integrity")
        defaultButton: verifyOK
        visible: actions.verified !== null && actions.verified !== undefined
        onClosed: actions.verified = null
        Text {
            objectName: "verifyMessage"
            width: parent.width
            text: actions.verified ?? ""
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
                id: verifyOK
                objectName: "verifyOK"
                text: qsTr("OK")
                ButtonStyle.kind: ButtonStyle.Brand
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
