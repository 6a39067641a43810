import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// The lock screen: the mark, the title, the account and the one button
// that unlocks with the device vault key; with the key gone from the
// keyring, the way to erase and set up again; for an account the presence
// check can't pass, the recovery code, after a sign-in when one is needed.
Rectangle {
    id: view

    required property QtObject model
    // The root view shows it now.
    property bool shown: true
    readonly property alias lock: lock
    readonly property alias confirmErase: confirm
    readonly property alias shakeOffset: shake.x
    readonly property bool settled: !shaking.running && !fade.running

    color: Color.textBackground

    LockViewModel {
        id: lock
        model: view.model
        shown: view.shown
    }

    Spring {
        id: spring
        response: 0.35
        dampingFraction: 1
    }

    // One more failure: one more shake of 0.4 s from wherever the mark is.
    NumberAnimation {
        id: shaking
        target: shake
        property: "travel"
        duration: 400
        easing.type: Easing.Linear
    }
    Connections {
        target: lock
        function onShakeChanged() {
            if (lock.shake > 0) {
                shaking.to = lock.shake;
                shaking.restart();
            } else {
                shaking.stop();
                shake.travel = 0;
            }
        }
        function onConfirmEraseChanged() {
            if (lock.confirmErase) confirm.open();
            else confirm.close();
        }
    }

    ColumnLayout {
        objectName: "unlockPage"
        anchors.centerIn: parent
        width: Math.min(380, view.width - 48)
        spacing: 14
        visible: lock.step === LockViewModel.Unlock

        BrandMark {
            objectName: "brandMark"
            Layout.alignment: Qt.AlignHCenter
            size: 84
            transform: Shake { id: shake }
        }
        Text {
            objectName: "title"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Tambrel Is Locked")
            textFormat: Text.PlainText
            font.family: TextStyle.title.family
            font.pixelSize: TextStyle.title.pixelSize
            font.weight: Font.Bold
            color: Color.primary
        }
        Text {
            objectName: "account"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            visible: text.length > 0
            text: view.model.account
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: TextStyle.body
            color: Color.secondary
        }
        Text {
            objectName: "failure"
            Layout.alignment: Qt.AlignHCenter
            visible: lock.keyExists && opacity > 0
            opacity: lock.failed ? 1 : 0
            Behavior on opacity {
                NumberAnimation { id: fade; duration: spring.duration; easing: spring.easing }
            }
            text: qsTr("Not unlocked. Try again.")
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.secondary
        }
        Button {
            objectName: "unlockButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.preferredWidth: Math.max(implicitWidth, 240 + leftPadding + rightPadding)
            visible: lock.keyExists
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.busy: lock.busy
            text: lock.unlockLabel
            icon.name: lock.busy ? "" : "key.fill"
            onClicked: lock.press()
        }
        Text {
            objectName: "noPasswordReason"
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: lock.keyExists && lock.noPassword
            text: qsTr("Your computer account has no password, so Tambrel can't confirm it's you and keeps this vault's key locked. Open the vault with your recovery code instead.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.body
            color: Color.secondary
        }
        Button {
            objectName: "useRecoveryCode"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.max(implicitWidth, 240 + leftPadding + rightPadding)
            visible: lock.keyExists && lock.noPassword
            enabled: !lock.busy
            ButtonStyle.kind: ButtonStyle.Outline
            text: qsTr("Use Recovery Code")
            onClicked: lock.useRecoveryCode()
        }
        Text {
            objectName: "keyMissing"
            Layout.fillWidth: true
            visible: !lock.keyExists
            text: qsTr("The key for this vault is missing from the keyring. Set up Tambrel again with another device or your recovery code.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.body
            color: Color.secondary
        }
        Button {
            objectName: "setUpAgain"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.preferredWidth: Math.max(implicitWidth, 240 + leftPadding + rightPadding)
            visible: !lock.keyExists
            ButtonStyle.kind: ButtonStyle.Brand
            text: qsTr("Set Up Again")
            onClicked: lock.confirmErase = true
        }
    }

    ColumnLayout {
        objectName: "recoverySignInPage"
        anchors.centerIn: parent
        width: Math.min(380, view.width - 48)
        spacing: 14
        visible: lock.step === LockViewModel.SignIn

        BrandMark {
            Layout.alignment: Qt.AlignHCenter
            size: 64
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Sign In First")
            textFormat: Text.PlainText
            font.family: TextStyle.title.family
            font.pixelSize: TextStyle.title.pixelSize
            font.weight: Font.Bold
            color: Color.primary
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Your recovery code opens the copy of this vault that your account keeps. Sign in to the account this vault belongs to.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.body
            color: Color.secondary
        }
        Loader {
            objectName: "recoverySignIn"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            active: lock.step === LockViewModel.SignIn
            sourceComponent: SignInForm {
                objectName: "signInForm"
                account: lock.account
                onSignedIn: lock.signedIn()
            }
        }
        Button {
            objectName: "recoveryBack"
            Layout.alignment: Qt.AlignHCenter
            ButtonStyle.kind: ButtonStyle.Borderless
            text: qsTr("Back")
            onClicked: lock.back()
        }
    }

    Loader {
        objectName: "recoveryCodePage"
        anchors.fill: parent
        active: lock.step === LockViewModel.Code
        sourceComponent: RecoveryCodeEntry {
            objectName: "enterCodePage"
            model: view.model
            onBack: lock.back()
        }
    }

    // The window's default button: Return unlocks.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: view.shown && lock.keyExists && !confirm.visible && lock.step === LockViewModel.Unlock
        onActivated: lock.press()
    }

    Dialog {
        id: confirm
        objectName: "confirmErase"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        title: qsTr("Erase this vault?")
        Text {
            width: parent.width
            text: qsTr("Items that were never synced become unreadable forever.")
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
                objectName: "cancelErase"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "eraseConfirmed"
                text: qsTr("Erase")
                ButtonStyle.kind: ButtonStyle.Danger
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: lock.erase()
            }
        }
        onClosed: lock.confirmErase = false
    }
}
