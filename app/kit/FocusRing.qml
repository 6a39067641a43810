import QtQuick
import Tambrel.Platform
import Tambrel.Kit

// The ring around a control that keyboard focus is on (Tab, not a click),
// 3 outside its shape. Placed as a child of the shape it follows.
ContinuousRect {
    id: ring
    // The control whose keyboard focus it shows.
    required property Item owner
    // The radius of the shape it surrounds.
    property real around: 8

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: around + 3
    color: "transparent"
    borderWidth: 3
    borderColor: Kit.faded(Color.brand, 0.5)
    visible: ring.owner.visualFocus === true
}
