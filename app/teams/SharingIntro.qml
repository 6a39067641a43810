import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The members tab's invitation to share: the people badge, a heading, what
// to do, and the button that does it.
FormSection {
    id: intro

    property string text
    property string action
    property string actionName
    signal triggered()

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            radius: 32
            color: Color.brandTint
            Symbol {
                anchors.centerIn: parent
                name: "person.2"
                size: 24
                font.weight: Font.Medium
                color: Color.brand
            }
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Share vaults with other people")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TextStyle.title3.family
            font.pixelSize: TextStyle.title3.pixelSize
            font.weight: Font.DemiBold
            color: Color.primary
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: intro.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.body
            color: Color.secondary
        }
        Button {
            objectName: intro.actionName
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: intro.action
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.wide: true
            onClicked: intro.triggered()
        }
    }
}
