import QtQuick
import QtQuick.Controls
import Tambrel

// One screen per phase of the model; entering and leaving ones fade (and
// scale) together.
Item {
    id: root

    // The phase shown.
    readonly property int phase: AppModel.phase
    // No phase change is still being animated.
    readonly property bool settled: !starting.moving && !onboarding.moving && !locked.moving && !unlocked.moving

    component PhasePage: Pane {
        property bool shown: false
        property real enterScale: 1
        readonly property bool moving: fade.running || grow.running

        anchors.fill: parent
        padding: 0
        opacity: shown ? 1 : 0
        scale: shown ? 1 : enterScale
        visible: opacity > 0
        background: Rectangle { color: palette.base }

        Behavior on opacity { NumberAnimation { id: fade; duration: 350; easing.type: Easing.OutCubic } }
        Behavior on scale { NumberAnimation { id: grow; duration: 350; easing.type: Easing.OutCubic } }
    }

    // Stands in for a phase's screen until that screen exists.
    component Placeholder: PhasePage {
        property alias title: label.text
        Label {
            id: label
            anchors.centerIn: parent
            font.pixelSize: 28
        }
    }

    PhasePage {
        id: starting
        shown: AppModel.phase === AppModel.Starting
        BusyIndicator {
            anchors.centerIn: parent
            running: starting.visible
        }
    }
    Placeholder {
        id: onboarding
        shown: AppModel.phase === AppModel.Onboarding
        title: qsTr("Onboarding")
    }
    Placeholder {
        id: locked
        shown: AppModel.phase === AppModel.Locked
        enterScale: 1.03
        title: qsTr("Locked")
    }
    Placeholder {
        id: unlocked
        shown: AppModel.phase === AppModel.Unlocked
        enterScale: 0.985
        title: qsTr("Unlocked")
    }
}
