import QtQuick
import Tambrel

// Stand-in for one vault's settings page.
StandIn {
    name: "VaultSettingsView"
    detail: vaultID
    property string vaultID
    // The vault was deleted.
    signal deleted()
}
