import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Desktop

// The in-app presence check: the computer account's password, checked by
// the prompt.
Window {
    id: window

    required property PasswordPrompt prompt

    function submit() {
        if (field.length === 0 || prompt.checking) return;
        prompt.submit(field.text);
        // The prompt has its own copy; the field's goes now.
        field.clear();
    }

    objectName: "passwordWindow"
    title: "Tambrel"
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    width: 400
    height: content.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Color.card

    onClosing: prompt.cancel()

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: window.prompt.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.headline
            color: Color.primary
        }
        Text {
            objectName: "explanation"
            Layout.fillWidth: true
            text: window.prompt.explanation
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.callout
            color: Color.secondary
        }
        TextField {
            id: field
            objectName: "password"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: qsTr("Computer account password")
            enabled: !window.prompt.checking
            focus: true
            onAccepted: window.submit()
            Keys.onEscapePressed: window.prompt.cancel()
        }
        Text {
            objectName: "problem"
            Layout.fillWidth: true
            // Its line is kept while empty, so the window never changes size.
            text: window.prompt.problem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.callout
            color: Color.red
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8

            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancel"
                text: qsTr("Cancel")
                ButtonStyle.kind: ButtonStyle.Outline
                onClicked: window.prompt.cancel()
            }
            Button {
                objectName: "ok"
                text: qsTr("OK")
                ButtonStyle.kind: ButtonStyle.Brand
                ButtonStyle.busy: window.prompt.checking
                enabled: field.length > 0 || window.prompt.checking
                onClicked: window.submit()
            }
        }
    }
}
