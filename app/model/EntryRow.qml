import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model

// The standard list row of an item: badge, name and subtitle, its
// password-health mark and, when asked, the favourite star. The list
// supplies selection and actions.
Item {
    id: row

    required property QtObject model
    required property var entry
    property bool favorite: false

    // Empty: no mark.
    readonly property string mark: marker.text

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight + 6

    EntryMark {
        id: marker
        model: row.model
        entry: row.entry
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        spacing: 10

        ItemAvatar {
            objectName: "avatar"
            Layout.alignment: Qt.AlignVCenter
            entry: row.entry
            size: 36
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1
            Text {
                objectName: "name"
                Layout.fillWidth: true
                text: typeof row.entry.raw.name === "string" ? row.entry.raw.name : ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: TextStyle.body.family
                font.pixelSize: TextStyle.body.pixelSize
                font.weight: Font.DemiBold
                color: Color.primary
            }
            Text {
                objectName: "subtitle"
                Layout.fillWidth: true
                text: row.entry.subtitle
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font: TextStyle.callout
                color: Color.secondary
            }
        }
        Text {
            objectName: "mark"
            Layout.alignment: Qt.AlignVCenter
            visible: row.mark.length > 0
            text: row.mark
            textFormat: Text.PlainText
            font.family: TextStyle.caption.family
            font.pixelSize: TextStyle.caption.pixelSize
            font.weight: Font.Medium
            color: Color.orange
        }
        Symbol {
            objectName: "star"
            Layout.alignment: Qt.AlignVCenter
            visible: row.favorite
            name: "star.fill"
            size: TextStyle.caption.pixelSize + 1
            color: Color.yellow
        }
    }
}
