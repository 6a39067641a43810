import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items
import Tambrel.Emergency

// The selected item, read-only: the ordinary item page without its
// writing actions; "No Item Selected" once loaded without a selection.
Rectangle {
    id: itemColumn

    property QtObject browser
    property QtObject vault
    property QtObject model
    readonly property var entry: browser.selected.length > 0 ? browser.entry(browser.selected) : undefined
    readonly property bool hasEntry: entry !== undefined && entry !== null

    color: Color.page

    Loader {
        id: page
        objectName: "itemPage"
        anchors.fill: parent
        // One page per item: another selection replaces it.
        property string shownID: itemColumn.hasEntry ? itemColumn.entry.id : ""
        readonly property bool settled: !fade.running
        onShownIDChanged: {
            active = false
            active = shownID.length > 0
            opacity = 0
            fade.restart()
        }
        active: shownID.length > 0
        sourceComponent: ItemDetailView {
            objectName: "itemDetail"
            model: itemColumn.model
            entry: itemColumn.entry
            inVault: itemColumn.browser && itemColumn.browser.sectionKind === "vault" ? itemColumn.browser.sectionID : ""
            readOnly: true
        }
        NumberAnimation {
            id: fade
            target: page
            property: "opacity"
            to: 1
            duration: 150
            easing.type: Easing.InOutQuad
        }
    }

    Unavailable {
        objectName: "noItem"
        anchors.centerIn: parent
        width: parent.width
        visible: !itemColumn.hasEntry && itemColumn.vault && itemColumn.vault.loaded && itemColumn.vault.problem.length === 0
        symbol: "lock.rectangle.stack"
        title: qsTr("No Item Selected")
        description: qsTr("Select an item to see it here.")
    }
}
