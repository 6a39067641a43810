import QtQuick

// Watches for device-link requests while the browser shows. A stand-in.
Item {
    readonly property string name: "linkRequests()"
}
