import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.DeviceLinking
import Tambrel.Signin

// The Recovery section of the General settings: replacing the recovery
// code, the passkeys on the web site and setting up another device.
ColumnLayout {
    id: section

    property var model
    readonly property alias recovery: recovery
    readonly property alias confirmReplace: confirm
    readonly property alias sheet: sheet
    readonly property alias setUpSheet: setUpSheet
    // A new code and another device both go through the account.
    readonly property bool signedIn: model ? model.account.length > 0 : false

    Layout.fillWidth: true
    spacing: 6

    RecoverySettingsModel {
        id: recovery
        model: section.model
        onAskingChanged: asking ? confirm.open() : confirm.close()
        onHasKitChanged: hasKit ? sheet.open() : sheet.close()
        onSettingUpChanged: settingUp ? setUpSheet.open() : setUpSheet.close()
    }

    component LabelledRow: RowLayout {
        property alias label: name.text
        default property alias trailing: end.data
        Layout.fillWidth: true
        Layout.minimumHeight: 38
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 8
        Text {
            id: name
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
            elide: Text.ElideRight
        }
        RowLayout {
            id: end
            spacing: 10
        }
    }

    FormHeading {
        leftPadding: 4
        text: qsTr("Recovery")
    }
    Card {
        LabelledRow {
            label: qsTr("Recovery Code")
            Button {
                objectName: "replace"
                text: recovery.making ? qsTr("Making…") : qsTr("Replace…")
                enabled: !recovery.making && section.signedIn
                onClicked: recovery.asking = true
            }
        }
        LabelledRow {
            label: qsTr("Passkeys")
            Button {
                objectName: "passkeys"
                text: recovery.passkeysTitle
                onClicked: recovery.openPasskeys()
            }
        }
        LabelledRow {
            label: qsTr("Set Up Another Device")
            Button {
                objectName: "showCode"
                text: qsTr("Show Code…")
                enabled: section.signedIn
                onClicked: recovery.showSetUp()
            }
        }
    }
    Text {
        objectName: "signInNeeded"
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        visible: !section.signedIn
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.callout
        color: Color.orange
        text: qsTr("Sign in to your Tambrel account to replace your recovery code or set up another device.")
    }
    Text {
        objectName: "footer"
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.callout
        color: Color.secondary
        text: qsTr("Your Emergency Kit has your recovery code. With it and your email you can open your vault on a new device when you have no other signed-in device and no passkey.")
    }

    Dialog {
        id: confirm
        objectName: "confirmReplace"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        title: qsTr("Replace your recovery code?")
        Text {
            width: parent.width
            text: qsTr("The code on your current Emergency Kit stops working. You'll see the new code once, and can save a new Emergency Kit.")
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
                objectName: "cancelReplace"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "replaceConfirmed"
                text: qsTr("Replace")
                ButtonStyle.kind: ButtonStyle.Danger
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: recovery.replace()
            }
        }
        onClosed: recovery.asking = false
    }

    T.Popup {
        id: sheet
        objectName: "codeSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        padding: 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        background: null
        T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }
        contentItem: RecoveryCodeSheet {
            objectName: "sheetContent"
            recovery: recovery
            onDismiss: sheet.close()
        }
        onClosed: recovery.done()
    }

    SetupDeviceSheet {
        id: setUpSheet
        objectName: "setUpSheet"
        model: section.model
        onClosed: recovery.settingUp = false
    }
}
