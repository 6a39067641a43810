import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// The service tokens of one vault: the list with each token's use and
// expiry, "New Service Token…" and a row's "Revoke…" for those allowed, the
// creation sheet and the one-time sheet of a new token's text. Loads the
// tokens each time it comes on screen.
Rectangle {
    id: view

    property QtObject model
    property VaultDeveloper dev
    property bool canCreate: false
    // The vault shown; carried for the creation sheet.
    property var vault
    readonly property string title: qsTr("Service Tokens")
    readonly property alias page: page
    readonly property alias newSheet: newSheet
    readonly property alias secretSheet: secretSheet
    readonly property alias revokeDialog: revokeDialog

    color: Color.page

    ServiceTokensPage {
        id: page
        objectName: "tokensPage"
        model: view.model
        developer: view.dev
        onCreatingChanged: creating ? newSheet.open() : newSheet.close()
        onHasShownChanged: if (hasShown) secretSheet.open(); else secretSheet.close()
    }

    onVisibleChanged: if (visible) page.appear()
    Component.onCompleted: if (visible) page.appear()

    Text {
        id: heading
        objectName: "pageTitle"
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 24; rightMargin: 24; topMargin: 16 }
        text: view.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: TextStyle.headline
        color: Color.primary
    }

    C.ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: heading.bottom; bottom: parent.bottom; topMargin: 12 }
        contentWidth: availableWidth

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 6

            Card {
                objectName: "tokenSection"
                Repeater {
                    model: page.rows
                    Item {
                        id: row
                        required property var modelData
                        objectName: "tokenRow"
                        Layout.fillWidth: true
                        implicitHeight: lines.implicitHeight + 4 + 16
                        ColumnLayout {
                            id: lines
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 14; rightMargin: 14 }
                            spacing: 2
                            Text {
                                objectName: "tokenName"
                                Layout.fillWidth: true
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: TextStyle.body.family
                                font.pixelSize: TextStyle.body.pixelSize
                                font.weight: Font.Medium
                                color: Color.primary
                            }
                            Text {
                                objectName: "tokenStatus"
                                Layout.fillWidth: true
                                text: row.modelData.status
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: TextStyle.callout
                                color: row.modelData.expired ? Color.red : Color.secondary
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            enabled: view.canCreate
                            onClicked: menu.popup()
                        }
                        Menu {
                            id: menu
                            objectName: "tokenMenu"
                            MenuItem {
                                id: revokeItem
                                objectName: "revokeItem"
                                text: qsTr("Revoke…")
                                contentItem: Text {
                                    text: revokeItem.text
                                    textFormat: Text.PlainText
                                    font: revokeItem.font
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                    color: revokeItem.highlighted ? Color.onBrand : Color.red
                                }
                                onTriggered: page.askRevoke(row.modelData.id)
                            }
                        }
                    }
                }
                Text {
                    objectName: "noTokens"
                    Layout.fillWidth: true
                    visible: view.dev !== null && view.dev.tokensLoaded && page.rows.length === 0
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    text: qsTr("No service tokens yet.")
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.secondary
                }
                Button {
                    objectName: "newToken"
                    Layout.fillWidth: true
                    implicitHeight: 38
                    visible: view.canCreate
                    ButtonStyle.kind: ButtonStyle.CardRow
                    text: qsTr("New Service Token…")
                    contentItem: Text {
                        leftPadding: 14
                        text: parent.text
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        font: TextStyle.body
                        color: Color.brand
                    }
                    onClicked: page.creating = true
                }
            }
            VaultFormFooter {
                objectName: "tokenFooter"
                text: qsTr("A service token lets a program or server read this vault's items, without your account. Revoke it when it is no longer needed.")
            }

            VaultFormProblem {
                objectName: "problemSection"
                text: view.dev && view.dev.hasProblem ? view.dev.problem : ""
            }
            Item { Layout.preferredHeight: 8 }
        }
    }

    ConfirmDialog {
        id: revokeDialog
        objectName: "revokeDialog"
        target: page
        flag: "revoking"
        title: page.revokeTitle
        message: qsTr("Programs using it can no longer read this vault.")
        actionText: qsTr("Revoke Token")
        onConfirmed: page.confirmRevoke()
    }

    T.Popup {
        id: newSheet
        objectName: "newTokenPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        padding: 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        background: null
        T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }
        contentItem: NewTokenSheet {
            objectName: "newTokenSheet"
            page: page
            dev: view.dev
            vault: view.vault
            onDismiss: newSheet.close()
        }
        onOpened: contentItem.takeKeys()
        onClosed: page.creating = false
    }

    SecretOnceSheet {
        id: secretSheet
        objectName: "secretSheet"
        title: qsTr("Service Token Created")
        note: qsTr("Copy it now and keep it with the program that uses it: Tambrel won't show it again.")
        secret: page.shown
        onCopyRequested: page.copyShown()
        onClosed: page.forgetShown()
    }
}
