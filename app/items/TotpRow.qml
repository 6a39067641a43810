import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// The item's current one-time code beside the seconds left of its period;
// a click copies the code. It asks the core only while it is on screen.
MouseArea {
    id: row

    property var entry
    property bool readOnly: false
    readonly property alias model: totp
    readonly property bool hovering: containsMouse
    readonly property string accessibleValue: totp.code
    readonly property bool settled: !copiedFade.running && !codeSlide.running && ring.settled

    Layout.fillWidth: true
    implicitWidth: layout.implicitWidth + 28
    implicitHeight: layout.implicitHeight + 18
    hoverEnabled: true
    onClicked: totp.copy()

    Accessible.role: Accessible.Button
    Accessible.name: qsTr("One-time code")
    Accessible.description: accessibleValue
    Accessible.onPressAction: totp.copy()

    TotpRowModel {
        id: totp
        entry: row.entry
        readOnly: row.readOnly
        shown: row.visible
    }
    Spring { id: copiedSpring; response: 0.2; dampingFraction: 0.85 }
    Spring { id: codeSpring; response: 0.5; dampingFraction: 0.85 }

    property real copiedShown: totp.copied ? 1 : 0
    Behavior on copiedShown { NumberAnimation { id: copiedFade; duration: copiedSpring.duration; easing: copiedSpring.easing } }

    Rectangle {
        anchors.fill: parent
        color: row.hovering ? Kit.faded(Color.primary, 0.05) : "transparent"
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            // "One-Time Code", or "Copied" for a moment after each copy.
            Item {
                Layout.fillWidth: true
                implicitWidth: Math.max(caption.implicitWidth, copiedLine.implicitWidth)
                implicitHeight: Math.max(caption.implicitHeight, copiedLine.implicitHeight)
                Text {
                    id: caption
                    objectName: "caption"
                    Accessible.ignored: true
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: 1 - row.copiedShown
                    visible: opacity > 0
                    text: qsTr("One-Time Code")
                    textFormat: Text.PlainText
                    font: TextStyle.caption
                    color: Color.secondary
                }
                Row {
                    id: copiedLine
                    objectName: "copiedLine"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    opacity: row.copiedShown
                    visible: opacity > 0
                    Symbol {
                        objectName: "checkmark"
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark"
                        size: TextStyle.caption.pixelSize + 1
                        color: Color.primary
                    }
                    Text {
                        Accessible.ignored: true
                        text: qsTr("Copied")
                        textFormat: Text.PlainText
                        font: TextStyle.caption
                        color: Color.primary
                    }
                }
            }

            // A new code comes up from below, as a count going up.
            Item {
                Layout.fillWidth: true
                implicitWidth: codeText.implicitWidth
                implicitHeight: codeText.implicitHeight
                clip: true
                Text {
                    id: codeText
                    objectName: "code"
                    Accessible.ignored: true
                    text: totp.shownCode
                    textFormat: Text.PlainText
                    font.family: TextStyle.title3.family
                    font.pixelSize: TextStyle.title3.pixelSize
                    font.weight: Font.DemiBold
                    color: totp.urgent ? Color.red : Color.primary
                    property real lift: 0
                    transform: Translate { y: codeText.lift * codeText.height }
                    NumberAnimation on lift {
                        id: codeSlide
                        running: false
                        from: 1
                        to: 0
                        duration: codeSpring.duration
                        easing: codeSpring.easing
                    }
                    onTextChanged: if (codeText.text.length > 0) codeSlide.restart()
                }
            }
        }

        Item { implicitWidth: 8; Layout.minimumWidth: 8 }

        CountdownRing {
            id: ring
            // The row is one element.
            Accessible.ignored: true
            Layout.alignment: Qt.AlignVCenter
            remaining: totp.remaining
            period: totp.period
        }
    }
}
