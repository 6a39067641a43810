import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Shell

// The Settings window: as large as its view, titled by the shown tab, but
// never beyond the screen's free area; its pages scroll.
T.ApplicationWindow {
    id: window

    required property QtObject model
    property QtObject settings: SettingsModel
    readonly property rect place: settings.fit(Qt.size(view.implicitWidth, view.implicitHeight),
                                               Qt.rect(Screen.virtualX, Screen.virtualY,
                                                       Screen.desktopAvailableWidth, Screen.desktopAvailableHeight))

    objectName: "settings"
    title: view.title
    width: place.width
    height: place.height
    // Placed in the free area: a window manager's cascade could put its
    // lower part below the screen.
    Component.onCompleted: {
        x = place.x
        y = place.y
    }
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
