import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Emergency

// The files of the chosen bucket, each with its thumbnail, name and size;
// a row's menu saves a decrypted copy.
Rectangle {
    id: list

    property QtObject browser
    property QtObject vault
    readonly property string bucketID: browser.sectionID
    readonly property var bucket: {
        const all = vault ? vault.buckets : []
        for (let i = 0; i < all.length; ++i)
            if (all[i].id === bucketID) return all[i]
        return null
    }
    readonly property var files: bucket ? bucket.files : []

    color: Color.textBackground

    ListView {
        id: rows
        objectName: "fileRows"
        anchors.fill: parent
        anchors.topMargin: 6
        clip: true
        model: list.files
        delegate: Item {
            id: row
            required property var modelData
            readonly property bool selected: list.browser.selectedFile === modelData.id
            objectName: "fileRow"
            width: rows.width
            height: 42 + 6
            ContinuousRect {
                anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                radius: 8
                color: row.selected ? Color.brandTint : "transparent"
            }
            Row {
                anchors { left: parent.left; right: parent.right; leftMargin: 18; rightMargin: 18; verticalCenter: parent.verticalCenter }
                spacing: 10
                EmergencyThumb {
                    anchors.verticalCenter: parent.verticalCenter
                    vault: list.vault
                    bucket: list.bucketID
                    file: row.modelData
                    size: 36
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 46
                    spacing: 1
                    Text {
                        width: parent.width
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font.pixelSize: TextStyle.body.pixelSize
                        font.weight: Font.DemiBold
                        color: Color.primary
                    }
                    Text {
                        width: parent.width
                        text: list.browser.fileLine(row.modelData)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: TextStyle.callout
                        color: Color.secondary
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton) {
                        fileMenu.file = row.modelData
                        fileMenu.popup()
                    } else {
                        list.browser.selectedFile = row.modelData.id
                    }
                }
            }
        }
    }

    Menu {
        id: fileMenu
        objectName: "fileMenu"
        property var file
        MenuItem {
            objectName: "saveItem"
            text: qsTr("Save\u2026")
            onTriggered: list.vault.saveFile(list.bucketID, fileMenu.file.id)
        }
    }

    Unavailable {
        objectName: "fileListState"
        anchors.centerIn: parent
        width: parent.width
        visible: list.files.length === 0
        symbol: "tray"
        title: qsTr("No files")
    }
}
