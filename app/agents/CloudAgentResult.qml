import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Agents

// The approval sheet's last pages: "Allowed" and "Request Turned Down".
ColumnLayout {
    id: result

    required property CloudAgentSheetModel page
    readonly property bool allowed: page.stage === CloudAgentSheetModel.Done

    implicitHeight: column.implicitHeight + 52
    spacing: 0

    ColumnLayout {
        id: column
        Layout.fillWidth: true
        Layout.margins: 26
        spacing: 16
        Symbol {
            objectName: result.allowed ? "allowedSymbol" : "turnedDownSymbol"
            Layout.alignment: Qt.AlignHCenter
            name: result.allowed ? "checkmark.circle.fill" : "xmark.circle"
            size: 44
            color: result.allowed ? Color.brand : Color.secondary
        }
        Text {
            objectName: "resultTitle"
            Layout.alignment: Qt.AlignHCenter
            text: result.allowed ? qsTr("Allowed") : qsTr("Request Turned Down")
            textFormat: Text.PlainText
            font.family: TextStyle.title2.family
            font.pixelSize: TextStyle.title2.pixelSize
            font.weight: Font.Bold
            color: Color.primary
        }
        Text {
            objectName: "resultText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: result.allowed ? result.page.doneText
                                 : qsTr("The number didn't match, so nothing was shared. If it was you, ask the agent to send a new request.")
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.secondary
        }
        Text {
            objectName: "resultNote"
            Layout.fillWidth: true
            visible: result.allowed
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("You can end it early in Settings › AI Agents.")
            textFormat: Text.PlainText
            font: TextStyle.caption
            color: Color.secondary
        }
        Button {
            objectName: result.allowed ? "doneButton" : "turnedDownClose"
            Layout.alignment: Qt.AlignHCenter
            text: result.allowed ? qsTr("Done") : qsTr("Close")
            ButtonStyle.kind: result.allowed ? ButtonStyle.Brand : ButtonStyle.Outline
            ButtonStyle.capsule: true
            onClicked: result.page.close()
        }
    }
}
