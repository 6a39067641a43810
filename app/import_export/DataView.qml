import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.ImportExport

// The Import and Export tab: a file of another password manager previewed,
// opened with its password when it has one, and imported; every vault
// exported as an encrypted file, CSV or JSON.
Item {
    id: view

    property var model
    readonly property string title: qsTr("Import and Export")
    readonly property alias page: page
    readonly property alias form: form

    Accessible.name: title

    DataViewModel {
        id: page
        model: view.model
    }

    // Paddings, not margins: the card's divider goes at the item's foot.
    component Orange: Text {
        Layout.fillWidth: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 10
        bottomPadding: 10
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.callout
        color: Color.orange
    }
    component Count: FormRow {
        property int value
        FormValue { text: String(value) }
    }

    Flickable {
        id: form
        objectName: "form"
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: sections
            x: 20
            y: 20
            width: form.width - 40
            spacing: 18

            FormSection {
                objectName: "import"
                title: qsTr("Import")
                footer: qsTr("Export from 1Password (.1pux or CSV), Bitwarden, Chrome, Edge, Firefox, Apple Passwords, LastPass or KeePass, then choose that file here. Items that are already in Tambrel are not added twice.")

                Item {
                    objectName: "idle"
                    visible: page.stage === DataViewModel.Idle
                    Layout.fillWidth: true
                    implicitHeight: choose.implicitHeight + 16
                    Button {
                        id: choose
                        objectName: "choose"
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Choose a File…")
                        onClicked: page.choose()
                    }
                }

                FormRow {
                    objectName: "fileRow"
                    visible: page.stage !== DataViewModel.Idle
                    label: qsTr("File")
                    FormValue {
                        text: page.fileName
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: 300
                    }
                }
                FormRow {
                    objectName: "looksLike"
                    visible: page.stage !== DataViewModel.Idle
                    label: qsTr("Looks like")
                    FormValue { text: page.label }
                }

                // The password step.
                FormRow {
                    objectName: "passwordRow"
                    visible: page.stage === DataViewModel.Locked
                    label: qsTr("Password of the file")
                    TextField {
                        id: password
                        objectName: "password"
                        implicitWidth: 220
                        echoMode: TextInput.Password
                        Accessible.name: qsTr("Password of the file")
                        text: page.password
                        onTextEdited: page.password = text
                        // Return presses Open, which waits for a password.
                        Keys.onReturnPressed: page.pressOpen()
                        Keys.onEnterPressed: page.pressOpen()
                    }
                }
                Item {
                    objectName: "openRow"
                    visible: page.stage === DataViewModel.Locked
                    Layout.fillWidth: true
                    implicitHeight: openButton.implicitHeight + 16
                    Button {
                        id: openButton
                        objectName: "open"
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Open")
                        enabled: page.password.length > 0 && !page.busy
                        onClicked: page.pressOpen()
                    }
                }

                // The preview.
                Count {
                    objectName: "items"
                    visible: page.stage === DataViewModel.Ready
                    label: qsTr("Items")
                    value: page.count
                }
                Repeater {
                    model: page.stage === DataViewModel.Ready ? page.groups : []
                    Count {
                        objectName: "group"
                        label: modelData.title
                        value: modelData.count
                    }
                }
                Count {
                    objectName: "withTotp"
                    visible: page.stage === DataViewModel.Ready && page.withTotp >= 1
                    label: qsTr("With one-time codes")
                    value: page.withTotp
                }
                Count {
                    objectName: "skipped"
                    visible: page.stage === DataViewModel.Ready && page.skipped >= 1
                    label: qsTr("Can't be imported")
                    value: page.skipped
                }
                FormRow {
                    objectName: "into"
                    visible: page.stage === DataViewModel.Ready && !page.hasGroups
                    label: qsTr("Into")
                    ComboBox {
                        objectName: "target"
                        implicitWidth: 200
                        model: page.places
                        textRole: "title"
                        valueRole: "id"
                        currentIndex: page.places.findIndex(place => place.id === page.target)
                        displayText: currentIndex < 0 ? "" : page.places[currentIndex].title
                        onActivated: index => page.target = page.places[index].id
                    }
                }
                Orange {
                    objectName: "plainText"
                    visible: page.stage === DataViewModel.Ready && page.plainText
                    text: qsTr("This file holds your passwords unencrypted. Delete it once the import is done.")
                }
                RowLayout {
                    objectName: "importButtons"
                    visible: page.stage === DataViewModel.Ready
                    Layout.fillWidth: true
                    Layout.margins: 10
                    spacing: 8
                    Button {
                        objectName: "importButton"
                        text: page.importText
                        ButtonStyle.kind: ButtonStyle.Brand
                        ButtonStyle.busy: page.busy
                        enabled: page.count > 0
                        onClicked: page.pressImport()
                    }
                    Button {
                        objectName: "cancel"
                        text: qsTr("Cancel")
                        ButtonStyle.kind: ButtonStyle.Outline
                        onClicked: page.reset()
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            Card {
                objectName: "report"
                visible: page.hasReport
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 8
                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        name: "checkmark.circle"
                        size: 16
                        color: Color.secondary
                    }
                    Text {
                        objectName: "reportText"
                        Layout.fillWidth: true
                        text: page.report
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.secondary
                    }
                }
            }

            Card {
                objectName: "problem"
                visible: page.hasProblem
                Layout.fillWidth: true
                Text {
                    objectName: "problemText"
                    Layout.fillWidth: true
                    Layout.margins: 12
                    text: page.problem
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.red
                }
            }

            FormSection {
                objectName: "export"
                title: qsTr("Export")
                footer: page.format === "tambrel"
                        ? qsTr("The password needs at least 8 characters. Tambrel can import this file again.")
                        : qsTr("CSV and JSON open in other password managers.")

                FormRow {
                    label: qsTr("Format")
                    ComboBox {
                        objectName: "format"
                        implicitWidth: 200
                        model: page.formats
                        textRole: "title"
                        valueRole: "id"
                        currentIndex: page.formats.findIndex(f => f.id === page.format)
                        onActivated: index => page.format = page.formats[index].id
                    }
                }
                FormRow {
                    objectName: "exportPasswordRow"
                    visible: page.format === "tambrel"
                    label: qsTr("Password for the file")
                    TextField {
                        objectName: "exportPassword"
                        implicitWidth: 220
                        echoMode: TextInput.Password
                        Accessible.name: qsTr("Password for the file")
                        text: page.exportPassword
                        onTextEdited: page.exportPassword = text
                        Keys.onReturnPressed: event => event.accepted = true
                        Keys.onEnterPressed: event => event.accepted = true
                    }
                }
                Orange {
                    objectName: "readable"
                    visible: page.format !== "tambrel"
                    text: qsTr("Anyone who gets this file can read every password in it.")
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: exportButton.implicitHeight + 16
                    Button {
                        id: exportButton
                        objectName: "exportButton"
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.exportText
                        enabled: page.items > 0
                        onClicked: page.pressExport()
                    }
                }
                Text {
                    objectName: "exportNote"
                    visible: page.exportNote.length > 0
                    Layout.fillWidth: true
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 10
                    bottomPadding: 10
                    text: page.exportNote
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font: TextStyle.callout
                    color: Color.secondary
                }
            }
        }
    }
}
