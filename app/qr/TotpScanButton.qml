import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Qr

// Reads a one-time-code setup from a QR code: a picture on the clipboard,
// else a picked screen. `found` carries the link as the core rewrote it;
// the row keeps the last found code beside the button.
RowLayout {
    id: row

    signal found(string link)

    objectName: "totpScan"
    spacing: 8

    TotpScan {
        id: scan
        onFound: uri => row.found(uri)
    }

    Row {
        objectName: "totpScanCode"
        Layout.alignment: Qt.AlignVCenter
        visible: scan.code !== undefined
        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Current code %1").arg(scan.code ?? "")
        Symbol {
            objectName: "totpScanCheck"
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            size: TextStyle.callout.pixelSize + 2
            color: Color.secondary
        }
        Text {
            objectName: "totpScanCodeText"
            anchors.verticalCenter: parent.verticalCenter
            text: scan.code ?? ""
            textFormat: Text.PlainText
            // Qt 6.4 has no tabular figures; the fixed font keeps the
            // digits in columns.
            font.family: TextStyle.fixed.family
            font.pixelSize: TextStyle.callout.pixelSize
            color: Color.secondary
            Accessible.ignored: true
        }
    }

    Button {
        objectName: "totpScanButton"
        Layout.alignment: Qt.AlignVCenter
        text: qsTr("Scan QR Code")
        icon.name: "qrcode.viewfinder"
        enabled: !scan.busy
        ButtonStyle.kind: ButtonStyle.Outline
        C.ToolTip.text: qsTr("Reads the QR code from an image on the clipboard, or from a window you pick")
        C.ToolTip.visible: hovered
        C.ToolTip.delay: 600
        onClicked: scan.scan()
    }

    // Up while a problem is present; however it closes, the problem goes.
    Dialog {
        id: alert
        objectName: "totpScanAlert"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 320
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        title: qsTr("Can't Add the One-Time Code")
        visible: scan.problem.length > 0
        onClosed: scan.dismiss()
        Text {
            objectName: "totpScanMessage"
            width: parent.width
            text: scan.problem
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "totpScanOK"
                text: qsTr("OK")
                ButtonStyle.kind: ButtonStyle.Brand
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    // Without the desktop portal on X11: the screens to pick from.
    Window {
        id: picker
        objectName: "totpScreenPicker"
        title: qsTr("Scan QR Code")
        flags: Qt.Dialog
        modality: Qt.ApplicationModal
        visible: scan.choosing
        width: 320
        height: pickerContent.implicitHeight + 40
        color: Color.card
        onClosing: scan.choose(-1)

        ColumnLayout {
            id: pickerContent
            anchors.fill: parent
            anchors.margins: 20
            spacing: 8
            Repeater {
                model: scan.screens
                Button {
                    required property string modelData
                    required property int index
                    objectName: "totpScreen" + index
                    Layout.fillWidth: true
                    text: modelData
                    ButtonStyle.kind: ButtonStyle.Outline
                    onClicked: scan.choose(index)
                }
            }
            Button {
                objectName: "totpScreenCancel"
                Layout.alignment: Qt.AlignRight
                text: qsTr("Cancel")
                onClicked: scan.choose(-1)
            }
        }
    }
}
