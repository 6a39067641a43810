import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items
import Tambrel.Agents

// The approval sheet's form: who asks and from where, the agent's number,
// the vault and its keys, the production vault's typed name and the hours,
// over the row of Close, Don't Allow and Allow.
Item {
    id: asking

    required property CloudAgentSheetModel page
    readonly property var request: page.request

    implicitHeight: form.implicitHeight + 24 + buttons.implicitHeight + 33

    // Its label at the left; at the right the value, wrapping, over its
    // note.
    component DetailRow: Item {
        property alias label: labelText.text
        property alias value: valueText.text
        property alias note: noteText.text
        Layout.fillWidth: true
        implicitHeight: Math.max(labelText.implicitHeight, values.implicitHeight) + 24
        Text {
            id: labelText
            x: 14
            y: 12
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
        }
        Column {
            id: values
            anchors { right: parent.right; rightMargin: 12 }
            y: 12
            width: Math.max(parent.width - labelText.implicitWidth - 14 - 24, 0)
            spacing: 2
            Text {
                id: valueText
                objectName: "value"
                width: parent.width
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: TextStyle.body
                color: Color.primary
            }
            Text {
                id: noteText
                width: parent.width
                visible: text.length > 0
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: TextStyle.caption
                color: Color.secondary
            }
        }
    }

    C.ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: divider.top }
        contentWidth: availableWidth
        contentHeight: form.implicitHeight + 24

        ColumnLayout {
            id: form
            x: 20
            y: 12
            width: scroll.availableWidth - 40
            spacing: 14

            FormSection {
                objectName: "summary"
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    Layout.topMargin: 18
                    Layout.bottomMargin: 16
                    spacing: 10
                    Rectangle {
                        width: 44
                        height: 44
                        radius: 22
                        color: Color.brand
                        Accessible.ignored: true
                        Symbol {
                            anchors.centerIn: parent
                            name: "cloud"
                            size: 22
                            font.weight: Font.DemiBold
                            color: Color.onBrand
                        }
                    }
                    Text {
                        objectName: "sheetTitle"
                        Layout.fillWidth: true
                        text: asking.page.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: TextStyle.title3.family
                        font.pixelSize: TextStyle.title3.pixelSize
                        font.weight: Font.Bold
                        color: Color.primary
                    }
                }
                DetailRow {
                    objectName: "whereFrom"
                    label: qsTr("Where from")
                    value: asking.page.whereFrom
                    note: qsTr("As seen by Tambrel's server")
                }
                DetailRow {
                    objectName: "machine"
                    visible: asking.request.machine.length > 0
                    label: qsTr("Machine")
                    value: asking.request.machine
                    note: qsTr("The name it gave itself")
                }
                DetailRow {
                    objectName: "asked"
                    label: qsTr("Asked")
                    value: asking.page.asked
                }
            }

            FormSection {
                objectName: "numberSection"
                visible: asking.request.needsNumber
                title: qsTr("Enter the number shown in the chat")
                footer: qsTr("One try: with a wrong number the agent can’t open what you allow.")
                RowLayout {
                    objectName: "numberMatches"
                    visible: asking.page.numberChecked
                    Layout.margins: 12
                    Layout.leftMargin: 14
                    spacing: 8
                    Symbol { name: "checkmark.circle"; size: 15; color: Color.primary }
                    Text {
                        text: qsTr("Number entered")
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.primary
                    }
                }
                TextField {
                    objectName: "numberField"
                    visible: !asking.page.numberChecked
                    Layout.fillWidth: true
                    Layout.margins: 8
                    placeholderText: qsTr("Number")
                    Accessible.name: qsTr("Number")
                    inputMethodHints: Qt.ImhDigitsOnly
                    font.family: TextStyle.title2.family
                    font.pixelSize: TextStyle.title2.pixelSize
                    font.weight: Font.DemiBold
                    text: asking.page.number
                    onTextEdited: {
                        asking.page.number = text
                        if (text !== asking.page.number) text = asking.page.number
                    }
                }
            }

            FormSection {
                objectName: "vaultSection"
                footer: asking.page.keysFooter
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 8
                    Layout.leftMargin: 14
                    spacing: 12
                    Text {
                        text: qsTr("Vault")
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.primary
                    }
                    Item { Layout.fillWidth: true }
                    ComboBox {
                        objectName: "vaultPicker"
                        Layout.preferredWidth: 200
                        model: asking.page.vaults
                        textRole: "title"
                        valueRole: "id"
                        currentIndex: asking.page.vaults.findIndex(v => v.id === asking.page.vaultID)
                        onActivated: index => asking.page.vaultID = asking.page.vaults[index].id
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 8
                    Layout.leftMargin: 14
                    spacing: 12
                    Text {
                        text: qsTr("Keys")
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.primary
                    }
                    SegmentedControl {
                        objectName: "keysChoice"
                        Layout.fillWidth: true
                        model: [{ text: qsTr("All keys"), value: true }, { text: qsTr("Choose keys"), value: false }]
                        value: asking.page.allKeys
                        onPicked: all => asking.page.allKeys = all
                    }
                }
                Repeater {
                    model: asking.page.allKeys ? [] : asking.page.keyNames
                    Item {
                        id: keyRow
                        required property string modelData
                        readonly property bool chosen: asking.page.chosen.indexOf(modelData) >= 0
                        objectName: "keyRow_" + modelData
                        Layout.fillWidth: true
                        implicitHeight: 34
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: modelData
                        Accessible.checked: chosen
                        Text {
                            anchors { left: parent.left; leftMargin: 14; right: mark.left; rightMargin: 8
                                      verticalCenter: parent.verticalCenter }
                            text: keyRow.modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            font.family: TextStyle.monoBody.family
                            font.pixelSize: TextStyle.callout.pixelSize
                            color: Color.primary
                        }
                        Symbol {
                            id: mark
                            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                            name: keyRow.chosen ? "checkmark.circle.fill" : "circle"
                            size: 17
                            color: keyRow.chosen ? Color.brand : Color.secondary
                        }
                        TapHandler { onTapped: asking.page.toggle(keyRow.modelData) }
                    }
                }
            }

            FormSection {
                objectName: "productionGuard"
                visible: asking.page.production
                title: asking.page.guardTitle
                footer: qsTr("This vault looks like production.")
                TextField {
                    objectName: "vaultNameField"
                    Layout.fillWidth: true
                    Layout.margins: 8
                    placeholderText: qsTr("Vault name")
                    Accessible.name: qsTr("Vault name")
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    text: asking.page.typedName
                    onTextEdited: asking.page.typedName = text
                }
            }

            FormSection {
                objectName: "durationSection"
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 8
                    Layout.leftMargin: 14
                    spacing: 12
                    Text {
                        text: qsTr("For")
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.primary
                    }
                    SegmentedControl {
                        objectName: "hoursChoice"
                        Layout.fillWidth: true
                        model: [{ text: qsTr("1 hour"), value: 1 }, { text: qsTr("8 hours"), value: 8 },
                                { text: qsTr("24 hours"), value: 24 }]
                        value: asking.page.hours
                        onPicked: h => asking.page.hours = h
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: -8
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                Layout.bottomMargin: 8
                spacing: 6
                Text {
                    objectName: "durationFooter"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("The agent runs commands with these keys and sees the output with every value masked. Anything on that machine can read them until the time is up.")
                    textFormat: Text.PlainText
                    font: TextStyle.callout
                    color: Color.secondary
                }
                Text {
                    objectName: "problem"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    wrapMode: Text.Wrap
                    text: asking.page.problem
                    textFormat: Text.PlainText
                    font: TextStyle.callout
                    color: Color.red
                }
            }
        }
    }

    Rectangle {
        id: divider
        anchors { left: parent.left; right: parent.right; bottom: buttons.top; bottomMargin: 16 }
        height: 1
        color: Color.separator
    }
    RowLayout {
        id: buttons
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        spacing: 8
        Button {
            objectName: "closeButton"
            text: qsTr("Close")
            enabled: !asking.page.busy
            onClicked: asking.page.close()
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "denyButton"
            text: qsTr("Don't Allow")
            enabled: !asking.page.busy
            ButtonStyle.kind: ButtonStyle.Outline
            onClicked: asking.page.denyNow()
        }
        Button {
            objectName: "allowButton"
            text: qsTr("Allow")
            icon.name: asking.page.busy ? "" : "key.fill"
            enabled: asking.page.canAllow
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.busy: asking.page.busy
            onClicked: asking.page.allowNow()
        }
    }
}
