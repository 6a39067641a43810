import QtQuick
import Tambrel

// Stand-in for Recently Deleted; selected is the window's trash selection.
StandIn {
    name: "TrashList"
    property string selected
}
