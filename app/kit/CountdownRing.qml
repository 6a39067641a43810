import QtQuick
import QtQuick.Shapes
import Tambrel.Platform
import Tambrel.Kit

// Seconds left of a period: a ring that empties clockwise from the top,
// red in the last five seconds.
Item {
    id: ring

    property int remaining
    property int period

    readonly property bool urgent: Kit.ringUrgent(remaining)
    readonly property real fraction: Kit.ringFraction(remaining, period)
    readonly property color tint: urgent ? Color.red : Color.brand
    readonly property bool settled: !sweep.running

    implicitWidth: 28
    implicitHeight: 28
    width: 28
    height: 28

    property real shownFraction: fraction
    Behavior on shownFraction {
        NumberAnimation { id: sweep; duration: 1000; easing.type: Easing.Linear }
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Kit.faded(Color.primary, 0.1)
            strokeWidth: 3
            fillColor: "transparent"
            PathAngleArc {
                centerX: 14; centerY: 14
                radiusX: 12.5; radiusY: 12.5
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    Shape {
        objectName: "arc"
        anchors.fill: parent
        visible: ring.shownFraction > 0
        ShapePath {
            strokeColor: ring.tint
            strokeWidth: 3
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: 14; centerY: 14
                radiusX: 12.5; radiusY: 12.5
                startAngle: -90
                sweepAngle: 360 * ring.shownFraction
            }
        }
    }
    Text {
        anchors.centerIn: parent
        text: ring.remaining
        font.family: TextStyle.general.family
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: ring.urgent ? Color.red : Color.secondary
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("%1 seconds left").arg(remaining)
}
