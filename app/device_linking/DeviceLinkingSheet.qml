import QtQuick
import QtQuick.Layouts
import Tambrel
import Tambrel.Kit

// The frame the device-linking sheets share: 440 points wide, a centred
// column 16 points apart with 26 points around it, growing and shrinking
// on a spring as the stage changes. Escape and Return go to the stage's
// buttons through escapePressed() and returnPressed().
Sheet {
    id: frame

    default property alias stages: column.data
    // No change of stage is still being animated.
    readonly property bool settled: !grow.running
    signal escapePressed()
    signal returnPressed()

    width: 440
    height: column.implicitHeight + 52
    Behavior on height {
        NumberAnimation { id: grow; duration: spring.duration; easing: spring.easing }
    }

    // A stage's title, its texts and the stage itself.
    component Title: Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.family: TextStyle.title2.family
        font.pixelSize: TextStyle.title2.pixelSize
        font.bold: true
        color: Color.primary
    }
    component Note: Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.body
        color: Color.secondary
    }
    component Stage: ColumnLayout {
        Layout.fillWidth: true
        spacing: 16
    }
    Spring {
        id: spring
        response: 0.25
        dampingFraction: 1
    }

    FocusScope {
        // For whoever waits on the window's items.
        readonly property bool settled: frame.settled
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: frame.escapePressed()
        Keys.onReturnPressed: frame.returnPressed()
        Keys.onEnterPressed: frame.returnPressed()

        ColumnLayout {
            id: column
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 26 }
            spacing: 16
        }
    }
}
