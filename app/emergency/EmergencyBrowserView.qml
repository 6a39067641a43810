import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Emergency

// The emergency browser: the toolbar with the section's subtitle and the
// search field, the read-only banner, and three columns (the sidebar, the
// section's items or the bucket's files, and the selected one read-only).
// The state and its rules are the EmergencyBrowser's.
Item {
    id: view

    property QtObject vault
    property QtObject model
    readonly property alias browser: browserState
    signal close()

    EmergencyBrowser {
        id: browserState
        objectName: "emergencyBrowser"
        vault: view.vault
        model: view.model
    }

    Component.onCompleted: browserState.begin()

    // Linux windows have no subtitle: the window takes the title, the
    // toolbar the subtitle.
    Binding {
        target: view.Window.window
        when: view.Window.window !== null
        property: "title"
        value: browserState.windowTitle
    }

    Rectangle {
        id: toolbar
        objectName: "toolbar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 52
        color: Color.textBackground

        RowLayout {
            anchors { fill: parent; leftMargin: 16; rightMargin: 12 }
            spacing: 10
            Text {
                objectName: "subtitle"
                Layout.fillWidth: true
                text: browserState.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.headline
                color: Color.primary
            }
            TextField {
                id: searchField
                objectName: "search"
                Layout.preferredWidth: 240
                leftPadding: 28
                placeholderText: qsTr("Search")
                text: browserState.search
                onTextEdited: browserState.search = text
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 9
                    name: "magnifyingglass"
                    size: 14
                    color: Color.secondary
                }
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Color.separator
        }
    }

    EmergencyBanner {
        id: banner
        objectName: "banner"
        anchors { left: parent.left; right: parent.right; top: toolbar.bottom }
        owner: browserState.owner
        onClose: view.close()
    }

    Item {
        id: safety
        objectName: "safetyLine"
        anchors { left: parent.left; right: parent.right; top: banner.bottom }
        visible: view.vault !== null && view.vault.safetyNumber.length > 0
        height: visible ? safetyText.implicitHeight + 10 : 0
        // Selectable, so the number can be copied to compare it.
        TextEdit {
            id: safetyText
            objectName: "safetyNumber"
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 14; rightMargin: 14 }
            readOnly: true
            selectByMouse: true
            text: safety.visible ? qsTr("Safety number: %1").arg(view.vault.safetyNumber) : ""
            textFormat: TextEdit.PlainText
            font: TextStyle.monoBody
            color: Color.secondary
            selectionColor: Color.brandTint
            selectedTextColor: Color.primary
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
        anchors { left: parent.left; right: parent.right; top: safety.bottom; bottom: parent.bottom }
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: Color.separator
        }

        EmergencySidebar {
            objectName: "sidebar"
            browser: browserState
            vault: view.vault
            C.SplitView.minimumWidth: 210
            C.SplitView.preferredWidth: 230
            C.SplitView.maximumWidth: 300
        }
        Loader {
            objectName: "middle"
            C.SplitView.minimumWidth: 280
            C.SplitView.preferredWidth: 320
            C.SplitView.maximumWidth: 420
            sourceComponent: browserState.sectionKind === "bucket" ? fileList : itemList
        }
        Loader {
            objectName: "detail"
            C.SplitView.minimumWidth: 420
            C.SplitView.preferredWidth: 560
            C.SplitView.fillWidth: true
            sourceComponent: browserState.sectionKind === "bucket" ? fileDetail : itemDetail
        }
    }

    Component {
        id: itemList
        EmergencyItemList { browser: browserState; vault: view.vault; model: view.model }
    }
    Component {
        id: fileList
        EmergencyFileList { browser: browserState; vault: view.vault }
    }
    Component {
        id: itemDetail
        EmergencyItemDetail { browser: browserState; vault: view.vault; model: view.model }
    }
    Component {
        id: fileDetail
        EmergencyFileDetail { browser: browserState; vault: view.vault }
    }
}
