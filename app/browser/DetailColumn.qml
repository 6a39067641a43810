import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files
import Tambrel.Items
import Tambrel.Browser

// The detail column: the page the window's state picks, each in a Loader
// keyed by its identity text, so a new key builds a new page and no field
// carries over. Pages fade in and out over 0.15 s unless the window says
// the change is not animated.
Rectangle {
    id: column

    property var browser
    readonly property var page: browser ? browser.detail : ({ page: "empty", key: "empty" })
    readonly property string key: page.key
    readonly property bool settled: !fade.running

    color: Color.page

    Loader {
        id: loader
        objectName: "detailPage"
        anchors.fill: parent
        // The key, not the page, decides when the page is built anew.
        property string builtFor
        sourceComponent: null
        opacity: 1
        NumberAnimation on opacity {
            id: fade
            running: false
            from: 0
            to: 1
            duration: 150
            easing.type: Easing.InOutQuad
        }
    }

    function rebuild() {
        if (loader.builtFor === key && loader.item) return;
        loader.sourceComponent = null;
        loader.builtFor = key;
        loader.sourceComponent = ({
            trash: trashPage, bucket: bucketPage, files: filesPage, editor: editorPage, picker: pickerPage,
            item: itemPage, passkey: passkeyPage, empty: emptyPage
        })[page.page] || emptyPage;
        if (browser && browser.animated) fade.restart();
    }
    onKeyChanged: rebuild()
    Component.onCompleted: rebuild()

    Component {
        id: trashPage
        TrashDetail {
            objectName: "trashPage"
            model: column.browser ? column.browser.model : null
            item: column.page.trashed
        }
    }
    Component {
        id: bucketPage
        BucketDetail {
            objectName: "bucketDetail"
            bucketID: column.page.bucketID || ""
            appModel: column.browser ? column.browser.model : null
            place: column.page.place
            onRemoved: column.browser.bucketRemoved()
        }
    }
    Component {
        id: filesPage
        Item { objectName: "filesPage" }
    }
    Component {
        id: editorPage
        ItemEditor {
            objectName: "itemEditor"
            model: column.browser ? column.browser.model : null
            target: column.page.target
            dirty: column.browser.dirty
            onDirtyChanged: column.browser.dirty = dirty
            onSaved: id => column.browser.editorSaved(id)
            onCancel: column.browser.editorCancelled()
        }
    }
    Component {
        id: pickerPage
        NewItemPicker {
            objectName: "newItemPicker"
            onPick: kind => column.browser.pickerPicked(kind)
            onCancel: column.browser.pickerCancelled()
        }
    }
    Component {
        id: itemPage
        ItemDetailView {
            objectName: "itemDetail"
            model: column.browser.model
            entry: column.page.entry
            inVault: column.page.inVault || ""
            readOnly: false
            onEdit: column.browser.itemEdit(entry)
            onDeleted: column.browser.itemDeleted()
            onMoved: id => column.browser.itemMoved(id)
        }
    }
    Component {
        id: passkeyPage
        PasskeyDetailView {
            objectName: "passkeyDetail"
            passkey: column.page.passkey
            model: column.browser.model
            onDeleted: column.browser.itemDeleted()
        }
    }
    Component {
        id: emptyPage
        Item {
            objectName: "noItem"
            Column {
                anchors.centerIn: parent
                spacing: 8
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "lock.rectangle.stack"
                    size: 44
                    color: Color.tertiary
                }
                Text {
                    objectName: "noItemTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("No Item Selected")
                    textFormat: Text.PlainText
                    font: TextStyle.title2
                    color: Color.primary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Select an item to see it here.")
                    textFormat: Text.PlainText
                    font: TextStyle.callout
                    color: Color.secondary
                }
            }
        }
    }
}
