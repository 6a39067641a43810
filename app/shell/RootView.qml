import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.DeviceLinking
import Tambrel.Signin
import Tambrel.Browser
import Tambrel.Agents
import Tambrel.Shell

// The main window's content: one view per phase of the model, entering and
// leaving views moving together on one spring, and the alert for the
// model's error over whichever shows.
Item {
    id: root

    required property QtObject model
    // The phase shown.
    readonly property int phase: model.phase
    // No phase change is still being animated.
    readonly property bool settled: !starting.moving && !onboarding.moving && !locked.moving && !unlocked.moving
    readonly property alias alert: alert

    Spring {
        id: spring
        response: 0.35
        dampingFraction: 1
    }

    component PhasePage: Item {
        property bool shown: false
        property real enterScale: 1
        property bool animated: true
        readonly property bool moving: fade.running || grow.running

        anchors.fill: parent
        opacity: shown ? 1 : 0
        scale: shown ? 1 : enterScale
        visible: opacity > 0

        Behavior on opacity {
            enabled: animated
            NumberAnimation { id: fade; duration: spring.duration; easing: spring.easing }
        }
        Behavior on scale {
            NumberAnimation { id: grow; duration: spring.duration; easing: spring.easing }
        }
    }

    PhasePage {
        id: starting
        objectName: "starting"
        shown: root.phase === AppModel.Starting
        animated: false
        Rectangle {
            anchors.fill: parent
            color: Color.textBackground
        }
        Spinner {
            anchors.centerIn: parent
            width: 28
            height: 28
            color: Color.secondary
            running: starting.visible
        }
    }
    PhasePage {
        id: onboarding
        objectName: "onboarding"
        shown: root.phase === AppModel.Onboarding
        OnboardingView { anchors.fill: parent; model: root.model }
    }
    PhasePage {
        id: locked
        objectName: "locked"
        shown: root.phase === AppModel.Locked
        enterScale: 1.03
        LockView {
            objectName: "lockView"
            anchors.fill: parent
            model: root.model
            shown: locked.shown
        }
    }
    PhasePage {
        id: unlocked
        objectName: "unlocked"
        shown: root.phase === AppModel.Unlocked
        enterScale: 0.985
        // Made afresh for every unlock with its watchers, dropped once
        // faded out.
        Loader {
            objectName: "browserLoader"
            anchors.fill: parent
            active: unlocked.shown || unlocked.visible
            sourceComponent: Item {
                // The watchers on the browser, in the order they apply.
                readonly property var watchers: [links.name, agents.name]
                BrowserView { anchors.fill: parent; model: root.model }
                LinkRequestWatcher { id: links; model: root.model }
                CloudAgentWatcher { id: agents; anchors.fill: parent; model: root.model }
            }
        }
    }

    Dialog {
        id: alert
        objectName: "alert"
        anchors.centerIn: T.Overlay.overlay
        width: 360
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        title: qsTr("Something went wrong")
        standardButtons: T.Dialog.Ok
        Text {
            width: parent.width
            text: root.model.error
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        // However it is dismissed, the error is done with.
        onClosed: root.model.error = ""
    }

    function showError() {
        if (model.error.length > 0) alert.open();
        else alert.close();
    }
    Connections {
        target: root.model
        function onErrorChanged() { root.showError() }
    }
    Component.onCompleted: showError()
}
