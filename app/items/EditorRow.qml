import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// One labelled row of the editor's cards: the label in caption type above
// the row's content, 3 apart, inset 14 at the sides and 9 above and below.
Item {
    id: row

    property string label
    default property alias content: lines.data

    Layout.fillWidth: true
    implicitWidth: lines.implicitWidth + 28
    implicitHeight: lines.implicitHeight + 18

    ColumnLayout {
        id: lines
        x: 14
        y: 9
        width: row.width - 28
        spacing: 3

        Text {
            objectName: "rowLabel"
            Layout.fillWidth: true
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: TextStyle.caption
            color: Color.secondary
        }
    }
}
