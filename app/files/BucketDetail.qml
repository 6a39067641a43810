import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The page of one bucket: for all files or an album the grid with the
// read-only line, the import progress, the empty placeholder, the bucket
// menu and the add menu, and drops to encrypt; for the trash the trash
// page; an opened file fills the page with the viewer until closed.
Rectangle {
    id: page
    property string bucketID
    property var place
    // The app model, for the bucket menu's sheets.
    property QtObject appModel
    signal removed()
    readonly property alias model: pageModel
    readonly property alias imports: imports
    readonly property bool targeted: dropArea.containsDrag
    color: Color.page
    implicitWidth: 540
    implicitHeight: 520

    BucketPageModel {
        id: pageModel
        objectName: "bucketPageModel"
        bucketID: page.bucketID
        place: page.place
    }
    BucketImports {
        id: imports
        objectName: "bucketImports"
        bucket: pageModel.bucket
        album: pageModel.album
    }

    Unavailable {
        objectName: "noBucket"
        anchors.fill: parent
        visible: !pageModel.found
        symbol: "tray"
        title: qsTr("No Bucket")
    }

    Loader {
        anchors.fill: parent
        active: pageModel.found && pageModel.trash
        sourceComponent: FileTrashView { objectName: "fileTrashView"; bucket: pageModel.bucket }
    }

    // A new identity makes a new viewer; the same identity keeps the one
    // shown, whatever else of the page changes.
    readonly property string viewerKey: pageModel.found && !pageModel.trash && pageModel.viewing
        ? pageModel.viewerIdentity : ""
    Repeater {
        model: page.viewerKey.length > 0 ? [page.viewerKey] : []
        delegate: MediaViewer {
            objectName: "mediaViewer"
            width: page.width
            height: page.height
            bucket: pageModel.bucket
            list: pageModel.viewingList
            startIndex: pageModel.viewingIndex
            hasClose: true
            onClosed: pageModel.closeViewer()
            Component.onCompleted: forceActiveFocus()
        }
    }

    Item {
        id: filePage
        objectName: "filePage"
        anchors.fill: parent
        visible: pageModel.found && !pageModel.trash && !pageModel.viewing

        RowLayout {
            id: toolbar
            objectName: "bucketToolbar"
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
            spacing: 8
            Text {
                objectName: "bucketTitle"
                Layout.fillWidth: true
                text: pageModel.title
                textFormat: Text.PlainText
                font: TextStyle.headline
                color: Color.primary
                elide: Text.ElideRight
            }
            BucketMenu {
                objectName: "bucketMore"
                model: page.appModel
                bucket: pageModel.bucket
                onRemoved: page.removed()
                label: RowLayout {
                    spacing: 4
                    Symbol { name: "ellipsis.circle"; size: 14; color: Color.primary }
                    Text { text: qsTr("More"); font: TextStyle.body; color: Color.primary }
                }
                Controls.ToolTip.text: qsTr("Share, move, verify or remove this bucket")
            }
            Button {
                id: addButton
                objectName: "addButton"
                visible: pageModel.owned
                enabled: !pageModel.importing
                text: qsTr("Add")
                icon.name: "plus"
                Controls.ToolTip.text: qsTr("Encrypt photos, videos or files into this bucket")
                onClicked: addMenu.popup(addButton, 0, addButton.height)
            }
            Menu {
                id: addMenu
                objectName: "addMenu"
                MenuItem {
                    objectName: "addPhotos"
                    text: qsTr("Photos and Videos\u2026")
                    onTriggered: imports.choosePhotos()
                }
                MenuItem {
                    objectName: "addFiles"
                    text: qsTr("Files\u2026")
                    onTriggered: imports.chooseFiles()
                }
            }
        }

        ColumnLayout {
            id: scroller
            anchors { left: parent.left; right: parent.right; top: toolbar.bottom; bottom: parent.bottom; topMargin: 8 }
            spacing: 8
            RowLayout {
                objectName: "readOnlyLine"
                visible: pageModel.found && !pageModel.owned
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 8
                spacing: 6
                Symbol { name: "eye"; size: 13; color: Color.secondary }
                Text {
                    text: qsTr("Shared with you, read-only")
                    font: TextStyle.callout
                    color: Color.secondary
                }
            }
            ImportProgress {
                bucket: page.bucketID
                Layout.fillWidth: true
            }
            // The grid scrolls itself.
            FileGrid {
                objectName: "fileGrid"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 2
                bucket: pageModel.bucket
                appModel: page.appModel
                list: pageModel.shown
                open: index => pageModel.open(index)
            }
        }

        Spinner {
            objectName: "listingSpinner"
            anchors.centerIn: scroller
            visible: pageModel.overlay === "progress"
        }
        EmptyBucket {
            anchors.centerIn: scroller
            visible: pageModel.overlay === "empty"
            bucket: pageModel.bucket
        }
    }

    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        enabled: pageModel.found && !pageModel.trash && !pageModel.viewing
        keys: ["text/uri-list"]
        onDropped: drop => {
            if (imports.drop(drop.urls)) drop.accept(Qt.CopyAction)
            else drop.accepted = false
        }
    }

    // Takes no clicks or drops: the drop lands on the page beneath.
    Rectangle {
        objectName: "dropFrame"
        anchors.fill: parent
        anchors.margins: 8
        visible: page.targeted
        enabled: false
        radius: 12
        color: Qt.rgba(Color.brandTint.r, Color.brandTint.g, Color.brandTint.b, Color.brandTint.a * 0.5)
        border.color: Color.brand
        border.width: 2
        Text {
            anchors.centerIn: parent
            text: qsTr("Drop to encrypt into \u201c%1\u201d").arg(pageModel.bucket ? pageModel.bucket.name : "")
            textFormat: Text.PlainText
            font: TextStyle.title3
            color: Color.brand
        }
    }
}
