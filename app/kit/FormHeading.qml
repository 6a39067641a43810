import QtQuick
import Tambrel.Platform
import Tambrel.Kit

// The header of a form section: the text alone.
Text {
    font: TextStyle.body
    color: Color.primary
    textFormat: Text.PlainText
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
