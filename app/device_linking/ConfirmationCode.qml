import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.DeviceLinking

// A device set-up confirmation code in large monospaced digits on a
// rounded card; read out one character at a time.
Rectangle {
    id: card
    property string code

    implicitWidth: digits.implicitWidth + 52
    implicitHeight: digits.implicitHeight + 28
    radius: 16
    color: Color.card

    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Confirmation code")
    Accessible.description: ConfirmationCodeText.spoken(card.code)

    Text {
        id: digits
        objectName: "confirmationDigits"
        anchors.centerIn: parent
        text: ConfirmationCodeText.shown(card.code)
        textFormat: Text.PlainText
        font.family: TextStyle.fixed.family
        font.pixelSize: 36
        font.weight: Font.DemiBold
        color: Color.primary
        Accessible.ignored: true
    }
}
