import QtQuick
import Tambrel

// Stand-in for the item editor on a target; its dirty flag is the
// editor model's, and the owner's flag reaches the model too.
StandIn {
    id: page
    name: "ItemEditor"
    detail: target ? target.key : ""
    property var target
    property bool dirty
    signal saved(string id)
    signal cancel()

    readonly property ItemEditorModel editor: ItemEditorModel {
        target: page.target
        dirty: page.dirty
    }
    Binding {
        target: page
        property: "dirty"
        value: page.editor.dirty
    }
    Component.onCompleted: editor.load()
}
