import QtQuick
import QtQuick.Templates as T
import Tambrel
import Tambrel.Kit

// The Settings window: as large as its view, titled by the shown tab.
T.ApplicationWindow {
    id: window

    required property QtObject model
    property QtObject settings: SettingsModel

    objectName: "settings"
    title: view.title
    width: view.implicitWidth
    height: view.implicitHeight
    color: Color.page
    palette.highlight: Color.brand

    SettingsView {
        id: view
        objectName: "settingsView"
        anchors.fill: parent
        model: window.model
        settings: window.settings
    }
}
