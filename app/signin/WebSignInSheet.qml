import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// While a web sign-in waits for the browser: what to do there, and Cancel.
T.Popup {
    id: sheet

    // The run it shows: WebSignIn unless a test gives its own.
    property var signIn: WebSignIn

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: T.Popup.NoAutoClose
    visible: signIn.waiting
    padding: 26
    width: 400
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }
    background: ContinuousRect {
        radius: 16
        color: Color.page
    }

    contentItem: ColumnLayout {
        spacing: 16
        Text {
            objectName: "signInTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Continue in Your Browser")
            textFormat: Text.PlainText
            font.family: TextStyle.title2.family
            font.pixelSize: TextStyle.title2.pixelSize
            font.weight: Font.Bold
            color: Color.primary
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Finish signing in on the page that opened. Tambrel goes on here when you're done.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.body
            color: Color.secondary
        }
        Button {
            objectName: "cancelSignIn"
            Layout.alignment: Qt.AlignHCenter
            ButtonStyle.kind: ButtonStyle.Outline
            ButtonStyle.capsule: true
            text: qsTr("Cancel")
            onClicked: sheet.signIn.cancel()
        }
    }
}
