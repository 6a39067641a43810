import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    margins: 6
    padding: 5
    leftPadding: 8
    rightPadding: 8
    font: TextStyle.caption
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: Color.primary
    }

    background: ContinuousRect {
        radius: 6
        color: Color.card
        borderWidth: 1
        borderColor: Color.separator
    }
}
