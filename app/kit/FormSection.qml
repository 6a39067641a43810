import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit

// A section of a grouped form: a heading, the rows in a card, and a
// footer; heading and footer show only when set.
ColumnLayout {
    property alias title: heading.text
    property alias footer: footnote.text
    default property alias rows: card.content
    Layout.fillWidth: true
    spacing: 6
    FormHeading {
        id: heading
        objectName: "heading"
        leftPadding: 4
        visible: text.length > 0
    }
    Card { id: card }
    Text {
        id: footnote
        objectName: "footer"
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        visible: text.length > 0
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.callout
        color: Color.secondary
    }
}
