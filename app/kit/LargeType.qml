import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit

// A value character by character in large type, each numbered; "Done"
// (or Return) dismisses it. Cells exist only while in view.
FocusScope {
    id: view

    property string text
    signal dismissed()

    // One entry per user-perceived character.
    readonly property var characters: Kit.colored(text)
    readonly property alias grid: grid

    width: 560
    implicitWidth: 560
    implicitHeight: Math.min(420, Math.max(200, 22 + grid.contentHeight + 4 + 18 + done.implicitHeight + 22))
    focus: true

    Keys.onReturnPressed: done.clicked()
    Keys.onEnterPressed: done.clicked()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 22
        spacing: 18

        GridView {
            id: grid
            // As many columns of at least 46 points (and 6 between) as fit.
            readonly property int columns: Math.max(1, Math.floor((width - 4 + 6) / (46 + 6)))
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            cacheBuffer: 0
            leftMargin: 2
            rightMargin: 2
            topMargin: 2
            bottomMargin: 2
            cellWidth: Math.floor((width - 4) / columns)
            cellHeight: 66
            boundsBehavior: Flickable.StopAtBounds
            model: view.characters
            ScrollBar.vertical: ScrollBar {
                policy: grid.contentHeight + grid.topMargin + grid.bottomMargin > grid.height + 0.5 ? ScrollBar.AlwaysOn
                                                                                                   : ScrollBar.AlwaysOff
            }
            delegate: Item {
                objectName: "cell"
                required property int index
                required property var modelData
                width: grid.cellWidth
                height: grid.cellHeight

                ContinuousRect {
                    anchors.fill: parent
                    anchors.margins: 3
                    radius: 6
                    // Every second character a little darker.
                    color: Kit.faded(Color.primary, index % 2 === 0 ? 0.05 : 0.09)
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.text
                        textFormat: Text.PlainText
                        font.family: TextStyle.fixed.family
                        font.pixelSize: 32
                        font.weight: Font.Medium
                        color: modelData.tone === 1 ? Color.blue : modelData.tone === 2 ? Color.orange : Color.primary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: index + 1
                        font: TextStyle.caption2
                        color: Color.tertiary
                    }
                }
            }
        }

        Button {
            id: done
            objectName: "done"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Done")
            ButtonStyle.kind: ButtonStyle.Brand
            onClicked: view.dismissed()
        }
    }
}
