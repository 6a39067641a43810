import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// A newly made recovery code, shown once: its grid, the Emergency Kit to
// save, Copy and Done.
Rectangle {
    id: sheet

    required property QtObject recovery
    signal dismiss()

    implicitWidth: 460
    implicitHeight: stack.implicitHeight + 52
    color: Color.page

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 26
        spacing: 16

        Text {
            objectName: "sheetTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Your New Recovery Code")
            textFormat: Text.PlainText
            font.family: TextStyle.title2.family
            font.pixelSize: TextStyle.title2.pixelSize
            font.weight: Font.Bold
            color: Color.primary
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Save it as your Emergency Kit now: this is the only time it's shown.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.body
            color: Color.secondary
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: grid.implicitHeight + 28
            ContinuousRect {
                anchors.fill: parent
                radius: 16
                color: Color.card
            }
            RecoveryCodeGrid {
                id: grid
                objectName: "codeGrid"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 14
                kit: sheet.recovery.kit
                size: 20
                ink: Color.primary
                quiet: Color.secondary
            }
        }
        Button {
            objectName: "saveKit"
            Layout.alignment: Qt.AlignHCenter
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.capsule: true
            ButtonStyle.busy: sheet.recovery.saving
            text: qsTr("Save Emergency Kit")
            onClicked: sheet.recovery.save()
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            Button {
                objectName: "copy"
                ButtonStyle.kind: ButtonStyle.Outline
                ButtonStyle.capsule: true
                text: sheet.recovery.copied ? qsTr("Copied") : qsTr("Copy")
                icon.name: sheet.recovery.copied ? "checkmark" : "doc.on.doc"
                onClicked: sheet.recovery.copy()
            }
            Button {
                objectName: "done"
                ButtonStyle.kind: ButtonStyle.Outline
                ButtonStyle.capsule: true
                text: qsTr("Done")
                onClicked: sheet.dismiss()
            }
        }
    }

    // Done is the default button.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: sheet.visible
        onActivated: sheet.dismiss()
    }
}
