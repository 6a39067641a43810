import QtQuick
import Tambrel

// Stand-in for one stored passkey's page.
StandIn {
    name: "PasskeyDetailView"
    detail: passkey ? passkey.site : ""
    property var passkey
    signal deleted()
}
