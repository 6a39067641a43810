import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// A new secret, shown once: the presenter binds secret to its own state and
// forgets it on closed. Until the secret has been copied only Done closes
// the sheet; copyRequested asks the presenter to copy it.
T.Popup {
    id: sheet

    property string title
    property string note
    property string extra
    property string secret
    property bool copied: false
    // Open and not copied yet: a sheet beneath must not close on Escape
    // either, or the secret would go unseen with it.
    readonly property bool guarding: visible && !copied
    signal copyRequested()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: copied ? T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside : T.Popup.NoAutoClose
    width: 460
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 22
    background: ContinuousRect {
        radius: 12
        color: Color.page
        borderWidth: 1
        borderColor: Color.separator
    }
    T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }

    // Every showing starts uncopied.
    onAboutToShow: copied = false

    contentItem: ColumnLayout {
        spacing: 16

        Text {
            objectName: "secretTitle"
            Layout.fillWidth: true
            text: sheet.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TextStyle.title2.family
            font.pixelSize: TextStyle.title2.pixelSize
            font.weight: Font.Bold
            color: Color.primary
        }
        Text {
            objectName: "secretNote"
            Layout.fillWidth: true
            text: sheet.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.body
            color: Color.secondary
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: secretText.implicitHeight + 24
            ContinuousRect {
                anchors.fill: parent
                radius: 10
                color: Kit.faded(Color.primary, 0.06)
            }
            TextEdit {
                id: secretText
                objectName: "secretText"
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                text: sheet.secret
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                font: TextStyle.monoBody
                color: Color.primary
                selectionColor: Color.brand
                selectedTextColor: Color.onBrand
            }
        }
        Text {
            objectName: "secretExtra"
            Layout.fillWidth: true
            visible: sheet.extra.length > 0
            text: sheet.extra
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.callout
            color: Color.secondary
        }
        RowLayout {
            Button {
                objectName: "secretCopy"
                ButtonStyle.kind: ButtonStyle.Brand
                text: sheet.copied ? qsTr("Copied") : qsTr("Copy")
                icon.name: sheet.copied ? "checkmark" : "doc.on.doc"
                onClicked: {
                    sheet.copyRequested()
                    sheet.copied = true
                }
            }
            Button {
                objectName: "secretDone"
                ButtonStyle.kind: ButtonStyle.Outline
                text: qsTr("Done")
                onClicked: sheet.close()
            }
        }
    }

    // Done is the default button.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: sheet.visible
        onActivated: sheet.close()
    }
}
