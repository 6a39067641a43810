import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

// An alert with one text field: a title, an optional message, the field
// and two buttons. The confirming button emits confirmed with the field's
// text; Cancel and Escape only close.
Dialog {
    id: alert
    property string message
    // The field's name, shown while it is empty.
    property string label
    property alias text: field.text
    property alias inputMethodHints: field.inputMethodHints
    property string confirmText: qsTr("OK")
    signal confirmed(string text)

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 320
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape

    ColumnLayout {
        width: parent.width
        spacing: 12
        Text {
            objectName: "alertMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            text: alert.message
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        TextField {
            id: field
            objectName: "alertField"
            Layout.fillWidth: true
            placeholderText: alert.label
            Accessible.name: alert.label
            focus: true
            onAccepted: alert.confirm()
        }
    }
    footer: DialogButtonBox {
        padding: 20
        topPadding: 0
        background: null
        Button {
            objectName: "alertCancel"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "alertConfirm"
            text: alert.confirmText
            ButtonStyle.kind: ButtonStyle.Brand
            onClicked: alert.confirm()
        }
    }

    // Confirmed before closing: a closed handler may clear what the
    // confirmation acts on.
    function confirm() {
        confirmed(field.text)
        close()
    }
}
