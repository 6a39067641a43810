import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Signin

// A recovery code as a block of fixed-pitch groups, three to a line, the
// first group quiet. Read out as one element, character by character.
GridLayout {
    id: grid

    property var kit
    property real size: 21
    property color ink: Color.primary
    property color quiet: Color.secondary
    readonly property string code: kit ? kit.code : ""
    readonly property var groups: kit ? kit.groups : []
    // Spaced characters, for the screen reader.
    readonly property string accessibleValue: RecoveryCodeLayout.valueOf(code)

    columns: 3
    columnSpacing: size * 0.9
    rowSpacing: size * 0.55

    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Recovery Code")
    Accessible.description: accessibleValue

    Repeater {
        model: grid.groups
        TextEdit {
            objectName: "group"
            Layout.row: Math.floor(index / 3)
            Layout.column: index % 3
            Layout.alignment: Qt.AlignLeft | Qt.AlignBaseline
            text: modelData
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.family: TextStyle.fixed.family
            font.pixelSize: grid.size
            font.weight: Font.Medium
            color: index === 0 ? grid.quiet : grid.ink
            Accessible.ignored: true
        }
    }
}
