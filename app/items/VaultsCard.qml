import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// Every vault holding the item, with "Remove from This Vault" where it may
// leave one, the add row on editable pages and, for an item in several
// vaults, the footnote that a change reaches all of them.
ColumnLayout {
    id: vaults

    // The page's ItemDetailModel.
    property var detail: null
    readonly property var card: detail ? detail.vaultsCard : ({ rows: [], addRow: false, addEnabled: false,
                                                               addVaults: [], footnote: "" })

    Layout.fillWidth: true
    spacing: 12

    CardHeading {
        text: qsTr("Vaults")
    }
    StartCard {
        objectName: "vaultsPanel"
        Layout.fillWidth: true

        Repeater {
            model: vaults.card.rows
            Item {
                id: row
                required property var modelData
                required property int index
                objectName: "vaultRow"
                Layout.fillWidth: true
                implicitHeight: line.implicitHeight + 18
                readonly property bool removable: modelData.removable

                RowLayout {
                    id: line
                    anchors { left: parent.left; right: parent.right; leftMargin: 14; rightMargin: 14
                              verticalCenter: parent.verticalCenter }
                    spacing: 10
                    VaultIcon {
                        Layout.preferredWidth: 22
                        shared: row.modelData.shared
                        font: TextStyle.body
                        color: Color.secondary
                    }
                    Text {
                        objectName: "vaultTitle"
                        Layout.fillWidth: true
                        Layout.rightMargin: 8
                        text: row.modelData.vault.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: TextStyle.body
                        color: Color.primary
                    }
                    T.Button {
                        id: remove
                        objectName: "removeMenu"
                        visible: row.removable
                        implicitWidth: 28
                        implicitHeight: 24
                        padding: 0
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: qsTr("Remove from This Vault")
                        contentItem: Symbol {
                            name: "ellipsis"
                            size: 15
                            color: Color.secondary
                        }
                        background: Item {}
                        onClicked: removeMenu.popup(remove, 0, remove.height)
                        Menu {
                            id: removeMenu
                            MenuItem {
                                id: removeItem
                                objectName: "removeFromVault"
                                text: qsTr("Remove from This Vault")
                                contentItem: Text {
                                    text: removeItem.text
                                    textFormat: Text.PlainText
                                    font: removeItem.font
                                    verticalAlignment: Text.AlignVCenter
                                    color: removeItem.highlighted ? Color.onBrand : Color.red
                                }
                                onTriggered: vaults.detail.deleteFrom(row.modelData.vault)
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "vaultDivider"
                    visible: row.modelData.divider
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 46 }
                    height: 1
                    color: Color.separator
                }
            }
        }
        T.Button {
            id: add
            objectName: "addToVault"
            visible: vaults.card.addRow
            enabled: vaults.card.addEnabled
            Layout.fillWidth: true
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            leftPadding: 14
            rightPadding: 14
            topPadding: 9
            bottomPadding: 9
            text: qsTr("Add to Vault…")
            Accessible.role: Accessible.ButtonMenu
            Accessible.name: text
            contentItem: Row {
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    size: 14
                    color: add.enabled ? Color.brand : Color.tertiary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: add.text
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: add.enabled ? Color.brand : Color.tertiary
                }
            }
            background: Item {}
            onClicked: addMenu.popup(add, add.leftPadding, add.height)
            Menu {
                id: addMenu
                objectName: "addMenu"
                Instantiator {
                    model: vaults.card.addVaults
                    delegate: MenuItem {
                        required property var modelData
                        text: modelData.title
                        onTriggered: vaults.detail.startAddTo(modelData)
                    }
                    onObjectAdded: (index, object) => addMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => addMenu.removeItem(object)
                }
            }
        }
    }
    Text {
        objectName: "vaultsFootnote"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        visible: text.length > 0
        text: vaults.card.footnote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: TextStyle.caption
        color: Color.secondary
    }
}
