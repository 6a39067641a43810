import QtQuick
import Tambrel

// Stand-in for a file bucket's page.
StandIn {
    name: "BucketDetail"
    detail: bucketID
    property string bucketID
    property var place
    signal removed()
}
