import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// The last failure of a vault settings form, in red at its end; shown only
// while there is one.
Card {
    property alias text: line.text

    Layout.topMargin: 12
    visible: text.length > 0
    Text {
        id: line
        objectName: "problemText"
        Layout.fillWidth: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 11
        bottomPadding: 11
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: TextStyle.body
        color: Color.red
    }
}
