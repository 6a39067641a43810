import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings
import Tambrel.PasswordHealth
import Tambrel.Files
import Tambrel.Browser

// The browser window while unlocked: the toolbar with the search field and
// New Item, three columns (sidebar, the section's middle column, detail),
// the undo banner, and the window's prompts and sheets. The state and its
// rules are the BrowserViewModel's.
Item {
    id: view

    property QtObject model
    readonly property alias browser: browserModel
    readonly property alias discard: discard
    readonly property alias newVault: newVault
    readonly property alias vaultSheet: vaultSheet

    BrowserViewModel {
        id: browserModel
        objectName: "browser"
        model: view.model
    }


    Rectangle {
        id: toolbar
        objectName: "toolbar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 52
        color: Color.textBackground

        RowLayout {
            anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
            spacing: 10
            Item { Layout.fillWidth: true }
            TextField {
                id: searchField
                objectName: "search"
                Layout.preferredWidth: 240
                leftPadding: 28
                placeholderText: qsTr("Search in Tambrel")
                text: browserModel.search
                onTextEdited: browserModel.search = text
                // Escape empties the search; an empty one leaves Escape to others.
                Keys.onEscapePressed: event => {
                    event.accepted = text.length > 0
                    if (event.accepted) browserModel.search = ""
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 9
                    name: "magnifyingglass"
                    size: 14
                    color: Color.secondary
                }
            }
            Button {
                id: newItemButton
                objectName: "newItem"
                text: qsTr("New Item")
                ButtonStyle.kind: ButtonStyle.Plain
                C.ToolTip.visible: hovered
                C.ToolTip.delay: 600
                C.ToolTip.text: qsTr("New Item (Ctrl+N)")
                onClicked: browserModel.newItemButton()
                contentItem: Row {
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "plus"
                        size: 16
                        color: Color.brand
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: newItemButton.text
                        textFormat: Text.PlainText
                        font: newItemButton.font
                        color: Color.brand
                    }
                }
                background: Item {}
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Color.separator
        }
    }

    C.SplitView {
        id: columns
        objectName: "columns"
        anchors { left: parent.left; right: parent.right; top: toolbar.bottom; bottom: parent.bottom }
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: Color.separator
        }

        Sidebar {
            objectName: "sidebar"
            browser: browserModel
            C.SplitView.minimumWidth: 210
            C.SplitView.preferredWidth: 230
            C.SplitView.maximumWidth: 300
        }
        Loader {
            id: middle
            objectName: "middle"
            C.SplitView.minimumWidth: 280
            C.SplitView.preferredWidth: 320
            C.SplitView.maximumWidth: 420
            sourceComponent: {
                switch (browserModel.middle) {
                case "bucket": return bucketAlbums
                case "trash": return trashList
                case "passwordHealth": return passwordHealth
                case "files": return filesStart
                default: return itemList
                }
            }
        }
        DetailColumn {
            objectName: "detail"
            browser: browserModel
            C.SplitView.minimumWidth: 420
            C.SplitView.preferredWidth: 560
            C.SplitView.fillWidth: true
        }
    }

    Component {
        id: itemList
        ItemList { objectName: "itemList"; browser: browserModel }
    }
    Component {
        id: bucketAlbums
        BucketAlbumsList {
            objectName: "bucketAlbums"
            files: browserModel.files
            bucketID: browserModel.section.payload
            place: browserModel.bucketPlace
            onChoosePlace: place => browserModel.bucketPlace = place
        }
    }
    Component {
        id: trashList
        TrashList {
            objectName: "trashList"
            model: view.model
            selected: browserModel.trashSelected
            onSelectedChanged: browserModel.trashSelected = selected
        }
    }
    Component {
        id: passwordHealth
        PasswordHealthView {
            objectName: "passwordHealth"
            model: view.model
            selected: browserModel.selection
            titleInPage: false
            onSelect: id => browserModel.selection = id
        }
    }
    Component {
        id: filesStart
        FilesStart {
            objectName: "filesStart"
            onNewBucket: browserModel.newBucket = true
        }
    }

    FilesWindowParts {
        newBucket: browserModel.newBucket
        sharedWithMe: browserModel.sharedWithMe
        onCreated: bucketID => browserModel.bucketCreated(bucketID)
        onOpenAccount: browserModel.openAccount()
        model: view.model
        undoBanner: itemUndo
        onNewBucketClosed: browserModel.newBucket = false
        onSharedWithMeClosed: browserModel.sharedWithMe = false
    }

    UndoBanner {
        id: itemUndo
        model: view.model
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
    }

    // "Discard your changes?" while the guard holds an action.
    Dialog {
        id: discard
        objectName: "discard"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        visible: browserModel.confirmDiscard
        closePolicy: T.Popup.CloseOnEscape
        title: qsTr("Discard your changes?")
        defaultButton: discardChanges
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "keepEditing"
                text: qsTr("Keep Editing")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                id: discardChanges
                objectName: "discardChanges"
                text: qsTr("Discard Changes")
                ButtonStyle.kind: ButtonStyle.Danger
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: browserModel.discardChanges()
            }
        }
        // Escape, or Keep Editing.
        onClosed: if (browserModel.confirmDiscard) browserModel.keepEditing()
    }

    Dialog {
        id: newVault
        objectName: "newVault"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        visible: browserModel.namingVault
        closePolicy: T.Popup.CloseOnEscape
        title: qsTr("New Vault")
        ColumnLayout {
            width: parent.width
            spacing: 12
            Text {
                objectName: "vaultMessage"
                Layout.fillWidth: true
                text: browserModel.vaultMessage
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: TextStyle.callout
                color: Color.secondary
            }
            TextField {
                objectName: "vaultName"
                Layout.fillWidth: true
                placeholderText: qsTr("Name")
                text: browserModel.vaultName
                focus: true
                onTextEdited: browserModel.vaultName = text
                onAccepted: browserModel.createVault()
            }
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "cancelVault"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "createVault"
                text: qsTr("Create")
                ButtonStyle.kind: ButtonStyle.Brand
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: browserModel.createVault()
            }
        }
        onClosed: browserModel.namingVault = false
    }

    // One vault's settings, 520 by 620, while settingsVault holds an id; its
    // developer pages are pushed onto the sheet's own stack. A secret shown
    // once keeps the sheet open on Escape until it is copied.
    T.Popup {
        id: vaultSheet
        objectName: "vaultSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 520
        height: 620
        modal: true
        focus: true
        visible: browserModel.settingsVault.length > 0
        readonly property Item page: sheetLoader.item ? sheetLoader.item.currentItem : null
        readonly property bool guarded: page !== null && page.secretSheet !== undefined && page.secretSheet.guarding === true
        closePolicy: guarded ? T.Popup.NoAutoClose : T.Popup.CloseOnEscape
        background: ContinuousRect {
            radius: 12
            color: Color.page
            borderWidth: 1
            borderColor: Color.separator
        }
        T.Overlay.modal: Rectangle { color: Kit.faded("black", 0.3) }
        contentItem: Item {
            Loader {
                id: sheetLoader
                anchors { left: parent.left; right: parent.right; top: parent.top; bottom: sheetBar.top }
                clip: true
                active: vaultSheet.visible
                sourceComponent: C.StackView {
                    id: sheetStack
                    objectName: "vaultSheetStack"
                    initialItem: VaultSettingsView {
                        objectName: "vaultSettings"
                        model: view.model
                        browser: browserModel
                        vaultID: browserModel.settingsVault
                        onDismiss: browserModel.settingsVault = ""
                    }
                }
            }
            Item {
                id: sheetBar
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 52
                Button {
                    objectName: "vaultSheetBack"
                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                    visible: sheetLoader.item !== null && sheetLoader.item.depth > 1
                    icon.name: "chevron.left"
                    text: sheetLoader.item !== null && sheetLoader.item.depth > 1 ? qsTr("Vault Settings") : ""
                    onClicked: sheetLoader.item.pop()
                }
                Button {
                    objectName: "vaultSettingsDone"
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    text: qsTr("Done")
                    ButtonStyle.kind: ButtonStyle.Brand
                    onClicked: browserModel.settingsVault = ""
                }
            }
        }
        onClosed: browserModel.settingsVault = ""
    }

    // The window's one Ctrl+Z: the newest banner that offers an undo takes
    // it. A focused text field keeps it for its own undo.
    Shortcut {
        objectName: "undoShortcut"
        sequence: "Ctrl+Z"
        context: Qt.WindowShortcut
        enabled: UndoShortcuts.active
        onActivated: UndoShortcuts.trigger()
    }

    Component.onCompleted: browserModel.windowShown()
}
