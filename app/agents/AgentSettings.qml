import QtQuick
import QtQuick.Layouts
import Tambrel
import Tambrel.Kit

// The AI Agents tab: a scrolling grouped form, the local agents' sections
// first.
Item {
    id: tab

    property var model: null
    property var settings: SettingsModel
    readonly property alias form: form

    Flickable {
        id: form
        objectName: "form"
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: sections
            x: 20
            y: 20
            width: form.width - 40
            spacing: 18

            LocalAgentsSections {
                objectName: "localAgents"
                model: tab.model
                settings: tab.settings
            }
        }
    }
}
