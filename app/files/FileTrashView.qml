import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// A bucket's Recently Deleted: the trashed files with their size and days
// left, Restore on each row and in its menu with "Delete Forever…", and
// "Empty"; the spinner until the first load ends, then the empty
// placeholder or the rows with the footer. Loads when it appears and for
// another bucket.
Rectangle {
    id: page

    // A FileBucket; only its id is used.
    property var bucket
    readonly property alias trash: trash
    readonly property alias menu: menu
    readonly property alias emptyDialog: emptyDialog
    readonly property alias foreverDialog: foreverDialog

    color: Color.page

    FileTrashViewModel {
        id: trash
        objectName: "fileTrashModel"
        bucket: page.bucket ? page.bucket.id : ""
        shown: page.visible
    }

    Rectangle {
        id: bar
        objectName: "trashBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 44
        color: Color.page
        z: 1
        Text {
            objectName: "trashTitle"
            anchors { left: parent.left; leftMargin: 16; right: emptyButton.left; rightMargin: 8
                      verticalCenter: parent.verticalCenter }
            text: qsTr("Recently Deleted")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: TextStyle.headline
            color: Color.primary
        }
        Button {
            id: emptyButton
            objectName: "emptyButton"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            text: qsTr("Empty")
            enabled: trash.canEmpty
            ButtonStyle.kind: ButtonStyle.Outline
            onClicked: trash.confirmEmpty = true
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Color.separator
        }
    }

    ListView {
        id: list
        objectName: "trashRows"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        clip: true
        visible: trash.state === FileTrashViewModel.Listing
        boundsBehavior: Flickable.StopAtBounds
        model: trash.rows
        header: Item { height: 8 }
        delegate: Item {
            id: row
            objectName: "trashRow"
            required property var modelData
            readonly property var file: modelData.file
            width: ListView.view.width
            height: 60

            RowLayout {
                anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                spacing: 12
                Item {
                    objectName: "rowTile"
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    FileTile {
                        anchors.fill: parent
                        bucket: trash.bucket
                        file: row.file
                    }
                    // Ends the tile at continuous corners: a clip would
                    // need a shader.
                    ContinuousRect {
                        anchors.fill: parent
                        radius: 6
                        outside: page.color
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "rowName"
                        Layout.fillWidth: true
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideMiddle
                        font: TextStyle.body
                        color: Color.primary
                    }
                    Text {
                        objectName: "rowLine"
                        Layout.fillWidth: true
                        text: row.modelData.line
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: TextStyle.caption
                        color: Color.secondary
                    }
                }
                T.Button {
                    id: restoreButton
                    objectName: "rowRestore"
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    padding: 4
                    text: qsTr("Restore")
                    font: TextStyle.body
                    contentItem: Text {
                        text: restoreButton.text
                        textFormat: Text.PlainText
                        font: restoreButton.font
                        color: Color.brand
                        opacity: restoreButton.down ? 0.6 : 1
                    }
                    background: null
                    onClicked: trash.restore(row.file)
                }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: mouse => page.showMenu(row.file, row, mouse.x, mouse.y)
            }
            Rectangle {
                anchors { left: parent.left; leftMargin: 72; right: parent.right; bottom: parent.bottom }
                height: 1
                color: Color.separator
            }
        }
        footer: Text {
            objectName: "trashFooter"
            width: ListView.view.width
            leftPadding: 16
            rightPadding: 16
            topPadding: 8
            bottomPadding: 16
            text: trash.footer
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.caption
            color: Color.secondary
        }
    }

    Spinner {
        objectName: "trashSpinner"
        anchors.centerIn: list
        width: 24
        height: 24
        visible: trash.state === FileTrashViewModel.Loading
        running: visible
        color: Color.secondary
    }

    Unavailable {
        objectName: "trashEmpty"
        anchors { left: parent.left; right: parent.right; verticalCenter: list.verticalCenter }
        visible: trash.state === FileTrashViewModel.Empty
        symbol: "trash"
        title: qsTr("The Trash Is Empty")
        description: trash.placeholder
    }

    function showMenu(file, item, x, y) {
        menu.file = file
        menu.popup(item, x, y)
    }

    Menu {
        id: menu
        objectName: "trashMenu"
        property var file: null
        MenuItem {
            objectName: "menuRestore"
            text: qsTr("Restore")
            onTriggered: trash.restore(menu.file)
        }
        MenuItem {
            id: deleteEntry
            objectName: "menuDeleteForever"
            text: qsTr("Delete Forever…")
            contentItem: Text {
                text: deleteEntry.text
                textFormat: Text.PlainText
                font: deleteEntry.font
                color: deleteEntry.highlighted ? Color.onBrand : Color.red
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            onTriggered: trash.foreverFile = menu.file
        }
    }

    ConfirmDialog {
        id: emptyDialog
        objectName: "emptyDialog"
        target: trash
        flag: "confirmEmpty"
        title: qsTr("Empty the trash?")
        message: trash.emptyMessage
        actionText: qsTr("Delete All")
        onConfirmed: trash.emptyTrash()
    }

    ConfirmDialog {
        id: foreverDialog
        objectName: "foreverDialog"
        target: trash
        flag: "foreverFile"
        title: trash.foreverTitle
        message: qsTr("It is removed from every device. This can't be undone.")
        actionText: qsTr("Delete Forever")
        onConfirmed: trash.deleteForever()
    }
}
