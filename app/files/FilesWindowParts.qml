import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// What the files feature adds to the whole window: the files banner 16
// above the bottom (above the item undo banner when both show, 8 apart),
// the New Bucket sheet and the shared-with-me sheet (460 × 480), each made
// anew when shown.
Item {
    id: parts
    objectName: "filesWindowParts"
    anchors.fill: parent
    property QtObject model
    property bool newBucket
    property bool sharedWithMe
    // The item undo banner, placed in the same column below the files one.
    property Item undoBanner: null
    readonly property alias banner: banner
    readonly property alias newBucketSheet: newBucketSheet
    readonly property alias sharedSheet: sharedSheet
    // A bucket was made (its id).
    signal created(string bucketID)
    signal openAccount()
    signal newBucketClosed()
    signal sharedWithMeClosed()

    readonly property real undoRoom: undoBanner && undoBanner.capsule && undoBanner.capsule.visible
        ? undoBanner.capsule.height + 8 : 0

    FilesBanner {
        id: banner
        objectName: "filesBanner"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 + parts.undoRoom
    }

    NewBucketPopup {
        id: newBucketSheet
        objectName: "newBucketSheet"
        model: parts.model
        visible: parts.newBucket
        onClosed: parts.newBucketClosed()
        onCreated: bucket => parts.created(bucket.id)
    }

    T.Popup {
        id: sharedSheet
        objectName: "sharedWithMeSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 460
        height: 480
        modal: true
        focus: true
        padding: 0
        closePolicy: T.Popup.CloseOnEscape
        visible: parts.sharedWithMe
        onClosed: parts.sharedWithMeClosed()
        background: ContinuousRect { radius: 12; color: Color.page; borderWidth: 1; borderColor: Color.separator }
        contentItem: Loader {
            active: sharedSheet.visible
            sourceComponent: SharedWithMeView {
                model: parts.model
                onDone: sharedSheet.close()
            }
        }
    }
}
