import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// The Account tab: signed out, the device-code sign-in waiting for the
// browser, or signed in with the sync status, Sync Now, Sign Out and
// Delete Account, each of those two behind a confirmation.
Item {
    id: view

    property var model
    readonly property alias pane: pane
    readonly property alias form: form
    readonly property alias confirmSignOutDialog: signOutDialog
    readonly property alias confirmDeleteDialog: deleteDialog
    readonly property var account: pane.account
    readonly property bool busy: account ? account.busy : false
    readonly property string problem: account ? account.problem : ""
    readonly property bool signedIn: pane.pane === AccountViewModel.SignedIn
    readonly property bool settled: !fade.running

    AccountViewModel {
        id: pane
        model: view.model
        shown: view.visible
        onConfirmSignOutChanged: confirmSignOut ? signOutDialog.open() : signOutDialog.close()
        onConfirmDeleteChanged: confirmDelete ? deleteDialog.open() : deleteDialog.close()
    }

    Spring { id: problemSpring; response: 0.2; dampingFraction: 0.85 }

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
                objectName: "signedOut"
                visible: !view.signedIn

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    spacing: 14

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 64
                        implicitHeight: 64
                        radius: 32
                        color: Color.brandTint
                        Symbol {
                            anchors.centerIn: parent
                            name: "arrow.triangle.2.circlepath"
                            size: 26
                            font.weight: Font.Medium
                            color: Color.brand
                        }
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Sync between your devices")
                        textFormat: Text.PlainText
                        font.family: TextStyle.title3.family
                        font.pixelSize: TextStyle.title3.pixelSize
                        font.weight: Font.DemiBold
                        color: Color.primary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("An account keeps your items the same on all your devices, and lets you share vaults with a team. It never sees your items or keys: everything is encrypted on this device first.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font: TextStyle.body
                        color: Color.secondary
                    }

                    // Signed out.
                    Button {
                        objectName: "signInButton"
                        Layout.topMargin: 4
                        visible: pane.pane === AccountViewModel.SignedOut
                        ButtonStyle.kind: ButtonStyle.Brand
                        ButtonStyle.wide: true
                        ButtonStyle.busy: view.busy
                        text: qsTr("Sign In or Create an Account")
                        onClicked: pane.signIn()
                    }
                    RowLayout {
                        objectName: "signInProblem"
                        Layout.fillWidth: true
                        visible: pane.pane === AccountViewModel.SignedOut && (opacity > 0 || view.problem.length > 0)
                        opacity: view.problem.length > 0 ? 1 : 0
                        Behavior on opacity {
                            NumberAnimation { id: fade; duration: problemSpring.duration; easing: problemSpring.easing }
                        }
                        spacing: 4
                        Item { Layout.fillWidth: true }
                        Symbol {
                            Layout.alignment: Qt.AlignTop
                            name: "exclamationmark.circle"
                            size: TextStyle.caption.pixelSize + 2
                            color: Color.red
                        }
                        Text {
                            objectName: "signInProblemText"
                            Layout.maximumWidth: sections.width - 60
                            text: view.problem
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font: TextStyle.caption
                            color: Color.red
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Text {
                        objectName: "footnote"
                        Layout.fillWidth: true
                        visible: pane.pane === AccountViewModel.SignedOut
                        text: pane.footnote
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font: TextStyle.caption
                        color: Color.secondary
                    }

                    // Waiting for the browser.
                    ColumnLayout {
                        objectName: "waiting"
                        Layout.fillWidth: true
                        visible: pane.pane === AccountViewModel.Waiting
                        spacing: 10

                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Sign in on the page that opened, and check that it shows this code:")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.body
                            color: Color.primary
                        }
                        ContinuousRect {
                            Layout.fillWidth: true
                            implicitHeight: userCode.implicitHeight + 20
                            radius: 10
                            color: Kit.faded(Color.primary, 0.06)
                            TextEdit {
                                id: userCode
                                objectName: "userCode"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width
                                text: pane.userCode
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                selectByKeyboard: true
                                horizontalAlignment: TextEdit.AlignHCenter
                                font.family: TextStyle.fixed.family
                                font.pixelSize: 28
                                font.weight: Font.DemiBold
                                font.letterSpacing: 4
                                color: Color.primary
                                selectionColor: Color.brand
                                selectedTextColor: Color.onBrand
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Spinner {
                                running: parent.visible
                                color: Color.secondary
                            }
                            Text {
                                text: qsTr("Waiting for you to confirm…")
                                textFormat: Text.PlainText
                                font: TextStyle.body
                                color: Color.secondary
                            }
                            Item { Layout.fillWidth: true }
                            Button {
                                objectName: "openPageAgain"
                                ButtonStyle.kind: ButtonStyle.Outline
                                text: qsTr("Open the Page Again")
                                onClicked: pane.openPageAgain()
                            }
                            Button {
                                objectName: "cancelSignIn"
                                ButtonStyle.kind: ButtonStyle.Outline
                                text: qsTr("Cancel")
                                onClicked: pane.cancel()
                            }
                        }
                    }
                }
            }

            FormSection {
                objectName: "accountSection"
                visible: view.signedIn
                FormRow {
                    label: qsTr("Signed in as")
                    FormValue {
                        objectName: "signedInAs"
                        text: view.model ? view.model.account : ""
                        elide: Text.ElideMiddle
                    }
                }
            }

            FormSection {
                objectName: "syncSection"
                visible: view.signedIn
                title: qsTr("Sync")
                footer: qsTr("Changes sync when you unlock, when you save, and when you choose Sync Now. Offline, the copy on this device is used.")
                FormRow {
                    label: qsTr("Status")
                    SyncLabel {
                        objectName: "syncLabel"
                        model: view.model
                    }
                }
                Button {
                    objectName: "syncNow"
                    Layout.margins: 10
                    text: qsTr("Sync Now")
                    enabled: !pane.syncing
                    onClicked: pane.syncNow()
                }
            }

            FormSection {
                objectName: "accountActions"
                visible: view.signedIn
                RowLayout {
                    Layout.margins: 10
                    spacing: 8
                    Button {
                        objectName: "signOut"
                        text: qsTr("Sign Out")
                        onClicked: pane.confirmSignOut = true
                    }
                    Button {
                        objectName: "deleteAccount"
                        ButtonStyle.kind: ButtonStyle.Danger
                        text: qsTr("Delete Account…")
                        onClicked: pane.confirmDelete = true
                    }
                }
            }

            FormSection {
                objectName: "problemSection"
                visible: view.signedIn && view.problem.length > 0
                Text {
                    objectName: "problemText"
                    Layout.fillWidth: true
                    Layout.margins: 14
                    text: view.problem
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.red
                }
            }
        }
    }

    component Confirmation: Dialog {
        id: dialog
        property alias message: message.text
        property alias confirmText: confirmButton.text
        property string confirmName
        signal confirmed()
        signal dismissed()
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        Text {
            id: message
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: dialog.objectName + "Cancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                id: confirmButton
                objectName: dialog.objectName + "Confirm"
                ButtonStyle.kind: ButtonStyle.Danger
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: dialog.confirmed()
            }
        }
        onClosed: dismissed()
    }

    Confirmation {
        id: signOutDialog
        objectName: "confirmSignOut"
        title: qsTr("Sign out?")
        message: qsTr("Your items stay on this device. They stop syncing until you sign in again.")
        confirmText: qsTr("Sign Out")
        onConfirmed: pane.signOut()
        onDismissed: pane.confirmSignOut = false
    }
    Confirmation {
        id: deleteDialog
        objectName: "confirmDelete"
        title: qsTr("Delete your account?")
        message: qsTr("This deletes your Tambrel account and everything it stores in the cloud, for all your devices. The items on this device stay. It cannot be undone.")
        confirmText: qsTr("Delete Account")
        onConfirmed: pane.deleteAccount()
        onDismissed: pane.confirmDelete = false
    }
}
