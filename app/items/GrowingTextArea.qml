import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// A plain text area that grows with its text from minLines to maxLines,
// then scrolls.
T.ScrollView {
    id: view

    property alias text: area.text
    property alias placeholderText: placeholder.text
    property int minLines: 3
    property int maxLines: 8
    readonly property alias area: area
    signal edited(string text)

    readonly property real line: metrics.lineSpacing
    Layout.fillWidth: true
    implicitWidth: 200
    implicitHeight: Math.min(Math.max(area.contentHeight, minLines * line), maxLines * line)
                    + area.topPadding + area.bottomPadding

    FontMetrics {
        id: metrics
        font: area.font
    }
    T.TextArea {
        id: area
        padding: 6
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font: TextStyle.body
        color: Color.primary
        selectionColor: Color.brandTint
        background: Rectangle {
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: area.activeFocus ? Color.brand : Color.separator
        }
        onTextChanged: if (activeFocus) view.edited(text)
        Text {
            id: placeholder
            x: area.leftPadding
            y: area.topPadding
            visible: area.text.length === 0
            font: area.font
            color: Color.secondary
        }
    }
}
