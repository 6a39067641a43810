import QtQuick
import Tambrel.Media

// One file of the viewer: kinds exactly "video" and "audio" are played,
// every other kind is a decrypted page.
Loader {
    id: root
    property string bucket
    property var file
    property bool active: true
    readonly property bool played: file ? Playback.played(file.kind) : false

    sourceComponent: played ? player : document

    Component {
        id: player
        PlayerPage { bucket: root.bucket; file: root.file; active: root.active }
    }
    Component {
        id: document
        DecryptedPage { bucket: root.bucket; file: root.file }
    }
}
