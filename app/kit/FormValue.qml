import QtQuick
import Tambrel.Platform
import Tambrel.Kit

// A form row's value text.
Text {
    textFormat: Text.PlainText
    font: TextStyle.body
    color: Color.secondary
}
