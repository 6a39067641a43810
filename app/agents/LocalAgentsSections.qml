import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Agents

// The local agents' part of the AI Agents tab: the grants in force, the
// switch that ends them on lock and the commands agents ran. Refreshed
// every 15 seconds while on screen.
ColumnLayout {
    id: local

    property var model: null
    property var settings
    property QtObject agents: AgentAccess
    // The allow-agents sheet is up while set.
    property bool adding: false
    readonly property alias controller: controller
    readonly property alias sheet: sheet
    readonly property var grants: agents.grants
    readonly property var runs: agents.runs.slice(0, 20)
    readonly property font monoCallout: Qt.font({ family: TextStyle.fixed.family, pixelSize: TextStyle.callout.pixelSize })

    Layout.fillWidth: true
    spacing: 18

    AgentSettingsModel {
        id: controller
        model: local.model
        settings: local.settings
        agents: local.agents
    }
    onVisibleChanged: visible ? controller.shown() : controller.hidden()
    Component.onCompleted: if (visible) controller.shown()

    onAddingChanged: adding ? sheet.open() : sheet.close()

    // A card row: its content laid out in a line, padded inside the row
    // so the divider below falls under the padding.
    component CardRow: Item {
        default property alias content: line.data
        property real pad: 8
        Layout.fillWidth: true
        implicitHeight: line.implicitHeight + 2 * pad
        RowLayout {
            id: line
            x: 14
            y: parent.pad
            width: parent.width - 28
            spacing: 8
        }
    }
    // A text row of the card.
    component RowText: Text {
        Layout.fillWidth: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 10
        bottomPadding: 10
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.callout
        color: Color.secondary
    }
    component Note: Text {
        Layout.fillWidth: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 10
        bottomPadding: 10
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.body
        color: Color.secondary
    }
    component Footer: Text {
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        wrapMode: Text.Wrap
        font: TextStyle.callout
        color: Color.secondary
    }

    ColumnLayout {
        objectName: "allowedNowSection"
        Layout.fillWidth: true
        spacing: 6

        FormHeading {
            leftPadding: 4
            text: qsTr("Allowed now")
        }
        Card {
            Note {
                objectName: "noGrants"
                visible: local.grants.length === 0
                text: qsTr("No agent can use your secrets right now.")
            }
            Repeater {
                model: local.grants
                CardRow {
                    objectName: "grant_" + modelData.vault
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                        baselineOffset: vault.y + vault.baselineOffset
                        spacing: 2
                        Text {
                            id: vault
                            objectName: "vault"
                            Layout.fillWidth: true
                            text: modelData.vault
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: TextStyle.body.family
                            font.pixelSize: TextStyle.body.pixelSize
                            font.weight: Font.Medium
                            color: Color.primary
                        }
                        Text {
                            objectName: "names"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: modelData.names.join(", ")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font: TextStyle.callout
                            color: Color.secondary
                        }
                        Text {
                            objectName: "left"
                            Layout.fillWidth: true
                            text: controller.left(modelData, controller.now)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: TextStyle.callout
                            color: Color.secondary
                        }
                    }
                    Button {
                        objectName: "end"
                        Layout.alignment: Qt.AlignBaseline
                        text: qsTr("End")
                        onClicked: local.agents.end(modelData)
                    }
                }
            }
            CardRow {
                pad: 10
                Button {
                    objectName: "allow"
                    text: qsTr("Allow Agents…")
                    enabled: controller.canAllow
                    onClicked: local.adding = true
                }
                Button {
                    objectName: "endAll"
                    visible: local.grants.length >= 2
                    text: qsTr("End All")
                    onClicked: local.agents.end(null)
                }
                Item { Layout.fillWidth: true }
            }
            RowText {
                objectName: "problem"
                visible: text.length > 0
                text: local.agents.problem
                color: Color.red
            }
            RowText {
                objectName: "cliAppOff"
                visible: !local.settings.cliApp
                text: qsTr("Turn on “Let the tambrel command use this vault” under General first.")
            }
        }
        Footer {
            objectName: "footer"
            textFormat: Text.StyledText
            // Our own text around a fixed command; nothing received goes
            // into it.
            text: qsTr("Claude Code, Codex and other agents run commands with these secrets through %1. They see the output with every value masked, never the values themselves.")
                  .arg("<font face=\"" + controller.fixedFamily + "\">tambrel run</font>")
        }
    }

    ColumnLayout {
        objectName: "onLockSection"
        Layout.fillWidth: true
        spacing: 6

        Card {
            Item {
                objectName: "endOnLock"
                Layout.fillWidth: true
                implicitHeight: Math.max(38, label.implicitHeight + 16)
                Text {
                    id: label
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.right: control.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("End agent access when Tambrel locks")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.primary
                }
                Switch {
                    id: control
                    objectName: "switch"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    checked: local.settings.agentEndOnLock
                    Accessible.name: label.text
                    onToggled: {
                        local.settings.agentEndOnLock = checked;
                        checked = Qt.binding(() => local.settings.agentEndOnLock);
                    }
                }
            }
        }
        Footer {
            objectName: "footer"
            textFormat: Text.PlainText
            text: qsTr("Tambrel locks on sleep, when the screen locks and after the auto-lock time. Turn this off to let an agent keep working while you're away.")
        }
    }

    ColumnLayout {
        objectName: "recentSection"
        Layout.fillWidth: true
        spacing: 6

        FormHeading {
            leftPadding: 4
            text: qsTr("Recent commands")
        }
        Card {
            Note {
                objectName: "noRuns"
                visible: local.runs.length === 0
                text: qsTr("Agents haven't run anything with your secrets yet.")
            }
            Repeater {
                model: local.runs
                CardRow {
                    objectName: "run_" + modelData.id
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "command"
                            Layout.fillWidth: true
                            text: modelData.command
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            font: local.monoCallout
                            color: Color.primary
                        }
                        Text {
                            objectName: "description"
                            Layout.fillWidth: true
                            text: controller.describe(modelData)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: TextStyle.caption
                            color: Color.secondary
                        }
                    }
                }
            }
        }
    }

    AllowAgentsSheet {
        id: sheet
        objectName: "allowSheet"
        model: local.model
        agents: local.agents
        onClosed: local.adding = false
    }
}
