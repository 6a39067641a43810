import QtQuick
import Tambrel
import Tambrel.Kit

// Stand-in for an item's delete control in a row's menu.
MenuItem {
    objectName: "deleteItem"
    property var entry
    property string inVault
    text: qsTr("Delete")
}
