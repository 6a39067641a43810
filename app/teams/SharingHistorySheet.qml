import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The share links made for a target (a ShareTarget) on any device: whether
// each still works, how often it was opened, its times; a working one's
// address copied again or the link revoked after a confirmation; "New
// Link…" opens the share-link sheet over this one, and the list reloads
// when that closes. Made afresh for each showing.
Sheet {
    id: sheet
    objectName: "sharingHistorySheet"

    property QtObject model
    property var target: null
    readonly property var history: body.item ? body.item.history : null

    width: 480
    height: 460
    onCancelled: close()

    Loader {
        id: body
        anchors.fill: parent
        active: sheet.visible
        sourceComponent: Item {
            readonly property alias history: history

            SharingHistorySheetModel {
                id: history
                model: sheet.model
                target: sheet.target
            }
            Component.onCompleted: history.appeared()

            ColumnLayout {
                anchors { fill: parent; margins: 20 }
                spacing: 14

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Sharing History")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: TextStyle.title3.family
                        font.pixelSize: TextStyle.title3.pixelSize
                        font.weight: Font.Bold
                        color: Color.primary
                    }
                    Button {
                        objectName: "historyDone"
                        text: qsTr("Done")
                        ButtonStyle.kind: ButtonStyle.Outline
                        onClicked: sheet.cancel()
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
                    objectName: "signedOutText"
                    Layout.fillWidth: true
                    visible: !history.signedIn
                    text: qsTr("Sign in under Settings › Account to share links.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.secondary
                }
                Text {
                    objectName: "historyProblem"
                    Layout.fillWidth: true
                    visible: history.hasProblem
                    text: history.problem
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.callout
                    color: Color.red
                }

                Flickable {
                    objectName: "historyList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentWidth: width
                    contentHeight: rows.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ColumnLayout {
                        id: rows
                        width: parent.width
                        spacing: 12
                        Repeater {
                            model: history.rows
                            LinkRow {
                                required property var modelData
                                record: modelData
                            }
                        }
                        Text {
                            objectName: "noLinks"
                            Layout.fillWidth: true
                            Layout.topMargin: 30
                            visible: history.loaded && history.rows.length === 0
                            horizontalAlignment: Text.AlignHCenter
                            text: qsTr("No links yet.")
                            textFormat: Text.PlainText
                            font: TextStyle.body
                            color: Color.secondary
                        }
                        Spinner {
                            objectName: "historySpinner"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 30
                            visible: !history.loaded && history.signedIn
                            running: visible
                            color: Color.secondary
                        }
                    }
                }

                Button {
                    objectName: "newLinkButton"
                    visible: history.signedIn
                    text: qsTr("New Link…")
                    ButtonStyle.kind: ButtonStyle.Outline
                    onClicked: history.sharing = true
                }
            }

            ShareLinkSheet {
                objectName: "newLinkSheet"
                model: sheet.model
                target: sheet.target
                visible: history.sharing
                onClosed: history.sharing = false
            }

            ConfirmDialog {
                objectName: "revokeDialog"
                target: history
                flag: "revoking"
                title: qsTr("Revoke this link?")
                message: history.revokeMessage
                actionText: qsTr("Revoke")
                onConfirmed: history.confirmRevoke()
            }
        }
    }

    // One link: its state, use count and times, and for a working link
    // its copy and revoke buttons.
    component LinkRow: ContinuousRect {
        id: row
        property var record
        readonly property bool ended: record.ended
        objectName: "linkRow"
        Layout.fillWidth: true
        implicitHeight: lines.implicitHeight + 20
        radius: 10
        color: Color.card

        ColumnLayout {
            id: lines
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "linkStatus"
                    text: row.record.status
                    textFormat: Text.PlainText
                    leftPadding: 7
                    rightPadding: 7
                    topPadding: 2
                    bottomPadding: 2
                    font.family: TextStyle.caption.family
                    font.pixelSize: TextStyle.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: row.ended ? Color.secondary : Color.primary
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: "transparent"
                        border.width: 1
                        border.color: Kit.faded(Color.primary, row.ended ? 0.2 : 0.6)
                    }
                }
                Symbol {
                    objectName: "linkLock"
                    visible: row.record.hasPassword
                    name: "lock"
                    size: TextStyle.caption.pixelSize
                    color: Color.secondary
                    Accessible.name: qsTr("Password")
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "linkOpened"
                    text: row.record.opened
                    textFormat: Text.PlainText
                    font: TextStyle.callout
                    color: Color.primary
                }
            }
            Repeater {
                model: [["linkMade", row.record.made], ["linkStops", row.record.stops],
                        ["linkLastOpened", row.record.lastOpened]]
                Text {
                    required property var modelData
                    objectName: modelData[0]
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: modelData[1]
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.callout
                    color: Color.secondary
                }
            }
            RowLayout {
                objectName: "linkActions"
                Layout.fillWidth: true
                Layout.topMargin: 2
                visible: !row.ended
                spacing: 8
                Button {
                    objectName: "copyLinkButton"
                    visible: row.record.copyable
                    text: sheet.history.copied === row.record.id && sheet.history.copied.length > 0 ? qsTr("Copied")
                                                                                        : qsTr("Copy Link")
                    icon.name: sheet.history.copied === row.record.id && sheet.history.copied.length > 0 ? "checkmark"
                                                                                             : "doc.on.doc"
                    ButtonStyle.kind: ButtonStyle.Outline
                    onClicked: sheet.history.copy(row.record.id)
                }
                Text {
                    objectName: "noAddress"
                    visible: !row.record.copyable
                    text: qsTr("Made before links could be copied again.")
                    textFormat: Text.PlainText
                    font: TextStyle.caption
                    color: Color.secondary
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "revokeButton"
                    text: qsTr("Revoke…")
                    ButtonStyle.kind: ButtonStyle.Outline
                    onClicked: sheet.history.askRevoke(row.record.id)
                }
            }
        }
    }
}
