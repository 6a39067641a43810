import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The Settings window's members tab: the signed-out page, the invitations
// of a workspace without members, the waiting page or the team page of the
// current workspace, made anew for each workspace.
Item {
    id: view

    property QtObject model
    readonly property alias tab: tab
    readonly property bool loading: tab.loading
    readonly property string title: qsTr("Members")

    TeamsViewModel {
        id: tab
        objectName: "teamsViewModel"
        model: view.model
    }
    Component.onCompleted: tab.appear()

    // A grouped form: the title, then its sections.
    component Form: Flickable {
        default property alias sections: column.data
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
                Layout.fillWidth: true
                leftPadding: 4
                text: view.title
                textFormat: Text.PlainText
                font: TextStyle.title3
                color: Color.primary
            }
        }
    }

    Loader {
        objectName: "signedOutPage"
        anchors.fill: parent
        active: tab.page === TeamsViewModel.SignedOut
        sourceComponent: Form {
            SharingIntro {
                text: qsTr("A family or team workspace has its own vaults that every member sees. Sign in under Account first.")
                action: qsTr("Sign In or Create an Account")
                actionName: "signInButton"
                onTriggered: tab.signIn()
            }
        }
    }

    Loader {
        objectName: "invitePage"
        anchors.fill: parent
        active: tab.page === TeamsViewModel.Invite
        sourceComponent: InvitePeople { model: view.model }
    }

    Loader {
        objectName: "waitingPage"
        anchors.fill: parent
        active: tab.page === TeamsViewModel.Waiting
        sourceComponent: Form {
            FormSection {
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 44
                    Spinner {
                        objectName: "waitingSpinner"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        visible: tab.loading
                        running: visible
                        color: Color.secondary
                    }
                    Text {
                        objectName: "unreachable"
                        anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                        visible: !tab.loading
                        text: qsTr("Couldn't reach the server.")
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: Color.secondary
                    }
                }
            }
        }
    }

    // Keyed on the workspace: another one makes a fresh page.
    Loader {
        id: teamPage
        objectName: "teamPage"
        anchors.fill: parent
        property string shownID
        active: false
        sourceComponent: TeamDetailPage { model: view.model; teamID: teamPage.shownID }
        function rekey() {
            const id = tab.page === TeamsViewModel.Team ? tab.teamID : "";
            if (id === shownID) return;
            active = false;
            shownID = id;
            active = id.length > 0;
        }
        Component.onCompleted: rekey()
        Connections {
            target: tab
            function onPageChanged() { teamPage.rekey() }
        }
    }
}
