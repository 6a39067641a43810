import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The new-bucket sheet in a window of its own over the page, as large as
// its content: create mode without migrate, move mode with the bucket.
T.Popup {
    id: popup

    property QtObject model
    // The bucket to move, or undefined to create one.
    property var migrate
    // A bucket was made.
    signal created(var bucket)

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    modal: true
    focus: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape
    background: ContinuousRect { radius: 12; color: Color.page; borderWidth: 1; borderColor: Color.separator }
    T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }
    onOpened: if (sheetLoader.item) sheetLoader.item.takeKeys()
    contentItem: Loader {
        id: sheetLoader
        active: popup.visible
        sourceComponent: NewBucketSheet {
            // The popup's rounded ground shows through.
            color: "transparent"
            model: popup.model
            migrate: popup.migrate
            // Closed once the sheet has told of the bucket it made, which
            // follows done.
            onDone: Qt.callLater(() => popup.close())
            onCreated: bucket => popup.created(bucket)
        }
    }
}
