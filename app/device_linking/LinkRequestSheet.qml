import QtQuick
import QtQuick.Layouts
import Tambrel.Kit
import Tambrel.DeviceLinking

// Answers one link request: the new computer's name and confirmation
// code, then allow or refuse. "Allow" answers no key, so a stray Return
// while the sheet rises lets nothing in; Escape refuses.
DeviceLinkingSheet {
    id: sheet

    property QtObject model
    property string askId
    property string askName
    property string askConfirmation
    readonly property alias request: request
    readonly property int stage: request.stage

    LinkRequestSheetModel {
        id: request
        model: sheet.model
        requestId: sheet.askId
        name: sheet.askName
        confirmation: sheet.askConfirmation
        onDismiss: sheet.close()
    }
    onEscapePressed: request.escape()
    onReturnPressed: request.enter()

    DeviceLinkingSheet.AskingStage {
        visible: request.stage === LinkRequestSheetModel.Asking
        title: qsTr("Allow “%1”?").arg(request.name)
        note: qsTr("It signed in to your account and is asking for your vault. Allow only if it's you and it shows the same code.")
        confirmation: request.confirmation
        comparable: request.comparable
        onAllow: request.allow()
        onRefuse: request.refuse()
    }

    DeviceLinkingSheet.SendingStage {
        visible: request.stage === LinkRequestSheetModel.Sending
        name: request.name
    }

    DeviceLinkingSheet.DoneStage {
        visible: request.stage === LinkRequestSheetModel.Done
        name: request.name
        onFinished: sheet.close()
    }

    DeviceLinkingSheet.Stage {
        objectName: "failed"
        visible: request.stage === LinkRequestSheetModel.Failed
        DeviceLinkingSheet.Title {
            objectName: "failedTitle"
            text: qsTr("Couldn't Set Up the Device")
        }
        DeviceLinkingSheet.Note {
            objectName: "failure"
            text: request.message
        }
        Button {
            objectName: "close"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Close")
            ButtonStyle.kind: ButtonStyle.Outline
            ButtonStyle.capsule: true
            onClicked: sheet.close()
        }
    }
}
