import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Emergency

// A viewer of one emergency grant; without a grant it shows nothing.
T.ApplicationWindow {
    id: window

    required property QtObject model
    property string grantID

    objectName: "emergency"
    width: 1100
    height: 700
    minimumWidth: 960
    minimumHeight: 540
    color: Color.page
    palette.highlight: Color.brand

    Loader {
        anchors.fill: parent
        active: window.grantID.length > 0
        sourceComponent: EmergencyVaultWindow {
            model: window.model
            grantID: window.grantID
        }
    }
}
