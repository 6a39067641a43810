import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.DeviceLinking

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
    // The stages both sheets show: the question with the confirmation
    // code and the two answers ("Allow" answers no key and is offered only
    // for a code that can be compared), the answer being sent, and done.
    component AskingStage: Stage {
        id: asking
        property string title
        property string note
        property string confirmation
        property bool comparable
        signal allow()
        signal refuse()
        objectName: "asking"
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "laptopcomputer.and.iphone"
            size: 40
            color: Color.brand
        }
        Title {
            objectName: "askingTitle"
            text: asking.title
        }
        Note { text: asking.note }
        ConfirmationCode {
            objectName: "confirmation"
            Layout.alignment: Qt.AlignHCenter
            code: asking.confirmation
        }
        Note {
            objectName: "noCode"
            visible: !asking.comparable
            text: qsTr("This request has no confirmation code, so it can't be checked.")
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 320
            Layout.fillWidth: true
            spacing: 10
            Button {
                objectName: "allow"
                visible: asking.comparable
                text: qsTr("Allow")
                ButtonStyle.kind: ButtonStyle.Brand
                ButtonStyle.wide: true
                ButtonStyle.capsule: true
                onClicked: asking.allow()
            }
            Button {
                objectName: "refuse"
                text: qsTr("Don't Allow")
                ButtonStyle.kind: ButtonStyle.Outline
                ButtonStyle.wide: true
                ButtonStyle.capsule: true
                onClicked: asking.refuse()
            }
        }
    }
    component SendingStage: Stage {
        id: sending
        property string name
        objectName: "sending"
        Spinner {
            Layout.alignment: Qt.AlignHCenter
            width: 22
            height: 22
            color: Color.secondary
            running: sending.visible
        }
        Note {
            objectName: "sendingText"
            text: qsTr("Setting up “%1”…").arg(sending.name)
        }
    }
    component DoneStage: Stage {
        id: done
        property string name
        signal finished()
        objectName: "done"
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "checkmark.circle.fill"
            size: 44
            color: Color.brand
        }
        Title {
            objectName: "doneTitle"
            text: qsTr("“%1” Is Set Up").arg(done.name)
        }
        Note { text: qsTr("Your vault is on it now.") }
        Button {
            objectName: "doneButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Done")
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.capsule: true
            onClicked: done.finished()
        }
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
