import QtQuick
import Tambrel
import Tambrel.Kit

// Stand-in for the workspace switcher: the current workspace's title.
Item {
    id: menu

    property string title

    implicitWidth: label.implicitWidth + 16
    implicitHeight: 30

    Text {
        id: label
        objectName: "workspaceTitle"
        anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
        text: menu.title
        textFormat: Text.PlainText
        font: TextStyle.headline
        color: Color.primary
    }
}
