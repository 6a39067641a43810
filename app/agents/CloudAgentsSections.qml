import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Agents

// The cloud-agent sections of the AI Agents tab: what cloud agents are,
// the set-up lines, the waiting requests with claiming by code, and the
// recent answers. While on screen and signed in, the lists refresh every
// 15 s.
ColumnLayout {
    id: sections

    property var model
    readonly property alias controller: cloud
    readonly property var agents: cloud.agents
    readonly property bool signedIn: model ? model.account.length > 0 : false
    readonly property bool hasSetup: !!agents.setup
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    Layout.fillWidth: true
    spacing: 18

    CloudAgentsSectionsModel {
        id: cloud
        model: sections.model
    }
    onOnScreenChanged: onScreen ? cloud.shown() : cloud.hidden()
    Component.onCompleted: if (onScreen) cloud.shown()
    Component.onDestruction: cloud.hidden()

    component Note: Text {
        Layout.fillWidth: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 10
        bottomPadding: 10
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.body
        color: Color.secondary
    }
    component ButtonRow: RowLayout {
        default property alias buttons: row.data
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.minimumHeight: 44
        RowLayout {
            id: row
            spacing: 8
        }
        Item { Layout.fillWidth: true }
    }

    FormSection {
        objectName: "cloudIntro"
        title: qsTr("Cloud Agents")
        Note {
            objectName: "introText"
            text: qsTr("Let Claude Code or Codex in the cloud use your keys. Each session asks you first, here or on your other devices.")
        }
    }

    FormSection {
        objectName: "cloudSetup"
        title: qsTr("Set Up")
        footer: sections.signedIn
            ? qsTr("TAMBREL_ACCOUNT isn't a secret: it can only send you requests, and you decide each one. If you get requests you didn't expect, get a new address.")
            : ""
        Note {
            objectName: "signInNote"
            visible: !sections.signedIn
            text: qsTr("Sign in to use cloud agents.")
        }
        SetupLine {
            objectName: "scriptLine"
            visible: sections.signedIn && sections.hasSetup
            model: sections.model
            title: qsTr("Set-up script")
            value: sections.hasSetup ? sections.agents.setup.script : ""
            note: qsTr("Runs at the start of each session: installs tambrel and sets it up for the agent.")
        }
        SetupLine {
            objectName: "domainLine"
            visible: sections.signedIn && sections.hasSetup
            model: sections.model
            title: qsTr("Allowed domain")
            value: sections.hasSetup ? sections.agents.setup.domain : ""
            note: qsTr("Add it to the environment's allowed domains so the machine can reach Tambrel.")
        }
        SetupLine {
            objectName: "envLine"
            visible: sections.signedIn && sections.hasSetup
            model: sections.model
            title: qsTr("Environment variable")
            value: sections.hasSetup ? sections.agents.setup.env : ""
            note: qsTr("Sends the agent's requests to you.")
        }
        ButtonRow {
            visible: sections.signedIn && sections.hasSetup
            Button {
                objectName: "newAddress"
                text: qsTr("Get a New Address…")
                enabled: !cloud.busy
                onClicked: cloud.confirmNewAddress = true
            }
        }
        // The failure and Try Again, as one row.
        ColumnLayout {
            Layout.fillWidth: true
            visible: sections.signedIn && !sections.hasSetup && cloud.loadProblem.length > 0
            spacing: 0
            Note {
                objectName: "loadProblem"
                text: cloud.loadProblem
                bottomPadding: 0
            }
            ButtonRow {
                Layout.bottomMargin: 4
                Button {
                    objectName: "tryAgain"
                    text: qsTr("Try Again")
                    onClicked: cloud.loadAgain()
                }
            }
        }
        Item {
            objectName: "setupSpinner"
            visible: sections.signedIn && !sections.hasSetup && cloud.loadProblem.length === 0
            Layout.fillWidth: true
            implicitHeight: 44
            Spinner {
                anchors.centerIn: parent
                width: 18
                height: 18
                color: Color.secondary
                running: parent.visible
            }
        }
    }

    FormSection {
        objectName: "cloudWaiting"
        title: qsTr("Waiting for You")
        Note {
            objectName: "nothingWaiting"
            visible: cloud.waiting.length === 0
            text: qsTr("Nothing is waiting.")
        }
        Repeater {
            model: cloud.waiting
            Item {
                id: waitingRow
                required property var modelData
                objectName: "waitingRow_" + modelData.id
                Layout.fillWidth: true
                implicitHeight: waitingLine.implicitHeight + 16
                RowLayout {
                    id: waitingLine
                    x: 14
                    y: 8
                    width: parent.width - 28
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                        baselineOffset: name.y + name.baselineOffset
                        spacing: 2
                        Text {
                            id: name
                            objectName: "name"
                            Layout.fillWidth: true
                            text: cloud.title(waitingRow.modelData.clientName)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: TextStyle.body.family
                            font.pixelSize: TextStyle.body.pixelSize
                            font.weight: Font.Medium
                            color: Color.primary
                        }
                        Text {
                            objectName: "detail"
                            Layout.fillWidth: true
                            text: cloud.requestLine(waitingRow.modelData)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.callout
                            color: Color.secondary
                        }
                    }
                    Button {
                        objectName: "review_" + waitingRow.modelData.id
                        Layout.alignment: Qt.AlignBaseline
                        text: qsTr("Review")
                        onClicked: cloud.review(waitingRow.modelData)
                    }
                }
            }
        }
        ButtonRow {
            visible: sections.signedIn
            Button {
                objectName: "enterCode"
                text: qsTr("Enter a Code…")
                onClicked: cloud.enterCode()
            }
        }
    }

    FormSection {
        objectName: "cloudRecent"
        visible: sections.agents.recent.length > 0
        title: qsTr("Recent")
        footer: qsTr("The last 30 days.")
        Repeater {
            model: sections.agents.recent
            CloudAgentRecentRow {
                required property var modelData
                answered: modelData
                sections: cloud
                onEnd: cloud.endApproval(modelData)
            }
        }
    }

    ConfirmDialog {
        objectName: "confirmNewAddress"
        target: cloud
        flag: "confirmNewAddress"
        title: qsTr("Get a new address?")
        message: qsTr("The old address stops working. Put the new one in your cloud agents' settings.")
        actionText: qsTr("Get a New Address")
        onConfirmed: cloud.rotateAddress()
    }

    TextAlert {
        id: codeAlert
        objectName: "codeAlert"
        title: qsTr("Enter the Code")
        message: qsTr("Without the environment variable, the agent shows a code in the chat instead.")
        label: "KX4F-9QPT"
        confirmText: qsTr("Continue")
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        visible: cloud.entering
        onAboutToShow: text = cloud.code
        onTextChanged: cloud.code = text
        onConfirmed: cloud.claimCode()
        onClosed: cloud.entering = false
    }

    Dialog {
        objectName: "codeProblem"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 340
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        visible: cloud.codeProblem.length > 0
        title: qsTr("Couldn't Find the Request")
        defaultButton: problemOk
        Text {
            objectName: "codeProblemText"
            width: parent.width
            text: cloud.codeProblem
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
                id: problemOk
                objectName: "codeProblemOk"
                text: qsTr("OK")
                ButtonStyle.kind: ButtonStyle.Brand
                onClicked: cloud.codeProblem = ""
            }
        }
        onClosed: cloud.codeProblem = ""
    }
}
