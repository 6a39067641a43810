import QtQuick
import QtQuick.Layouts
import Tambrel
import Tambrel.Kit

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

    DeviceLinkingSheet.Stage {
        objectName: "asking"
        visible: request.stage === LinkRequestSheetModel.Asking
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "laptopcomputer.and.iphone"
            size: 40
            color: Color.brand
        }
        DeviceLinkingSheet.Title {
            objectName: "askingTitle"
            text: qsTr("Allow “%1”?").arg(request.name)
        }
        DeviceLinkingSheet.Note {
            text: qsTr("It signed in to your account and is asking for your vault. Allow only if it's you and it shows the same code.")
        }
        ConfirmationCode {
            objectName: "confirmation"
            Layout.alignment: Qt.AlignHCenter
            code: request.confirmation
        }
        DeviceLinkingSheet.Note {
            objectName: "noCode"
            visible: !request.comparable
            text: qsTr("This request has no confirmation code, so it can't be checked.")
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 320
            Layout.fillWidth: true
            spacing: 10
            Button {
                objectName: "allow"
                visible: request.comparable
                text: qsTr("Allow")
                ButtonStyle.kind: ButtonStyle.Brand
                ButtonStyle.wide: true
                ButtonStyle.capsule: true
                onClicked: request.allow()
            }
            Button {
                objectName: "refuse"
                text: qsTr("Don't Allow")
                ButtonStyle.kind: ButtonStyle.Outline
                ButtonStyle.wide: true
                ButtonStyle.capsule: true
                onClicked: request.refuse()
            }
        }
    }

    DeviceLinkingSheet.Stage {
        objectName: "sending"
        visible: request.stage === LinkRequestSheetModel.Sending
        Spinner {
            Layout.alignment: Qt.AlignHCenter
            width: 22
            height: 22
            color: Color.secondary
            running: parent.visible
        }
        DeviceLinkingSheet.Note {
            objectName: "sendingText"
            text: qsTr("Setting up “%1”…").arg(request.name)
        }
    }

    DeviceLinkingSheet.Stage {
        objectName: "done"
        visible: request.stage === LinkRequestSheetModel.Done
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "checkmark.circle.fill"
            size: 44
            color: Color.brand
        }
        DeviceLinkingSheet.Title {
            objectName: "doneTitle"
            text: qsTr("“%1” Is Set Up").arg(request.name)
        }
        DeviceLinkingSheet.Note { text: qsTr("Your vault is on it now.") }
        Button {
            objectName: "doneButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Done")
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.capsule: true
            onClicked: sheet.close()
        }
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
