import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// One vault's settings: its name and item count, who sees it, the links to
// its developer pages (pushed onto the sheet's stack) and its deletion.
// deleted follows a deletion that worked; dismiss asks the presenter to
// close the sheet.
Rectangle {
    id: view

    property QtObject model
    // Told of a deletion even when this sheet is gone by then.
    property QtObject browser
    property string vaultID
    readonly property alias settings: settings
    readonly property alias dev: settings.developer
    readonly property string title: qsTr("Vault Settings")
    readonly property alias renameAlert: renameAlert
    readonly property alias deleteDialog: deleteDialog
    signal deleted()
    signal dismiss()

    color: Color.page

    VaultSettings {
        id: settings
        objectName: "vaultSettingsModel"
        model: view.model
        browser: view.browser
        vaultID: view.vaultID
        onDeleted: view.deleted()
        onDismiss: view.dismiss()
    }
    Component.onCompleted: settings.appear()

    function push(component, props) {
        const stack = C.StackView.view
        if (stack) stack.push(component, props)
    }

    Component { id: tokensPage; ServiceTokensView { } }
    Component { id: webhooksPage; WebhooksView { } }
    Component { id: activityPage; VaultActivityView { } }

    Unavailable {
        objectName: "vaultGone"
        anchors.fill: parent
        visible: !settings.found
        symbol: "trash"
        title: qsTr("This Vault Is Gone")
        description: qsTr("It was deleted on this or another device.")
    }

    Text {
        id: heading
        objectName: "pageTitle"
        visible: settings.found
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 24; rightMargin: 24; topMargin: 16 }
        text: view.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: TextStyle.headline
        color: Color.primary
    }

    C.ScrollView {
        id: scroll
        visible: settings.found
        enabled: !settings.busy
        anchors { left: parent.left; right: parent.right; top: heading.bottom; bottom: parent.bottom; topMargin: 12 }
        contentWidth: availableWidth

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 18

            FormSection {
                objectName: "nameSection"
                footer: settings.nameFooter
                C.AbstractButton {
                    objectName: "nameButton"
                    Layout.fillWidth: true
                    visible: settings.canRename
                    implicitHeight: 38
                    leftPadding: 14
                    rightPadding: 14
                    Accessible.name: qsTr("Name")
                    Accessible.description: qsTr("Renames the vault")
                    onClicked: settings.askRename()
                    contentItem: FormRow {
                        label: qsTr("Name")
                        RowLayout {
                            spacing: 6
                            FormValue { objectName: "nameValue"; text: settings.title }
                            Symbol { objectName: "pencil"; name: "pencil"; size: TextStyle.caption.pixelSize; color: Color.tertiary }
                        }
                    }
                    background: null
                }
                FormRow {
                    objectName: "nameRow"
                    visible: !settings.canRename
                    label: qsTr("Name")
                    FormValue { text: settings.title }
                }
                FormRow {
                    objectName: "itemsRow"
                    label: qsTr("Items")
                    FormValue { objectName: "itemsValue"; text: settings.count }
                }
            }

            FormSection {
                id: sharing
                objectName: "sharingSection"
                title: qsTr("Sharing")
                footer: settings.sharingFooter
                readonly property bool shared: settings.shared
                FormRow {
                    objectName: "workspaceRow"
                    visible: sharing.shared
                    label: qsTr("Workspace")
                    FormValue { objectName: "workspaceValue"; text: settings.workspace }
                }
                FormRow {
                    objectName: "roleRow"
                    visible: sharing.shared
                    label: qsTr("Your Role")
                    FormValue { objectName: "roleValue"; text: settings.role }
                }
                RowLayout {
                    objectName: "privacyRow"
                    visible: !sharing.shared
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 10
                    Symbol { Layout.alignment: Qt.AlignTop; name: "lock"; size: TextStyle.body.pixelSize; color: Color.brand }
                    Text {
                        objectName: "privacyText"
                        Layout.fillWidth: true
                        text: settings.privacy
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: TextStyle.body
                        color: Color.primary
                    }
                }
                Button {
                    objectName: "teamsLink"
                    Layout.fillWidth: true
                    implicitHeight: 38
                    visible: settings.teamsLink.length > 0
                    ButtonStyle.kind: ButtonStyle.CardRow
                    text: settings.teamsLink
                    contentItem: Text {
                        leftPadding: 14
                        text: parent.text
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        font: TextStyle.body
                        color: Color.brand
                    }
                    onClicked: settings.openTeams()
                }
            }

            FormSection {
                objectName: "developerSection"
                title: qsTr("Developer")
                footer: settings.developerFooter
                Repeater {
                    model: [
                        { name: "tokensLink", title: qsTr("Service Tokens"), symbol: "key.horizontal",
                          count: view.dev.tokensLoaded ? view.dev.tokens.length : 0, blocked: settings.developerBlocked,
                          page: tokensPage, props: { canCreate: settings.tokensCreate } },
                        { name: "webhooksLink", title: qsTr("Webhooks"), symbol: "paperplane",
                          count: view.dev.webhooksLoaded ? view.dev.webhooks.length : 0, blocked: settings.developerBlocked,
                          page: webhooksPage, props: { canCreate: settings.webhooksCreate } },
                        { name: "activityLink", title: qsTr("Activity"), symbol: "clock.arrow.circlepath",
                          count: 0, blocked: !settings.signedIn, page: activityPage, props: {} }
                    ]
                    C.AbstractButton {
                        id: link
                        required property var modelData
                        objectName: modelData.name
                        Layout.fillWidth: true
                        implicitHeight: 38
                        enabled: !modelData.blocked
                        opacity: enabled ? 1 : 0.45
                        Accessible.name: modelData.title
                        onClicked: view.push(modelData.page, Object.assign({ model: view.model, dev: view.dev }, modelData.props))
                        contentItem: RowLayout {
                            spacing: 8
                            Item { Layout.preferredWidth: 6 }
                            Symbol { name: link.modelData.symbol; size: TextStyle.body.pixelSize; color: Color.brand }
                            Text {
                                Layout.fillWidth: true
                                text: link.modelData.title
                                textFormat: Text.PlainText
                                font: TextStyle.body
                                color: Color.primary
                            }
                            Text {
                                objectName: "count"
                                visible: link.modelData.count > 0
                                text: link.modelData.count
                                textFormat: Text.PlainText
                                // Digits of one width.
                                font: TextStyle.monoBody
                                color: Color.secondary
                            }
                            Symbol { name: "chevron.right"; size: TextStyle.caption.pixelSize; color: Color.tertiary }
                            Item { Layout.preferredWidth: 6 }
                        }
                        background: null
                    }
                }
            }

            FormSection {
                objectName: "deleteSection"
                visible: settings.canDelete
                footer: qsTr("Its items are deleted, not moved to Recently Deleted.")
                Button {
                    objectName: "deleteVault"
                    Layout.fillWidth: true
                    implicitHeight: 38
                    ButtonStyle.kind: ButtonStyle.CardRow
                    text: qsTr("Delete Vault…")
                    contentItem: Text {
                        leftPadding: 14
                        text: parent.text
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        font: TextStyle.body
                        color: Color.red
                    }
                    onClicked: settings.confirmDelete = true
                }
            }

            VaultFormProblem {
                objectName: "problemSection"
                Layout.topMargin: 0
                text: settings.problem
            }
            Item { Layout.preferredHeight: 8 }
        }
    }

    VaultRenameAlert {
        id: renameAlert
        objectName: "renameAlert"
        target: settings
        onRename: name => settings.rename(name)
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteVaultDialog"
        target: settings
        flag: "confirmDelete"
        title: settings.deleteTitle
        message: settings.deleteMessage
        actionText: qsTr("Delete Vault")
        onConfirmed: settings.deleteVault()
    }
}
