import QtQuick
import Tambrel.DeviceLinking

// Waits for the link requests of computers signed in to the same account
// while the unlocked browser is on screen, and raises a sheet for each new
// one. Made and dropped with the browser, so a lock ends it.
Item {
    id: watcher

    readonly property string name: "linkRequestWatcher()"
    property QtObject model
    readonly property alias watch: watch
    readonly property alias sheet: sheetLoader.item

    LinkRequestWatcherModel {
        id: watch
        model: watcher.model
        window: watcher.Window.window
    }

    // A sheet of its own for each request.
    Loader {
        id: sheetLoader
        active: watch.asking
        sourceComponent: LinkRequestSheet {
            objectName: "linkRequestSheet"
            model: watcher.model
            askId: watch.askId
            askName: watch.askName
            askConfirmation: watch.askConfirmation
            onClosed: watch.dismissed()
            Component.onCompleted: open()
        }
    }
}
