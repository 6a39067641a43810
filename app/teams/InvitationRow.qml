import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// One invitation to the user: "Join <team>?", then who invited with Accept
// and Decline, or, once accepted, the wait for an admin with the user's own
// safety number to read out to them. problem hands the host an error text,
// or null to clear it.
Item {
    id: row
    objectName: "invitationRow"

    property QtObject model
    // A TeamInvite.
    property var invite
    readonly property alias answers: answers
    signal problem(var text)

    // The card draws its dividers at the rows' bottoms, so the padding is
    // part of the row.
    implicitHeight: column.implicitHeight + 20
    implicitWidth: column.implicitWidth

    InvitationRowModel {
        id: answers
        model: row.model
        invite: row.invite
        onProblem: text => row.problem(text)
    }

    ColumnLayout {
        id: column
        y: 10
        width: row.width
        spacing: 8

        Text {
            objectName: "inviteTitle"
            Layout.fillWidth: true
            text: answers.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: TextStyle.body.family
            font.pixelSize: TextStyle.body.pixelSize
            font.weight: Font.Medium
            color: Color.primary
        }
        Text {
            objectName: "inviteDetail"
            Layout.fillWidth: true
            text: answers.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.body
            color: Color.secondary
        }
        TextEdit {
            objectName: "safetyNumber"
            Layout.fillWidth: true
            visible: answers.state === InvitationRowModel.Accepted && answers.safetyNumber.length > 0
            text: qsTr("Your safety number: %1").arg(answers.safetyNumber)
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: TextStyle.monoBody
            color: Color.secondary
            selectionColor: Color.brandTint
            selectedTextColor: Color.primary
        }
        RowLayout {
            objectName: "inviteButtons"
            visible: answers.state !== InvitationRowModel.Accepted
            enabled: !answers.busy
            spacing: 8
            Button {
                objectName: "acceptButton"
                text: qsTr("Accept")
                ButtonStyle.kind: ButtonStyle.Brand
                onClicked: answers.answer(true)
            }
            Button {
                objectName: "declineButton"
                text: qsTr("Decline")
                ButtonStyle.kind: ButtonStyle.Outline
                onClicked: answers.answer(false)
            }
        }
    }
}
