import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    title: "Tambrel"
    width: 1100
    height: 700
    minimumWidth: 960
    minimumHeight: 540
    visible: true

    RootView {
        anchors.fill: parent
    }
}
