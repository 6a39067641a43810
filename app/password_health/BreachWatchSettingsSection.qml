import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.PasswordHealth

// The Password Health section of the General settings: the switch of the
// daily leak check, read again each time the section is shown.
ColumnLayout {
    id: section

    property var model
    readonly property alias watch: watch

    Layout.fillWidth: true
    spacing: 6

    BreachWatchSettings {
        id: watch
        model: section.model
    }
    // Once each time it comes on screen, not again while it stays.
    property bool onScreen: false
    function cameOnScreen() {
        if (visible && !onScreen) watch.load();
        onScreen = visible;
    }
    onVisibleChanged: cameOnScreen()
    Component.onCompleted: cameOnScreen()

    FormHeading {
        leftPadding: 4
        text: qsTr("Password Health")
    }
    Card {
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(38, label.implicitHeight + 16)
            Text {
                id: label
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.right: control.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Check for leaked passwords automatically")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.body
                color: Color.primary
            }
            Switch {
                id: control
                objectName: "switch"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                checked: section.model ? section.model.breachWatchOn : false
                Accessible.name: label.text
                onToggled: {
                    watch.turn(checked);
                    checked = Qt.binding(() => section.model ? section.model.breachWatchOn : false);
                }
            }
        }
    }
    Text {
        objectName: "footer"
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.callout
        color: Color.secondary
        text: qsTr("Once a day while Tambrel is unlocked, the same leak check as in Password Health. You're told only about new leaks.")
    }
}
