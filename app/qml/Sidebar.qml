import QtQuick
import Tambrel

// Stand-in for the sidebar: it sets the window's section through the
// window's guard.
StandIn {
    name: "Sidebar"
    property var browser
}
