import QtQuick
import QtQuick.Layouts
import Tambrel.Kit
import Tambrel.Browser

// The field that takes a vault row's place while it is renamed. Return and
// losing focus report the text, Escape reports nothing; it reports once.
Item {
    id: field

    property string symbol
    property var vault
    property string name
    property alias text: input.text
    property bool finished: false
    readonly property bool focused: input.activeFocus
    // Set once focus has arrived, so that a loss before it commits nothing.
    property bool hadFocus: false

    // The new name, or undefined when cancelled.
    signal done(var value)

    function finish(value) {
        if (finished) return
        finished = true
        done(value)
    }

    width: parent ? parent.width : implicitWidth
    implicitWidth: line.implicitWidth + 16
    implicitHeight: Math.max(28, line.implicitHeight)

    RowLayout {
        id: line
        anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
        spacing: 8
        SidebarIcon {
            symbol: field.symbol
            vault: field.vault
        }
        TextField {
            id: input
            objectName: "renameInput"
            Layout.fillWidth: true
            placeholderText: qsTr("Name")
            Accessible.name: qsTr("Name")
            text: field.name
            onAccepted: field.finish(text)
            Keys.onEscapePressed: field.finish(undefined)
            onActiveFocusChanged: {
                if (activeFocus) field.hadFocus = true
                else if (field.hadFocus) field.finish(text)
            }
        }
    }

    // On the next turn, not while the field is being made.
    Component.onCompleted: Qt.callLater(() => input.forceActiveFocus())
}
