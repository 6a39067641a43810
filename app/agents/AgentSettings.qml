import QtQuick
import QtQuick.Layouts
import Tambrel.Agents

// The AI Agents tab: a scrolling grouped form, the local agents' sections
// above the cloud-agent ones, with the approval sheet of a request picked
// there over it.
Item {
    id: page

    property var model
    property var settings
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
                model: page.model
                settings: page.settings
            }

            CloudAgentsSections {
                objectName: "cloudAgents"
                model: page.model
            }
        }
    }

    CloudAgentReview {
        anchors.fill: parent
        model: page.model
    }
}
