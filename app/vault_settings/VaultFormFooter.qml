import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.VaultSettings

// The small print under a section of the vault settings forms.
Text {
    Layout.fillWidth: true
    leftPadding: 4
    rightPadding: 4
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: TextStyle.caption
    color: Color.secondary
}
