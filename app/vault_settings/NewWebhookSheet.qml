import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// The creation sheet of a webhook: its name and address. The page holds
// what is typed; a creation that worked closes the sheet from there.
// dismiss asks the presenter to close it.
Item {
    id: sheet

    required property WebhooksPage page
    property VaultDeveloper dev
    // The page's vault; carried only.
    property var vault
    signal dismiss()

    implicitWidth: 440
    implicitHeight: 300

    ContinuousRect {
        anchors.fill: parent
        radius: 12
        color: Color.page
        borderWidth: 1
        borderColor: Color.separator
    }

    // Each time it comes on screen.
    onVisibleChanged: if (visible) page.sheetAppeared()
    Component.onCompleted: if (visible) page.sheetAppeared()

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        Button {
            objectName: "cancelButton"
            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
            text: qsTr("Cancel")
            onClicked: sheet.dismiss()
        }
        Text {
            objectName: "sheetTitle"
            anchors.centerIn: parent
            text: qsTr("New Webhook")
            textFormat: Text.PlainText
            font: TextStyle.headline
            color: Color.primary
        }
        Button {
            objectName: "addButton"
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            text: qsTr("Add")
            enabled: sheet.page.canAdd
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.busy: sheet.page.busy
            onClicked: sheet.page.add()
        }
    }

    C.ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentWidth: availableWidth

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 6

            Card {
                objectName: "inputSection"
                Repeater {
                    model: [
                        { key: "label", title: qsTr("Name"), hint: qsTr("For example Redeploy site"), field: "labelField" },
                        { key: "url", title: qsTr("URL"), hint: "https://", field: "urlField" }
                    ]
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.minimumHeight: 38
                        Layout.leftMargin: 14
                        Layout.rightMargin: 8
                        spacing: 12
                        Text {
                            Layout.preferredWidth: 44
                            text: modelData.title
                            textFormat: Text.PlainText
                            font: TextStyle.body
                            color: Color.primary
                        }
                        TextField {
                            objectName: modelData.field
                            Layout.fillWidth: true
                            Accessible.name: modelData.title
                            placeholderText: modelData.hint
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            text: sheet.page[modelData.key]
                            onTextEdited: sheet.page[modelData.key] = text
                        }
                    }
                }
            }
            VaultFormFooter {
                objectName: "inputFooter"
                text: qsTr("A deploy hook URL from Vercel or Cloudflare Pages can be pasted here as it is: your site redeploys on every change.")
            }
            VaultFormProblem {
                objectName: "sheetProblem"
                text: sheet.dev && sheet.dev.hasProblem ? sheet.dev.problem : ""
            }
            Item { Layout.preferredHeight: 8 }
        }
    }
}
