import QtQuick
import Tambrel
import Tambrel.Kit

// The selected item, read-only: the ordinary item page without its
// writing actions; "No Item Selected" once loaded without a selection.
Rectangle {
    id: detail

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
        property string shownID: detail.hasEntry ? detail.entry.id : ""
        onShownIDChanged: {
            active = false
            active = shownID.length > 0
            opacity = 0
            fade.restart()
        }
        active: shownID.length > 0
        sourceComponent: ItemDetailView {
            objectName: "itemDetail"
            model: detail.model
            entry: detail.entry
            inVault: detail.browser.sectionKind === "vault" ? detail.browser.sectionID : ""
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
        visible: !detail.hasEntry && detail.vault && detail.vault.loaded && detail.vault.problem.length === 0
        symbol: "lock.rectangle.stack"
        title: qsTr("No Item Selected")
        description: qsTr("Select an item to see it here.")
    }
}
