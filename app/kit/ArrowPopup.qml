import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

// A popup below its parent, its arrow pointing at the middle of the
// parent's bottom edge; a press outside the parent or Escape closes it.
T.Popup {
    id: control

    readonly property real arrowSize: 8
    // The arrow's middle, in the popup's coordinates; kept where the
    // parent is when the window's edge moves the popup.
    property real arrowX: width / 2

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height : 0
    margins: 6
    padding: 0
    topPadding: arrowSize
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
    focus: true

    function placeArrow() {
        if (!parent || !background) return
        const point = parent.mapToItem(background, parent.width / 2, 0)
        arrowX = Math.max(16, Math.min(width - 16, point.x))
    }
    onOpened: placeArrow()
    onWidthChanged: if (opened) placeArrow()

    background: Item {
        Rectangle {
            objectName: "arrow"
            width: control.arrowSize * Math.SQRT2
            height: width
            rotation: 45
            x: control.arrowX - width / 2
            y: control.arrowSize - height / 2 + 1
            color: Color.card
            border.width: 1
            border.color: Color.separator
            antialiasing: true
        }
        ContinuousRect {
            anchors.fill: parent
            anchors.topMargin: control.arrowSize
            radius: 10
            color: Color.card
            borderWidth: 1
            borderColor: Color.separator
        }
        // The arrow's base stays open into the panel.
        Rectangle {
            x: control.arrowX - width / 2
            y: control.arrowSize
            width: control.arrowSize * 2 - 2
            height: 1
            color: Color.card
        }
    }

    T.Overlay.modal: Rectangle { color: "transparent" }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
