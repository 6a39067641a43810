import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 0
    padding: 4
    overlap: 1

    delegate: MenuItem { }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
    }

    background: ContinuousRect {
        implicitWidth: 200
        implicitHeight: 30
        radius: 8
        color: Color.card
        borderWidth: 1
        borderColor: Color.separator
    }
}
