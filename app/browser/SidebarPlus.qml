import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Browser

// A heading's plus button; help is its tooltip and its accessible name.
T.AbstractButton {
    id: plus

    property string help

    implicitWidth: 18
    implicitHeight: 18
    hoverEnabled: true
    Accessible.name: help
    C.ToolTip.text: help
    C.ToolTip.visible: hovered
    C.ToolTip.delay: 600
    contentItem: SidebarPlusLabel {}
    background: Item {}
}
