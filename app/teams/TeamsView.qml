import QtQuick
import Tambrel

// Starts with its loading flag set.
StandIn {
    property bool loading: true
    name: "TeamsView"
}
