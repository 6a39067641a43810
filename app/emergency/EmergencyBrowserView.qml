import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Tambrel
import Tambrel.Kit

// The emergency browser: the toolbar with the section's subtitle and the
// search field, the read-only banner, and three columns (the sidebar, the
// section's items or the bucket's files, and the selected one read-only).
// The state and its rules are the EmergencyBrowser's.
Item {
    id: view

    property QtObject vault
    property QtObject model
    readonly property alias browser: state
    signal close()

    EmergencyBrowser {
        id: state
        objectName: "emergencyBrowser"
        vault: view.vault
        model: view.model
    }

    Component.onCompleted: state.begin()

    // Linux windows have no subtitle: the window takes the title, the
    // toolbar the subtitle.
    Binding {
        target: view.Window.window
        when: view.Window.window !== null
        property: "title"
        value: state.windowTitle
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
                text: state.subtitle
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
                text: state.search
                onTextEdited: state.search = text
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
        owner: state.owner
        onClose: view.close()
    }

    Text {
        id: safety
        objectName: "safetyNumber"
        anchors { left: parent.left; right: parent.right; top: banner.bottom; leftMargin: 14; rightMargin: 14 }
        visible: view.vault && view.vault.safetyNumber.length > 0
        height: visible ? implicitHeight + 8 : 0
        verticalAlignment: Text.AlignVCenter
        text: visible ? qsTr("Safety number: %1").arg(view.vault.safetyNumber) : ""
        textFormat: Text.PlainText
        font: TextStyle.monoBody
        color: Color.secondary
    }
    TextEdit {
        // The number can be selected and copied to compare it.
        anchors.fill: safety
        visible: safety.visible
        readOnly: true
        selectByMouse: true
        text: safety.text
        font: safety.font
        color: "transparent"
        selectionColor: Color.brandTint
        verticalAlignment: TextEdit.AlignVCenter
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
            browser: state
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
            sourceComponent: state.sectionKind === "bucket" ? fileList : itemList
        }
        Loader {
            objectName: "detail"
            C.SplitView.minimumWidth: 420
            C.SplitView.preferredWidth: 560
            C.SplitView.fillWidth: true
            sourceComponent: state.sectionKind === "bucket" ? fileDetail : itemDetail
        }
    }

    Component {
        id: itemList
        EmergencyItemList { browser: state; vault: view.vault; model: view.model }
    }
    Component {
        id: fileList
        EmergencyFileList { browser: state; vault: view.vault }
    }
    Component {
        id: itemDetail
        EmergencyItemDetail { browser: state; vault: view.vault; model: view.model }
    }
    Component {
        id: fileDetail
        EmergencyFileDetail { browser: state; vault: view.vault }
    }
}
