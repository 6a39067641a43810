import QtQuick
import Tambrel.Platform
import Tambrel.Model
import Tambrel.Emergency

// The emergency window's content: the browser while the window holds the
// grant's model, else only the page colour. It closes itself for a grant
// nobody registered or when the app is not unlocked, and lets go of the
// grant when it goes.
Rectangle {
    id: content

    property QtObject model
    property string grantID
    readonly property alias grant: grant
    readonly property var browser: loader.item

    objectName: "EmergencyVaultWindow"
    color: Color.page

    EmergencyGrant {
        id: grant
        grantID: content.grantID
        model: content.model
    }

    function closeWindow() {
        if (Window.window) Window.window.close()
    }

    Component.onCompleted: {
        if (!grant.arrive()) Qt.callLater(content.closeWindow)
    }
    Component.onDestruction: grant.leave()
    Connections {
        target: content.Window.window
        function onClosing() { grant.leave() }
    }

    Connections {
        target: content.model
        function onPhaseChanged() {
            if (content.model.phase !== AppModel.Unlocked) content.closeWindow()
        }
    }

    Loader {
        id: loader
        anchors.fill: parent
        active: grant.vault !== null
        sourceComponent: EmergencyBrowserView {
            vault: grant.vault
            model: content.model
            onClose: content.closeWindow()
        }
    }
}
