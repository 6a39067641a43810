import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Media

// The file information panel: what the file's record holds, then the
// line that says the rest is encrypted too. done asks the presenter to
// close it.
Rectangle {
    id: sheet

    property var file
    signal done()

    implicitWidth: 420
    implicitHeight: 420
    width: 420
    height: 420
    color: Color.page

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        Text {
            objectName: "sheetTitle"
            anchors.centerIn: parent
            text: qsTr("Info")
            textFormat: Text.PlainText
            font: TextStyle.headline
            color: Color.primary
        }
        Button {
            objectName: "doneButton"
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            text: qsTr("Done")
            onClicked: sheet.done()
        }
    }

    ColumnLayout {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; margins: 20 }
        spacing: 10

        Repeater {
            objectName: "infoRows"
            model: sheet.file ? FileInfoRows.rows(sheet.file) : []
            delegate: RowLayout {
                required property var modelData
                objectName: "infoRow"
                Layout.fillWidth: true
                spacing: 12
                Text {
                    text: parent.modelData.title
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.primary
                }
                Item { Layout.fillWidth: true }
                Text {
                    Layout.maximumWidth: 260
                    text: parent.modelData.value
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignRight
                    font: TextStyle.body
                    color: Color.secondary
                }
            }
        }

        RowLayout {
            objectName: "lockLine"
            Layout.fillWidth: true
            Layout.topMargin: 14
            spacing: 8
            Symbol {
                name: "lock.fill"
                size: 13
                color: Color.secondary
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Encrypted on your device. The name, album and thumbnail are encrypted too.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.callout
                color: Color.secondary
            }
        }
    }
}
