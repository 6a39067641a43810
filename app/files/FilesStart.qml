import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The files section's start page: one card that offers a first bucket,
// whatever buckets the user has.
Rectangle {
    id: start
    objectName: "filesStart"
    // Asks for a new bucket.
    signal newBucket()
    color: Color.page
    implicitWidth: 540
    implicitHeight: 520

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        Controls.ScrollBar.vertical: Controls.ScrollBar {}
        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: scroller.width - 24
            spacing: 12
            StartCard {
                objectName: "filesStartCard"
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 12
                    Rectangle {
                        width: 48
                        height: 48
                        radius: 24
                        color: Color.brandTint
                        Symbol {
                            anchors.centerIn: parent
                            name: "photo.on.rectangle.angled"
                            size: 22
                            color: Color.brand
                        }
                    }
                    Text {
                        text: qsTr("Keep your first photos safe")
                        font.family: TextStyle.title3.family
                        font.pixelSize: TextStyle.title3.pixelSize
                        font.bold: true
                        color: Color.primary
                    }
                    Text {
                        objectName: "filesStartText"
                        Layout.fillWidth: true
                        text: qsTr("A bucket holds encrypted photos, videos and documents. Start with one on this computer.")
                        wrapMode: Text.WordWrap
                        font: TextStyle.body
                        color: Color.secondary
                    }
                    Button {
                        objectName: "newBucketButton"
                        Layout.topMargin: 4
                        ButtonStyle.kind: ButtonStyle.Brand
                        text: qsTr("New Bucket")
                        onClicked: start.newBucket()
                    }
                }
            }
        }
    }
}
