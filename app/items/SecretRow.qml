import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// One secret of the editor, inset as a card row: its title (and, with the
// generator, the value's strength) above a field masked unless the form's
// showValue is on; the generate button opening the generator popup, and
// the reveal button that shows or masks every secret row of the form.
Item {
    id: row

    required property ItemEditorModel editor
    property string title
    property string text
    property bool generator: false
    readonly property alias field: field
    readonly property alias popup: popup
    // The user typed: the new text to store.
    signal edited(string text)

    readonly property var strength: editor.strength
    readonly property bool showsStrength: generator && strength !== undefined && strength !== null && text.length > 0

    Layout.fillWidth: true
    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 18

    RowLayout {
        id: line
        x: 14
        y: 9
        width: row.width - 28
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Row {
                objectName: "labelLine"
                spacing: 5
                Text {
                    objectName: "rowLabel"
                    text: row.title
                    textFormat: Text.PlainText
                    font: TextStyle.caption
                    color: Color.secondary
                }
                Text {
                    objectName: "strengthText"
                    visible: row.showsStrength
                    text: row.showsStrength ? qsTr("· %1").arg(row.strength.label) : ""
                    textFormat: Text.PlainText
                    font: TextStyle.caption
                    color: row.showsStrength && row.strength.score <= 1 ? Color.orange : Color.tertiary
                }
            }
            TextField {
                id: field
                objectName: "secretField"
                Layout.fillWidth: true
                text: row.text
                echoMode: row.editor.showValue ? TextInput.Normal : TextInput.Password
                font: row.editor.showValue ? TextStyle.monoBody : TextStyle.body
                placeholderText: ""
                TextTraits.literalInput: true
                // Input methods keep nothing of a secret.
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                Accessible.name: row.title
                onTextEdited: row.edited(text)
            }
        }

        Button {
            id: generate
            objectName: "generateButton"
            visible: row.generator
            // Tab goes from field to field; the button has its shortcut.
            focusPolicy: Qt.NoFocus
            ButtonStyle.kind: ButtonStyle.Icon
            icon.name: "wand.and.stars"
            Accessible.name: qsTr("Generate a password")
            C.ToolTip.text: qsTr("Generate a strong password")
            C.ToolTip.visible: hovered
            C.ToolTip.delay: 600
            onClicked: row.editor.generating = true

            Shortcut {
                objectName: "generateShortcut"
                sequence: "Ctrl+Shift+G"
                context: Qt.WindowShortcut
                enabled: generate.visible && !row.editor.generating
                onActivated: row.editor.generating = true
            }

            ArrowPopup {
                id: popup
                objectName: "generatorPopup"
                visible: row.generator && row.editor.generating
                onClosed: row.editor.generating = false
                // Made afresh each time it opens.
                contentItem: Loader {
                    objectName: "generatorLoader"
                    active: popup.visible
                    sourceComponent: PasswordGenerator {
                        onUse: password => row.editor.useGenerated(password)
                    }
                }
            }
        }

        Button {
            objectName: "revealButton"
            focusPolicy: Qt.NoFocus
            readonly property string label: row.editor.showValue ? qsTr("Hide") : qsTr("Show")
            ButtonStyle.kind: ButtonStyle.Icon
            icon.name: row.editor.showValue ? "eye.slash" : "eye"
            Accessible.name: label
            C.ToolTip.text: label
            C.ToolTip.visible: hovered
            C.ToolTip.delay: 600
            onClicked: row.editor.showValue = !row.editor.showValue
        }
    }
}
