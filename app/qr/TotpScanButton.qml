import QtQuick
import Tambrel
import Tambrel.Kit

// Reads a one-time-code setup from a QR code on screen; a disabled button
// until scanning is built. `found` carries the otpauth link it read.
Button {
    id: scan

    signal found(string link)

    objectName: "totpScanButton"
    text: qsTr("Scan QR Code")
    enabled: false
    ButtonStyle.kind: ButtonStyle.Outline
}
