import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Browser

// The plus glyph of a sidebar heading, in an 18 by 18 frame.
Item {
    implicitWidth: 18
    implicitHeight: 18
    Symbol {
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        name: "plus"
        size: 12
        font.weight: Font.DemiBold
        color: Color.secondary
    }
}
