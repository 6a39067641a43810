import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Browser

// A sidebar heading: the title in the caption font, with an accessory at
// the trailing end.
Item {
    id: heading

    property string title
    default property alias accessory: trailing.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: line.implicitWidth + 16
    implicitHeight: Math.max(titleText.implicitHeight, trailing.childrenRect.height) + 20

    RowLayout {
        id: line
        anchors { fill: parent; leftMargin: 8; rightMargin: 8; topMargin: 16; bottomMargin: 4 }
        spacing: 0
        Text {
            id: titleText
            objectName: "headingTitle"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.rightMargin: 8
            text: heading.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: TextStyle.caption.family
            font.pixelSize: TextStyle.caption.pixelSize
            font.weight: Font.DemiBold
            color: Color.secondary
        }
        Item {
            id: trailing
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
