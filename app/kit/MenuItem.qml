import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

T.MenuItem {
    id: control

    // A destructive item reads in red.
    property bool destructive: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: visible ? Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                       implicitContentHeight + topPadding + bottomPadding) : 0
    height: visible ? implicitHeight : 0
    padding: 4
    leftPadding: 10
    rightPadding: 10
    font: TextStyle.body

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: !control.enabled ? Color.tertiary : control.highlighted ? Color.onBrand
                                                 : control.destructive ? Color.red : Color.primary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // An icon leads the text; a submenu's chevron ends it.
        leftPadding: control.icon.name.length > 0 ? 22 : 0
        rightPadding: control.subMenu ? 18 : 0
        Symbol {
            objectName: "menuIcon"
            anchors.verticalCenter: parent.verticalCenter
            visible: control.icon.name.length > 0
            name: control.icon.name
            size: 14
            color: parent.color
        }
        Symbol {
            objectName: "submenuArrow"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            visible: control.subMenu !== null
            name: "chevron.right"
            size: 13
            color: parent.color
        }
    }

    background: ContinuousRect {
        implicitWidth: 180
        implicitHeight: 24
        radius: 5
        color: control.highlighted || control.down ? Color.brand : "transparent"
    }
}
