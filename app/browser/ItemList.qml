import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Items
import Tambrel.Browser

// The item list: the section's title and count, the chips with the vault
// settings and sort controls, the rows under their headings then the
// passkeys, and over them the spinner until loaded or the empty state.
Rectangle {
    id: list

    property var browser
    readonly property var model: browser ? browser.model : null
    readonly property var empty: browser ? browser.empty : ({})
    readonly property bool settled: !rows.moving && !moving.running && !displacing.running
    readonly property alias rowMenu: rowMenu

    color: Color.textBackground

    Spring { id: selectSpring; response: 0.18; dampingFraction: 0.85 }
    Spring { id: listSpring; response: 0.25; dampingFraction: 0.85 }

    Rectangle {
        id: bar
        objectName: "listHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: heading.implicitHeight + chipsRow.height + 24
        color: Color.textBackground
        z: 1

        Column {
            id: heading
            x: 14
            y: 8
            width: parent.width - 28
            Text {
                objectName: "listTitle"
                width: parent.width
                text: list.browser ? list.browser.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.headline
                color: Color.primary
            }
            Text {
                objectName: "listSubtitle"
                width: parent.width
                text: list.browser ? list.browser.subtitle : "\u00a0"
                textFormat: Text.PlainText
                font: TextStyle.caption
                color: Color.secondary
            }
        }
        RowLayout {
            id: chipsRow
            anchors { left: parent.left; right: parent.right; top: heading.bottom; topMargin: 8 }
            height: Math.max(30, chips.implicitHeight)
            spacing: 4
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                FilterChips {
                    id: chips
                    objectName: "chips"
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    model: list.model
                    // Only kinds the section holds, and passkeys, listed in every section.
                    entries: list.browser ? list.browser.sectionEntries : null
                    withPasskeys: true
                    showFavorites: list.browser ? list.browser.favoritesChip : true
                    filter: list.browser ? list.browser.filter : ItemKit.allFilter()
                    onFilterChanged: if (list.browser && !filter.equals(list.browser.filter)) list.browser.filter = filter
                }
            }
            Button {
                objectName: "vaultSettingsButton"
                Layout.alignment: Qt.AlignTop
                visible: list.browser ? list.browser.shownVault !== undefined : false
                ButtonStyle.kind: ButtonStyle.Icon
                icon.name: "slider.horizontal.3"
                Accessible.name: qsTr("Vault Settings")
                C.ToolTip.text: qsTr("Vault Settings")
                C.ToolTip.visible: hovered
                onClicked: list.browser.settingsVault = list.browser.shownVault.id
            }
            Button {
                id: sortButton
                objectName: "sort"
                Layout.alignment: Qt.AlignTop
                Layout.rightMargin: 12
                ButtonStyle.kind: ButtonStyle.Icon
                icon.name: "arrow.up.arrow.down"
                Accessible.name: qsTr("Sort")
                C.ToolTip.text: qsTr("Sort")
                C.ToolTip.visible: hovered
                onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
                Menu {
                    id: sortMenu
                    objectName: "sortMenu"
                    MenuItem {
                        text: qsTr("Title")
                        checkable: true
                        checked: list.browser && list.browser.sort === "title"
                        onTriggered: list.browser.sort = "title"
                    }
                    MenuItem {
                        text: qsTr("Last Edited")
                        checkable: true
                        checked: list.browser && list.browser.sort === "edited"
                        onTriggered: list.browser.sort = "edited"
                    }
                }
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Color.separator
        }
    }

    ListView {
        id: rows
        objectName: "rows"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        clip: true
        model: list.browser ? list.browser.list : null
        boundsBehavior: Flickable.StopAtBounds
        // The arrow keys move the selection as a click does.
        activeFocusOnTab: true
        keyNavigationEnabled: false
        Keys.onUpPressed: list.step(-1)
        Keys.onDownPressed: list.step(1)
        // Delete offers the selected item's delete choices at its row.
        Keys.onDeletePressed: list.openDeleteMenu()
        displaced: Transition { id: displacing; NumberAnimation { properties: "y"; duration: listSpring.duration; easing: listSpring.easing } }
        move: Transition { id: moving; NumberAnimation { properties: "y"; duration: listSpring.duration; easing: listSpring.easing } }

        delegate: Item {
            id: row
            required property int index
            required property string kind
            required property string rowID
            required property string title
            required property var entry
            required property var passkey
            readonly property bool current: kind !== "header" && list.browser && rowID === list.browser.selection

            objectName: kind === "header" ? "heading" : "row_" + rowID
            width: ListView.view.width
            height: kind === "header" ? headingText.implicitHeight + 10 : content.height

            Text {
                id: headingText
                visible: row.kind === "header"
                x: 16
                y: 6
                text: row.title
                textFormat: Text.PlainText
                font.family: TextStyle.caption.family
                font.pixelSize: TextStyle.caption.pixelSize
                font.weight: Font.DemiBold
                color: Color.secondary
            }
            ContinuousRect {
                visible: row.kind !== "header"
                anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                radius: 8
                color: row.current ? Color.brandTint : Kit.faded(Color.brandTint, 0)
                Behavior on color { ColorAnimation { duration: selectSpring.duration; easing: selectSpring.easing } }
            }
            Loader {
                id: content
                anchors { left: parent.left; right: parent.right; leftMargin: 14; rightMargin: 14 }
                active: row.kind !== "header"
                sourceComponent: row.kind === "passkey" ? passkeyRow : entryRow
            }
            Component {
                id: entryRow
                EntryRow {
                    model: list.model
                    entry: row.entry
                    favorite: list.model ? list.model.prefs.favorites.indexOf(row.rowID) >= 0 : false
                }
            }
            Component {
                id: passkeyRow
                PasskeyRow { passkey: row.passkey }
            }
            MouseArea {
                anchors.fill: parent
                enabled: row.kind !== "header"
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton) {
                        if (row.kind === "entry") list.openMenu(row.entry, row)
                    } else {
                        rows.forceActiveFocus()
                        list.browser.selection = row.rowID
                    }
                }
            }
        }
    }

    function step(by) {
        if (!browser || !browser.list) return
        const next = browser.list.neighbour(browser.selection, by)
        if (next === browser.selection) return
        browser.selection = next
        rows.positionViewAtIndex(browser.list.rowOf(next), ListView.Contain)
    }

    function openDeleteMenu() {
        if (!browser || !browser.list || browser.selection.length === 0) return
        const at = rows.itemAtIndex(browser.list.rowOf(browser.selection))
        if (!at || at.kind !== "entry") return
        deleteMenu.entry = at.entry
        deleteMenu.popup(at, 40, at.height / 2)
    }

    function openMenu(entry, at) {
        rowMenu.entry = entry
        rowMenu.choices = browser.menu(entry)
        rowMenu.popup(at, 40, at.height / 2)
    }

    Menu {
        id: rowMenu
        objectName: "rowMenu"
        property var entry
        property var choices: []
        Instantiator {
            model: rowMenu.choices
            delegate: MenuItem {
                required property var modelData
                text: modelData.text
                visible: modelData.action !== "divider"
                height: visible ? implicitHeight : 9
                onTriggered: list.browser.act(modelData.action, rowMenu.entry)
            }
            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
        }
        DeleteItemMenu {
            entry: rowMenu.entry
            inVault: list.browser ? list.browser.sectionVault : ""
            model: list.model
            menu: rowMenu
        }
    }

    Menu {
        id: deleteMenu
        objectName: "deleteKeyMenu"
        property var entry
        DeleteItemMenu {
            entry: deleteMenu.entry
            inVault: list.browser ? list.browser.sectionVault : ""
            model: list.model
            menu: deleteMenu
        }
    }

    // The spinner until the first load, then the empty state.
    Spinner {
        objectName: "listSpinner"
        anchors.centerIn: rows
        width: 24
        height: 24
        color: Color.secondary
        visible: list.model ? !list.model.loaded : false
        running: visible
    }
    Column {
        objectName: "emptyState"
        anchors.centerIn: rows
        width: rows.width - 40
        spacing: 8
        visible: list.empty.shown === true
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: list.empty.symbol || ""
            size: 36
            color: Color.tertiary
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: list.empty.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.headline
            color: Color.primary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: text.length > 0
            text: list.empty.text || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.callout
            color: Color.secondary
        }
        Button {
            objectName: "emptyAction"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: (list.empty.action || "").length > 0
            text: list.empty.action === "newItem" ? qsTr("New Item") : qsTr("Show All")
            ButtonStyle.kind: list.empty.action === "newItem" ? ButtonStyle.Brand : ButtonStyle.Outline
            onClicked: {
                if (list.empty.action === "newItem") list.browser.newItemButton()
                else list.browser.showAll()
            }
        }
    }
}
