import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Desktop

// An approval alert: its title, its message and its buttons, the first the
// default on Return, the last (which refuses) also on closing the window.
Window {
    id: window

    required property ApprovalPrompt prompt

    objectName: "approvalWindow"
    title: "Tambrel"
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    width: 460
    height: content.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Color.card

    onClosing: prompt.dismiss()

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        focus: true

        Keys.onReturnPressed: window.prompt.choose(0)
        Keys.onEnterPressed: window.prompt.choose(0)

        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: window.prompt.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.headline
            color: Color.primary
        }
        Text {
            objectName: "message"
            Layout.fillWidth: true
            text: window.prompt.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.body
            color: Color.secondary
        }
        // The default button sits rightmost, the refusal leftmost.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            layoutDirection: Qt.RightToLeft
            spacing: 8

            Repeater {
                model: window.prompt.buttons
                Button {
                    required property string modelData
                    required property int index
                    objectName: "button" + index
                    text: modelData
                    focusPolicy: Qt.NoFocus
                    ButtonStyle.kind: index === 0 ? ButtonStyle.Brand : ButtonStyle.Outline
                    onClicked: window.prompt.choose(index)
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
}
