import QtQuick
import Tambrel
import Tambrel.Kit

// A picture scaled to fit, zoomed about its centre and panned: pinch,
// Ctrl + wheel, a drag above 1x and a double-click feed the zoom.
Item {
    id: root
    property alias image: picture.image
    readonly property alias zoom: state
    readonly property bool settled: !scaling.running && !moving.running

    onImageChanged: state.reset()

    ZoomState { id: state }
    Spring { id: spring; response: 0.5; dampingFraction: 0.85 }

    PictureItem {
        id: picture
        objectName: "zoomedPicture"
        width: root.width
        height: root.height
        x: state.shift.x
        y: state.shift.y
        scale: state.scale
        Behavior on scale {
            enabled: state.animated
            NumberAnimation { id: scaling; duration: spring.duration; easing: spring.easing }
        }
        Behavior on x {
            enabled: state.animated
            NumberAnimation { id: moving; duration: spring.duration; easing: spring.easing }
        }
        Behavior on y {
            enabled: state.animated
            NumberAnimation { duration: spring.duration; easing: spring.easing }
        }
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
