import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Items

// One stored passkey's page: its site and what the website registered,
// and "Delete Passkey…" with its confirmation. After a deletion, failed or
// not, the page signals deleted; a failure reaches the model's error.
DetailPage {
    id: view

    property var model: null
    property var passkey
    signal deleted()
    readonly property alias detail: detail

    PasskeyDetailModel {
        id: detail
        model: view.model
        passkey: view.passkey
        onDeleted: view.deleted()
    }

    RowLayout {
        objectName: "header"
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 14

        KindIcon {
            objectName: "badge"
            Layout.alignment: Qt.AlignVCenter
            kind: ItemKit.kindOf("passkey")
            size: 60
            name: ""
            host: ""
        }
        // A plain column: its wrapped title takes the height of the width
        // it is given.
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3
            Text {
                objectName: "site"
                width: parent.width
                text: detail.site
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: TextStyle.title2.family
                font.pixelSize: TextStyle.title2.pixelSize
                font.bold: true
                color: Color.primary
            }
            Text {
                objectName: "kindLabel"
                text: qsTr("Passkey")
                textFormat: Text.PlainText
                font: TextStyle.body
                color: Color.secondary
            }
        }
    }

    Card {
        objectName: "card"
        Repeater {
            model: detail.rows
            FieldRow {
                required property var modelData
                objectName: "field"
                label: modelData.label
                value: modelData.value
                link: modelData.link
            }
        }
    }

    Text {
        objectName: "footnote"
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        text: qsTr("Websites make passkeys when you sign up or add one in their settings. Signing in with it goes through the browser extension.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: TextStyle.caption
        color: Color.secondary
    }

    StartCard {
        objectName: "deleteCard"
        Button {
            id: deleteButton
            objectName: "deletePasskey"
            Layout.fillWidth: true
            ButtonStyle.kind: ButtonStyle.CardRow
            text: qsTr("Delete Passkey…")
            Accessible.name: text
            contentItem: Text {
                text: deleteButton.text
                textFormat: Text.PlainText
                leftPadding: 14
                rightPadding: 14
                topPadding: 11
                bottomPadding: 11
                horizontalAlignment: Text.AlignLeft
                font: TextStyle.body
                color: Color.red
            }
            onClicked: detail.confirmDelete = true
        }
    }

    // "Delete the passkey for <site>?" with Cancel and "Delete Passkey".
    Dialog {
        id: confirm
        objectName: "confirmDelete"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        focus: true
        visible: detail.confirmDelete
        closePolicy: T.Popup.CloseOnEscape
        title: detail.deleteTitle
        // The whole title, however long the site.
        header: Text {
            objectName: "deleteTitle"
            text: confirm.title
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font: TextStyle.headline
            color: Color.primary
            padding: 20
            bottomPadding: 0
        }
        Text {
            objectName: "deleteMessage"
            width: parent.width
            text: detail.deleteMessage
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
                objectName: "cancelDelete"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmDeletePasskey"
                text: qsTr("Delete Passkey")
                ButtonStyle.kind: ButtonStyle.Danger
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: detail.remove()
            }
        }
        onClosed: detail.confirmDelete = false
    }
}
