import QtQuick
import Tambrel.Kit
import Tambrel.Signin

// Gates the one button placed in it: faded and deaf to clicks until ready.
// A busy button that is not ready shows at full strength but still takes
// no click.
Item {
    id: gate

    property bool ready: true
    property bool busy: false
    default property Item control
    readonly property bool settled: !fade.running

    implicitWidth: control ? control.implicitWidth : 0
    implicitHeight: control ? control.implicitHeight : 0
    opacity: ready || busy ? 1 : 0.4
    Behavior on opacity {
        NumberAnimation { id: fade; duration: spring.duration; easing: spring.easing }
    }
    Spring { id: spring; response: 0.15; dampingFraction: 0.85 }

    onControlChanged: {
        if (!control) return;
        control.parent = gate;
        control.anchors.fill = gate;
    }

    MouseArea {
        objectName: "gate"
        anchors.fill: parent
        z: 1
        enabled: !gate.ready
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }
}
