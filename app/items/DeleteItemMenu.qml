import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// The end of an item row's context menu. Menus hold only their own items
// and submenus, so this puts at the end of `menu` either the one
// destructive "Delete", for an item filed in fewer than two vaults, or a
// "Delete" submenu with a removal per listed vault and "Delete
// Everywhere". Each choice starts its own deletion; nothing asks first.
QtObject {
    id: control

    property var model: null
    property var entry
    // The id of the vault the list shows; empty for a list of several.
    property string inVault
    property T.Menu menu: null

    readonly property DeleteItemMenuModel choices: DeleteItemMenuModel {
        model: control.model
        entry: control.entry
        inVault: control.inVault
    }

    // What this put into the menu: an entry, a submenu, or null.
    property QtObject shown: null
    property bool shownIsMenu: false

    // Built anew on each change: an Instantiator switched between one
    // object and none brought a removed submenu back.
    function rebuild() {
        if (shown) {
            if (shownIsMenu) menu.removeMenu(shown);
            else menu.removeItem(shown);
            shown = null;
        }
        if (!menu || !choices.present) return;
        if (!choices.submenu) {
            shown = single.createObject(menu.contentItem);
            shownIsMenu = false;
            menu.addItem(shown);
            return;
        }
        shown = nested.createObject(control, { entries: choices.choices });
        shownIsMenu = true;
        menu.addMenu(shown);
        // The menu's own entry for it: "Delete" with the bin.
        const entry = menu.itemAt(menu.count - 1);
        if (entry) {
            entry.objectName = "deleteMenuEntry";
            entry.icon.name = "trash";
        }
    }

    onMenuChanged: rebuild()
    readonly property Connections watch: Connections {
        target: control.choices
        function onMenuChanged() { control.rebuild() }
    }

    readonly property Component single: Component {
        DeleteEntry {
            objectName: "deleteItem"
            text: qsTr("Delete")
            icon.name: "trash"
            destructive: true
            onTriggered: control.choices.choose(0)
        }
    }

    readonly property Component nested: Component {
        Menu {
            id: submenu
            objectName: "deleteMenu"
            property var entries: []
            title: qsTr("Delete")
            Instantiator {
                model: submenu.entries
                delegate: DeleteEntry {
                    required property var modelData
                    required property int index
                    objectName: "deleteChoice"
                    text: modelData.text
                    destructive: modelData.destructive
                    onTriggered: control.choices.choose(index)
                }
                onObjectAdded: (index, object) => submenu.insertItem(index, object)
                onObjectRemoved: (index, object) => submenu.removeItem(object)
            }
        }
    }

    // A menu entry, red when it destroys.
    component DeleteEntry: MenuItem {
        id: entry
        property bool destructive: false
        contentItem: RowLayout {
            spacing: 8
            Symbol {
                visible: entry.icon.name.length > 0
                Layout.preferredWidth: 16
                name: entry.icon.name
                size: 14
                color: label.color
            }
            Text {
                id: label
                Layout.fillWidth: true
                text: entry.text
                textFormat: Text.PlainText
                font: entry.font
                elide: Text.ElideRight
                color: !entry.enabled ? Color.tertiary : entry.highlighted ? Color.onBrand
                     : entry.destructive ? Color.red : Color.primary
            }
        }
    }
}
