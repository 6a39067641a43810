import QtQuick
import Tambrel
import Tambrel.Kit

// The camera scanner's square: a placeholder until the camera exists. Its
// scanner hands over each newly seen code; while busy a dark layer with a
// spinner lies over it.
Item {
    id: view
    property bool busy: false
    readonly property alias scanner: scanner
    signal found(string text)

    implicitWidth: 340
    implicitHeight: width

    CodeScanner {
        id: scanner
        objectName: "codeScanner"
        onFound: text => view.found(text)
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Kit.faded(Color.primary, 0.08)
        Symbol {
            anchors.centerIn: parent
            name: "qrcode"
            size: 56
            color: Color.tertiary
        }
    }

    Rectangle {
        objectName: "busyLayer"
        anchors.fill: parent
        visible: view.busy
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.5)
        Spinner {
            anchors.centerIn: parent
            width: 32
            height: 32
            color: "white"
            running: view.busy
        }
    }
}
