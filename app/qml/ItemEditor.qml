import QtQuick
import Tambrel

// Stand-in for the item editor on a target; it reports dirty itself.
StandIn {
    name: "ItemEditor"
    detail: target ? target.key : ""
    property var target
    property bool dirty
    signal saved(string id)
    signal cancel()
}
