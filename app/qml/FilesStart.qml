import QtQuick
import Tambrel

// Stand-in for the files start page.
StandIn {
    name: "FilesStart"
    property var account
    property var files
    // Asks for a new bucket.
    signal newBucket()
}
