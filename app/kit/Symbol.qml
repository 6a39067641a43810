import QtQuick
import Tambrel.Kit

// A symbol by name from the kit's table; a name without a glyph draws
// nothing.
Text {
    property string name
    property real size: 13
    text: Kit.glyph(name)
    textFormat: Text.PlainText
    font.family: Kit.symbolFont
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
