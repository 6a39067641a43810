import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Browser

// A sidebar row's icon: the vault's folder for a vault (shared when it has
// a team), else the symbol; 18 wide.
Item {
    id: icon

    property string symbol
    property var vault
    property color color: Color.secondary

    implicitWidth: 18
    implicitHeight: 18

    VaultIcon {
        objectName: "vaultIcon"
        anchors.centerIn: parent
        visible: icon.vault !== undefined && icon.vault !== null
        shared: visible && icon.vault.teamID.length > 0
        color: icon.color
    }
    Symbol {
        objectName: "symbol"
        anchors.centerIn: parent
        visible: icon.vault === undefined || icon.vault === null
        name: icon.symbol
        size: 15
        color: icon.color
    }
}
