import QtQuick
import Tambrel.Kit
import Tambrel.VaultSettings

// "Rename Vault": shown while target.renaming holds, its field bound to
// target.newName; Rename hands the typed text to rename. Either button
// closes it.
TextAlert {
    id: alert

    required property QtObject target
    signal rename(string name)

    title: qsTr("Rename Vault")
    label: qsTr("Name")
    confirmText: qsTr("Rename")
    visible: target.renaming
    text: target.newName
    onTextChanged: if (target.newName !== text) target.newName = text
    onConfirmed: name => alert.rename(name)
    onClosed: target.renaming = false
}
