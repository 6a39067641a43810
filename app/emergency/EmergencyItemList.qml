import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Emergency

// The section's items grouped by initial, under the filter chips, with
// the state view over them; each row's menu copies the value or username.
Rectangle {
    id: list

    property QtObject browser
    property QtObject vault
    property QtObject model
    // What stands over the list, by precedence.
    readonly property string shows: {
        if (!vault || !vault.loaded) return "loading"
        if (vault.problem.length > 0) return "problem"
        if (browser.shown.length > 0) return ""
        if (browser.search.length > 0) return "search"
        if (!browser.filter.equals(ItemKit.allFilter())) return "category"
        return "empty"
    }

    color: Color.textBackground

    Rectangle {
        id: filterBar
        objectName: "filterBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: chips.implicitHeight + 16
        color: Color.textBackground
        FilterChips {
            id: chips
            objectName: "chips"
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
            model: list.model
            showFavorites: false
            entries: list.browser.sectionEntries
            filter: list.browser.filter
            onFilterChanged: list.browser.filter = filter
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
        anchors { left: parent.left; right: parent.right; top: filterBar.bottom; bottom: parent.bottom }
        clip: true
        focus: true
        // Groups by position, so headings that repeat stay apart.
        model: list.browser.groups
        delegate: Column {
            id: group
            required property var modelData
            required property int index
            width: rows.width
            Text {
                objectName: "groupHeading"
                x: 16
                topPadding: 6
                bottomPadding: 2
                text: group.modelData.title
                textFormat: Text.PlainText
                font.pixelSize: TextStyle.caption.pixelSize
                font.weight: Font.DemiBold
                color: Color.secondary
            }
            Repeater {
                model: group.modelData.items
                Item {
                    id: row
                    required property var modelData
                    readonly property bool selected: list.browser.selected === modelData.id
                    objectName: "itemRow"
                    width: rows.width
                    height: entryRow.implicitHeight
                    ContinuousRect {
                        anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                        radius: 8
                        color: row.selected ? Color.brandTint : "transparent"
                    }
                    EntryRow {
                        id: entryRow
                        anchors { left: parent.left; right: parent.right; leftMargin: 10; rightMargin: 10 }
                        model: list.model
                        entry: row.modelData
                        favorite: false
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: mouse => {
                            if (mouse.button === Qt.RightButton) {
                                copyMenu.entry = row.modelData
                                copyMenu.choices = list.browser.copyMenu(row.modelData)
                                if (copyMenu.choices.length > 0) copyMenu.popup()
                            } else {
                                rows.forceActiveFocus()
                                list.browser.selected = row.modelData.id
                            }
                        }
                    }
                }
            }
        }
    }

    Menu {
        id: copyMenu
        objectName: "copyMenu"
        property var entry
        property var choices: []
        Instantiator {
            model: copyMenu.choices
            delegate: MenuItem {
                required property var modelData
                text: modelData.label
                onTriggered: list.browser.copy(modelData.text)
            }
            onObjectAdded: (index, object) => copyMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => copyMenu.removeItem(object)
        }
    }

    Spinner {
        objectName: "listSpinner"
        anchors.centerIn: rows
        width: 24
        height: 24
        color: Color.secondary
        visible: list.shows === "loading"
        running: visible
    }
    Unavailable {
        objectName: "listState"
        anchors.centerIn: rows
        width: rows.width
        visible: list.shows.length > 0 && list.shows !== "loading"
        symbol: list.shows === "problem" ? "exclamationmark.triangle"
              : list.shows === "search" ? "magnifyingglass" : "tray"
        title: list.shows === "problem" ? qsTr("Can't Open Their Vault")
             : list.shows === "search" ? qsTr("No Results for \u201c%1\u201d").arg(list.browser.search)
             : list.shows === "category" ? qsTr("Nothing in This Category")
             : qsTr("No items")
        description: list.shows === "problem" ? list.vault.problem
                   : list.shows === "search" ? qsTr("Check the spelling or try a new search.") : ""
        action: list.shows === "category" ? qsTr("Show All") : ""
        onActed: {
            list.browser.filter = ItemKit.allFilter()
            showAll.restart()
        }
    }
    // The whole list comes in with the spring once Show All is pressed.
    Spring { id: spring; response: 0.2; dampingFraction: 0.85 }
    NumberAnimation {
        id: showAll
        objectName: "showAllSpring"
        target: rows
        property: "opacity"
        from: 0
        to: 1
        duration: spring.duration
        easing: spring.easing
    }
}
