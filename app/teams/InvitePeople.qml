import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The members tab of a workspace without member features: the invitations
// to the user, to accept or decline, and the error a row reported; with
// none, the way to a workspace that can have members.
Item {
    id: page

    property QtObject model
    property var problem: null
    property bool creating: false
    readonly property string title: qsTr("Members")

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

            Text {
                objectName: "pageTitle"
                Layout.fillWidth: true
                leftPadding: 4
                text: page.title
                textFormat: Text.PlainText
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
                        onProblem: text => page.problem = text
                    }
                }
            }

            SharingIntro {
                objectName: "sharingIntro"
                visible: page.model && page.model.invitations.length === 0
                text: qsTr("Your own workspace is yours alone. Make a family or team workspace to invite people and give them its vaults.")
                action: qsTr("New Workspace…")
                actionName: "newWorkspaceButton"
                onTriggered: page.creating = true
            }

            FormSection {
                objectName: "problemSection"
                visible: page.problem !== null && page.problem !== undefined
                Text {
                    objectName: "problem"
                    Layout.fillWidth: true
                    Layout.margins: 14
                    text: page.problem || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.red
                }
            }
        }
    }

    // The new-workspace sheet; the form is made anew for each showing.
    Sheet {
        objectName: "newWorkspaceSheet"
        width: 420
        height: 420
        visible: page.creating
        title: qsTr("New Workspace")
        cancelText: qsTr("Cancel")
        actionText: qsTr("Create")
        actionEnabled: workspaceForm.item ? workspaceForm.item.form.canCreate : false
        busy: workspaceForm.item ? workspaceForm.item.form.busy : false
        onCancelled: page.creating = false
        onAccepted: if (workspaceForm.item) workspaceForm.item.form.create()
        onClosed: page.creating = false
        Loader {
            id: workspaceForm
            anchors.fill: parent
            active: page.creating
            sourceComponent: NewWorkspaceForm {
                model: page.model
                onDismiss: page.creating = false
            }
        }
    }
}
