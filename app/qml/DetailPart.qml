import QtQuick
import QtQuick.Layouts
import Tambrel
import Tambrel.Kit

// Holds the place of a part of the detail page that is not built yet: a
// card showing the part's name.
Rectangle {
    id: part

    property string name
    property string detail

    Layout.fillWidth: true
    implicitWidth: 200
    implicitHeight: 54
    radius: 10
    color: Color.card
    border.width: 1
    border.color: Color.separator

    Column {
        anchors.centerIn: parent
        spacing: 2
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: part.name
            textFormat: Text.PlainText
            font: TextStyle.headline
            color: Color.secondary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: part.detail
            textFormat: Text.PlainText
            visible: text.length > 0
            font: TextStyle.caption
            color: Color.tertiary
        }
    }
}
