import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Emergency

// A square picture of one of the owner's files: its thumbnail once the
// model has it, else the symbol of its kind.
Item {
    id: thumb

    property QtObject vault
    property string bucket
    property var file
    property real size: 36
    readonly property real radius: size > 60 ? 12 : 6
    readonly property bool hasImage: picture.hasImage

    width: size
    height: size

    ContinuousRect {
        anchors.fill: parent
        radius: thumb.radius
        color: Qt.rgba(Color.primary.r, Color.primary.g, Color.primary.b, 0.06)
    }
    Symbol {
        objectName: "thumbSymbol"
        anchors.centerIn: parent
        visible: !picture.hasImage
        name: thumb.file ? thumb.file.symbol : "doc"
        size: thumb.size * 0.42
        color: Color.secondary
    }
    EmergencyPicture {
        id: picture
        anchors.fill: parent
        vault: thumb.vault
        bucket: thumb.bucket
        file: thumb.file
        radius: thumb.radius
    }
}
