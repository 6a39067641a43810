import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtMultimedia
import Tambrel.Kit
import Tambrel.Media

// The page of a film or a sound: a white spinner while the address is
// made, then the player with its own bar (play and pause, a slider that
// seeks, the times, mute), or the card of a file that can't be played.
// Plays once; leaving pauses and lets the address go.
Item {
    id: root
    property string bucket
    property var file
    property bool active: true
    // Tests without a sound device turn it off.
    property bool sound: true
    readonly property alias model: prep
    readonly property alias player: player
    readonly property alias output: video

    PlayerPageModel {
        id: prep
        bucket: root.bucket
        file: root.file
    }

    // Only the change: the first value starts nothing and stops nothing.
    onActiveChanged: if (!active) player.pause()
    Component.onDestruction: {
        player.pause()
        player.source = ""
        prep.leave()
    }

    MediaPlayer {
        id: player
        source: prep.source
        videoOutput: video
        audioOutput: root.sound ? audio : null
        loops: 1
        // Started once the address is in, when the page is on screen: the
        // model's change may reach a handler before this binding.
        onSourceChanged: () => { if (player.source.toString().length > 0 && root.active) player.play() }
    }
    AudioOutput { id: audio }

    VideoOutput {
        id: video
        objectName: "playerVideo"
        anchors.fill: parent
        visible: prep.state === PlayerPageModel.Playing && player.hasVideo
    }

    Spinner {
        objectName: "playerSpinner"
        anchors.centerIn: parent
        visible: prep.state === PlayerPageModel.Preparing
        color: "white"
    }

    Unreadable {
        objectName: "playerUnreadable"
        anchors.centerIn: parent
        visible: prep.state === PlayerPageModel.Failed
        file: root.file
    }

    Rectangle {
        id: bar
        objectName: "playerBar"
        visible: prep.state === PlayerPageModel.Playing
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        height: 44
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.55)

        RowLayout {
            anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
            spacing: 10
            C.AbstractButton {
                objectName: "playPause"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                Accessible.name: player.playbackState === MediaPlayer.PlayingState ? qsTr("Pause") : qsTr("Play")
                contentItem: Symbol {
                    name: player.playbackState === MediaPlayer.PlayingState ? "pause.fill" : "play.fill"
                    size: 18
                    color: "white"
                }
                onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
            }
            Text {
                objectName: "elapsed"
                text: Playback.time(player.position)
                textFormat: Text.PlainText
                font: TextStyle.caption
                color: "white"
            }
            C.Slider {
                objectName: "seek"
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, player.duration)
                value: player.position
                enabled: player.seekable
                onMoved: player.position = value
            }
            Text {
                objectName: "total"
                text: Playback.time(player.duration)
                textFormat: Text.PlainText
                font: TextStyle.caption
                color: "white"
            }
            C.AbstractButton {
                objectName: "mute"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                Accessible.name: audio.muted ? qsTr("Unmute") : qsTr("Mute")
                contentItem: Symbol {
                    name: audio.muted ? "speaker.slash.fill" : "speaker.wave.2.fill"
                    size: 16
                    color: "white"
                }
                onClicked: audio.muted = !audio.muted
            }
        }
    }
}
