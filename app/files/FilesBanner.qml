import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The files model's banner as a floating capsule: its text (two lines at
// most, cut in the middle) and Undo when it can be undone, Ctrl+Z too
// through UndoShortcuts. A banner with a new id is a new capsule: the old
// one leaves towards the bottom edge as the new one comes up, on a spring.
Item {
    id: root
    objectName: "filesBanner"
    property var banner: FilesModel.banner
    readonly property string bannerId: banner ? banner.id.toString() : ""
    // Capsules on screen, the leaving ones included.
    property var capsules: []
    readonly property bool settled: capsules.every(c => c.settled)
    implicitHeight: 80

    Spring { id: spring; response: 0.3; dampingFraction: 0.85 }

    onBannerIdChanged: show()
    Component.onCompleted: show()

    function show() {
        for (const capsule of capsules) capsule.leave()
        if (banner) capsules = capsules.concat([capsuleComponent.createObject(root, { banner: banner })])
    }
    function gone(capsule) {
        capsules = capsules.filter(c => c !== capsule)
    }
    // The capsule now shown, if any.
    function current() {
        return capsules.find(c => !c.leaving) || null
    }

    Component {
        id: capsuleComponent
        Item {
            id: capsule
            objectName: "bannerCapsule"
            property var banner
            property bool leaving: false
            // 0 on screen, 1 at the bottom edge, faded out.
            property real away: 1
            readonly property bool settled: !motion.running
            readonly property bool offersUndo: banner.hasUndo
            width: Math.min(row.implicitWidth + 32, root.width - 32)
            height: row.implicitHeight + 18
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            y: root.height - height + away * (height + 16)
            opacity: 1 - away

            Behavior on away {
                NumberAnimation { id: motion; duration: spring.duration; easing: spring.easing }
            }

            // A soft shadow 4 down: black at 12 % spread over a few rings.
            Repeater {
                model: 4
                ContinuousRect {
                    required property int index
                    x: -index * 2
                    y: 4 - index * 2
                    width: capsule.width + index * 4
                    height: capsule.height + index * 4
                    radius: height / 2
                    color: Kit.faded("black", 0.12 / 4)
                }
            }
            ContinuousRect {
                anchors.fill: parent
                radius: height / 2
                color: Color.card
                borderWidth: 0.5
                borderColor: Kit.faded(Color.primary, 0.08)
            }
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 14
                Text {
                    id: message
                    objectName: "bannerText"
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property real room: root.width - 64 - (undo.visible ? undo.width + row.spacing : 0)
                    width: Math.min(implicitWidth, room)
                    text: MiddleCut.cut(capsule.banner.text, font, room, 2)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    font: TextStyle.callout
                    color: Color.primary
                }
                T.AbstractButton {
                    id: undo
                    objectName: "bannerUndo"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: capsule.offersUndo
                    implicitWidth: undoText.implicitWidth
                    implicitHeight: undoText.implicitHeight
                    contentItem: Text {
                        id: undoText
                        text: qsTr("Undo")
                        font.family: TextStyle.callout.family
                        font.pixelSize: TextStyle.callout.pixelSize
                        font.weight: Font.DemiBold
                        color: Color.brand
                        opacity: undo.down ? 0.6 : 1
                    }
                    onClicked: capsule.undo()
                }
            }

            // Ctrl+Z while this capsule is the newest banner with an undo.
            function undo() {
                FileActions.undo(banner)
            }
            function leave() {
                if (leaving) return
                leaving = true
                UndoShortcuts.remove(capsule)
                away = 1
            }
            onSettledChanged: if (leaving && settled) { root.gone(capsule); capsule.destroy() }
            Component.onCompleted: {
                if (offersUndo) UndoShortcuts.add(capsule)
                away = 0
            }
            Component.onDestruction: UndoShortcuts.remove(capsule)
        }
    }
}
