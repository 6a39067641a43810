import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Agents

// Lets local agents use one vault for a while: the vault and the time are
// chosen here; on Continue the sheet closes and the grant goes on without
// it. Each presentation starts afresh with the first vault that holds
// items.
T.Popup {
    id: sheet

    property var model: null
    property QtObject agents: AgentAccess
    // The chosen vault's stored name.
    property string choice: ""
    property int hours: 8
    // The vaults that hold items, in the model's order.
    readonly property var options: model ? model.vaults.filter(v => v.count > 0)
                                               .map(v => ({ name: v.name, title: v.title })) : []
    readonly property var durations: [
        { name: qsTr("1 hour"), hours: 1 },
        { name: qsTr("8 hours"), hours: 8 },
        { name: qsTr("1 day"), hours: 24 },
        { name: qsTr("7 days"), hours: 168 },
    ]

    function proceed() {
        if (!options.some(v => v.name === choice)) return;
        const vault = choice, chosen = hours;
        close();
        agents.allow(vault, chosen);
    }

    onAboutToShow: {
        hours = 8;
        choice = options.length > 0 ? options[0].name : "";
    }

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(Math.round((parent.height - height) / 2), 0) : 0
    width: 420
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    modal: true
    focus: true
    padding: 20
    closePolicy: T.Popup.NoAutoClose

    background: ContinuousRect {
        radius: 12
        color: Color.page
        borderWidth: 1
        borderColor: Color.separator
    }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    component Row: RowLayout {
        property alias label: name.text
        default property alias trailing: end.data
        Layout.fillWidth: true
        Layout.minimumHeight: 40
        Layout.leftMargin: 14
        Layout.rightMargin: 10
        spacing: 8
        Text {
            id: name
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
            elide: Text.ElideRight
        }
        RowLayout {
            id: end
        }
    }

    contentItem: FocusScope {
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        focus: true
        Keys.onEscapePressed: sheet.close()
        Keys.onReturnPressed: sheet.proceed()
        Keys.onEnterPressed: sheet.proceed()

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 16

            Text {
                objectName: "title"
                text: qsTr("Allow AI Agents")
                textFormat: Text.PlainText
                font.family: TextStyle.title3.family
                font.pixelSize: TextStyle.title3.pixelSize
                font.weight: Font.DemiBold
                color: Color.primary
            }
            Text {
                objectName: "explanation"
                Layout.fillWidth: true
                text: qsTr("Agents on this computer can run commands with these secrets until the time is up. They get the output with values masked.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.callout
                color: Color.secondary
            }
            Card {
                behind: Color.page
                Row {
                    label: qsTr("Secrets from")
                    ComboBox {
                        objectName: "vault"
                        implicitWidth: 190
                        model: sheet.options
                        textRole: "title"
                        valueRole: "name"
                        currentIndex: sheet.options.findIndex(v => v.name === sheet.choice)
                        onActivated: index => sheet.choice = sheet.options[index].name
                    }
                }
                Row {
                    label: qsTr("For")
                    ComboBox {
                        objectName: "hours"
                        implicitWidth: 190
                        model: sheet.durations
                        textRole: "name"
                        valueRole: "hours"
                        currentIndex: sheet.durations.findIndex(d => d.hours === sheet.hours)
                        onActivated: index => sheet.hours = sheet.durations[index].hours
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "cancel"
                    text: qsTr("Cancel")
                    onClicked: sheet.close()
                }
                Button {
                    objectName: "continue"
                    text: qsTr("Continue…")
                    enabled: sheet.choice.length > 0
                    ButtonStyle.kind: ButtonStyle.Brand
                    onClicked: sheet.proceed()
                }
            }
        }
    }
}
