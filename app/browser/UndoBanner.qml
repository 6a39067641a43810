import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Browser

// The capsule that offers a deletion back for its five seconds: "Deleted
// “name”" and Undo (also Ctrl+Z). Each offer is a capsule of its own,
// moving in from the bottom edge with a fade and out the same way, on one
// spring; a newer offer's capsule replaces the older one.
Item {
    id: banner

    property QtObject model
    readonly property alias offer: offer
    // The capsule of the offer shown, if any.
    property Item capsule: null
    // The widest the capsule may be.
    readonly property real room: Math.max((parent ? parent.width : 600) - 32, 120)

    objectName: "undoBanner"
    implicitWidth: capsule ? capsule.width + 32 : 0
    implicitHeight: capsule ? capsule.height : 0

    UndoBannerModel {
        id: offer
        objectName: "undoOffer"
        model: banner.model
        onOfferIDChanged: banner.follow()
    }
    Component.onCompleted: follow()

    Spring { id: spring; response: 0.3; dampingFraction: 0.85 }

    function follow() {
        if (capsule) capsule.leave()
        capsule = offer.shown ? made.createObject(banner, { text: offer.text, offerID: offer.offerID }) : null
    }

    Component {
        id: made
        Item {
            id: cap
            property string text
            property string offerID
            // 0 below the bottom edge and clear, 1 in place.
            property real shown: 0
            property bool leaving: false
            readonly property bool settled: !motion.running

            objectName: "undoCapsule"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: row.implicitWidth + 32
            height: row.implicitHeight + 18
            opacity: shown
            transform: Translate { y: (1 - cap.shown) * (cap.height + 32) }
            Accessible.role: Accessible.Grouping
            Accessible.name: label.text

            Behavior on shown {
                NumberAnimation {
                    id: motion
                    duration: spring.duration
                    easing: spring.easing
                    onRunningChanged: if (!running && cap.leaving) cap.destroy()
                }
            }
            Component.onCompleted: shown = 1

            function leave() {
                leaving = true
                shown = 0
            }

            // Black at 12 %, 12 points of falloff, 4 down: stacked outlines,
            // each a little wider and fainter, instead of a blur shader.
            Repeater {
                model: 6
                ContinuousRect {
                    readonly property real spread: (index + 1) * 2
                    x: -spread
                    y: 4 - spread
                    width: cap.width + 2 * spread
                    height: cap.height + 2 * spread
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.12 / 6)
                }
            }
            ContinuousRect {
                objectName: "undoFill"
                anchors.fill: parent
                radius: height / 2
                color: Color.card
                borderColor: Kit.faded(Color.primary, 0.08)
                borderWidth: 0.5
            }
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 14
                Text {
                    id: label
                    objectName: "undoText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, banner.room - 32 - undo.width - row.spacing)
                    text: cap.text
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font: TextStyle.callout
                    color: Color.primary
                    Accessible.ignored: true
                }
                Text {
                    id: undo
                    objectName: "undoButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Undo")
                    textFormat: Text.PlainText
                    font.family: TextStyle.callout.family
                    font.pixelSize: TextStyle.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: Color.brand
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: if (!cap.leaving) offer.undo()
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        enabled: !cap.leaving
                        cursorShape: Qt.PointingHandCursor
                        onClicked: offer.undo()
                    }
                }
            }
        }
    }
}
