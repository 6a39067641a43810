import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

T.Dialog {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding, implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 20
    font: TextStyle.body
    // Escape and the default button reach the dialog, not the page under it.
    focus: true

    background: ContinuousRect {
        radius: 12
        color: Color.card
        borderWidth: 1
        borderColor: Color.separator
    }

    header: Text {
        text: control.title
        textFormat: Text.PlainText
        visible: control.title.length > 0
        elide: Text.ElideRight
        font: TextStyle.headline
        color: Color.primary
        padding: 20
        bottomPadding: 0
    }

    footer: DialogButtonBox {
        visible: count > 0
        padding: 20
        topPadding: 0
        background: null
    }

    // The button Return and Enter press while the dialog is up, if any.
    property T.AbstractButton defaultButton: null
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: control.opened && control.defaultButton !== null && control.defaultButton.enabled
                 && control.defaultButton.visible
        onActivated: control.defaultButton.clicked()
    }

    T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }
    T.Overlay.modeless: Rectangle { color: Kit.faded("black", 0.1) }
}
