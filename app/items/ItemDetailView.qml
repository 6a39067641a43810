import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Qr
import Tambrel.Teams
import Tambrel.Items

// The read view of one item: where it is filed, its name and kind, its
// field cards, the vaults that hold it and when it was last edited, with
// Edit (Ctrl+E), the More menu and the sheets they open. Read-only in the
// emergency vault window: no favourite, Edit, Reference card, versions
// button or recent-use record.
DetailPage {
    id: view

    property var model: null
    property var entry
    property string inVault
    property bool readOnly
    readonly property alias detail: detailModel
    signal edit()
    signal deleted()
    signal moved(string id)

    ItemDetailModel {
        id: detailModel
        model: view.model
        entry: view.entry
        inVault: view.inVault
        readOnly: view.readOnly
        onDeleted: view.deleted()
        onMoved: copyID => view.moved(copyID)
    }
    // On screen once every input is set.
    Component.onCompleted: detailModel.shown = true

    Shortcut {
        sequence: "Ctrl+E"
        context: Qt.WindowShortcut
        enabled: !view.readOnly && view.visible
        onActivated: view.edit()
    }

    RowLayout {
        objectName: "topBar"
        Layout.fillWidth: true
        spacing: 8

        Row {
            objectName: "placeLabel"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 5
            Accessible.role: Accessible.StaticText
            Accessible.name: place.text
            VaultIcon {
                anchors.verticalCenter: parent.verticalCenter
                shared: detailModel.hereShared
                font: TextStyle.callout
                color: Color.secondary
            }
            Text {
                id: place
                objectName: "place"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - x)
                text: view.entry ? view.entry.place : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.callout
                color: Color.secondary
            }
        }
        // The star: whether the item is a favourite, and the toggle.
        Button {
            id: favorite
            objectName: "favoriteButton"
            visible: !view.readOnly
            readonly property bool on: view.model && view.entry ? view.model.prefs.favorites.indexOf(view.entry.id) >= 0
                                                                : false
            ButtonStyle.kind: ButtonStyle.Icon
            icon.name: on ? "star.fill" : "star"
            Accessible.name: on ? qsTr("Remove from Favorites") : qsTr("Add to Favorites")
            C.ToolTip.text: Accessible.name
            C.ToolTip.visible: hovered
            C.ToolTip.delay: 600
            contentItem: Item {
                implicitWidth: 26
                implicitHeight: 26
                Symbol {
                    id: star
                    objectName: "star"
                    anchors.centerIn: parent
                    name: favorite.icon.name
                    size: 14
                    color: favorite.on ? Color.yellow : Color.secondary
                }
            }
            // A short bounce each time the state changes.
            onOnChanged: bounce.restart()
            SequentialAnimation {
                id: bounce
                NumberAnimation { target: star; property: "scale"; to: 1.25; duration: 110; easing.type: Easing.OutQuad }
                NumberAnimation { target: star; property: "scale"; to: 1; duration: 220; easing.type: Easing.OutBack }
            }
            onClicked: if (view.model && view.entry) view.model.prefs.toggleFavorite(view.entry.id)
        }
        Button {
            objectName: "editButton"
            visible: !view.readOnly
            text: qsTr("Edit")
            ButtonStyle.kind: ButtonStyle.Outline
            C.ToolTip.text: qsTr("Edit (Ctrl+E)")
            C.ToolTip.visible: hovered
            C.ToolTip.delay: 600
            onClicked: view.edit()
        }
        // Borderless, no menu indicator, at its ideal size.
        T.Button {
            id: more
            objectName: "more"
            implicitWidth: 26
            implicitHeight: 26
            padding: 0
            Accessible.role: Accessible.ButtonMenu
            Accessible.name: qsTr("More")
            C.ToolTip.text: qsTr("More")
            C.ToolTip.visible: hovered
            C.ToolTip.delay: 600
            contentItem: Symbol {
                name: "ellipsis.circle"
                size: 18
                color: more.down ? Color.primary : Color.secondary
            }
            background: null
            onClicked: moreMenu.popup(more, 0, more.height)
            MoreMenu {
                id: moreMenu
                objectName: "moreMenu"
                detail: detailModel
                copied: id => fieldCards.showCopied(id)
            }
        }
    }

    RowLayout {
        objectName: "header"
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 2
        spacing: 14

        // The kit's avatar reads the entry through C++ at once: built only
        // once there is one.
        Loader {
            objectName: "avatar"
            active: view.entry !== undefined && view.entry !== null
            sourceComponent: ItemAvatar {
                entry: view.entry
                size: 60
            }
        }
        // A plain column: its wrapped name takes the height of the width
        // it is given, which a nested layout would settle too early.
        Column {
            Layout.fillWidth: true
            spacing: 3
            Text {
                objectName: "itemName"
                width: parent.width
                text: detailModel.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: TextStyle.title2.family
                font.pixelSize: TextStyle.title2.pixelSize
                font.bold: true
                color: Color.primary
            }
            Text {
                objectName: "kindLabel"
                text: detailModel.kindLabel
                textFormat: Text.PlainText
                font: TextStyle.body
                color: Color.secondary
            }
        }
    }

    // The field cards: the main card, then the Reference, Website,
    // custom-field and Notes cards, with the page's rating and key facts.
    DetailCardsView {
        id: fieldCards
        objectName: "fieldCards"
        Layout.fillWidth: true
        entry: view.entry
        readOnly: view.readOnly
        strength: detailModel.strength
        ssh: detailModel.ssh
        // "Show QR Code" presents the page's sheet and is ready again.
        onShowingQRChanged: if (showingQR) {
            detailModel.showingQR = true;
            showingQR = false;
        }
    }

    VaultsCard {
        objectName: "vaultsCard"
        Layout.fillWidth: true
        detail: detailModel
    }

    ColumnLayout {
        objectName: "footer"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        spacing: 4

        Text {
            objectName: "lastEdited"
            visible: text.length > 0
            text: detailModel.lastEdited
            textFormat: Text.PlainText
            font: TextStyle.caption
            color: Color.tertiary
        }
        T.Button {
            id: versions
            objectName: "earlierVersions"
            visible: detailModel.earlierVersions > 0
            text: detailModel.earlierVersionsLabel
            padding: 0
            implicitWidth: contentItem.implicitWidth
            implicitHeight: contentItem.implicitHeight
            contentItem: Text {
                text: versions.text
                textFormat: Text.PlainText
                font.family: TextStyle.caption.family
                font.pixelSize: TextStyle.caption.pixelSize
                font.underline: true
                color: versions.down ? Color.secondary : Color.tertiary
            }
            background: null
            onClicked: detailModel.history = true
        }
    }

    HistorySheet {
        objectName: "historySheet"
        model: view.model
        entry: view.entry
        presented: detailModel.history
        onDismissed: detailModel.history = false
    }
    ShareLinkSheet {
        objectName: "shareLinkSheet"
        model: view.model
        target: view.entry ? ShareTargets.item(view.entry) : null
        visible: detailModel.sharing
        onClosed: detailModel.sharing = false
    }
    SharingHistorySheet {
        objectName: "sharingHistorySheet"
        model: view.model
        target: view.entry ? ShareTargets.item(view.entry) : null
        visible: detailModel.sharingHistory
        onClosed: detailModel.sharingHistory = false
    }
    WifiQRSheet {
        objectName: "wifiQRSheet"
        entry: view.entry
        presented: detailModel.showingQR
        onDismissed: detailModel.showingQR = false
    }
    DeleteDialog {
        objectName: "deleteDialog"
        detail: detailModel
        presented: detailModel.askDelete
        onDismissed: detailModel.askDelete = false
    }
}
