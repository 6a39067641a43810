import QtQuick
import QtQuick.Shapes
import Tambrel.Kit

// A small progress spinner: three quarters of a ring, turning.
Item {
    id: spinner
    property color color: "white"
    property bool running: true
    implicitWidth: 14
    implicitHeight: 14

    Shape {
        anchors.fill: parent
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running
        }
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: spinner.width / 2 - 1
                radiusY: spinner.height / 2 - 1
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
}
