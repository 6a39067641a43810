import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit

// A row of a grouped form: its label at the leading edge, anything else at
// the trailing.
RowLayout {
    property alias label: name.text
    default property alias trailing: end.data
    Layout.fillWidth: true
    Layout.minimumHeight: 38
    Layout.leftMargin: 14
    Layout.rightMargin: 14
    spacing: 8
    Text {
        id: name
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: TextStyle.body
        color: Color.primary
        elide: Text.ElideRight
    }
    RowLayout {
        id: end
        spacing: 10
    }
}
