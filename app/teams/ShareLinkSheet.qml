import QtQuick
import Tambrel

// Stand-in for the sheet that makes a share link of a target
// ({kind: "file", bucket, file}).
StandIn {
    objectName: "shareLinkSheet"
    name: "ShareLinkSheet"
    detail: target ? target.file.name : ""
    property var target
    signal done()
}
