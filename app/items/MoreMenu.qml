import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// The detail page's "More" menu, drawn from the page's entries: dividers,
// the two vault submenus, and entries whose choice the page acts on.
Menu {
    id: more

    // The page's ItemDetailModel.
    property var detail: null
    // Told the id of the field row a copy came from ("value" or
    // "username"), so the page can say "Copied" there.
    property var copied: id => {}

    component MoreItem: MenuItem {
        id: entry
        objectName: "more." + (entryData.action || "")
        property var entryData: ({})
        readonly property bool divider: entryData.action === "divider"
        // The submenu standing in this entry's place, if any.
        property var sub: null
        text: entryData.title || ""
        enabled: !divider && entryData.enabled !== false
        height: visible ? (divider ? 9 : implicitHeight) : 0
        contentItem: Item {
            implicitWidth: label.implicitWidth
            implicitHeight: entry.divider ? 1 : label.implicitHeight
            Rectangle {
                visible: entry.divider
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Color.separator
            }
            Text {
                id: label
                visible: !entry.divider
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                textFormat: Text.PlainText
                font: entry.font
                color: !entry.enabled ? Color.tertiary : entry.highlighted ? Color.onBrand
                     : entry.entryData.destructive ? Color.red : Color.primary
            }
        }
        background: Rectangle {
            implicitWidth: 180
            implicitHeight: 24
            radius: 5
            visible: !entry.divider
            color: entry.highlighted || entry.down ? Color.brand : "transparent"
        }
        onTriggered: {
            if (divider) return
            more.detail.choose(entryData.action)
            if (entryData.action === "copyValue") more.copied("value")
            else if (entryData.action === "copyUsername") more.copied("username")
        }
    }

    Component {
        id: vaultMenu
        Menu {
            id: sub
            property string action
            property var vaults: []
            Instantiator {
                model: sub.vaults
                delegate: MenuItem {
                    required property var modelData
                    text: modelData.title
                    onTriggered: more.detail.choose(sub.action, modelData)
                }
                onObjectAdded: (index, object) => sub.insertItem(index, object)
                onObjectRemoved: (index, object) => sub.removeItem(object)
            }
        }
    }

    Instantiator {
        model: more.detail ? more.detail.moreEntries : []
        delegate: MoreItem {
            required property var modelData
            entryData: modelData
        }
        onObjectAdded: (index, object) => {
            const action = object.entryData.action;
            if (action === "addTo" || action === "moveTo") {
                object.sub = vaultMenu.createObject(null, { title: object.entryData.title, action: action,
                                                            vaults: object.entryData.vaults });
                more.insertMenu(index, object.sub);
            } else {
                more.insertItem(index, object);
            }
        }
        onObjectRemoved: (index, object) => {
            if (object.sub) {
                more.removeMenu(object.sub);
                object.sub.destroy();
            } else {
                more.removeItem(object);
            }
        }
    }
}
