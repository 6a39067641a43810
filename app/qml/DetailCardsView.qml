import QtQuick
import QtQuick.Layouts
import Tambrel
import Tambrel.Kit

// An item's field cards, in the page's order: the main card (with the
// Wi-Fi QR card after it), Reference, Website, the custom fields and
// Notes. The rows come from DetailCards; this lays them out.
ColumnLayout {
    id: view

    property var entry
    property bool readOnly: false
    // The page's lookups: null, or {label, weak}; null, or the key's record.
    property var strength: null
    property var ssh: null
    // Set by "Show QR Code"; the page presents the Wi-Fi QR sheet.
    property bool showingQR: false
    readonly property alias builder: builder

    spacing: 18

    DetailCards {
        id: builder
        entry: view.entry
        readOnly: view.readOnly
        strength: view.strength
        ssh: view.ssh
    }

    Repeater {
        model: builder.cards
        ColumnLayout {
            id: section
            required property var modelData
            objectName: "card_" + modelData.id
            Layout.fillWidth: true
            spacing: 12

            CardHeading {
                objectName: "heading"
                visible: text.length > 0
                text: section.modelData.heading
            }
            Card {
                objectName: "card"
                Repeater {
                    model: section.modelData.kindName === "rows" ? section.modelData.rows : []
                    Loader {
                        id: slot
                        required property var modelData
                        objectName: "row_" + modelData.id
                        Layout.fillWidth: true
                        sourceComponent: modelData.isCode ? codeRow : fieldRow
                        Component {
                            id: fieldRow
                            FieldRow {
                                objectName: "field"
                                label: slot.modelData.label
                                value: slot.modelData.value
                                secret: slot.modelData.secret
                                mono: slot.modelData.mono
                                link: slot.modelData.link
                                remark: slot.modelData.remark
                                remarkIsWarning: slot.modelData.remarkIsWarning
                            }
                        }
                        Component {
                            id: codeRow
                            TotpRow {
                                objectName: "totpRow"
                                entry: view.entry
                                readOnly: view.readOnly
                            }
                        }
                    }
                }
                TextEdit {
                    objectName: "text"
                    visible: section.modelData.kindName === "text"
                    Layout.fillWidth: true
                    Layout.margins: 14
                    text: visible ? section.modelData.text : ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: TextStyle.body
                    color: Color.primary
                    selectionColor: Kit.faded(Color.brand, 0.3)
                    selectedTextColor: Color.primary
                }
                Button {
                    id: qrButton
                    objectName: "showQR"
                    visible: section.modelData.kindName === "qrButton"
                    Layout.fillWidth: true
                    ButtonStyle.kind: ButtonStyle.CardRow
                    text: section.modelData.text
                    onClicked: view.showingQR = true
                    contentItem: RowLayout {
                        spacing: 8
                        Symbol {
                            name: "qrcode"
                            size: TextStyle.body.pixelSize + 2
                            color: Color.brand
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qrButton.text
                            textFormat: Text.PlainText
                            font: TextStyle.body
                            color: Color.primary
                        }
                    }
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                }
            }
        }
    }
}
