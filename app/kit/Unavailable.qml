import QtQuick
import Tambrel.Platform
import Tambrel.Kit

// What a page shows when it has nothing to show: a symbol, a title and a
// description, centred, and an optional action button.
Item {
    id: root
    property string symbol
    property string title
    property string description
    // The action button's text; none when empty.
    property string action
    signal acted()
    implicitWidth: 360
    implicitHeight: column.implicitHeight + 40

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(root.width - 40, 360)
        spacing: 8
        Symbol {
            objectName: "unavailableSymbol"
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.symbol
            size: 44
            color: Color.secondary
        }
        Text {
            objectName: "unavailableTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.title2
            color: Color.primary
        }
        Text {
            objectName: "unavailableDescription"
            width: parent.width
            text: root.description
            visible: text.length > 0
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.body
            color: Color.secondary
        }
        Button {
            objectName: "unavailableAction"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.action.length > 0
            text: root.action
            ButtonStyle.kind: ButtonStyle.Outline
            onClicked: root.acted()
        }
    }
}
