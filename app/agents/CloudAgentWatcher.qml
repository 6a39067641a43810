import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Agents

// Over the unlocked browser: the waiting-request banner at the top, one
// load of the requests when it comes on screen, the approval sheet of the
// request being presented, the request of a clicked notification, and the
// alert when that one no longer waits.
Item {
    id: watcher
    objectName: "cloudAgentWatcher"

    readonly property string name: "CloudAgentWatcher"
    property AppModel model
    property QtObject agents: CloudAgents
    readonly property alias sheet: sheet

    CloudAgentBanner {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        agents: watcher.agents
    }

    CloudAgentSheet {
        id: sheet
        model: watcher.model
        agents: watcher.agents
        request: watcher.agents.presenting
        onFinished: watcher.agents.closePresenting()
    }

    Dialog {
        id: alert
        objectName: "notWaitingAlert"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 340
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        title: qsTr("Request Not Waiting")
        standardButtons: T.Dialog.Ok
        Text {
            objectName: "notWaitingText"
            width: parent.width
            text: watcher.agents.notice
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        // However it is dismissed, the notice is done with.
        onClosed: watcher.agents.closeNotice()
    }

    function showNotice() {
        if (agents.notice.length > 0) alert.open()
        else alert.close()
    }
    Connections {
        target: watcher.agents
        function onTappedChanged() { watcher.agents.openTapped() }
        function onNoticeChanged() { watcher.showNotice() }
    }
    Component.onCompleted: {
        agents.load()
        agents.openTapped()
        showNotice()
    }
}
