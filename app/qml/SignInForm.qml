import QtQuick
import Tambrel

// Holds the place of the sign-in form: it calls signedIn() after every
// action of the person's that did not fail.
StandIn {
    name: "Sign-in form"
    implicitWidth: 380
    implicitHeight: 220
    signal signedIn()
}
