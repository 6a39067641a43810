import QtQuick

// Watches for cloud-agent requests while the browser shows. A stand-in.
Item {
    readonly property string name: "cloudAgentRequests()"
}
