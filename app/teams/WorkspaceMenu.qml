import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The sidebar's workspace switcher: the current workspace with a dot while
// an invitation waits; a click opens the list of workspaces, "New
// Workspace…", "Manage Members" and the invitations. Absent while signed
// out or with no workspace known.
Item {
    id: menu

    property QtObject model
    readonly property alias switcher: switcher
    readonly property alias popover: popover
    readonly property alias sheet: sheet

    visible: switcher.shown
    implicitWidth: control.implicitWidth
    implicitHeight: switcher.shown ? control.implicitHeight : 0

    WorkspaceMenuModel {
        id: switcher
        objectName: "workspaceMenuModel"
        model: menu.model
    }

    // A full-width row of the popover, tinted under the pointer.
    component PopoverRow: T.AbstractButton {
        id: row
        Layout.fillWidth: true
        leftPadding: 8
        rightPadding: 8
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        hoverEnabled: true
        background: ContinuousRect {
            radius: 6
            color: Qt.rgba(Color.primary.r, Color.primary.g, Color.primary.b, row.hovered && row.enabled ? 0.06 : 0)
        }
    }
    component ActionRow: PopoverRow {
        id: action
        property string symbol
        implicitHeight: 28
        contentItem: RowLayout {
            spacing: 10
            Symbol {
                Layout.preferredWidth: 24
                horizontalAlignment: Text.AlignHCenter
                name: action.symbol
                size: 13
                color: Color.primary
            }
            Text {
                Layout.fillWidth: true
                text: action.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.body
                color: Color.primary
            }
        }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        implicitHeight: 1
        color: Color.separator
    }

    T.AbstractButton {
        id: control
        objectName: "workspaceControl"
        anchors { left: parent.left; right: parent.right }
        implicitHeight: Math.max(44, implicitContentHeight)
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        leftPadding: 8
        rightPadding: 8
        hoverEnabled: true
        Accessible.name: qsTr("Workspace: ") + switcher.title
        T.ToolTip.visible: hovered && !switcher.open
        T.ToolTip.delay: 600
        T.ToolTip.text: qsTr("Switch Workspace")
        onClicked: switcher.toggle()

        background: ContinuousRect {
            radius: 8
            color: Qt.rgba(Color.primary.r, Color.primary.g, Color.primary.b,
                           switcher.open ? 0.08 : control.hovered ? 0.04 : 0)
        }
        contentItem: RowLayout {
            spacing: 8
            WorkspaceIcon {
                objectName: "workspaceIcon"
                workspace: switcher.workspace
                size: 26
            }
            Text {
                objectName: "workspaceTitle"
                Layout.fillWidth: true
                Layout.minimumWidth: 4
                text: switcher.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.headline
                color: Color.primary
            }
            Rectangle {
                objectName: "invitationDot"
                visible: switcher.waiting
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: Color.brand
                Accessible.role: Accessible.Indicator
                Accessible.name: qsTr("Invitations")
            }
            Symbol {
                name: "chevron.up.chevron.down"
                size: 11
                font.weight: Font.DemiBold
                color: Color.secondary
            }
        }

        ArrowPopup {
            id: popover
            objectName: "workspacePopover"
            width: 300
            visible: switcher.open
            onClosed: switcher.open = false
            onOpened: switcher.appeared()

            contentItem: ColumnLayout {
                spacing: 2
                Item { implicitHeight: 4 }
                Repeater {
                    model: switcher.rows
                    PopoverRow {
                        id: wsRow
                        required property var modelData
                        objectName: "workspaceRow"
                        Layout.leftMargin: 6
                        Layout.rightMargin: 6
                        implicitHeight: Math.max(40, wsLine.implicitHeight)
                        enabled: !switcher.switching
                        Accessible.name: modelData.title
                        onClicked: switcher.choose(modelData.id)
                        contentItem: RowLayout {
                            id: wsLine
                            spacing: 10
                            WorkspaceIcon { workspace: wsRow.modelData.workspace; size: 24 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 1
                                Text {
                                    objectName: "rowTitle"
                                    Layout.fillWidth: true
                                    text: wsRow.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font: TextStyle.body
                                    color: Color.primary
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    Text {
                                        objectName: "rowRole"
                                        Layout.fillWidth: !unconfirmedMark.visible
                                        text: wsRow.modelData.roleName
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font: TextStyle.caption
                                        color: Color.secondary
                                    }
                                    Text {
                                        id: unconfirmedMark
                                        objectName: "rowUnconfirmed"
                                        Layout.fillWidth: true
                                        visible: wsRow.modelData.unconfirmed
                                        text: qsTr("Not confirmed")
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font: TextStyle.caption
                                        color: Color.orange
                                    }
                                }
                            }
                            Symbol {
                                objectName: "checkmark"
                                Layout.leftMargin: 8
                                visible: wsRow.modelData.current
                                name: "checkmark"
                                size: 12
                                font.weight: Font.DemiBold
                                color: Color.brand
                                Accessible.name: qsTr("Current")
                            }
                        }
                    }
                }
                Divider { Layout.leftMargin: 6; Layout.rightMargin: 6 }
                ActionRow {
                    objectName: "newWorkspaceRow"
                    Layout.leftMargin: 6
                    Layout.rightMargin: 6
                    text: qsTr("New Workspace…")
                    symbol: "plus"
                    onClicked: switcher.newWorkspace()
                }
                ActionRow {
                    objectName: "manageMembersRow"
                    Layout.leftMargin: 6
                    Layout.rightMargin: 6
                    visible: switcher.showsMembers
                    text: qsTr("Manage Members")
                    symbol: "person.2"
                    onClicked: switcher.manageMembers()
                }
                Divider {
                    Layout.leftMargin: 6
                    Layout.rightMargin: 6
                    visible: invitations.count > 0
                }
                Text {
                    objectName: "invitationsHeading"
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    visible: invitations.count > 0
                    text: qsTr("Invitations")
                    textFormat: Text.PlainText
                    font.family: TextStyle.caption.family
                    font.pixelSize: TextStyle.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Color.secondary
                }
                Repeater {
                    id: invitations
                    model: menu.model ? menu.model.invitations : []
                    InvitationRow {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                        Layout.rightMargin: 14
                        model: menu.model
                        invite: modelData
                        onProblem: text => switcher.problem = text
                    }
                }
                Item { implicitHeight: 4 }
            }
        }
    }

    // The new-workspace sheet; the form is made anew for each showing.
    Sheet {
        id: sheet
        objectName: "newWorkspaceSheet"
        width: 420
        height: 420
        visible: switcher.creating
        title: qsTr("New Workspace")
        cancelText: qsTr("Cancel")
        actionText: qsTr("Create")
        actionEnabled: form.item ? form.item.form.canCreate : false
        busy: form.item ? form.item.form.busy : false
        onCancelled: switcher.creating = false
        onAccepted: if (form.item) form.item.form.create()
        onClosed: switcher.creating = false
        Loader {
            id: form
            anchors.fill: parent
            active: switcher.creating
            sourceComponent: NewWorkspaceForm {
                model: menu.model
                onDismiss: switcher.creating = false
            }
        }
    }

    Dialog {
        id: alert
        objectName: "workspaceAlert"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 340
        modal: true
        closePolicy: T.Popup.CloseOnEscape
        visible: switcher.problem !== null && switcher.problem !== undefined
        title: qsTr("Something went wrong")
        standardButtons: T.Dialog.Ok
        Text {
            objectName: "alertText"
            width: parent.width
            text: switcher.problem || ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        onClosed: switcher.problem = null
    }
}
