import QtQuick
import Tambrel

// Stand-in for the undo banner: nothing to offer, nothing shown.
Item {
    objectName: "undoBanner"
    implicitWidth: 0
    implicitHeight: 0
}
