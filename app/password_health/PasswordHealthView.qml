import QtQuick
import Tambrel

// Stand-in for the password-health page; choosing a finding writes select.
StandIn {
    name: "PasswordHealthView"
    property string selected
    property bool titleInPage: true
    signal select(string id)
}
