import QtQuick
import QtQml.Models
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Shell

// The one main window: the menu bar, the root view and the window's
// shortcuts, all on the model it is given.
T.ApplicationWindow {
    id: window

    required property QtObject model
    readonly property alias commands: windowCommands
    readonly property alias rootView: rootView

    objectName: "main"
    title: "Tambrel"
    width: 1100
    height: 700
    minimumWidth: 960
    minimumHeight: 540
    color: Color.page
    palette.highlight: Color.brand

    Commands {
        id: windowCommands
        model: window.model
    }

    menuBar: AppMenuBar { commands: windowCommands }

    RootView {
        id: rootView
        anchors.fill: parent
        model: window.model
    }

    Instantiator {
        model: windowCommands.shortcuts
        delegate: Shortcut {
            required property var modelData
            sequence: modelData.shortcut
            enabled: windowCommands.entries[modelData.id].enabled
            context: Qt.WindowShortcut
            onActivated: windowCommands.trigger(modelData.id)
        }
    }
}
