import QtQuick
import QtQuick.Layouts
import Tambrel
import Tambrel.Kit

// The members tab of a workspace without member features: the invitations
// to the user, to accept or decline, and the error a row reported.
Item {
    id: page

    property QtObject model
    property var problem: null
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
}
