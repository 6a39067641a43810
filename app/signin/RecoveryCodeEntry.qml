import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// The recovery-code entry of the onboarding: the body typed after a fixed
// "TBR1-", tidied as it is typed, the core's verdict under it at once, and
// the button that opens the vault with a code that checks out.
Item {
    id: view

    required property QtObject model
    readonly property alias entry: entry
    readonly property alias field: field

    signal back()

    RecoveryEntryModel {
        id: entry
        model: view.model
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(460, view.width - 48)
        spacing: 16

        Text {
            objectName: "title"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Enter Recovery Code")
            textFormat: Text.PlainText
            font.family: TextStyle.title.family
            font.pixelSize: TextStyle.title.pixelSize
            font.weight: Font.Bold
            color: Color.primary
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("It's on your newest Emergency Kit, starting with TBR1.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.body
            color: Color.secondary
        }

        Item {
            id: box
            objectName: "codeBox"
            Layout.fillWidth: true
            implicitHeight: rows.implicitHeight
            readonly property bool flagged: entry.message.length > 0

            ContinuousRect {
                anchors.fill: parent
                radius: 16
                color: Color.card
            }
            ColumnLayout {
                id: rows
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 0
                    Text {
                        Layout.alignment: Qt.AlignTop
                        topPadding: field.topPadding
                        text: "TBR1-"
                        textFormat: Text.PlainText
                        font: field.font
                        color: Color.secondary
                    }
                    T.TextArea {
                        id: field
                        objectName: "codeField"
                        readonly property real line: fontMetrics.lineSpacing
                        Layout.fillWidth: true
                        Layout.minimumHeight: 2 * line + topPadding + bottomPadding
                        Layout.maximumHeight: 4 * line + topPadding + bottomPadding
                        Layout.preferredHeight: Math.min(Math.max(contentHeight, 2 * line), 4 * line) + topPadding + bottomPadding
                        padding: 0
                        wrapMode: TextEdit.WrapAnywhere
                        textFormat: TextEdit.PlainText
                        font.family: TextStyle.fixed.family
                        font.pixelSize: 17
                        font.weight: Font.Medium
                        color: Color.primary
                        selectionColor: Color.brandTint
                        selectedTextColor: Color.primary
                        TextTraits.literalInput: true
                        background: null
                        FontMetrics { id: fontMetrics; font: field.font }
                        Text {
                            objectName: "placeholder"
                            visible: field.length === 0 && !field.preeditText
                            text: "XXXXXX-XXXXXX-XXXXXX-…"
                            textFormat: Text.PlainText
                            font: field.font
                            color: Color.tertiary
                        }
                        onTextChanged: {
                            const f = entry.edit(text);
                            if (f === text) return;
                            const at = entry.formatted(text.slice(0, cursorPosition)).length;
                            text = f;
                            cursorPosition = Math.min(at, length);
                        }
                        Keys.onReturnPressed: event => { event.accepted = true; entry.press(); }
                        Keys.onEnterPressed: event => { event.accepted = true; entry.press(); }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 12
                    spacing: 8
                    Text {
                        objectName: "status"
                        Layout.fillWidth: true
                        visible: entry.message.length > 0 || !entry.complete
                        text: entry.message.length > 0 ? entry.message : entry.counter
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: TextStyle.callout.family
                        font.pixelSize: TextStyle.callout.pixelSize
                        color: entry.message.length > 0 ? Color.red : Color.secondary
                    }
                    Row {
                        objectName: "looksRight"
                        Layout.fillWidth: true
                        visible: entry.message.length === 0 && entry.complete
                        spacing: 4
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark.circle.fill"
                            size: 13
                            color: Color.brand
                        }
                        Text {
                            text: qsTr("Looks right")
                            textFormat: Text.PlainText
                            font: TextStyle.callout
                            color: Color.brand
                        }
                    }
                    T.Button {
                        id: paste
                        objectName: "paste"
                        padding: 2
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        contentItem: Row {
                            spacing: 4
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "doc.on.clipboard"
                                size: 13
                                color: paste.down ? Color.secondary : Color.brand
                            }
                            Text {
                                text: qsTr("Paste")
                                textFormat: Text.PlainText
                                font: TextStyle.callout
                                color: paste.down ? Color.secondary : Color.brand
                            }
                        }
                        background: null
                        onClicked: {
                            const t = entry.pasted();
                            if (t !== null && t !== undefined) field.text = t;
                        }
                    }
                }
            }
            ContinuousRect {
                objectName: "outline"
                anchors.fill: parent
                radius: 16
                color: "transparent"
                borderWidth: 1.5
                borderColor: box.flagged ? Kit.faded(Color.red, 0.6) : "transparent"
            }
        }

        Text {
            objectName: "problem"
            Layout.fillWidth: true
            visible: entry.problem.length > 0
            text: entry.problem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: TextStyle.callout
            color: Color.red
        }
        Button {
            objectName: "openButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.max(implicitWidth, 240 + leftPadding + rightPadding)
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.capsule: true
            ButtonStyle.busy: entry.busy
            enabled: entry.complete
            text: entry.busy ? qsTr("Opening…") : qsTr("Open Tambrel")
            onClicked: entry.press()
        }
        T.Button {
            id: backButton
            objectName: "back"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            padding: 2
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            background: null
            contentItem: Text {
                text: qsTr("Back")
                textFormat: Text.PlainText
                font.family: TextStyle.body.family
                font.pixelSize: TextStyle.body.pixelSize
                font.underline: true
                color: Color.secondary
            }
            onClicked: view.back()
        }
    }

    Component.onCompleted: field.forceActiveFocus()
}
