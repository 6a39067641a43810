import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Agents

// A card at the top of the window while cloud-agent requests wait and no
// approval sheet is up: the first one's name, how many wait, and Review,
// which brings up its sheet. It comes and goes on a spring.
Item {
    id: banner
    objectName: "cloudAgentBanner"

    property QtObject agents: CloudAgents
    readonly property alias card: state
    readonly property bool settled: !motion.running

    implicitHeight: box.height + 8

    CloudAgentCard { id: state; agents: banner.agents }
    Spring { id: spring; response: 0.25; dampingFraction: 1 }

    // 0 on screen, 1 above the top edge, faded out.
    property real away: state.shown ? 0 : 1
    Behavior on away {
        NumberAnimation { id: motion; duration: spring.duration; easing: spring.easing }
    }

    Item {
        id: box
        objectName: "cloudAgentCard"
        visible: banner.away < 1
        width: Math.min(520, banner.width - 32)
        height: row.implicitHeight + 20
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8 - banner.away * (height + 16)
        opacity: 1 - banner.away

        // A soft shadow 4 down: black at 12 % spread over a few rings.
        Repeater {
            model: 4
            ContinuousRect {
                required property int index
                x: -index * 2
                y: 4 - index * 2
                width: box.width + index * 4
                height: box.height + index * 4
                radius: 16 + index * 2
                color: Kit.faded("black", 0.12 / 4)
            }
        }
        ContinuousRect {
            anchors.fill: parent
            radius: 16
            color: Color.card
            borderWidth: 1
            borderColor: Kit.faded(Color.primary, 0.08)
        }
        RowLayout {
            id: row
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                      leftMargin: 12; rightMargin: 12 }
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                radius: 17
                color: Color.brand
                Accessible.ignored: true
                Symbol {
                    anchors.centerIn: parent
                    name: "cloud"
                    size: 17
                    font.weight: Font.DemiBold
                    color: Color.onBrand
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "bannerTitle"
                    Layout.fillWidth: true
                    text: state.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: TextStyle.callout.family
                    font.pixelSize: TextStyle.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: Color.primary
                }
                Text {
                    objectName: "bannerSubtitle"
                    Layout.fillWidth: true
                    text: state.subtitle
                    textFormat: Text.PlainText
                    font: TextStyle.caption
                    color: Color.secondary
                }
            }
            Item { Layout.minimumWidth: 8 }
            Button {
                objectName: "reviewButton"
                text: qsTr("Review")
                ButtonStyle.kind: ButtonStyle.Brand
                ButtonStyle.capsule: true
                onClicked: state.review()
            }
        }
    }
}
