import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// Deleting an item filed in two or more vaults: take it out of one vault,
// or delete it everywhere. Each button starts its task and the dialog
// closes at once; closing it otherwise changes nothing.
Dialog {
    id: dialog

    // The page's ItemDetailModel.
    property var detail: null
    // The page's flag: true opens the dialog, false closes it.
    property bool presented
    signal dismissed()

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    closePolicy: T.Popup.CloseOnEscape
    title: detail ? detail.deleteTitle : ""
    footer: null

    ColumnLayout {
        width: parent.width
        spacing: 8

        Text {
            objectName: "deleteMessage"
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            text: dialog.detail ? dialog.detail.deleteMessage : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.body
            color: Color.secondary
        }
        Repeater {
            model: dialog.detail ? dialog.detail.deleteChoices : []
            Button {
                required property var modelData
                objectName: "removeFrom"
                Layout.fillWidth: true
                //: %1 is the vault's title.
                text: qsTr("Remove from “%1”").arg(modelData.title)
                ButtonStyle.kind: ButtonStyle.Outline
                onClicked: {
                    dialog.detail.deleteFrom(modelData);
                    dialog.close();
                }
            }
        }
        Button {
            objectName: "deleteEverywhere"
            Layout.fillWidth: true
            text: qsTr("Delete Everywhere")
            ButtonStyle.kind: ButtonStyle.Danger
            onClicked: {
                dialog.detail.deleteFrom(null);
                dialog.close();
            }
        }
        Button {
            objectName: "deleteCancel"
            Layout.fillWidth: true
            text: qsTr("Cancel")
            ButtonStyle.kind: ButtonStyle.Outline
            onClicked: dialog.close()
        }
    }
}
