import QtQuick
import QtQuick.Layouts
import Tambrel
import Tambrel.Kit

// Holds the place of a section of the General settings.
Card {
    property var model
    Text {
        Layout.fillWidth: true
        padding: 12
        text: "BreachWatchSettingsSection"
        textFormat: Text.PlainText
        font: TextStyle.body
        color: Color.secondary
    }
}
