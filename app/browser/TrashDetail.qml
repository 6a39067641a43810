import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Browser

// A deleted item's page: its faded badge and name, where it was and when
// it goes for good, Restore and "Delete for Good…"; "No Item Selected"
// without an item. A restore that clashes with a live item of the same
// name asks for another name.
Rectangle {
    id: page

    property QtObject model
    // A Trashed, or undefined.
    property var item
    readonly property alias detail: detail
    readonly property alias renameAlert: renameAlert
    readonly property alias purgeDialog: purgeDialog

    color: Color.page

    TrashDetailModel {
        id: detail
        objectName: "trashDetailModel"
        model: page.model
        item: page.item
    }

    C.ScrollView {
        id: scroll
        objectName: "trashDetail"
        anchors.fill: parent
        visible: detail.present
        contentWidth: availableWidth
        C.ScrollBar.vertical.policy: C.ScrollBar.AsNeeded

        ColumnLayout {
            id: content
            x: Math.max((scroll.availableWidth - width) / 2, 0)
            // 640 points of content and 28 on either side.
            width: Math.min(scroll.availableWidth, 640 + 56)
            spacing: 18

            Item { Layout.preferredHeight: 10 }
            RowLayout {
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                spacing: 14
                KindIcon {
                    objectName: "trashDetailIcon"
                    kind: detail.kind
                    name: detail.name
                    size: 60
                    saturation: 0.3
                    opacity: 0.8
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        objectName: "trashDetailName"
                        Layout.fillWidth: true
                        text: detail.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: TextStyle.title2.family
                        font.pixelSize: TextStyle.title2.pixelSize
                        font.weight: Font.Bold
                        color: Color.primary
                    }
                    Text {
                        objectName: "trashDetailHeading"
                        Layout.fillWidth: true
                        text: detail.heading
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: TextStyle.body
                        color: Color.secondary
                    }
                }
            }
            Card {
                objectName: "trashCard"
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Line { objectName: "wasIn"; label: qsTr("Was In"); value: detail.place }
                Line { objectName: "deletedOn"; label: qsTr("Deleted"); value: detail.deleted }
                Line { objectName: "purgedOn"; label: qsTr("Removed for Good"); value: detail.purged }
            }
            RowLayout {
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                spacing: 10
                Button {
                    objectName: "restore"
                    text: qsTr("Restore")
                    ButtonStyle.kind: ButtonStyle.Brand
                    ButtonStyle.busy: detail.busy
                    onClicked: detail.restore()
                }
                Button {
                    objectName: "deleteForGood"
                    text: qsTr("Delete for Good…")
                    ButtonStyle.kind: ButtonStyle.Outline
                    onClicked: detail.confirmPurge = true
                }
            }
            Text {
                objectName: "trashNote"
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Layout.fillWidth: true
                text: qsTr("Restore it to see what is in it again.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.caption
                color: Color.tertiary
            }
            Item { Layout.preferredHeight: 10 }
        }
    }

    // One label and value row of the card.
    component Line: Item {
        id: line
        property string label
        property string value
        Layout.fillWidth: true
        implicitHeight: lineRow.implicitHeight + 20
        RowLayout {
            id: lineRow
            anchors { left: parent.left; right: parent.right; leftMargin: 14; rightMargin: 14
                      verticalCenter: parent.verticalCenter }
            Text {
                text: line.label
                textFormat: Text.PlainText
                font: TextStyle.body
                color: Color.secondary
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "value"
                text: line.value
                textFormat: Text.PlainText
                elide: Text.ElideRight
                Layout.maximumWidth: lineRow.width / 2
                font: TextStyle.body
                color: Color.primary
            }
        }
    }

    Column {
        objectName: "noTrashItem"
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 8
        visible: !detail.present
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "trash"
            size: 44
            color: Color.tertiary
        }
        Text {
            objectName: "noTrashItemTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("No Item Selected")
            textFormat: Text.PlainText
            font: TextStyle.title2
            color: Color.primary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Select a deleted item to restore it.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.callout
            color: Color.secondary
        }
    }

    // "Delete “name” for good?" with Cancel and "Delete".
    Dialog {
        id: purgeDialog
        objectName: "confirmPurge"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        visible: detail.confirmPurge
        closePolicy: T.Popup.CloseOnEscape
        title: detail.purgeTitle
        Text {
            width: parent.width
            text: qsTr("It and its earlier versions are removed from every device.")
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
                objectName: "cancelPurge"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "purge"
                text: qsTr("Delete")
                ButtonStyle.kind: ButtonStyle.Danger
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    detail.confirmPurge = false
                    detail.purge()
                }
            }
        }
        onClosed: detail.confirmPurge = false
    }

    // "Restore Under Another Name", opened only by a name clash.
    Dialog {
        id: renameAlert
        objectName: "renameAlert"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        focus: true
        visible: detail.renaming
        closePolicy: T.Popup.CloseOnEscape
        title: qsTr("Restore Under Another Name")
        ColumnLayout {
            width: parent.width
            spacing: 12
            Text {
                objectName: "renameMessage"
                Layout.fillWidth: true
                text: detail.renameMessage
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: TextStyle.callout
                color: Color.secondary
            }
            TextField {
                id: newName
                objectName: "newName"
                Layout.fillWidth: true
                placeholderText: qsTr("Name")
                Accessible.name: qsTr("Name")
                text: detail.newName
                focus: true
                onTextEdited: detail.newName = text
                onAccepted: detail.restoreAs()
            }
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "cancelRename"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "restoreAs"
                text: qsTr("Restore")
                ButtonStyle.kind: ButtonStyle.Brand
                ButtonStyle.busy: detail.busy
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: detail.restoreAs()
            }
        }
        onClosed: detail.renaming = false
    }
}
