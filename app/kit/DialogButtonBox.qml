import QtQuick
import QtQuick.Templates as T
import Tambrel.Kit

// A dialog's buttons: the accepting one in the brand look, the others
// outlined.
T.DialogButtonBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            (control.count === 1 ? implicitContentWidth * 2 : implicitContentWidth) + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    spacing: 8
    padding: 0
    alignment: count === 1 ? Qt.AlignRight : undefined

    delegate: Button {
        ButtonStyle.kind: T.DialogButtonBox.buttonRole === T.DialogButtonBox.AcceptRole
                          || T.DialogButtonBox.buttonRole === T.DialogButtonBox.YesRole ? ButtonStyle.Brand : ButtonStyle.Outline
    }

    contentItem: ListView {
        implicitWidth: contentWidth
        model: control.contentModel
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
    }

    background: Item { }
}
