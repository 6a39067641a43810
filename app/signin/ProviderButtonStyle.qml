import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// A sign-in provider's button: its label in semibold on a card-coloured
// rounded rectangle with a faint border; the whole rectangle takes clicks.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 36
    leftPadding: 14
    rightPadding: 14
    font.family: TextStyle.body.family
    font.pixelSize: TextStyle.body.pixelSize
    font.weight: Font.DemiBold
    opacity: down ? 0.62 : enabled ? 1 : 0.45

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Color.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: ContinuousRect {
        radius: 8
        color: Color.card
        borderWidth: 1
        borderColor: Kit.faded(Color.primary, 0.12)
    }
}
