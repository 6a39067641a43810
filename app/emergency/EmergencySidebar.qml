import QtQuick
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Browser
import Tambrel.Emergency

// The emergency browser's sidebar: All Items, the owner's vaults, and the
// buckets under "Files" with the progress or the note below them.
Rectangle {
    id: sidebar

    property QtObject browser
    property QtObject vault

    color: Color.page

    function countOf(n) {
        return n > 0 ? n : undefined
    }

    C.ScrollView {
        anchors.fill: parent
        C.ScrollBar.vertical.policy: C.ScrollBar.AlwaysOff
        C.ScrollBar.horizontal.policy: C.ScrollBar.AlwaysOff
        contentWidth: availableWidth

        Column {
            id: rows
            x: 10
            y: 8
            width: sidebar.width - 20
            spacing: 1

            SidebarRow {
                objectName: "allRow"
                width: rows.width
                label: qsTr("All Items")
                symbol: "square.grid.2x2"
                on: sidebar.browser.sectionKind === "all"
                count: sidebar.countOf(sidebar.vault ? sidebar.vault.entryCount : 0)
                onAction: sidebar.browser.choose("all", "")
            }
            SidebarHeading {
                objectName: "vaultsHeading"
                width: rows.width
                visible: sidebar.vault && sidebar.vault.vaults.length > 0
                title: qsTr("Vaults")
            }
            Repeater {
                model: sidebar.vault ? sidebar.vault.vaults : []
                SidebarRow {
                    required property var modelData
                    objectName: "vaultRow"
                    width: rows.width
                    label: modelData.title
                    symbol: "folder"
                    vault: modelData
                    on: sidebar.browser.sectionKind === "vault" && sidebar.browser.sectionID === modelData.id
                    count: sidebar.countOf(modelData.count)
                    onAction: sidebar.browser.choose("vault", modelData.id)
                }
            }
            SidebarHeading {
                objectName: "filesHeading"
                width: rows.width
                title: qsTr("Files")
            }
            Repeater {
                model: sidebar.vault ? sidebar.vault.buckets : []
                SidebarRow {
                    required property var modelData
                    objectName: "bucketRow"
                    width: rows.width
                    label: modelData.title
                    symbol: "cloud"
                    on: sidebar.browser.sectionKind === "bucket" && sidebar.browser.sectionID === modelData.id
                    count: sidebar.countOf(modelData.files.length)
                    onAction: sidebar.browser.choose("bucket", modelData.id)
                }
            }
            Item {
                width: rows.width
                height: filesSpinner.visible ? 24 : 0
                visible: filesSpinner.visible
                Spinner {
                    id: filesSpinner
                    objectName: "filesSpinner"
                    x: 8
                    y: 4
                    width: 16
                    height: 16
                    color: Color.secondary
                    visible: sidebar.vault ? !sidebar.vault.filesLoaded : false
                    running: visible
                }
            }
            Text {
                objectName: "filesNote"
                x: 8
                width: rows.width - 16
                topPadding: 4
                visible: sidebar.vault && sidebar.vault.filesLoaded && text.length > 0
                text: sidebar.browser.filesNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.caption
                color: Color.secondary
            }
            Item { width: 1; height: 10 }
        }
    }
}
