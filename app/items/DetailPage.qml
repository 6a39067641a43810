import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Items

// The frame of the detail column's pages (item, editor, picker, passkey):
// a vertical scroll view with indicators holding one leading-aligned
// column, at most 640 wide, inset 28 at the sides, 14 at the top and 28 at
// the bottom, centred; the page colour behind it unless told otherwise.
Rectangle {
    id: page

    // Between sections: 18, or 12 for the picker.
    property real spacing: 18
    property bool pageColor: true
    default property alias content: column.data
    // Named apart from the pages' own ids (a user's "column" would be
    // shadowed by a property of that name).
    readonly property alias pageColumn: column
    readonly property alias pageFlickable: scroll

    color: pageColor ? Color.page : "transparent"
    implicitWidth: 540
    implicitHeight: 520

    Flickable {
        id: scroll
        objectName: "pageScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 14 + 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        C.ScrollBar.vertical: C.ScrollBar {
            policy: scroll.contentHeight > scroll.height + 0.5 ? C.ScrollBar.AlwaysOn : C.ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            objectName: "pageColumn"
            y: 14
            width: Math.max(0, Math.min(640, scroll.width - 56))
            x: Math.max(28, (scroll.width - width) / 2)
            spacing: page.spacing
        }
    }
}
