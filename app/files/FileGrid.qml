import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams
import Tambrel.Files

// The files of a bucket page as square tiles, as many columns of 140 or
// more as fit, 2 apart. A click opens the file; the context menu renames,
// moves to an album, saves a decrypted copy, shares and trashes (the owner
// only; a reader sees Rename and Move to Album disabled). Cells are keyed
// by file id, so tiles keep their thumbnails across reloads.
Item {
    id: grid
    objectName: "fileGrid"
    property var bucket
    // The app model, for the share sheets.
    property QtObject appModel
    property var list: []
    // Called with the index in list of the clicked file.
    property var open: null
    readonly property bool owner: bucket !== undefined && bucket !== null && bucket.role === "owner"
    readonly property int columns: cells.columns(width)
    readonly property real side: cells.side(width)
    readonly property alias count: cells.count
    // The presentations, each shown while it holds a file.
    property var renaming: null
    property var moving: null
    property var confirmCopy: null
    property var linking: null
    property var linkHistory: null
    readonly property alias menu: menu
    readonly property alias copier: copier
    clip: true

    FileGridModel {
        id: cells
        list: grid.list
    }

    DecryptedCopy { id: copier }

    GridView {
        id: view
        objectName: "fileGridView"
        // The cells' 2-point gap after the last column lies past the edge.
        width: grid.width + 2.5
        height: grid.height
        cellWidth: grid.side + 2
        cellHeight: cellWidth
        model: cells
        boundsBehavior: Flickable.StopAtBounds
        delegate: Item {
            id: cell
            objectName: "fileCell"
            required property var file
            required property string fileId
            required property int index
            width: grid.side
            height: grid.side

            FileTile {
                objectName: "fileTile"
                anchors.fill: parent
                bucket: grid.bucket ? grid.bucket.id : ""
                file: cell.file
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton) grid.showMenu(cell.file, cell, mouse.x, mouse.y)
                    else if (grid.open) grid.open(cell.index)
                }
            }
        }
    }

    function showMenu(file, item, x, y) {
        menu.file = file
        menu.popup(item, x, y)
    }

    component FileMenuItem: MenuItem {
        id: entry
        property string symbol
        property bool destructive: false
        contentItem: RowLayout {
            spacing: 8
            Symbol {
                name: entry.symbol
                size: 14
                Layout.preferredWidth: 16
                color: !entry.enabled ? Color.tertiary : entry.highlighted ? Color.onBrand
                     : entry.destructive ? Color.red : Color.primary
            }
            Text {
                Layout.fillWidth: true
                text: entry.text
                textFormat: Text.PlainText
                font: entry.font
                elide: Text.ElideRight
                color: !entry.enabled ? Color.tertiary : entry.highlighted ? Color.onBrand
                     : entry.destructive ? Color.red : Color.primary
            }
        }
    }

    Menu {
        id: menu
        objectName: "fileMenu"
        property var file: null
        FileMenuItem {
            objectName: "menuRename"
            text: qsTr("Rename")
            symbol: "pencil"
            enabled: grid.owner
            onTriggered: { rename.text = menu.file.name; grid.renaming = menu.file }
        }
        FileMenuItem {
            objectName: "menuMove"
            text: qsTr("Move to Album…")
            symbol: "rectangle.stack"
            enabled: grid.owner
            onTriggered: { move.text = menu.file.album; grid.moving = menu.file }
        }
        FileMenuItem {
            objectName: "menuCopy"
            text: qsTr("Save a Copy…")
            symbol: "square.and.arrow.down"
            visible: grid.owner
            onTriggered: grid.confirmCopy = menu.file
        }
        FileMenuItem {
            objectName: "menuShare"
            text: qsTr("Share…")
            symbol: "link"
            visible: grid.owner
            onTriggered: grid.linking = menu.file
        }
        FileMenuItem {
            objectName: "menuHistory"
            text: qsTr("Sharing History")
            symbol: "clock"
            visible: grid.owner
            onTriggered: grid.linkHistory = menu.file
        }
        T.MenuSeparator {
            objectName: "menuDivider"
            visible: grid.owner
            height: visible ? implicitHeight : 0
            padding: 4
            contentItem: Rectangle {
                implicitHeight: 1
                color: Color.separator
            }
        }
        FileMenuItem {
            objectName: "menuTrash"
            text: qsTr("Move to Trash")
            symbol: "trash"
            destructive: true
            visible: grid.owner
            onTriggered: FileActions.trash(menu.file, grid.bucket.id)
        }
    }

    TextAlert {
        id: rename
        objectName: "renameAlert"
        title: qsTr("Rename")
        label: qsTr("Name")
        confirmText: qsTr("Rename")
        visible: grid.renaming !== null
        onConfirmed: text => { if (grid.renaming) FileActions.rename(grid.renaming, grid.bucket.id, text) }
        onClosed: grid.renaming = null
    }

    TextAlert {
        id: move
        objectName: "moveAlert"
        title: qsTr("Move to Album")
        message: qsTr("Leave it empty to take it out of its album.")
        label: qsTr("Album")
        confirmText: qsTr("Move")
        visible: grid.moving !== null
        onConfirmed: text => { if (grid.moving) FileActions.moveToAlbum(grid.moving, grid.bucket.id, text) }
        onClosed: grid.moving = null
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
        visible: grid.confirmCopy !== null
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
                objectName: "copyCancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "copyConfirm"
                text: qsTr("Save a Copy")
                ButtonStyle.kind: ButtonStyle.Brand
                onClicked: {
                    const file = grid.confirmCopy
                    copyDialog.close()
                    if (file) copier.save(file, grid.bucket.id)
                }
            }
        }
        onClosed: grid.confirmCopy = null
    }

    // The share sheets, made for the file each shows.
    ShareLinkSheet {
        objectName: "linkSheet"
        model: grid.appModel
        target: grid.linking ? ShareTargets.file(grid.bucket.id, grid.linking) : null
        visible: grid.linking !== null
        onClosed: grid.linking = null
    }

    SharingHistorySheet {
        objectName: "historySheet"
        model: grid.appModel
        target: grid.linkHistory ? ShareTargets.file(grid.bucket.id, grid.linkHistory) : null
        visible: grid.linkHistory !== null
        onClosed: grid.linkHistory = null
    }
}
