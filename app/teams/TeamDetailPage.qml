import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The members page of one workspace: the invitations to the user, what the
// workspace is called and who owns it, its members, the admin's sections,
// its shared vaults and the leave-or-delete button, then the outcome of the
// last action. The TeamDetail decides what shows; this only draws it. The
// whole form is disabled while a command runs.
Item {
    id: page

    property QtObject model
    property string teamID
    readonly property alias detail: detail
    readonly property alias form: form
    readonly property string title: detail.title

    TeamDetail {
        id: detail
        objectName: "teamDetail"
        model: page.model
        teamID: page.teamID
    }
    Component.onCompleted: detail.startLoad()

    readonly property var controls: detail.controls

    // Padded rather than given margins: the card draws its dividers at the
    // rows' own bottoms.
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
    // Two lines: the main one, and a callout below it when set.
    component TwoLines: ColumnLayout {
        property alias first: firstLine.text
        property alias second: secondLine.text
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        spacing: 2
        Text {
            id: firstLine
            objectName: "firstLine"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: TextStyle.body
            color: Color.primary
        }
        Text {
            id: secondLine
            objectName: "secondLine"
            Layout.fillWidth: true
            visible: text.length > 0
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.callout
            color: Color.secondary
        }
    }
    component ListRow: RowLayout {
        Layout.fillWidth: true
        Layout.minimumHeight: 44
        Layout.leftMargin: 14
        Layout.rightMargin: 10
        spacing: 8
    }

    Flickable {
        id: form
        objectName: "form"
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        enabled: !detail.busy

        ColumnLayout {
            id: sections
            x: 20
            y: 20
            width: form.width - 40
            spacing: 18

            Text {
                objectName: "pageTitle"
                Layout.fillWidth: true
                leftPadding: 4
                text: detail.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.title3
                color: Color.primary
            }

            FormSection {
                objectName: "invitations"
                visible: page.model && page.model.invitations.length > 0
                title: qsTr("Invitations")
                Repeater {
                    model: page.model ? page.model.invitations : []
                    InvitationRow {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                        Layout.rightMargin: 14
                        model: page.model
                        invite: modelData
                        onProblem: text => detail.report(text)
                    }
                }
            }

            FormSection {
                objectName: "about"
                visible: detail.hasShown && detail.hasWorkspace
                C.AbstractButton {
                    objectName: "nameButton"
                    Layout.fillWidth: true
                    visible: page.controls.renameButton
                    implicitHeight: 38
                    leftPadding: 14
                    rightPadding: 14
                    Accessible.name: qsTr("Name")
                    Accessible.description: qsTr("Renames the workspace")
                    onClicked: detail.askNewName()
                    contentItem: FormRow {
                        label: qsTr("Name")
                        Text {
                            objectName: "nameValue"
                            text: detail.title
                            textFormat: Text.PlainText
                            font: TextStyle.body
                            color: Color.secondary
                        }
                        Symbol { name: "pencil"; size: TextStyle.caption.pixelSize; color: Color.tertiary }
                    }
                    background: null
                }
                FormRow {
                    objectName: "nameRow"
                    visible: !page.controls.renameButton
                    label: qsTr("Name")
                    Text {
                        text: detail.title
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.secondary
                    }
                }
                FormRow {
                    objectName: "ownerRow"
                    visible: page.controls.ownerRow
                    label: qsTr("Owner")
                    Text {
                        objectName: "ownerValue"
                        text: detail.ownerEmail
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.secondary
                    }
                }
            }

            FormSection {
                objectName: "members"
                visible: detail.hasShown
                title: qsTr("Members")
                Repeater {
                    model: detail.memberRows
                    ListRow {
                        id: member
                        objectName: "memberRow"
                        required property var modelData
                        TwoLines {
                            first: member.modelData.line
                            second: member.modelData.detail
                        }
                        Button {
                            id: menuButton
                            objectName: "memberMenuButton"
                            visible: member.modelData.menu
                            icon.name: "ellipsis.circle"
                            ButtonStyle.kind: ButtonStyle.Icon
                            Accessible.name: qsTr("Change %1").arg(member.modelData.email)
                            onClicked: memberMenu.popup(menuButton, 0, menuButton.height)
                        }
                        Menu {
                            id: memberMenu
                            objectName: "memberMenu"
                            MenuItem {
                                objectName: "role.read"
                                visible: member.modelData.roleItems
                                text: detail.roleName("read")
                                icon.name: member.modelData.role === "read" ? "checkmark" : ""
                                onTriggered: detail.startSetRole(member.modelData.id, "read")
                            }
                            MenuItem {
                                objectName: "role.write"
                                visible: member.modelData.roleItems
                                text: detail.roleName("write")
                                icon.name: member.modelData.role === "write" ? "checkmark" : ""
                                onTriggered: detail.startSetRole(member.modelData.id, "write")
                            }
                            MenuItem {
                                objectName: "role.admin"
                                visible: member.modelData.roleItems
                                text: detail.roleName("admin")
                                icon.name: member.modelData.role === "admin" ? "checkmark" : ""
                                onTriggered: detail.startSetRole(member.modelData.id, "admin")
                            }
                            C.MenuSeparator { visible: member.modelData.roleItems; height: visible ? implicitHeight : 0 }
                            MenuItem {
                                objectName: "removeMember"
                                text: member.modelData.removal
                                onTriggered: detail.startRemoveMember(member.modelData.id)
                            }
                        }
                    }
                }
            }

            FormSection {
                objectName: "ownerCheck"
                visible: detail.ownerUnconfirmed
                title: qsTr("Owner's Safety Number")
                ListRow {
                    TwoLines {
                        first: detail.ownerSafety
                        second: qsTr("Not confirmed yet. Nothing you write here is shared until you confirm it.")
                    }
                    Button {
                        objectName: "confirmOwnerButton"
                        text: qsTr("Confirm…")
                        ButtonStyle.kind: ButtonStyle.Outline
                        onClicked: detail.confirmingOwner = true
                    }
                }
            }

            FormSection {
                objectName: "waiting"
                visible: detail.hasShown && page.controls.adminSections && detail.waitingRows.length > 0
                title: qsTr("Waiting for You")
                Repeater {
                    model: detail.waitingRows
                    ListRow {
                        id: waiter
                        objectName: "waitingRow"
                        required property var modelData
                        required property int index
                        TwoLines {
                            first: waiter.modelData.email
                            second: qsTr("Accepted. Confirm to let them in.")
                        }
                        Button {
                            objectName: "confirmButton"
                            text: qsTr("Confirm…")
                            ButtonStyle.kind: ButtonStyle.Outline
                            onClicked: detail.askConfirm(waiter.index)
                        }
                    }
                }
            }

            FormSection {
                objectName: "invite"
                visible: detail.hasShown && page.controls.adminSections
                title: qsTr("Invite")
                footer: qsTr("They need a Tambrel account with this email.")
                Repeater {
                    model: detail.invitedRows
                    ListRow {
                        id: invited
                        objectName: "invitedRow"
                        required property var modelData
                        required property int index
                        TwoLines {
                            first: invited.modelData.email
                            second: invited.modelData.detail
                        }
                        Button {
                            objectName: "cancelInvite"
                            text: qsTr("Cancel")
                            ButtonStyle.kind: ButtonStyle.Outline
                            onClicked: detail.startCancelInvite(invited.index)
                        }
                    }
                }
                FormRow {
                    label: qsTr("Email")
                    TextField {
                        objectName: "emailField"
                        implicitWidth: 240
                        Accessible.name: qsTr("Email")
                        placeholderText: qsTr("name@example.com")
                        TextTraits.literalInput: true
                        text: detail.email
                        onTextEdited: detail.email = text
                    }
                }
                FormRow {
                    objectName: "roleRow"
                    visible: detail.isTeam
                    label: qsTr("Role")
                    ComboBox {
                        objectName: "rolePicker"
                        implicitWidth: 170
                        model: [{ name: detail.roleName("read"), value: "read" },
                                { name: detail.roleName("write"), value: "write" },
                                { name: detail.roleName("admin"), value: "admin" }]
                        textRole: "name"
                        valueRole: "value"
                        currentIndex: ["read", "write", "admin"].indexOf(detail.role)
                        onActivated: index => detail.role = ["read", "write", "admin"][index]
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "sendInvite"
                        text: qsTr("Send Invitation")
                        enabled: detail.canSend
                        ButtonStyle.kind: ButtonStyle.Brand
                        onClicked: detail.startSendInvite()
                    }
                }
            }

            FormSection {
                objectName: "vaults"
                visible: detail.hasShown && detail.vaultsShown
                title: qsTr("Shared Vaults")
                Repeater {
                    model: detail.vaultNames
                    ListRow {
                        objectName: "vaultRow"
                        required property string modelData
                        Symbol { name: "folder.badge.person.crop"; size: 15; color: Color.secondary }
                        Text {
                            objectName: "vaultName"
                            Layout.fillWidth: true
                            text: parent.modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: TextStyle.body
                            color: Color.primary
                        }
                    }
                }
                Note {
                    objectName: "noVaults"
                    visible: detail.vaultNames.length === 0
                    text: qsTr("No vaults yet.")
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    visible: page.controls.newVault || page.controls.moveMenu
                    spacing: 8
                    Button {
                        id: newVault
                        objectName: "newVault"
                        visible: page.controls.newVault
                        text: qsTr("New Shared Vault…")
                        onClicked: detail.askVaultName()
                    }
                    Button {
                        id: moveButton
                        objectName: "moveMenuButton"
                        visible: page.controls.moveMenu
                        text: qsTr("Move One of My Vaults Here")
                        onClicked: moveMenu.popup(moveButton, 0, moveButton.height)
                    }
                    Item { Layout.fillWidth: true }
                    Menu {
                        id: moveMenu
                        objectName: "moveMenu"
                        Instantiator {
                            model: detail.moveCandidates
                            delegate: MenuItem {
                                required property var modelData
                                objectName: "move." + modelData.id
                                text: modelData.name
                                onTriggered: detail.startMoveVault(modelData.id)
                            }
                            onObjectAdded: (index, object) => moveMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => moveMenu.removeItem(object)
                        }
                    }
                }
            }

            FormSection {
                objectName: "leaveOrDelete"
                visible: detail.hasShown && (page.controls.deleteButton || page.controls.leaveButton)
                Button {
                    objectName: "leaveButton"
                    Layout.margins: 10
                    text: detail.leaveButton
                    ButtonStyle.kind: ButtonStyle.Danger
                    onClicked: {
                        if (page.controls.deleteButton) detail.confirmDelete = true;
                        else detail.confirmLeave = true;
                    }
                }
            }

            FormSection {
                objectName: "notOnDevice"
                visible: !detail.hasShown && !detail.hasProblem && detail.loaded
                // One row: the text with its button, no divider between.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Note {
                        bottomPadding: 8
                        text: qsTr("This workspace isn't on this device yet. Check your connection and try again.")
                    }
                    Button {
                        objectName: "tryAgain"
                        Layout.leftMargin: 14
                        Layout.bottomMargin: 12
                        text: qsTr("Try Again")
                        onClicked: detail.startRetry()
                    }
                }
            }

            Item {
                objectName: "loading"
                Layout.fillWidth: true
                implicitHeight: 44
                visible: !detail.hasShown && !detail.hasProblem && !detail.loaded
                Spinner {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    running: parent.visible
                    color: Color.secondary
                }
            }

            RowLayout {
                objectName: "noticeSection"
                Layout.fillWidth: true
                Layout.leftMargin: 4
                visible: detail.hasNotice
                spacing: 8
                Symbol { name: "checkmark.circle"; size: 15; color: Color.secondary }
                Text {
                    objectName: "notice"
                    Layout.fillWidth: true
                    text: detail.notice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.secondary
                }
            }

            FormSection {
                objectName: "problemSection"
                visible: detail.hasProblem
                Note { objectName: "problem"; text: detail.problem; color: Color.red }
            }
        }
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
        visible: detail.confirming !== undefined && detail.confirming !== null
        title: detail.confirmTitle
        Text {
            objectName: "confirmMessage"
            width: parent.width
            text: detail.confirmMessage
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
                    detail.startConfirm();
                    confirmDialog.close();
                }
            }
        }
        onClosed: detail.confirming = null
    }

    ConfirmDialog {
        objectName: "ownerDialog"
        target: detail
        flag: "confirmingOwner"
        title: qsTr("Confirm the owner?")
        message: detail.ownerMessage
        actionText: qsTr("Confirm")
        onConfirmed: detail.startConfirmOwner()
    }

    ConfirmDialog {
        objectName: "leaveDialog"
        target: detail
        flag: "confirmLeave"
        title: detail.leaveTitle
        message: qsTr("Its vaults are removed from this device.")
        actionText: detail.leaveAction
        onConfirmed: detail.startLeave(false)
    }

    ConfirmDialog {
        objectName: "deleteDialog"
        target: detail
        flag: "confirmDelete"
        title: qsTr("Delete this workspace?")
        message: qsTr("Its shared vaults and their items are deleted for every member, and its subscription is cancelled. This can't be undone.")
        actionText: qsTr("Delete Workspace")
        onConfirmed: detail.startLeave(true)
    }

    TextAlert {
        id: vaultAlert
        objectName: "vaultAlert"
        title: qsTr("New Shared Vault")
        message: qsTr("Every member of this workspace sees its items.")
        label: qsTr("Name")
        confirmText: qsTr("Create")
        visible: detail.namingVault
        onAboutToShow: text = detail.vaultName
        onTextChanged: if (visible) detail.vaultName = text
        onConfirmed: typed => {
            detail.vaultName = typed;
            detail.startCreateVault();
        }
        onClosed: detail.namingVault = false
    }

    TextAlert {
        id: renameAlert
        objectName: "renameAlert"
        title: qsTr("Rename Workspace")
        label: qsTr("Name")
        confirmText: qsTr("Rename")
        visible: detail.renaming
        onAboutToShow: text = detail.newName
        onTextChanged: if (visible) detail.newName = text
        onConfirmed: typed => {
            detail.newName = typed;
            detail.startRename();
        }
        onClosed: detail.renaming = false
    }
}
