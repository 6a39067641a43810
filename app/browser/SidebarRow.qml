import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Browser

// One selectable sidebar row: icon, label and badge on a rounded
// highlight. A click runs the row's action; vault rows also hear a double
// click and a context menu request.
Item {
    id: row

    property string label
    property string symbol
    property var vault
    property bool on: false
    // A number, or undefined for no badge.
    property var count
    property bool strong: false
    readonly property bool hover: mouse.containsMouse
    readonly property bool settled: !fill.running

    signal action()
    signal doubleClicked()
    signal menuRequested(real x, real y)

    width: parent ? parent.width : implicitWidth
    implicitWidth: content.implicitWidth + 16
    implicitHeight: Math.max(28, content.implicitHeight)

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: on
    Accessible.onPressAction: row.action()

    Spring { id: spring; response: 0.15; dampingFraction: 0.85 }

    ContinuousRect {
        id: highlight
        objectName: "highlight"
        anchors.fill: parent
        radius: 6
        color: Kit.faded(Color.primary, row.on ? 0.08 : row.hover ? 0.04 : 0)
        Behavior on color { ColorAnimation { id: fill; duration: spring.duration; easing: spring.easing } }
    }

    RowLayout {
        id: content
        anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
        spacing: 8
        SidebarIcon {
            symbol: row.symbol
            vault: row.vault
            color: row.on ? Color.brand : Color.secondary
        }
        Text {
            objectName: "label"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: TextStyle.body.family
            font.pixelSize: TextStyle.body.pixelSize
            font.weight: row.on ? Font.DemiBold : Font.Normal
            color: row.on ? Color.brand : Color.primary
        }
        Item { Layout.preferredWidth: 6 - content.spacing; visible: badge.visible }
        Text {
            id: badge
            objectName: "badge"
            visible: row.count !== undefined && row.count !== null
            text: visible ? String(row.count) : ""
            textFormat: Text.PlainText
            font.family: TextStyle.callout.family
            font.pixelSize: TextStyle.callout.pixelSize
            font.weight: row.strong ? Font.DemiBold : Font.Normal
            color: row.strong ? Color.brand : Color.secondary
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        // Taking the focus commits an open rename field before the click.
        onPressed: row.forceActiveFocus(Qt.MouseFocusReason)
        onClicked: mouseEvent => {
            if (mouseEvent.button === Qt.RightButton) row.menuRequested(mouseEvent.x, mouseEvent.y)
            else row.action()
        }
        onDoubleClicked: mouseEvent => { if (mouseEvent.button === Qt.LeftButton) row.doubleClicked() }
    }
}
