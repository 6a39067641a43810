import QtQuick
import Tambrel.Model
import Tambrel.Agents

// On the AI Agents tab: the approval sheet of the request picked there.
Item {
    id: review
    objectName: "cloudAgentReview"

    property AppModel model
    property QtObject agents: CloudAgents
    readonly property alias sheet: sheet

    CloudAgentSheet {
        id: sheet
        objectName: "reviewSheet"
        model: review.model
        agents: review.agents
        request: review.agents.reviewing
        onFinished: review.agents.closeReviewing()
    }
}
