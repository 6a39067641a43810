import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// The sync state in one line: up to date or when last synced, offline with
// the reason on hover, not signed in, or syncing.
RowLayout {
    id: label

    property var model
    readonly property alias sync: sync
    readonly property string text: sync.text
    readonly property string help: sync.help

    spacing: 6

    SyncLabelModel {
        id: sync
        model: label.model
        shown: label.visible
    }

    readonly property bool offline: sync.state === SyncLabelModel.Offline
    readonly property bool syncing: sync.state === SyncLabelModel.Syncing
    readonly property color tone: offline ? Color.orange : Color.secondary

    Spinner {
        visible: label.syncing
        running: visible
        color: Color.secondary
    }
    Symbol {
        visible: sync.state === SyncLabelModel.Synced || label.offline
        name: label.offline ? "wifi.slash" : "checkmark.circle"
        size: TextStyle.body.pixelSize + 2
        color: label.tone
    }
    Text {
        objectName: "syncText"
        text: sync.text
        textFormat: Text.PlainText
        font: TextStyle.body
        color: label.tone
        HoverHandler { id: hover }
        C.ToolTip.text: sync.help
        C.ToolTip.visible: hover.hovered && sync.help.length > 0
    }
}
