import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Agents

// The approval sheet of one cloud-agent request, modal over its window;
// open while request is set. Each request gets a page model of its own.
// Closed by the user (not while busy) or by its own pages, it sends
// finished, and its presenter lets go of the request.
T.Popup {
    id: sheet
    objectName: "cloudAgentSheet"

    property var request
    property AppModel model
    property QtObject agents: CloudAgents
    readonly property string requestId: request ? request.id : ""
    readonly property CloudAgentSheetModel page: body.item ? body.item.page : null
    readonly property bool asking: !page || page.stage === CloudAgentSheetModel.Asking
    signal finished()

    function show() {
        body.active = false
        body.active = requestId.length > 0
        if (requestId.length > 0) open()
        else close()
    }
    onRequestIdChanged: show()
    Component.onCompleted: show()
    onClosed: if (requestId.length > 0) finished()

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(Math.round((parent.height - height) / 2), 0) : 0
    width: 480
    height: body.item ? Math.min(body.item.implicitHeight, parent ? parent.height - 24 : 10000) : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: T.Popup.NoAutoClose

    background: ContinuousRect {
        radius: 12
        color: Color.page
        borderWidth: 1
        borderColor: Color.separator
    }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: {
            if (!sheet.page || sheet.page.busy) return
            if (sheet.asking) sheet.page.denyNow()
            else sheet.page.close()
        }
        Keys.onReturnPressed: sheet.pressDefault()
        Keys.onEnterPressed: sheet.pressDefault()
        Loader {
            id: body
            anchors.fill: parent
            active: false
            sourceComponent: Item {
                readonly property alias page: page
                implicitHeight: page.stage === CloudAgentSheetModel.Asking ? Math.max(560, asking.implicitHeight)
                                                                           : result.implicitHeight
                CloudAgentSheetModel {
                    id: page
                    model: sheet.model
                    agents: sheet.agents
                    request: sheet.request
                    Component.onCompleted: pickVault()
                    onDismiss: sheet.close()
                }
                CloudAgentAsking {
                    id: asking
                    anchors.fill: parent
                    visible: page.stage === CloudAgentSheetModel.Asking
                    page: page
                }
                CloudAgentResult {
                    id: result
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    visible: !asking.visible
                    page: page
                }
            }
        }
    }

    function pressDefault() {
        if (!page || page.busy) return
        if (asking) {
            if (page.canAllow) page.allowNow()
        } else {
            page.close()
        }
    }
}
