import QtQuick
import QtMultimedia
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Qr

// The camera scanner's square: the live picture under an aiming frame, or
// a notice when the camera cannot be used. Its scanner hands over each
// newly seen code; while busy a dark layer with a spinner lies over it.
Item {
    id: view
    property bool busy: false
    // What lies behind the square, painted outside its rounded corners.
    property color behind: Color.page
    readonly property alias scanner: scanner
    signal found(string text)

    implicitWidth: 340
    implicitHeight: width

    CodeScanner {
        id: scanner
        objectName: "codeScanner"
        onFound: text => view.found(text)
    }
    onVisibleChanged: if (visible) scanner.ask()
    Component.onCompleted: if (visible) scanner.ask()

    ContinuousRect {
        id: square
        objectName: "scannerSquare"
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height)
        height: width
        radius: 16
        color: "black"
        clip: true

        Spinner {
            objectName: "askingSpinner"
            anchors.centerIn: parent
            width: 32
            height: 32
            visible: scanner.access === CodeScanner.Asking
            running: visible
            color: "white"
        }

        Loader {
            objectName: "preview"
            anchors.fill: parent
            active: scanner.access === CodeScanner.Allowed
            sourceComponent: Item {
                readonly property alias output: output
                VideoOutput {
                    id: output
                    objectName: "videoOutput"
                    anchors.fill: parent
                    fillMode: VideoOutput.PreserveAspectCrop
                }
                CameraScanner {
                    id: camera
                    scanner: view.scanner
                    videoSink: output.videoSink
                }
                Component.onCompleted: camera.start()
                ContinuousRect {
                    objectName: "aimingFrame"
                    anchors { fill: parent; margins: 36 }
                    radius: 22
                    color: "transparent"
                    borderWidth: 3
                    borderColor: Qt.rgba(1, 1, 1, 0.85)
                    enabled: false
                }
            }
        }

        // The picture's corners rounded like the square's.
        ContinuousRect {
            anchors.fill: parent
            radius: 16
            outside: view.behind
            enabled: false
        }

        Column {
            objectName: "notice"
            visible: scanner.access === CodeScanner.Denied || scanner.access === CodeScanner.NoCamera
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 28 }
            spacing: 12
            Symbol {
                objectName: "noticeSymbol"
                anchors.horizontalCenter: parent.horizontalCenter
                name: scanner.access === CodeScanner.Denied ? "camera.fill" : "video.slash.fill"
                size: 30
                color: Qt.rgba(1, 1, 1, 0.85)
            }
            Text {
                objectName: "noticeText"
                width: parent.width
                text: scanner.access === CodeScanner.Denied
                      ? qsTr("Tambrel can't use the camera. Check that your user may use video devices, then try again.")
                      : qsTr("No camera found.")
                font: TextStyle.callout
                color: Qt.rgba(1, 1, 1, 0.85)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }

    Rectangle {
        objectName: "busyLayer"
        anchors.fill: square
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
