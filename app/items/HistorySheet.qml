import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// The earlier versions of one item, oldest first, each with its value and
// "Restore This Version". Every presentation starts afresh and loads once.
T.Popup {
    id: sheet

    property var model: null
    property var entry
    // The page's flag: true opens the sheet, false closes it.
    property bool presented
    signal dismissed()
    // The content's model while the sheet is open.
    readonly property var history: content.item ? content.item.history : null

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 480
    height: 440
    padding: 20
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    background: ContinuousRect {
        radius: 12
        color: Color.page
        borderWidth: 1
        borderColor: Color.separator
    }
    T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }

    contentItem: Loader {
        id: content
        active: sheet.visible
        sourceComponent: ColumnLayout {
            readonly property alias history: history
            spacing: 14

            HistoryModel {
                id: history
                model: sheet.model
                entry: sheet.entry
                onDone: sheet.close()
            }
            Component.onCompleted: history.start()

            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: qsTr("Item History")
                    textFormat: Text.PlainText
                    font.family: TextStyle.title3.family
                    font.pixelSize: TextStyle.title3.pixelSize
                    font.bold: true
                    color: Color.primary
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "historyDone"
                    text: qsTr("Done")
                    ButtonStyle.kind: ButtonStyle.Outline
                    onClicked: sheet.close()
                }
            }
            Text {
                objectName: "historyDescription"
                Layout.fillWidth: true
                text: history.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.body
                color: Color.secondary
            }
            Text {
                objectName: "historyProblem"
                Layout.fillWidth: true
                visible: text.length > 0
                text: history.problem
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.callout
                color: Color.red
            }
            C.ScrollView {
                id: scroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                C.ScrollBar.vertical.policy: C.ScrollBar.AlwaysOn

                // Clear of the scroll bar, which stays shown.
                Column {
                    width: scroll.availableWidth - 14
                    spacing: 12

                    Repeater {
                        model: history.versions
                        Card {
                            id: card
                            required property var modelData
                            required property int index
                            objectName: "version" + index
                            width: parent.width
                            behind: Color.page
                            FieldRow {
                                label: card.modelData.label
                                value: card.modelData.value
                                secret: true
                            }
                            RowLayout {
                                objectName: "versionLine"
                                Layout.fillWidth: true
                                Layout.leftMargin: 14
                                Layout.rightMargin: 14
                                Layout.topMargin: 8
                                Layout.bottomMargin: 8
                                spacing: 8
                                Text {
                                    objectName: "versionUsername"
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: card.modelData.username
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font: TextStyle.callout
                                    color: Color.secondary
                                }
                                Item {
                                    Layout.fillWidth: true
                                    visible: card.modelData.username.length === 0
                                }
                                Button {
                                    objectName: "restoreVersion"
                                    text: qsTr("Restore This Version")
                                    font.family: TextStyle.callout.family
                                    font.pixelSize: TextStyle.callout.pixelSize
                                    ButtonStyle.kind: ButtonStyle.Outline
                                    onClicked: history.startRestore(card.modelData.writtenAt)
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "noVersions"
                        width: parent.width
                        topPadding: 30
                        visible: history.showsNone
                        text: qsTr("No earlier versions.")
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        font: TextStyle.body
                        color: Color.secondary
                    }
                }
            }
        }
    }
}
