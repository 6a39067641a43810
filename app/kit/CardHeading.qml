import QtQuick
import Tambrel.Platform
import Tambrel.Kit

// A heading above a card.
Text {
    font.family: TextStyle.title3.family
    font.pixelSize: TextStyle.title3.pixelSize
    font.bold: true
    color: Color.primary
    textFormat: Text.PlainText
    topPadding: 8
    leftPadding: 4
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
