import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit

// The plain card panel: its content stacked at the leading edge, on a
// panel with continuous 16-point corners; content ends at the corners.
Item {
    id: card

    default property alias content: stack.data
    readonly property alias stack: stack
    // What the card lies on; painted outside its corners to end the content
    // there.
    property color behind: Color.page
    // Nothing at all is drawn while set.
    property bool empty: false

    Layout.fillWidth: true
    implicitWidth: stack.implicitWidth
    implicitHeight: stack.implicitHeight

    ContinuousRect {
        objectName: "panel"
        anchors.fill: parent
        visible: !card.empty
        radius: 16
        color: Color.card
    }
    ColumnLayout {
        id: stack
        width: parent.width
        spacing: 0
    }
    ContinuousRect {
        anchors.fill: parent
        visible: !card.empty
        z: 1
        radius: 16
        outside: card.behind
    }
}
