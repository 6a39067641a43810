import QtQuick
import Tambrel

// Stand-in for the grid of item kinds.
StandIn {
    name: "NewItemPicker"
    signal pick(var kind)
    signal cancel()
}
