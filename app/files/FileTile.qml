import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// One stored file as a square: its thumbnail once loaded, else the symbol
// of its kind (with the name for kinds that are no picture or film), and a
// badge for films and animated pictures. Files with a thumbnail show only
// the tinted square while it loads.
Item {
    id: tile
    property string bucket
    property var file
    readonly property string kind: file ? file.kind : ""
    readonly property bool hasImage: loader.key.length > 0
    readonly property bool settled: !fade.running
    implicitWidth: 140
    implicitHeight: 140
    Accessible.role: Accessible.Graphic
    Accessible.name: file ? file.name : ""

    ThumbnailLoader {
        id: loader
        bucket: tile.bucket
        file: tile.file
    }

    Item {
        id: square
        width: Math.min(tile.width, tile.height)
        height: width
        anchors.centerIn: parent
        clip: true

        Rectangle {
            anchors.fill: parent
            color: Kit.faded(Color.primary, 0.06)
        }

        ThumbnailImage {
            id: picture
            objectName: "tileImage"
            anchors.fill: parent
            key: loader.key
            opacity: tile.hasImage ? 1 : 0
            Behavior on opacity {
                NumberAnimation { id: fade; duration: 200; easing.type: Easing.OutQuad }
            }
        }

        Column {
            objectName: "tilePlaceholder"
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 6
            visible: !tile.hasImage
            opacity: tile.file && tile.file.hasThumb ? 0 : 1
            Symbol {
                objectName: "tileSymbol"
                anchors.horizontalCenter: parent.horizontalCenter
                name: tile.file ? tile.file.symbol : ""
                size: 26
                font.weight: Font.Light
                color: Color.brand
            }
            Text {
                objectName: "tileName"
                width: parent.width
                visible: tile.kind !== "image" && tile.kind !== "gif" && tile.kind !== "video"
                text: tile.file ? tile.file.name : ""
                textFormat: Text.PlainText
                font: TextStyle.caption2
                color: Color.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Row {
            objectName: "playBadge"
            visible: tile.kind === "video"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            spacing: 3
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "play.fill"
                size: 9
                color: "white"
                style: Text.Outline
                styleColor: Kit.faded("black", 0.5)
            }
            Text {
                objectName: "durationBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: tile.file ? tile.file.duration : ""
                textFormat: Text.PlainText
                font.family: TextStyle.caption2.family
                font.pixelSize: TextStyle.caption2.pixelSize
                font.weight: Font.DemiBold
                color: "white"
                style: Text.Outline
                styleColor: Kit.faded("black", 0.5)
            }
        }

        ContinuousRect {
            objectName: "gifBadge"
            visible: tile.kind === "gif"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            width: gif.implicitWidth + 8
            height: gif.implicitHeight
            radius: 3
            color: Kit.faded("black", 0.45)
            Text {
                id: gif
                anchors.centerIn: parent
                text: "GIF"
                font.family: TextStyle.caption2.family
                font.pixelSize: TextStyle.caption2.pixelSize
                font.bold: true
                color: "white"
            }
        }
    }
}
