import QtQuick
import Tambrel

// Stand-in for one item's page.
StandIn {
    name: "ItemDetailView"
    detail: entry ? entry.raw.name : ""
    property var entry
    property string inVault
    property bool readOnly
    signal edit()
    signal deleted()
    signal moved(string id)
}
