import QtQuick
import Tambrel.Kit
import Tambrel.Files

// What a listed bucket without files shows, worded for its owner or for
// a reader of a shared one.
Unavailable {
    objectName: "emptyBucket"
    property var bucket
    readonly property bool owner: bucket !== undefined && bucket !== null && bucket.role === "owner"
    symbol: "square.and.arrow.down"
    title: owner ? qsTr("This Bucket Is Empty") : qsTr("Nothing Here Yet")
    description: owner
        ? qsTr("Drop photos, videos, files or folders here, or click Add. They are encrypted on this computer before they are stored.")
        : qsTr("Files the owner adds show up here.")
}
