import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Emergency

// The strip above the emergency browser: whose data this is, that it is
// read-only, and Close (also Escape).
Rectangle {
    id: banner

    property string owner
    readonly property alias text: label.text
    readonly property alias closeButton: closeButton
    signal close()

    implicitHeight: row.implicitHeight + 12
    color: Color.textBackground
    Accessible.role: Accessible.Pane
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 14; rightMargin: 14 }
        spacing: 8
        Symbol {
            name: "eye"
            size: 15
            color: Color.secondary
            Accessible.ignored: true
        }
        Text {
            id: label
            objectName: "bannerText"
            Layout.fillWidth: true
            text: qsTr("Read only \u00b7 Emergency access to %1's data").arg(banner.owner)
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
            font: TextStyle.callout
            color: Color.primary
            Accessible.ignored: true
        }
        Item { Layout.minimumWidth: 8 }
        Button {
            id: closeButton
            objectName: "bannerClose"
            text: qsTr("Close")
            ButtonStyle.kind: ButtonStyle.Outline
            onClicked: banner.close()
            Accessible.ignored: true
        }
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: closeButton.clicked()
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Color.separator
    }
}
