import QtQuick
import Tambrel

// The Settings tabs. The window takes its size from this view and its
// title from the shown tab.
StandIn {
    property var model
    readonly property string title: qsTr("General")
    name: "SettingsView"
}
