import QtQuick
import Tambrel

// Stand-in for a stored passkey's row.
StandIn {
    name: "PasskeyRow"
    detail: passkey ? passkey.site : ""
    property var passkey
    implicitHeight: 44
    color: "transparent"
}
