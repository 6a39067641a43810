import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    leftPadding: 10
    rightPadding: 10 + indicator.width + spacing
    spacing: 6
    font: TextStyle.body

    delegate: MenuItem {
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole]) : modelData
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
    }

    indicator: Text {
        x: control.width - width - 10
        y: control.topPadding + (control.availableHeight - height) / 2
        text: "\u25be"
        font: control.font
        color: Color.secondary
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? Color.primary : Color.secondary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: ContinuousRect {
        implicitWidth: 140
        implicitHeight: 28
        radius: 8
        color: Kit.faded(Color.primary, control.down ? 0.1 : 0.001)
        borderWidth: 1
        borderColor: Kit.faded(Color.primary, control.enabled ? 0.18 : 0)
        FocusRing { owner: control }
    }

    popup: T.Popup {
        y: control.height + 2
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
        }
        background: ContinuousRect {
            radius: 8
            color: Color.card
            borderWidth: 1
            borderColor: Color.separator
        }
    }
}
