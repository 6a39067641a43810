import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

// A confirmation with one destructive action: a title, a message, the
// action and Cancel. Shown while target[flag] holds a value; however it
// closes (the action, Cancel, Escape), the flag is cleared: false for a
// flag, null for anything else. confirmed is emitted before that, so its
// handler still reads what the dialog was shown for.
Dialog {
    id: dialog
    property var target: null
    property string flag
    property string message
    property string actionText
    signal confirmed()

    readonly property bool wanted: target !== null && flag.length > 0 && !!target[flag]

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 340
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    visible: wanted

    Text {
        objectName: "confirmMessage"
        width: parent.width
        visible: text.length > 0
        text: dialog.message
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
            objectName: "confirmCancel"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmAction"
            text: dialog.actionText
            ButtonStyle.kind: ButtonStyle.Danger
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: {
                dialog.confirmed()
                dialog.close()
            }
        }
    }
    onClosed: {
        if (target === null || flag.length === 0) return
        target[flag] = typeof target[flag] === "boolean" ? false : null
    }
}
