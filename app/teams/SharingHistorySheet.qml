import QtQuick
import Tambrel

// Stand-in for the list of the share links made so far of a target
// ({kind: "file", bucket, file}).
StandIn {
    objectName: "sharingHistorySheet"
    name: "SharingHistorySheet"
    detail: target ? target.file.name : ""
    property var target
    signal done()
}
