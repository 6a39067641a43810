import QtQuick
import Tambrel
import Tambrel.Kit

// Holds the place of a view that is not built yet, showing its name.
Rectangle {
    id: standIn
    property string name
    property string detail
    color: Color.page
    implicitWidth: 540
    implicitHeight: 520

    Column {
        anchors.centerIn: parent
        spacing: 6
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: standIn.name
            font: TextStyle.title2
            color: Color.primary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: standIn.detail
            visible: text.length > 0
            font: TextStyle.caption
            color: Color.secondary
        }
    }
}
