import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Media

// The card of a file the viewer can't show: its symbol, name and size,
// centred, with no buttons.
Item {
    id: card
    property var file
    implicitWidth: column.implicitWidth + 60
    implicitHeight: column.implicitHeight + 60

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, card.width - 60)
        spacing: 12
        Symbol {
            objectName: "unreadableSymbol"
            anchors.horizontalCenter: parent.horizontalCenter
            name: card.file ? card.file.symbol : ""
            size: 54
            font.weight: Font.Light
            color: Color.brand
        }
        Text {
            objectName: "unreadableName"
            width: Math.min(implicitWidth, card.width - 60)
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.file ? card.file.name : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.headline
            color: "white"
        }
        Text {
            objectName: "unreadableSize"
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.file ? ByteCount.format(card.file.size) : ""
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Qt.rgba(1, 1, 1, 0.6)
        }
    }
}
