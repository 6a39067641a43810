import QtQuick
import QtQuick.Shapes
import Tambrel.Signin

// The Google "G": five arcs of a ring and its bar, sized by the smaller
// side. Angles grow clockwise on screen, from the positive x axis.
Shape {
    id: mark

    readonly property real side: Math.min(width, height)
    readonly property real stroke: 0.2 * side
    readonly property real radius: (side - stroke) / 2
    readonly property real centreX: width / 2
    readonly property real centreY: height / 2
    readonly property color blue: Qt.rgba(0.26, 0.52, 0.96, 1)

    implicitWidth: 18
    implicitHeight: 18
    antialiasing: true
    Accessible.ignored: true

    component Arc: ShapePath {
        id: path
        required property Item owner
        property real from
        property real to
        strokeWidth: owner.stroke
        fillColor: "transparent"
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        PathAngleArc {
            centerX: path.owner.centreX
            centerY: path.owner.centreY
            radiusX: path.owner.radius
            radiusY: path.owner.radius
            startAngle: path.from
            sweepAngle: path.to - path.from
        }
    }

    Arc { owner: mark; strokeColor: mark.blue; from: -40; to: 0 }
    Arc { owner: mark; strokeColor: mark.blue; from: 0; to: 45 }
    Arc { owner: mark; strokeColor: Qt.rgba(0.20, 0.66, 0.33, 1); from: 45; to: 135 }
    Arc { owner: mark; strokeColor: Qt.rgba(0.98, 0.74, 0.02, 1); from: 135; to: 215 }
    Arc { owner: mark; strokeColor: Qt.rgba(0.92, 0.26, 0.21, 1); from: 215; to: 320 }

    // The bar, from the centre to the ring's outer edge.
    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillColor: mark.blue
        startX: mark.centreX
        startY: mark.centreY - mark.stroke / 2
        PathLine { x: mark.centreX + mark.radius + mark.stroke / 2; y: mark.centreY - mark.stroke / 2 }
        PathLine { x: mark.centreX + mark.radius + mark.stroke / 2; y: mark.centreY + mark.stroke / 2 }
        PathLine { x: mark.centreX; y: mark.centreY + mark.stroke / 2 }
        PathLine { x: mark.centreX; y: mark.centreY - mark.stroke / 2 }
    }
}
