import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Emergency

// The selected file: its picture, name and size, its facts, and Save….
Rectangle {
    id: fileColumn

    property QtObject browser
    property QtObject vault
    readonly property string bucketID: browser.sectionID
    readonly property var file: browser.selectedFile.length > 0 ? browser.file(bucketID, browser.selectedFile) : undefined
    readonly property bool hasFile: file !== undefined && file !== null
    readonly property string saving: vault ? vault.saving : ""

    color: Color.page

    Loader {
        objectName: "filePage"
        anchors.fill: parent
        active: fileColumn.hasFile
        sourceComponent: C.ScrollView {
            id: scroll
            contentWidth: availableWidth
            ColumnLayout {
                width: Math.min(scroll.availableWidth - 56, 640)
                x: (scroll.availableWidth - width) / 2
                y: 28
                spacing: 18
                RowLayout {
                    spacing: 14
                    EmergencyThumb {
                        objectName: "detailThumb"
                        vault: fileColumn.vault
                        bucket: fileColumn.bucketID
                        file: fileColumn.file
                        size: 96
                    }
                    ColumnLayout {
                        spacing: 3
                        Layout.fillWidth: true
                        Text {
                            objectName: "fileName"
                            Layout.fillWidth: true
                            text: fileColumn.file.name
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: TextStyle.title2.pixelSize
                            font.weight: Font.Bold
                            color: Color.primary
                        }
                        Text {
                            objectName: "fileLine"
                            Layout.fillWidth: true
                            text: fileColumn.browser.fileLine(fileColumn.file)
                            textFormat: Text.PlainText
                            font: TextStyle.body
                            color: Color.secondary
                        }
                    }
                }
                Card {
                    objectName: "facts"
                    Layout.fillWidth: true
                    Repeater {
                        model: fileColumn.browser.factRows(fileColumn.file)
                        FieldRow {
                            required property var modelData
                            objectName: "fact"
                            label: modelData.label
                            value: modelData.value
                        }
                    }
                }
                Button {
                    objectName: "saveButton"
                    text: qsTr("Save\u2026")
                    ButtonStyle.kind: ButtonStyle.Brand
                    ButtonStyle.wide: false
                    ButtonStyle.capsule: false
                    ButtonStyle.busy: fileColumn.saving === fileColumn.file.id
                    enabled: fileColumn.saving.length === 0
                    onClicked: fileColumn.vault.saveFile(fileColumn.bucketID, fileColumn.file.id)
                }
                Text {
                    objectName: "filesProblem"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: fileColumn.vault ? fileColumn.vault.filesProblem : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.callout
                    color: Color.red
                }
            }
        }
    }

    Unavailable {
        objectName: "noFile"
        anchors.centerIn: parent
        width: parent.width
        visible: !fileColumn.hasFile
        symbol: "doc"
        title: qsTr("No File Selected")
        description: qsTr("Select a file to save it.")
    }
}
