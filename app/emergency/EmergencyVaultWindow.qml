import QtQuick
import Tambrel

StandIn {
    property var model
    property string grantID
    name: "EmergencyVaultWindow"
    detail: grantID
}
