import QtQuick
import Tambrel

// Stand-in for a file bucket's album list.
StandIn {
    name: "BucketAlbumsList"
    detail: bucketID
    property var files
    property string bucketID
    property var place
    signal choosePlace(var place)
}
