import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The places of one bucket: all its files, one row per album and, for the
// owner, Recently Deleted below. A click writes the row's place; the list
// lists the bucket when shown, and another bucket shows all its files.
Rectangle {
    id: list
    property var files
    property string bucketID
    property var place
    signal choosePlace(var place)
    readonly property alias model: albums
    color: Color.page
    implicitWidth: 260
    implicitHeight: 400

    BucketAlbumsModel {
        id: albums
        objectName: "bucketAlbumsModel"
        bucketID: list.bucketID
        onChoosePlace: place => list.choosePlace(place)
    }

    ColumnLayout {
        id: heading
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 2
        Text {
            objectName: "albumsTitle"
            Layout.fillWidth: true
            text: albums.title
            textFormat: Text.PlainText
            font: TextStyle.headline
            color: Color.primary
            elide: Text.ElideRight
        }
        Text {
            objectName: "albumsSubtitle"
            Layout.fillWidth: true
            text: albums.subtitle
            textFormat: Text.PlainText
            font: TextStyle.caption
            color: Color.secondary
            elide: Text.ElideRight
        }
    }

    ListView {
        id: rows
        objectName: "albumRows"
        anchors { left: parent.left; right: parent.right; top: heading.bottom; bottom: parent.bottom; topMargin: 8 }
        model: albums.rows
        clip: true
        delegate: Item {
            id: row
            objectName: "albumRow"
            required property var modelData
            readonly property bool selected: list.place !== undefined && list.place !== null
                && modelData.place.kind === list.place.kind && modelData.place.album === list.place.album
            width: rows.width
            height: label.implicitHeight + 6 + (gap.visible ? gap.height : 0)
            Item {
                id: gap
                visible: row.modelData.section === 1
                width: 1
                height: 12
            }
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 10; rightMargin: 10 }
                height: label.implicitHeight + 6
                radius: 6
                color: row.selected ? Color.brandTint : "transparent"
                RowLayout {
                    id: label
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 8 }
                    spacing: 8
                    Symbol {
                        name: row.modelData.symbol
                        size: 14
                        color: row.selected ? Color.brand : Color.secondary
                    }
                    Text {
                        objectName: "albumTitle"
                        Layout.fillWidth: true
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        font.family: TextStyle.body.family
                        font.pixelSize: TextStyle.body.pixelSize
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                        color: row.selected ? Color.brand : Color.primary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "albumCount"
                        visible: row.modelData.count > 0
                        text: String(row.modelData.count)
                        font: TextStyle.caption
                        color: Color.secondary
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: list.choosePlace(row.modelData.place)
                }
            }
        }
    }
}
