import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The import running into one bucket: a bar of the items finished and
// "Encrypting done of total…"; nothing while none runs.
Item {
    id: root
    objectName: "importProgress"
    property string bucket
    readonly property var entry: FilesModel.importing[bucket]
    readonly property bool running: entry !== undefined
    readonly property bool settled: !fade.running
    implicitWidth: row.implicitWidth + 32
    implicitHeight: running ? row.implicitHeight + 16 : 0
    visible: opacity > 0
    opacity: running ? 1 : 0
    Behavior on opacity { NumberAnimation { id: fade; duration: 200 } }

    // What the row last showed, kept while it fades out.
    property int done: 0
    property int total: 0
    onEntryChanged: take()
    Component.onCompleted: take()
    // The bar's total before its value: a value above the old total would
    // be clamped to it.
    function take() {
        if (!entry) return
        done = entry.done
        total = entry.total
        bar.to = Math.max(total, 1)
        bar.value = done - 1
    }

    Row {
        id: row
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        T.ProgressBar {
            id: bar
            objectName: "importBar"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(160, Math.max(0, root.width - 32 - label.implicitWidth - row.spacing))
            height: 6
            from: 0
            background: Rectangle {
                radius: 3
                color: Kit.faded(Color.primary, 0.1)
            }
            contentItem: Item {
                Rectangle {
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: 3
                    color: Color.brand
                }
            }
        }
        Text {
            id: label
            objectName: "importText"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Encrypting %1 of %2…").arg(root.done).arg(root.total)
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
    }
}
