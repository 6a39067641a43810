import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit

// A row of segments of which one is chosen: model holds { text, value }
// maps; value is the chosen one's, and a press on another segment sends
// picked with its value.
Item {
    id: control

    property var model: []
    property var value
    signal picked(var value)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: 28
    Layout.fillWidth: true

    ContinuousRect {
        anchors.fill: parent
        radius: 8
        color: Kit.faded(Color.primary, 0.06)
    }
    RowLayout {
        id: row
        anchors { fill: parent; margins: 2 }
        spacing: 2
        Repeater {
            model: control.model
            Item {
                id: segment
                required property var modelData
                required property int index
                readonly property bool chosen: control.value === modelData.value
                objectName: "segment" + index
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitWidth: label.implicitWidth + 24
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.text
                Accessible.checked: chosen
                ContinuousRect {
                    anchors.fill: parent
                    radius: 6
                    visible: segment.chosen
                    color: Color.card
                    borderWidth: 0.5
                    borderColor: Kit.faded(Color.primary, 0.12)
                }
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: segment.modelData.text
                    textFormat: Text.PlainText
                    font.family: TextStyle.callout.family
                    font.pixelSize: TextStyle.callout.pixelSize
                    font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                    color: Color.primary
                }
                TapHandler {
                    onTapped: if (!segment.chosen) control.picked(segment.modelData.value)
                }
            }
        }
    }
}
