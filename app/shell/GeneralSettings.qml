import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Signin
import Tambrel.PasswordHealth
import Tambrel.Shell

// The General tab: a grouped form of nine sections. Every switch is a
// stored setting; what a change must start, the settings model starts.
Item {
    id: general

    property var model
    property var settings

    readonly property var services: settings.services
    readonly property var autofill: settings.autofill
    readonly property var cli: settings.cli
    readonly property alias form: form
    readonly property alias confirmErase: confirm
    property bool shownBefore: false

    function cameOnScreen() {
        if (!visible) return;
        settings.generalShown(!shownBefore);
        shownBefore = true;
    }
    onVisibleChanged: cameOnScreen()
    Component.onCompleted: cameOnScreen()

    // A switch on a setting: shows the value, asks for a change. Anchored,
    // not laid out, so a wrapped label gives the row its height.
    component SettingSwitch: Item {
        id: row
        property alias text: name.text
        property bool value
        signal turned(bool on)
        Layout.fillWidth: true
        implicitHeight: Math.max(38, name.implicitHeight + 16)
        Text {
            id: name
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: control.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
            wrapMode: Text.Wrap
        }
        Switch {
            id: control
            objectName: "switch"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            checked: row.value
            Accessible.name: row.text
            onToggled: {
                row.turned(checked);
                checked = Qt.binding(() => row.value);
            }
        }
    }
    component Problem: Text {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.bottomMargin: 8
        visible: text.length > 0
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.callout
        color: Color.red
    }

    Flickable {
        id: form
        objectName: "form"
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: sections
            x: 20
            y: 20
            width: form.width - 40
            spacing: 18

            FormSection {
                objectName: "security"
                title: qsTr("Security")
                FormRow {
                    label: qsTr("Unlock")
                    FormValue { text: qsTr("Your password") }
                }
                FormRow {
                    label: qsTr("Auto-lock")
                    ComboBox {
                        objectName: "autoLock"
                        model: general.settings.autoLockChoices
                        textRole: "name"
                        valueRole: "value"
                        implicitWidth: 170
                        currentIndex: general.settings.autoLockChoices.findIndex(c => c.value === general.settings.autoLock)
                        onActivated: index => general.settings.autoLock = general.settings.autoLockChoices[index].value
                    }
                }
                Text {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    text: qsTr("Also on sleep and when the screen locks.")
                    textFormat: Text.PlainText
                    font: TextStyle.callout
                    color: Color.secondary
                }
                FormRow {
                    label: qsTr("Clipboard")
                    FormValue { text: qsTr("Cleared %1 seconds after copying").arg(general.settings.clipboardSeconds) }
                }
            }

            RecoverySettingsSection { objectName: "recovery"; model: general.model }
            BreachWatchSettingsSection { objectName: "breachWatch"; model: general.model }

            FormSection {
                objectName: "appearance"
                title: qsTr("Appearance")
                footer: qsTr("Tambrel asks each website for its own icon. No other service is told which sites you have. Turning this off forgets the icons.")
                SettingSwitch {
                    objectName: "siteIcons"
                    text: qsTr("Show website icons")
                    value: general.settings.icons.enabled
                    onTurned: on => general.settings.icons.enabled = on
                }
            }

            FormSection {
                objectName: "quickAccess"
                title: qsTr("Quick Access")
                footer: qsTr("With the tray icon, Tambrel keeps running after you close its window. In Quick Search, ↩ copies the password, Shift+↩ the username and Alt+↩ the two-factor code.")
                SettingSwitch {
                    objectName: "menuBarItem"
                    text: qsTr("Show Tambrel in the system tray")
                    value: general.settings.menuBarItem
                    onTurned: on => general.settings.menuBarItem = on
                }
                SettingSwitch {
                    objectName: "hotKey"
                    text: qsTr("Quick Search with Ctrl+Shift+Space from any app")
                    value: general.settings.hotKey
                    onTurned: on => general.settings.hotKey = on
                }
            }

            FormSection {
                objectName: "autofill"
                title: qsTr("AutoFill")
                footer: general.settings.autofillShare
                        ? qsTr("Tambrel keeps a sealed copy of your logins, passkeys and one-time codes in its AutoFill folder and saves what those programs send back.")
                        : qsTr("This computer has no system AutoFill. Turn this on only for a program that fills from Tambrel's AutoFill folder.")
                SettingSwitch {
                    objectName: "autofillShare"
                    text: qsTr("Share logins with AutoFill programs")
                    value: general.settings.autofillShare
                    onTurned: on => general.settings.autofillShare = on
                }
                Problem { objectName: "autofillProblem"; text: general.autofill.problem }
            }

            FormSection {
                objectName: "otherApps"
                title: qsTr("Other Apps")
                footer: qsTr("The extension fills and saves logins through this app; when Tambrel is locked it asks for your password. Every use of an SSH key asks first.")
                SettingSwitch {
                    objectName: "browser"
                    text: qsTr("Answer the Tambrel browser extension")
                    value: general.settings.browser
                    onTurned: on => general.settings.browser = on
                }
                Problem { objectName: "browserProblem"; text: general.services.browserProblem }
                SettingSwitch {
                    objectName: "ssh"
                    text: qsTr("Serve SSH keys to ssh and git")
                    value: general.settings.ssh
                    onTurned: on => general.settings.ssh = on
                }
                Problem { objectName: "sshProblem"; text: general.services.sshProblem }
            }

            FormSection {
                id: commandLine
                objectName: "commandLine"
                title: qsTr("Command line")
                footer: qsTr("For the terminal, scripts and AI agents. The command uses this vault: the first time a terminal needs values, Tambrel asks here for your password, and the approval lasts until 10 idle minutes pass, 12 hours at most, or Tambrel locks. AI agents never get values. Open a new terminal after installing.")
                FormRow {
                    objectName: "cliRow"
                    visible: general.settings.cliStatus.length > 0
                    label: qsTr("tambrel command")
                    FormValue { objectName: "cliStatus"; text: general.settings.cliStatus }
                    Button {
                        objectName: "cliButton"
                        visible: text.length > 0
                        text: general.settings.cliButton
                        onClicked: general.settings.cliAct()
                    }
                }
                Problem { objectName: "cliToolProblem"; text: general.cli.problem }
                SettingSwitch {
                    objectName: "cliApp"
                    text: qsTr("Let the tambrel command use this vault")
                    value: general.settings.cliApp
                    onTurned: on => general.settings.cliApp = on
                }
                SettingSwitch {
                    objectName: "cliShellAuto"
                    visible: general.settings.cliApp
                    text: qsTr("Load secrets in new terminals without asking")
                    value: general.settings.cliShellAuto
                    onTurned: on => general.settings.cliShellAuto = on
                }
                SettingSwitch {
                    objectName: "cliAllowOther"
                    visible: general.settings.cliApp
                    text: qsTr("Also answer other tambrel commands (other installs, development builds)")
                    value: general.settings.cliAllowOther
                    onTurned: on => general.settings.cliAllowOther = on
                }
                FormRow {
                    objectName: "allowedNow"
                    visible: general.settings.cliApp && general.services.cliGrants.length > 0
                    label: qsTr("Allowed now")
                    FormValue { objectName: "grants"; text: qsTr("%n terminal approvals", "", general.services.cliGrants.length) }
                    Button {
                        objectName: "revokeAll"
                        text: qsTr("Revoke All")
                        onClicked: general.settings.revokeCliGrants()
                    }
                }
                Problem { objectName: "cliProblem"; text: general.services.cliProblem }
            }

            FormSection {
                objectName: "erase"
                footer: qsTr("Cloud buckets and synced items come back when you set up this computer again from another device or your Emergency Kit.")
                Button {
                    objectName: "eraseButton"
                    Layout.margins: 10
                    text: qsTr("Erase Vault on This Computer…")
                    ButtonStyle.kind: ButtonStyle.Danger
                    enabled: general.model.phase !== AppModel.Onboarding
                    onClicked: confirm.open()
                }
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "confirmErase"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        title: qsTr("Erase this vault?")
        Text {
            width: parent.width
            text: qsTr("Items that were never synced and local buckets on this computer become unreadable forever.")
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "cancelErase"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "eraseConfirmed"
                text: qsTr("Erase")
                ButtonStyle.kind: ButtonStyle.Danger
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    confirm.close();
                    general.settings.eraseVault(general.model);
                }
            }
        }
    }
}
