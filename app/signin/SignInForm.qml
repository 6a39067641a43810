import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// Signing in with an e-mailed code or with Google: the current step, "or",
// Continue with Google and, when the account model holds one, its failure
// text, in a column centred in the form and at most 340 wide.
Item {
    id: view

    // The account model signed in through: Account unless a test gives its
    // own.
    property var account: Account
    readonly property alias form: form
    readonly property bool busy: account ? account.busy : false
    // An action ended without a failure.
    signal signedIn()

    implicitWidth: 340
    implicitHeight: column.implicitHeight

    SignInFormModel {
        id: form
        account: view.account
        onSignedIn: view.signedIn()
        onFocusChanged: view.moveFocus()
        onCodeChanged: if (codeField.text !== form.code) codeField.text = form.code
    }

    Component.onCompleted: {
        form.shown();
        moveFocus();
    }
    onVisibleChanged: if (visible) form.shown()

    function moveFocus() {
        if (form.focus === SignInFormModel.Field.Email) emailField.forceActiveFocus();
        else if (form.focus === SignInFormModel.Field.Code) codeField.forceActiveFocus();
    }

    // A plain button in the brand colour.
    component LinkButton: T.AbstractButton {
        id: link
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        opacity: enabled ? (down ? 0.6 : 1) : 0.45
        Accessible.role: Accessible.Button
        Accessible.name: text
        contentItem: Text {
            id: label
            text: link.text
            textFormat: Text.PlainText
            font.family: TextStyle.callout.family
            font.pixelSize: TextStyle.callout.pixelSize
            font.weight: Font.DemiBold
            color: Color.brand
        }
    }

    ColumnLayout {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(340, view.width)
        spacing: 12

        // The e-mail step.
        ColumnLayout {
            objectName: "emailStep"
            Layout.fillWidth: true
            visible: form.step === SignInFormModel.Step.Email
            spacing: 12

            InputField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                text: form.email
                placeholderText: "name@example.com"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                focused: form.focus === SignInFormModel.Field.Email
                Accessible.name: qsTr("Email")
                onTextChanged: form.email = text
                onAccepted: form.send()
                onActiveFocusChanged: if (activeFocus) form.focus = SignInFormModel.Field.Email
            }
            Ready {
                objectName: "continueReady"
                Layout.fillWidth: true
                ready: form.emailOK && !view.busy
                busy: form.sending
                Button {
                    objectName: "continueWithEmail"
                    implicitHeight: Math.max(22, implicitContentHeight + topPadding + bottomPadding)
                    ButtonStyle.kind: ButtonStyle.Brand
                    ButtonStyle.wide: true
                    ButtonStyle.busy: form.sending
                    text: form.sending ? qsTr("Sending Code…") : qsTr("Continue with Email")
                    onClicked: form.send()
                }
            }
        }

        // The code step.
        ColumnLayout {
            objectName: "codeStep"
            Layout.fillWidth: true
            visible: form.step === SignInFormModel.Step.Code
            spacing: 12

            Text {
                objectName: "sentTo"
                Layout.fillWidth: true
                //: %1 is the e-mail address the code went to.
                text: qsTr("We sent a six-digit code to %1.").arg(form.trimmedEmail)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font: TextStyle.callout
                color: Color.secondary
            }
            InputField {
                id: codeField
                objectName: "codeField"
                Layout.fillWidth: true
                placeholderText: "000000"
                inputMethodHints: Qt.ImhDigitsOnly
                font.family: TextStyle.fixed.family
                font.pixelSize: TextStyle.title3.pixelSize
                font.weight: Font.DemiBold
                focused: form.focus === SignInFormModel.Field.Code
                Accessible.name: qsTr("Sign-in code")
                onTextChanged: {
                    form.code = text;
                    if (text !== form.code) text = form.code;
                }
                onActiveFocusChanged: if (activeFocus) form.focus = SignInFormModel.Field.Code
            }
            Ready {
                objectName: "signInReady"
                Layout.fillWidth: true
                ready: form.codeComplete && !view.busy
                busy: view.busy
                Button {
                    objectName: "signIn"
                    implicitHeight: Math.max(22, implicitContentHeight + topPadding + bottomPadding)
                    ButtonStyle.kind: ButtonStyle.Brand
                    ButtonStyle.wide: true
                    ButtonStyle.busy: view.busy
                    text: view.busy ? qsTr("Signing In…") : qsTr("Sign In")
                    onClicked: form.verify()
                }
            }
            Text {
                objectName: "note"
                Layout.fillWidth: true
                visible: text.length > 0
                text: form.note
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font: TextStyle.caption
                color: Color.secondary
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 18
                LinkButton {
                    objectName: "differentEmail"
                    text: qsTr("Use a Different Email")
                    enabled: !view.busy
                    onClicked: form.useDifferentEmail()
                }
                LinkButton {
                    objectName: "sendAgain"
                    text: qsTr("Send Again")
                    enabled: !view.busy
                    onClicked: form.sendAgain()
                }
            }
        }

        // The separator.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 12
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Color.separator }
            Text {
                text: qsTr("or")
                textFormat: Text.PlainText
                font: TextStyle.caption
                color: Color.secondary
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Color.separator }
        }

        ProviderButtonStyle {
            objectName: "continueWithGoogle"
            Layout.fillWidth: true
            text: qsTr("Continue with Google")
            enabled: !view.busy
            onClicked: form.continueWithGoogle()
            contentItem: Item {
                implicitWidth: google.implicitWidth
                implicitHeight: google.implicitHeight
                Row {
                    id: google
                    anchors.centerIn: parent
                    spacing: 8
                    GoogleMark {
                        objectName: "googleMark"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Continue with Google")
                        textFormat: Text.PlainText
                        font.family: TextStyle.body.family
                        font.pixelSize: TextStyle.body.pixelSize
                        font.weight: Font.DemiBold
                        color: Color.primary
                    }
                }
            }
        }

        // The account model's failure text.
        ContinuousRect {
            objectName: "problem"
            Layout.fillWidth: true
            implicitHeight: problemRow.implicitHeight + 24
            visible: view.account ? view.account.problem.length > 0 : false
            radius: 12
            color: Kit.faded(Color.red, 0.08)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: problemText.text
            RowLayout {
                id: problemRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                Symbol {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.circle"
                    size: TextStyle.callout.pixelSize + 2
                    color: Color.red
                }
                Text {
                    id: problemText
                    objectName: "problemText"
                    Layout.fillWidth: true
                    text: view.account ? view.account.problem : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.callout
                    color: Color.red
                }
            }
        }
    }
}
