import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// The editor row of one kind's detail (a DetailSpec), drawn by its style; it
// reads and writes the editor's binding of that detail's key.
Loader {
    id: row

    required property ItemEditorModel editor
    required property var spec
    readonly property var binding: editor.binding(spec.key)

    objectName: "detail_" + spec.key
    Layout.fillWidth: true
    // In the order of DetailSpec.Style: secret, choice, text, number, email,
    // url, date, toggle, sshKey.
    sourceComponent: [secretRow, choiceRow, textRow, textRow, textRow, textRow, dateRow, toggleRow, sshKeyRow][spec.style]

    readonly property string placeholder: spec.style === 3 ? "22"
                                        : spec.style === 4 ? "name@example.com"
                                        : spec.style === 5 ? "example.com" : ""

    Component {
        id: secretRow
        SecretRow {
            editor: row.editor
            title: row.spec.label
            text: row.binding.text
            generator: row.spec.generator
            onEdited: text => row.binding.text = text
        }
    }

    Component {
        id: textRow
        EditorRow {
            label: row.spec.label
            TextField {
                objectName: "detailField"
                Layout.fillWidth: true
                text: row.binding.text
                placeholderText: row.placeholder
                TextTraits.literalInput: true
                Accessible.name: row.spec.label
                onTextEdited: row.binding.text = text
            }
        }
    }

    Component {
        id: choiceRow
        Item {
            implicitWidth: choiceLine.implicitWidth + 28
            implicitHeight: choiceLine.implicitHeight + 14
            RowLayout {
                id: choiceLine
                x: 14
                y: 7
                width: parent.width - 28
                Text {
                    objectName: "rowLabel"
                    text: row.spec.label
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.secondary
                }
                Item { Layout.fillWidth: true }
                ComboBox {
                    id: combo
                    objectName: "choice"
                    // The dash, as it stands in every language, only while
                    // nothing is chosen.
                    readonly property var options: (row.binding.text === "" ? [{ value: "", label: "–" }] : [])
                                                   .concat(row.spec.choices)
                    model: options
                    textRole: "label"
                    valueRole: "value"
                    currentIndex: options.findIndex(o => o.value === row.binding.text)
                    Accessible.name: row.spec.label
                    onActivated: index => row.binding.text = options[index].value
                }
            }
        }
    }

    Component {
        id: dateRow
        DateField {
            editor: row.editor
            label: row.spec.label
            text: row.binding.text
            onEdited: text => row.binding.text = text
        }
    }

    Component {
        id: toggleRow
        Item {
            implicitWidth: toggleLine.implicitWidth + 28
            implicitHeight: toggleLine.implicitHeight + 14
            RowLayout {
                id: toggleLine
                x: 14
                y: 7
                width: parent.width - 28
                Text {
                    objectName: "rowLabel"
                    text: row.spec.label
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.secondary
                }
                Item { Layout.fillWidth: true }
                Switch {
                    objectName: "toggle"
                    checked: row.binding.text === "true"
                    Accessible.name: row.spec.label
                    onToggled: row.binding.text = checked ? "true" : "false"
                }
            }
        }
    }

    Component {
        id: sshKeyRow
        EditorRow {
            id: keyRow
            label: row.spec.label
            // Rebuilt whenever the model's items change.
            readonly property var names: row.editor.model ? (row.editor.model.entries, row.editor.sshKeyNames()) : []
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TextField {
                    objectName: "detailField"
                    Layout.fillWidth: true
                    text: row.binding.text
                    placeholderText: qsTr("Name of an SSH key in Tambrel")
                    TextTraits.literalInput: true
                    Accessible.name: row.spec.label
                    onTextEdited: row.binding.text = text
                }
                Button {
                    id: chooser
                    objectName: "sshKeyMenuButton"
                    visible: keyRow.names.length > 0
                    icon.name: "chevron.up.chevron.down"
                    ButtonStyle.kind: ButtonStyle.Icon
                    Accessible.role: Accessible.ButtonMenu
                    Accessible.name: qsTr("Choose an SSH key")
                    onClicked: keyMenu.popup(chooser, 0, chooser.height)
                    Menu {
                        id: keyMenu
                        objectName: "sshKeyMenu"
                        Instantiator {
                            model: keyRow.names
                            delegate: MenuItem {
                                required property string modelData
                                text: modelData
                                onTriggered: row.binding.text = modelData
                            }
                            onObjectAdded: (index, object) => keyMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => keyMenu.removeItem(object)
                        }
                    }
                }
            }
        }
    }
}
