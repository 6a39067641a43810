import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Shell

// One menu-bar entry drawn from its command: title, shortcut, enabled
// state; a submenu's entry shows its menu's title and an arrow.
T.MenuItem {
    id: control

    property var entry: ({})
    readonly property bool separator: entry.separator === true

    text: subMenu ? subMenu.title : entry.title || ""
    enabled: subMenu ? subMenu.enabled : !separator && entry.enabled !== false
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: separator ? 9 : Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                             implicitContentHeight + topPadding + bottomPadding)
    padding: 4
    leftPadding: 10
    rightPadding: 10
    font: TextStyle.body

    contentItem: Item {
        implicitWidth: title.implicitWidth + 32 + keys.implicitWidth
        implicitHeight: title.implicitHeight
        visible: !control.separator
        Text {
            id: title
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: !control.enabled ? Color.tertiary : control.highlighted ? Color.onBrand : Color.primary
        }
        Text {
            id: keys
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.subMenu ? "›" : control.entry.shortcutText || ""
            textFormat: Text.PlainText
            font: control.font
            color: !control.enabled ? Color.tertiary : control.highlighted ? Color.onBrand : Color.secondary
        }
    }

    background: Item {
        implicitWidth: 200
        implicitHeight: control.separator ? 9 : 24
        ContinuousRect {
            anchors.fill: parent
            visible: !control.separator
            radius: 5
            color: control.highlighted || control.down ? Color.brand : "transparent"
        }
        Rectangle {
            visible: control.separator
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 1
            color: Color.separator
        }
    }
}
