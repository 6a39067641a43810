import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Items

// A stored passkey in the item list: the passkey badge (never the site's
// icon), the site, and the user name with the day it was made.
Item {
    id: row

    property var passkey

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight + 6

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        spacing: 10

        KindIcon {
            objectName: "badge"
            Layout.alignment: Qt.AlignVCenter
            kind: ItemKit.kindOf("passkey")
            size: 36
            name: ""
            host: ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1
            Text {
                objectName: "site"
                Layout.fillWidth: true
                text: row.passkey ? row.passkey.site : ""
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
                text: PasskeyText.subtitle(row.passkey)
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font: TextStyle.callout
                color: Color.secondary
            }
        }
    }
}
