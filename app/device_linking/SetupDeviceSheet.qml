import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.DeviceLinking

// Sets up another device from this one: a QR code for the new device to
// scan, then its name and confirmation code to allow or refuse. Whenever
// the sheet goes away the offer is dropped.
DeviceLinkingSheet {
    id: sheet

    property QtObject model
    readonly property alias setup: setup
    readonly property int stage: setup.stage

    SetupDeviceSheetModel {
        id: setup
        model: sheet.model
        onDismiss: sheet.close()
    }
    onAboutToShow: setup.open()
    onClosed: setup.closed()
    onEscapePressed: setup.escape()
    onReturnPressed: setup.enter()

    component NewCodeButtons: RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 10
        Button {
            objectName: "close"
            text: qsTr("Close")
            ButtonStyle.kind: ButtonStyle.Outline
            ButtonStyle.capsule: true
            onClicked: sheet.close()
        }
        Button {
            objectName: "newCode"
            text: qsTr("Show a New Code")
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.capsule: true
            onClicked: setup.newCode()
        }
    }

    DeviceLinkingSheet.Stage {
        objectName: "starting"
        visible: setup.stage === SetupDeviceSheetModel.Starting
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 200
            Spinner {
                objectName: "spinner"
                anchors.centerIn: parent
                width: 22
                height: 22
                color: Color.secondary
                running: parent.visible
            }
        }
    }

    DeviceLinkingSheet.Stage {
        objectName: "showing"
        visible: setup.stage === SetupDeviceSheetModel.Showing
        DeviceLinkingSheet.Title {
            objectName: "title"
            text: qsTr("Set Up Another Device")
        }
        DeviceLinkingSheet.Note {
            objectName: "showingNote"
            text: qsTr("On the new device, open Tambrel, choose I Already Have a Vault, then Set Up from Another Device, and scan this code.")
        }
        ContinuousRect {
            objectName: "setupCode"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 260
            Layout.preferredHeight: 260
            visible: !picture.empty
            radius: 16
            color: "white"
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Setup Code")
            SetupCodeImage {
                id: picture
                anchors { fill: parent; margins: 14 }
                text: setup.stage === SetupDeviceSheetModel.Showing ? setup.code : ""
            }
        }
        DeviceLinkingSheet.Note {
            text: qsTr("Both devices need to be on the same Wi-Fi network. The code works once, for 10 minutes.")
            font: TextStyle.caption
        }
        Button {
            objectName: "cancel"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Cancel")
            ButtonStyle.kind: ButtonStyle.Outline
            ButtonStyle.capsule: true
            onClicked: sheet.close()
        }
    }

    DeviceLinkingSheet.AskingStage {
        visible: setup.stage === SetupDeviceSheetModel.Asking
        title: qsTr("Set Up “%1”?").arg(setup.name)
        note: qsTr("Allow only if you are setting up this device yourself and it shows the same code.")
        confirmation: setup.confirmation
        comparable: setup.comparable
        onAllow: setup.allow()
        onRefuse: setup.refuse()
    }

    DeviceLinkingSheet.SendingStage {
        visible: setup.stage === SetupDeviceSheetModel.Sending
        name: setup.name
    }

    DeviceLinkingSheet.DoneStage {
        visible: setup.stage === SetupDeviceSheetModel.Done
        name: setup.name
        onFinished: sheet.close()
    }

    DeviceLinkingSheet.Stage {
        objectName: "failed"
        visible: setup.stage === SetupDeviceSheetModel.Failed
        DeviceLinkingSheet.Title {
            objectName: "failedTitle"
            text: qsTr("Couldn't Set Up the Device")
        }
        DeviceLinkingSheet.Note {
            objectName: "failure"
            text: setup.message
        }
        NewCodeButtons {}
    }

    DeviceLinkingSheet.Stage {
        objectName: "expired"
        visible: setup.stage === SetupDeviceSheetModel.Expired
        DeviceLinkingSheet.Title {
            objectName: "expiredTitle"
            text: qsTr("The Code Expired")
        }
        DeviceLinkingSheet.Note { text: qsTr("A setup code works for 10 minutes.") }
        NewCodeButtons {}
    }
}
