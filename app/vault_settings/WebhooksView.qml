import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// The webhooks of one vault: each address with how its last delivery went,
// a row's "Send Test" and, for those allowed, "Delete…" and "New Webhook…",
// the creation sheet and the one-time sheet of a new signing secret. Loads
// the list each time it comes on screen.
Rectangle {
    id: view

    property QtObject model
    property VaultDeveloper dev
    property bool canCreate: false
    // The vault shown; carried for the creation sheet.
    property var vault
    readonly property string title: qsTr("Webhooks")
    readonly property alias page: page
    readonly property alias newSheet: newSheet
    readonly property alias secretSheet: secretSheet
    readonly property alias deleteDialog: deleteDialog

    color: Color.page

    WebhooksPage {
        id: page
        objectName: "webhooksPage"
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
                objectName: "webhookSection"
                Repeater {
                    model: page.rows
                    Item {
                        id: row
                        required property var modelData
                        readonly property string delivery: modelData.delivery
                        objectName: "webhookRow"
                        Layout.fillWidth: true
                        implicitHeight: lines.implicitHeight + 4 + 16
                        RowLayout {
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 14; rightMargin: 14 }
                            spacing: 10
                            ColumnLayout {
                                id: lines
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "webhookName"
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
                                    objectName: "webhookHost"
                                    Layout.fillWidth: true
                                    visible: row.modelData.host.length > 0
                                    text: row.modelData.host
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font: TextStyle.callout
                                    color: Color.secondary
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 4
                                    Symbol {
                                        objectName: "statusSymbol"
                                        Layout.alignment: Qt.AlignTop
                                        visible: row.delivery !== "none"
                                        name: row.delivery === "delivered" ? "checkmark.circle.fill" : "xmark.circle.fill"
                                        size: TextStyle.callout.pixelSize
                                        color: statusText.color
                                    }
                                    Text {
                                        id: statusText
                                        objectName: "webhookStatus"
                                        Layout.fillWidth: true
                                        text: row.modelData.status
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font: TextStyle.callout
                                        color: row.delivery === "none" ? Color.tertiary
                                             : row.delivery === "delivered" ? Color.brand : Color.red
                                    }
                                }
                            }
                            Spinner {
                                objectName: "testSpinner"
                                visible: page.testing === row.modelData.id
                                running: visible
                                color: Color.secondary
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            onClicked: menu.popup()
                        }
                        Menu {
                            id: menu
                            objectName: "webhookMenu"
                            MenuItem {
                                objectName: "testItem"
                                text: qsTr("Send Test")
                                onTriggered: page.sendTest(row.modelData.id)
                            }
                            MenuItem {
                                id: deleteItem
                                objectName: "deleteItem"
                                visible: view.canCreate
                                height: visible ? implicitHeight : 0
                                text: qsTr("Delete…")
                                contentItem: Text {
                                    text: deleteItem.text
                                    textFormat: Text.PlainText
                                    font: deleteItem.font
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                    color: deleteItem.highlighted ? Color.onBrand : Color.red
                                }
                                onTriggered: page.askDelete(row.modelData.id)
                            }
                        }
                    }
                }
                Text {
                    objectName: "noWebhooks"
                    Layout.fillWidth: true
                    visible: view.dev !== null && view.dev.webhooksLoaded && page.rows.length === 0
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    text: qsTr("No webhooks yet.")
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.secondary
                }
                Button {
                    objectName: "newWebhook"
                    Layout.fillWidth: true
                    implicitHeight: 38
                    visible: view.canCreate
                    ButtonStyle.kind: ButtonStyle.CardRow
                    text: qsTr("New Webhook…")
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
                objectName: "webhookFooter"
                text: qsTr("When anything in this vault changes, Tambrel sends a signed POST (vault.updated) to these addresses. No secret values are sent.")
            }

            Card {
                objectName: "resultSection"
                Layout.topMargin: 12
                visible: page.hasResult
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 11
                    Layout.bottomMargin: 11
                    spacing: 8
                    Symbol {
                        objectName: "resultSymbol"
                        name: page.resultOk ? "checkmark.circle.fill" : "xmark.circle.fill"
                        size: TextStyle.body.pixelSize
                        color: page.resultOk ? Color.brand : Color.red
                    }
                    Text {
                        objectName: "resultText"
                        Layout.fillWidth: true
                        text: page.resultText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: TextStyle.body
                        color: Color.primary
                    }
                }
            }

            VaultFormProblem {
                objectName: "problemSection"
                text: view.dev && view.dev.hasProblem ? view.dev.problem : ""
            }
            Item { Layout.preferredHeight: 8 }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        target: page
        flag: "deleting"
        title: page.deleteTitle
        message: page.deleteMessage
        actionText: qsTr("Delete Webhook")
        onConfirmed: page.confirmDelete()
    }

    T.Popup {
        id: newSheet
        objectName: "newWebhookPopup"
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
        contentItem: NewWebhookSheet {
            objectName: "newWebhookSheet"
            page: page
            dev: view.dev
            vault: view.vault
            onDismiss: newSheet.close()
        }
        onClosed: page.creating = false
    }

    SecretOnceSheet {
        id: secretSheet
        objectName: "secretSheet"
        title: qsTr("Webhook Added")
        note: qsTr("This is its signing secret. Copy it now: Tambrel won't show it again.")
        extra: qsTr("Each delivery carries a tambrel-signature header made with this secret. Check it on your server to know the request came from Tambrel.")
        secret: page.shown
        onCopyRequested: page.copyShown()
        onClosed: page.forgetShown()
    }
}
