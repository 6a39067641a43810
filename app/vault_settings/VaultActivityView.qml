import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// The access log of one vault, newest first. Each time it comes on screen
// it clears the last problem and loads the log again.
Rectangle {
    id: view

    property VaultDeveloper dev
    readonly property string title: qsTr("Activity")

    color: Color.page

    onVisibleChanged: if (visible && dev) dev.showEvents()
    Component.onCompleted: if (visible && dev) dev.showEvents()

    Text {
        id: heading
        objectName: "pageTitle"
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 24; rightMargin: 24; topMargin: 16 }
        text: view.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: TextStyle.headline
        color: Color.primary
    }

    C.ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: heading.bottom; bottom: parent.bottom; topMargin: 12 }
        contentWidth: availableWidth

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 6

            Card {
                objectName: "logSection"
                Repeater {
                    model: view.dev ? view.dev.events : []
                    Item {
                        id: row
                        required property var modelData
                        objectName: "eventRow"
                        Layout.fillWidth: true
                        implicitHeight: lines.implicitHeight + 4 + 16
                        RowLayout {
                            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 10; leftMargin: 14; rightMargin: 14 }
                            spacing: 10
                            Item {
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredWidth: 22
                                Layout.preferredHeight: eventSymbol.implicitHeight
                                Symbol {
                                    id: eventSymbol
                                    objectName: "eventSymbol"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    name: row.modelData.symbol
                                    size: TextStyle.body.pixelSize
                                    color: row.modelData.action === "token_denied" ? Color.red : Color.brand
                                }
                            }
                            ColumnLayout {
                                id: lines
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "eventTitle"
                                    Layout.fillWidth: true
                                    text: row.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.family: TextStyle.body.family
                                    font.pixelSize: TextStyle.body.pixelSize
                                    font.weight: Font.Medium
                                    color: Color.primary
                                }
                                Text {
                                    objectName: "eventDetail"
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: row.modelData.detail
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font: TextStyle.callout
                                    color: Color.secondary
                                }
                                Text {
                                    objectName: "eventDate"
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: row.modelData.when
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font: TextStyle.callout
                                    color: Color.tertiary
                                }
                            }
                        }
                    }
                }
                Text {
                    objectName: "noEvents"
                    Layout.fillWidth: true
                    visible: view.dev !== null && view.dev.eventsLoaded && view.dev.events.length === 0
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    text: qsTr("Nothing yet.")
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.secondary
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 44
                    visible: view.dev !== null && !view.dev.eventsLoaded && !view.dev.hasProblem
                    Spinner {
                        objectName: "logSpinner"
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        color: Color.secondary
                        visible: parent.visible
                        running: visible
                    }
                }
            }
            VaultFormFooter {
                objectName: "logFooter"
                text: qsTr("The last 100 times this vault was read by a service token or changed on the server.")
            }

            VaultFormProblem {
                objectName: "problemSection"
                text: view.dev && view.dev.hasProblem ? view.dev.problem : ""
            }
            Item { Layout.preferredHeight: 8 }
        }
    }
}
