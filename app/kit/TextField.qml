import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

T.TextField {
    id: control

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 6
    leftPadding: 8
    rightPadding: 8
    font: TextStyle.body
    color: Color.primary
    selectionColor: Color.brand
    selectedTextColor: Color.onBrand
    placeholderTextColor: Color.tertiary
    verticalAlignment: TextInput.AlignVCenter

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        horizontalAlignment: control.horizontalAlignment
        visible: !control.length && !control.preeditText
        elide: Text.ElideRight
    }

    background: ContinuousRect {
        implicitWidth: 200
        implicitHeight: 28
        radius: 6
        color: Color.textBackground
        borderWidth: control.activeFocus ? 2 : 1
        borderColor: control.activeFocus ? Kit.faded(Color.brand, 0.6) : Kit.faded(Color.primary, 0.18)
    }
}
