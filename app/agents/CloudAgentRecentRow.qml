import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Agents

// One answered request of the Recent list: who asked, how it went and
// where, and End while its approval is still active.
Item {
    id: row

    // A CloudAgentAnswer.
    required property var answered
    // The sections' state, for the texts.
    property var sections
    // The end confirmation is shown.
    property bool confirm: false
    readonly property string detail: sections ? sections.detailLine(answered) : ""
    signal end()

    objectName: "recentRow_" + answered.id
    Layout.fillWidth: true
    implicitHeight: line.implicitHeight + 16

    RowLayout {
        id: line
        x: 14
        y: 8
        width: parent.width - 28
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBaseline
            baselineOffset: name.y + name.baselineOffset
            spacing: 2
            Text {
                id: name
                objectName: "name"
                Layout.fillWidth: true
                text: row.sections ? row.sections.title(row.answered.clientName) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: TextStyle.body.family
                font.pixelSize: TextStyle.body.pixelSize
                font.weight: Font.Medium
                color: Color.primary
            }
            Text {
                objectName: "status"
                Layout.fillWidth: true
                text: row.sections ? row.sections.statusLine(row.answered) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.callout
                color: Color.secondary
            }
            Text {
                objectName: "detail"
                Layout.fillWidth: true
                visible: row.detail.length > 0
                text: row.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.caption
                color: Color.secondary
            }
        }
        Button {
            objectName: "end"
            Layout.alignment: Qt.AlignBaseline
            visible: row.answered.active
            text: qsTr("End")
            onClicked: row.confirm = true
        }
    }

    ConfirmDialog {
        objectName: "confirmEnd"
        target: row
        flag: "confirm"
        title: qsTr("End this approval?")
        message: qsTr("The machine stops before its next command. Keys it already has can't be taken back.")
        actionText: qsTr("End")
        onConfirmed: row.end()
    }
}
