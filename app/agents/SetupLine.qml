import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Agents

// One value an agent's machine is set up with: its title and Copy, the
// value as it is, wrapping and selectable, and a note under it.
Item {
    id: line

    property var model
    property alias title: heading.text
    property string value
    property alias note: footnote.text
    readonly property alias copied: copier.copied

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 20

    CloudAgentCopy {
        id: copier
        model: line.model
    }

    ColumnLayout {
        id: column
        x: 14
        y: 10
        width: parent.width - 28
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                id: heading
                objectName: "title"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: TextStyle.callout.family
                font.pixelSize: TextStyle.callout.pixelSize
                font.weight: Font.DemiBold
                color: Color.primary
            }
            Button {
                objectName: "copy"
                Layout.alignment: Qt.AlignVCenter
                text: copier.copied ? qsTr("Copied") : qsTr("Copy")
                onClicked: copier.copy(line.value)
            }
        }
        TextEdit {
            objectName: "value"
            Layout.fillWidth: true
            text: line.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: TextStyle.monoBody.family
            font.pixelSize: TextStyle.callout.pixelSize
            color: Color.primary
            selectionColor: Color.brand
            selectedTextColor: Color.onBrand
        }
        Text {
            id: footnote
            objectName: "note"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.caption
            color: Color.secondary
        }
    }
}
