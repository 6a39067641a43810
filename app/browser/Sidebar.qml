import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams
import Tambrel.Browser

// The browser window's first column: the workspace switcher, the sections
// (fixed rows, vaults, team groups, Recently Deleted, buckets, the Travel
// Mode note) and the footer with Lock, the sync state and Settings. The
// rows, badges and actions are the SidebarModel's.
Rectangle {
    id: sidebar

    property var browser
    readonly property alias side: sidebarModel
    readonly property alias vaultMenu: vaultMenu
    readonly property alias filesMenu: filesMenu

    color: Color.page
    implicitWidth: 230

    SidebarModel {
        id: sidebarModel
        objectName: "sidebarModel"
        browser: sidebar.browser
    }

    // A press on the column's background takes the focus too, so that it
    // commits an open rename field.
    MouseArea {
        anchors.fill: parent
        onPressed: mouse => {
            sidebar.forceActiveFocus(Qt.MouseFocusReason)
            mouse.accepted = false
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        WorkspaceMenu {
            objectName: "workspaceMenu"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 8
            Layout.bottomMargin: 6
            model: sidebar.browser ? sidebar.browser.model : null
        }

        Flickable {
            id: scroller
            objectName: "sections"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: sections.implicitHeight + 10
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: sections
                x: 10
                width: scroller.width - 20
                spacing: 1

                SidebarRow {
                    objectName: "row:all"
                    label: qsTr("All Items")
                    symbol: "square.grid.2x2"
                    on: sidebarModel.current === "all"
                    count: sidebarModel.allCount
                    onAction: sidebarModel.chooseSection("all")
                }
                SidebarRow {
                    objectName: "row:favorites"
                    label: qsTr("Favorites")
                    symbol: "star"
                    on: sidebarModel.current === "favorites"
                    count: sidebarModel.favoritesCount
                    onAction: sidebarModel.chooseSection("favorites")
                }
                SidebarRow {
                    objectName: "row:passwordHealth"
                    label: qsTr("Password Health")
                    symbol: "shield.lefthalf.filled"
                    on: sidebarModel.current === "passwordHealth"
                    count: sidebarModel.healthCount
                    strong: true
                    onAction: sidebarModel.chooseSection("passwordHealth")
                }

                SidebarHeading {
                    objectName: "vaultHeading"
                    title: sidebarModel.vaultHeading
                    SidebarPlus {
                        objectName: "newVaultPlus"
                        help: qsTr("New Vault")
                        onClicked: sidebarModel.newVault()
                    }
                }
                Repeater {
                    objectName: "vaults"
                    model: sidebarModel.vaultRows
                    delegate: SidebarVaultRow { side: sidebarModel; browser: sidebar.browser; menu: vaultMenu }
                }
                Repeater {
                    objectName: "groups"
                    model: sidebarModel.groups
                    delegate: Column {
                        id: group
                        required property var modelData
                        objectName: "group:" + modelData.id
                        width: sections.width
                        spacing: 1
                        SidebarHeading {
                            objectName: "groupHeading"
                            title: group.modelData.title
                        }
                        Repeater {
                            model: group.modelData.rows
                            delegate: SidebarVaultRow { side: sidebarModel; browser: sidebar.browser; menu: vaultMenu }
                        }
                    }
                }

                SidebarRow {
                    objectName: "row:trash"
                    label: qsTr("Recently Deleted")
                    symbol: "trash"
                    on: sidebarModel.current === "trash"
                    onAction: sidebarModel.chooseSection("trash")
                }

                SidebarHeading {
                    objectName: "filesHeading"
                    title: qsTr("Files")
                    T.AbstractButton {
                        id: filesPlus
                        objectName: "filesPlus"
                        implicitWidth: 18
                        implicitHeight: 18
                        hoverEnabled: true
                        Accessible.name: qsTr("New Bucket")
                        C.ToolTip.text: qsTr("New Bucket")
                        C.ToolTip.visible: hovered
                        C.ToolTip.delay: 600
                        contentItem: SidebarPlusLabel {}
                        background: Item {}
                        onClicked: filesMenu.popup(filesPlus, 0, filesPlus.height)
                    }
                }
                Repeater {
                    objectName: "buckets"
                    model: sidebarModel.buckets
                    delegate: SidebarRow {
                        required property var modelData
                        objectName: "bucket:" + modelData.id
                        label: modelData.name
                        symbol: modelData.symbol
                        on: sidebarModel.current === "bucket:" + modelData.id
                        onAction: sidebarModel.chooseBucket(modelData.id)
                    }
                }

                Item {
                    objectName: "travelNote"
                    visible: sidebarModel.traveling
                    width: sections.width
                    height: visible ? travelLine.implicitHeight + 12 : 0
                    Row {
                        id: travelLine
                        x: 8
                        y: 12
                        spacing: 6
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "suitcase"
                            size: 14
                            color: Color.secondary
                        }
                        Text {
                            objectName: "travelText"
                            text: qsTr("Travel Mode is on")
                            textFormat: Text.PlainText
                            font: TextStyle.callout
                            color: Color.secondary
                        }
                    }
                    HoverHandler { id: travelHover }
                    C.ToolTip.text: sidebarModel.travelHelp
                    C.ToolTip.visible: travelHover.hovered
                    C.ToolTip.delay: 600
                }
            }
        }

        RowLayout {
            id: footer
            objectName: "footer"
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 14

            T.AbstractButton {
                id: lockButton
                objectName: "lockButton"
                hoverEnabled: true
                text: qsTr("Lock")
                Accessible.name: text
                C.ToolTip.text: qsTr("Lock Tambrel (Ctrl+Shift+L)")
                C.ToolTip.visible: hovered
                C.ToolTip.delay: 600
                implicitWidth: contentItem.implicitWidth
                implicitHeight: contentItem.implicitHeight
                contentItem: Row {
                    spacing: 5
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lock"
                        size: 14
                        color: Color.secondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: lockButton.text
                        textFormat: Text.PlainText
                        font: TextStyle.callout
                        color: Color.secondary
                    }
                }
                background: Item {}
                onClicked: sidebarModel.lock()
            }
            Item { Layout.fillWidth: true }
            T.AbstractButton {
                id: syncButton
                objectName: "syncButton"
                hoverEnabled: true
                Accessible.name: sidebarModel.syncHelp
                C.ToolTip.text: sidebarModel.syncHelp
                C.ToolTip.visible: hovered
                C.ToolTip.delay: 600
                implicitWidth: 18
                implicitHeight: 18
                contentItem: Symbol {
                    id: syncSymbol
                    objectName: "syncSymbol"
                    name: sidebarModel.syncSymbol
                    size: 16
                    color: Color.secondary
                    // The pulse while syncing.
                    SequentialAnimation on opacity {
                        running: sidebarModel.syncing
                        loops: Animation.Infinite
                        onRunningChanged: if (!running) syncSymbol.opacity = 1
                        NumberAnimation { to: 0.35; duration: 600; easing.type: Easing.InOutQuad }
                        NumberAnimation { to: 1; duration: 600; easing.type: Easing.InOutQuad }
                    }
                }
                background: Item {}
                onClicked: sidebarModel.syncButton()
            }
            T.AbstractButton {
                id: settingsButton
                objectName: "settingsButton"
                hoverEnabled: true
                Accessible.name: qsTr("Settings")
                C.ToolTip.text: qsTr("Settings (Ctrl+,)")
                C.ToolTip.visible: hovered
                C.ToolTip.delay: 600
                implicitWidth: 18
                implicitHeight: 18
                contentItem: Symbol {
                    name: "gearshape"
                    size: 16
                    color: Color.secondary
                }
                background: Item {}
                onClicked: sidebarModel.settingsButton()
            }
        }
    }

    // A vault row's context menu.
    Menu {
        id: vaultMenu
        objectName: "vaultMenu"
        property var row: ({})
        function openFor(row, item, x, y) {
            vaultMenu.row = row
            popup(item, x, y)
        }
        MenuItem {
            objectName: "renameVault"
            text: qsTr("Rename")
            visible: vaultMenu.row.canRename === true
            onTriggered: sidebarModel.startRename(vaultMenu.row.vault.id)
        }
        MenuItem {
            objectName: "vaultSettingsItem"
            text: qsTr("Vault Settings…")
            onTriggered: sidebarModel.openSettings(vaultMenu.row.vault.id)
        }
    }

    // The Files heading's plus menu.
    Menu {
        id: filesMenu
        objectName: "filesMenu"
        MenuItem {
            objectName: "newBucketItem"
            text: qsTr("New Bucket…")
            onTriggered: sidebar.browser.newBucket = true
        }
        MenuItem {
            objectName: "sharedWithMeItem"
            text: qsTr("Shared with Me…")
            visible: sidebarModel.signedIn
            onTriggered: sidebar.browser.sharedWithMe = true
        }
    }

    Component.onCompleted: sidebarModel.appeared()
}
