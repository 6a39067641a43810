import QtQuick
import Tambrel.Platform
import Tambrel.Kit

// A vault's folder, in the font and colour it is given like a symbol of
// the text beside it: shared vaults have the people folder, personal ones
// the folder with a lock.
Item {
    id: icon

    property bool shared: false
    property font font: TextStyle.body
    property color color: Color.primary

    implicitWidth: shared ? sharedSymbol.implicitWidth : folder.implicitWidth
    implicitHeight: shared ? sharedSymbol.implicitHeight : folder.implicitHeight

    Accessible.role: Accessible.Graphic
    Accessible.name: shared ? "" : qsTr("Private")
    Accessible.ignored: shared

    Symbol {
        id: sharedSymbol
        objectName: "sharedFolder"
        anchors.fill: parent
        visible: icon.shared
        name: "folder.badge.person.crop"
        size: icon.font.pixelSize > 0 ? icon.font.pixelSize : 13
        color: icon.color
    }
    LockedFolder {
        id: folder
        objectName: "lockedFolder"
        anchors.fill: parent
        visible: !icon.shared
        font: icon.font
        color: icon.color
    }
}
