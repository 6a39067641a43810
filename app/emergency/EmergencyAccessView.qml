import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Emergency

// The Settings window's emergency tab: what emergency access is, then
// signed out, the first load, or the problem, the contacts this account
// named and the people who named it. Rows carry a context menu to remove.
Item {
    id: view

    property QtObject model
    readonly property alias tab: tab
    readonly property string title: qsTr("Emergency Access")

    EmergencyAccessViewModel {
        id: tab
        objectName: "emergencyAccess"
        model: view.model
    }
    Component.onCompleted: tab.appear()

    component Secondary: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: TextStyle.callout
        color: Color.secondary
    }
    // A section's one text, padded like a row.
    component Note: Text {
        Layout.fillWidth: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 10
        bottomPadding: 10
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: TextStyle.body
        color: Color.secondary
    }
    // A number that can be selected and copied.
    component Number: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.family: TextStyle.fixed.family
        font.pixelSize: 12
        color: Color.secondary
        selectionColor: Color.brandTint
        selectedTextColor: Color.primary
    }
    // One contact: its lines, and the context menu that removes it.
    component ContactRow: Item {
        id: row
        required property var modelData
        property alias menuText: removeItem.text
        default property alias lines: lines.data
        Layout.fillWidth: true
        implicitHeight: lines.implicitHeight + 20
        MouseArea {
            objectName: "rowMenuArea"
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: mouse => menu.popup()
        }
        ColumnLayout {
            id: lines
            x: 14
            y: 10
            width: row.width - 28
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "contactEmail"
                    Layout.fillWidth: true
                    text: row.modelData.email
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: TextStyle.body
                    color: Color.primary
                }
                Text {
                    objectName: "contactStatus"
                    text: row.modelData.status
                    textFormat: Text.PlainText
                    font: TextStyle.callout
                    color: Color.secondary
                }
            }
        }
        Menu {
            id: menu
            objectName: "rowMenu"
            MenuItem {
                id: removeItem
                objectName: "removeItem"
                destructive: true
                onTriggered: tab.askRemove(row.modelData)
            }
        }
    }

    Flickable {
        id: form
        objectName: "form"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 18
            Text {
                objectName: "formTitle"
                Layout.fillWidth: true
                leftPadding: 4
                text: view.title
                textFormat: Text.PlainText
                font: TextStyle.title3
                color: Color.primary
            }

            FormSection {
                objectName: "about"
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 6
                    Secondary {
                        objectName: "aboutText"
                        font: TextStyle.body
                        text: qsTr("If something happens to you, someone you trust can ask to see your items. You get a few days to refuse; after that they can read them, not change them.")
                    }
                    Number {
                        objectName: "ownSafetyNumber"
                        visible: tab.signedIn && tab.ownSafetyNumber.length > 0
                        text: qsTr("Your safety number: %1").arg(tab.ownSafetyNumber)
                    }
                }
            }

            FormSection {
                objectName: "signedOut"
                visible: !tab.signedIn
                Note { objectName: "signedOutText"; text: qsTr("Sign in under Account first.") }
            }

            FormSection {
                objectName: "firstLoad"
                visible: tab.signedIn && tab.firstLoad
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 44
                    Spinner {
                        objectName: "firstLoadSpinner"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        running: parent.visible
                        color: Color.secondary
                    }
                }
            }

            FormSection {
                objectName: "problemSection"
                visible: tab.signedIn && !tab.firstLoad && tab.hasProblem
                Note { objectName: "problem"; text: tab.problem; color: Color.red }
            }

            FormSection {
                objectName: "trusted"
                visible: tab.signedIn && !tab.firstLoad
                title: qsTr("Your Emergency Contacts")
                Repeater {
                    model: tab.trustedRows
                    ContactRow {
                        id: mine
                        objectName: "trustedRow"
                        menuText: qsTr("Remove")
                        Secondary {
                            objectName: "note"
                            visible: text.length > 0
                            font: TextStyle.caption
                            text: mine.modelData.note
                        }
                        Number {
                            objectName: "safetyNumber"
                            visible: mine.modelData.safetyNumber.length > 0
                            text: qsTr("Safety number: %1").arg(mine.modelData.safetyNumber)
                        }
                        Secondary {
                            objectName: "identityChanged"
                            visible: text.length > 0
                            font: TextStyle.caption
                            color: Color.red
                            text: mine.modelData.changedText
                        }
                        Button {
                            objectName: "confirmButton"
                            visible: mine.modelData.askConfirm
                            text: qsTr("Confirm…")
                            ButtonStyle.kind: ButtonStyle.Outline
                            onClicked: tab.askConfirm(mine.modelData)
                        }
                        Secondary {
                            objectName: "waitingText"
                            visible: mine.modelData.waiting
                            font: TextStyle.caption
                            text: mine.modelData.waitingText || ""
                        }
                        RowLayout {
                            visible: mine.modelData.waiting
                            spacing: 8
                            Button {
                                objectName: "refuseButton"
                                text: qsTr("Refuse")
                                ButtonStyle.kind: ButtonStyle.Outline
                                onClicked: tab.startAct("emergency_reject", mine.modelData)
                            }
                            Button {
                                objectName: "allowButton"
                                text: qsTr("Allow Now")
                                ButtonStyle.kind: ButtonStyle.Borderless
                                onClicked: tab.startAct("emergency_approve", mine.modelData)
                            }
                        }
                        Button {
                            objectName: "endButton"
                            visible: mine.modelData.granted
                            text: qsTr("End Access")
                            ButtonStyle.kind: ButtonStyle.Outline
                            onClicked: tab.startAct("emergency_reject", mine.modelData)
                        }
                    }
                }
                Button {
                    objectName: "addButton"
                    Layout.leftMargin: 8
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    text: qsTr("Add Contact")
                    icon.name: "plus"
                    ButtonStyle.kind: ButtonStyle.Borderless
                    enabled: !tab.full
                    onClicked: tab.adding = true
                }
            }

            FormSection {
                objectName: "trustedBy"
                visible: tab.signedIn && !tab.firstLoad
                title: qsTr("People Who Trust You")
                Note {
                    objectName: "nobody"
                    visible: tab.trustedByRows.length === 0
                    text: qsTr("No one has named you yet.")
                }
                Repeater {
                    model: tab.trustedByRows
                    ContactRow {
                        id: theirs
                        objectName: "trustedByRow"
                        menuText: qsTr("Step Down")
                        Secondary {
                            objectName: "lastActive"
                            visible: text.length > 0
                            font: TextStyle.caption
                            text: theirs.modelData.lastActive
                        }
                        Button {
                            objectName: "askButton"
                            visible: theirs.modelData.ready
                            text: qsTr("Ask for Access")
                            ButtonStyle.kind: ButtonStyle.Outline
                            onClicked: tab.startAct("emergency_request", theirs.modelData)
                        }
                        Button {
                            objectName: "openButton"
                            visible: theirs.modelData.granted
                            text: qsTr("Open Vault")
                            ButtonStyle.kind: ButtonStyle.Brand
                            onClicked: tab.openVault(theirs.modelData)
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        objectName: "removeDialog"
        target: tab
        flag: "removing"
        title: tab.removeTitle
        message: tab.removeMessage
        actionText: qsTr("Remove")
        onConfirmed: tab.startRemove()
    }

    Dialog {
        id: confirmDialog
        objectName: "confirmDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        visible: tab.confirming !== undefined && tab.confirming !== null
        title: tab.confirmTitle
        ColumnLayout {
            width: parent.width
            spacing: 10
            Number {
                objectName: "confirmNumber"
                text: tab.confirmNumber
                font.pixelSize: 14
                color: Color.primary
            }
            Text {
                objectName: "confirmMessage"
                Layout.fillWidth: true
                text: tab.confirmMessage
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: TextStyle.callout
                color: Color.secondary
            }
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "confirmCancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmAction"
                text: qsTr("Confirm")
                ButtonStyle.kind: ButtonStyle.Brand
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: {
                    tab.startConfirm();
                    confirmDialog.close();
                }
            }
        }
        onClosed: tab.confirming = null
    }

    Loader {
        objectName: "addSheetLoader"
        active: tab.adding
        sourceComponent: EmergencyAddSheet {
            objectName: "addSheet"
            tab: view.tab
            choices: view.tab.waitChoices
            initial: view.tab.initialWait
            onClosed: view.tab.adding = false
        }
    }
}
