import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Qr

// A Wi-Fi item's join code for a phone to read: the network's name, how
// to use the code, the code itself when the payload fits one, and Done
// (also Return). Open while presented is; closing emits dismissed.
Sheet {
    id: sheet

    property var entry
    property bool presented
    signal dismissed()

    readonly property string networkName: entry ? entry.detail("ssid") : ""

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: dismissed()
    onCancelled: close()

    width: 400
    height: column.implicitHeight + 52

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 26 }
        spacing: 16
        // Return is Done; Escape goes on to the sheet, which closes.
        focus: true
        Keys.onReturnPressed: sheet.close()
        Keys.onEnterPressed: sheet.close()

        Text {
            objectName: "networkName"
            Layout.fillWidth: true
            text: sheet.networkName
            textFormat: Text.PlainText
            font.family: TextStyle.title2.family
            font.pixelSize: TextStyle.title2.pixelSize
            font.bold: true
            color: Color.primary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            objectName: "instruction"
            Layout.fillWidth: true
            text: qsTr("Point a phone's camera at the code to join this network.")
            font: TextStyle.body
            color: Color.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ContinuousRect {
            objectName: "codeBox"
            visible: code.modules > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(300, column.width)
            Layout.preferredHeight: Layout.preferredWidth
            radius: 16
            color: "white"
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("QR code for %1").arg(sheet.networkName)
            QrCode {
                id: code
                objectName: "qrCode"
                anchors { fill: parent; margins: 14 }
                text: sheet.entry ? WifiQR.forEntry(sheet.entry) : ""
            }
        }
        Button {
            objectName: "sheetDone"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Done")
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.capsule: true
            onClicked: sheet.close()
        }
    }
}
