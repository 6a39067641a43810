import QtQuick
import Tambrel.Kit
import Tambrel.Media

// A picture scaled to fit, zoomed about its centre and panned: pinch,
// Ctrl + wheel, a drag above 1x and a double-click feed the zoom.
Item {
    id: root
    property alias image: picture.image
    readonly property alias zoom: state
    readonly property bool settled: !scaling.running && !moving.running
    // Zoomed in, the picture stays inside the page.
    clip: true

    onImageChanged: state.reset()

    ZoomState { id: state }
    Spring { id: spring; response: 0.5; dampingFraction: 0.85 }

    // The zoom as drawn: follows the state, on the spring after a
    // double-click. The picture is laid out at the zoomed size rather than
    // scaled, so it is painted sharp.
    property real shownScale: state.scale
    property point shownShift: state.shift
    Behavior on shownScale {
        enabled: state.animated
        NumberAnimation { id: scaling; duration: spring.duration; easing: spring.easing }
    }
    Behavior on shownShift {
        enabled: state.animated
        PropertyAnimation { id: moving; duration: spring.duration; easing: spring.easing }
    }

    PictureItem {
        id: picture
        objectName: "zoomedPicture"
        readonly property real zoom: root.shownScale
        width: root.width * root.shownScale
        height: root.height * root.shownScale
        x: (root.width - width) / 2 + root.shownShift.x
        y: (root.height - height) / 2 + root.shownShift.y
    }

    PinchHandler {
        target: null
        onActiveScaleChanged: if (active) state.pinchChanged(activeScale)
        onActiveChanged: if (!active) state.pinchEnded()
    }
    DragHandler {
        target: null
        enabled: state.pans
        dragThreshold: 10
        onTranslationChanged: if (active) state.dragChanged(Qt.point(translation.x, translation.y))
        onActiveChanged: if (!active) state.dragEnded()
    }
    TapHandler {
        onDoubleTapped: state.doubleClicked()
    }
    WheelHandler {
        acceptedModifiers: Qt.ControlModifier
        target: null
        onWheel: event => state.wheel(event.angleDelta.y)
    }
}
