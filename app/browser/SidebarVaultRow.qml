import QtQuick
import Tambrel.Browser

// One vault's sidebar row, or its rename field while the window renames
// that vault.
Loader {
    id: vaultRow

    required property var modelData
    property var side
    property var browser
    property var menu
    readonly property var vault: modelData.vault
    readonly property bool renaming: browser !== undefined && browser !== null && browser.renamingVault === vault.id

    objectName: "vault:" + vault.id
    width: parent ? parent.width : 0
    sourceComponent: renaming ? renameField : vaultButton

    Component {
        id: vaultButton
        SidebarRow {
            id: button
            objectName: "vaultRow"
            label: vaultRow.vault.title
            vault: vaultRow.vault
            on: vaultRow.side.current === "vault:" + vaultRow.vault.id
            count: vaultRow.modelData.count
            onAction: vaultRow.side.chooseVault(vaultRow.vault.id)
            onDoubleClicked: vaultRow.side.startRename(vaultRow.vault.id)
            onMenuRequested: (x, y) => vaultRow.menu.openFor(vaultRow.modelData, button, x, y)
        }
    }
    Component {
        id: renameField
        SidebarRenameField {
            objectName: "renameField"
            vault: vaultRow.vault
            name: vaultRow.vault.title
            onDone: value => vaultRow.side.finishRename(vaultRow.vault.id, value)
        }
    }
}
