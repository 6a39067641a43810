import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// The creation sheet of a service token: its name and lifetime. The page
// holds what is typed; a creation that worked closes the sheet from there.
// dismiss asks the presenter to close it.
Item {
    id: sheet

    required property ServiceTokensPage page
    property VaultDeveloper dev
    // The page's vault; carried only.
    property var vault
    signal dismiss()

    implicitWidth: 420
    implicitHeight: 300

    ContinuousRect {
        anchors.fill: parent
        radius: 12
        color: Color.page
        borderWidth: 1
        borderColor: Color.separator
    }

    // The presenter's call once it is open.
    function takeKeys() { nameField.forceActiveFocus() }
    // Each time it comes on screen.
    onVisibleChanged: if (visible) page.sheetAppeared()
    Component.onCompleted: if (visible) page.sheetAppeared()

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        Button {
            objectName: "cancelButton"
            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
            text: qsTr("Cancel")
            onClicked: sheet.dismiss()
        }
        Text {
            objectName: "sheetTitle"
            anchors.centerIn: parent
            text: qsTr("New Service Token")
            textFormat: Text.PlainText
            font: TextStyle.headline
            color: Color.primary
        }
        Button {
            objectName: "createButton"
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            text: qsTr("Create")
            enabled: sheet.page.canSubmit
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.busy: sheet.page.busy
            onClicked: sheet.page.create()
        }
    }

    C.ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentWidth: availableWidth

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 6

            Card {
                objectName: "inputSection"
                RowLayout {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 38
                    Layout.leftMargin: 14
                    Layout.rightMargin: 8
                    spacing: 12
                    Text {
                        text: qsTr("Name")
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.primary
                    }
                    TextField {
                        id: nameField
                        objectName: "nameField"
                        Layout.fillWidth: true
                        Accessible.name: qsTr("Name")
                        placeholderText: qsTr("For example deploy or ci")
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        text: sheet.page.name
                        onTextEdited: sheet.page.name = text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 38
                    Layout.leftMargin: 14
                    Layout.rightMargin: 8
                    spacing: 12
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Expires")
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.primary
                    }
                    ComboBox {
                        objectName: "expiresBox"
                        Accessible.name: qsTr("Expires")
                        implicitWidth: 160
                        model: sheet.page.lifetimes
                        textRole: "name"
                        valueRole: "days"
                        currentIndex: sheet.page.lifetimes.findIndex(c => c.days === sheet.page.days)
                        onActivated: index => sheet.page.days = sheet.page.lifetimes[index].days
                    }
                }
            }
            VaultFormFooter {
                objectName: "inputFooter"
                text: qsTr("The program gets read access to this vault's items, including items also in other vaults.")
            }
            VaultFormProblem {
                objectName: "sheetProblem"
                text: sheet.dev && sheet.dev.hasProblem ? sheet.dev.problem : ""
            }
            Item { Layout.preferredHeight: 8 }
        }
    }
}
