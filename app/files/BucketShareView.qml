import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin
import Tambrel.Files

// The sharing sheet of one bucket: the sign-in way when signed out, the
// offer to move a local bucket to the cloud, else the address step or the
// confirmation with the safety number (and the read-only key for own S3),
// then the list of shares on the service's storage and "Stop Sharing…" for
// own S3. Holds its own stack, so "Account" opens the account pane inside
// it. done asks the presenter to close it.
Rectangle {
    id: sheet

    property QtObject model
    // A FileBucket.
    property var bucket
    readonly property alias share: share
    readonly property alias stack: stack
    readonly property alias stopDialog: stopDialog
    readonly property alias moveSheet: moveSheet
    signal done()

    implicitWidth: 480
    implicitHeight: 520
    color: Color.page

    BucketShareViewModel {
        id: share
        objectName: "shareModel"
        model: sheet.model
        bucket: sheet.bucket
        shown: sheet.visible
    }

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        Button {
            objectName: "backButton"
            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
            visible: stack.depth > 1
            text: qsTr("Back")
            onClicked: stack.pop()
        }
        Text {
            objectName: "sheetTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 200)
            text: stack.depth > 1 ? qsTr("Account") : share.title
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: TextStyle.headline
            color: Color.primary
        }
        Button {
            objectName: "doneButton"
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            text: qsTr("Done")
            ButtonStyle.kind: ButtonStyle.Brand
            onClicked: sheet.done()
        }
    }

    C.StackView {
        id: stack
        objectName: "shareStack"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        clip: true
        initialItem: formPage
    }

    Component {
        id: accountPage
        AccountView { model: sheet.model }
    }

    Component {
        id: formPage
        C.ScrollView {
            id: scroll
            objectName: "shareForm"
            contentWidth: availableWidth

            ColumnLayout {
                x: 20
                width: scroll.availableWidth - 40
                spacing: 14

                RowLayout {
                    objectName: "readOnlyNote"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 8
                    Symbol { name: "eye"; size: 15; color: Color.secondary; Layout.alignment: Qt.AlignTop }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("People you share with can view and save files, but never add, change or delete them.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: TextStyle.callout
                        color: Color.secondary
                    }
                }

                Card {
                    objectName: "signedOutSection"
                    visible: share.step === BucketShareViewModel.SignedOut
                    Note {
                        text: qsTr("Sign in to your Tambrel account to share.")
                    }
                    Row {
                        text: qsTr("Account")
                        objectName: "accountLink"
                        chevron: true
                        onClicked: stack.push(accountPage)
                    }
                }

                Card {
                    objectName: "localSection"
                    visible: share.step === BucketShareViewModel.Local
                    Note {
                        text: qsTr("Live sharing needs the bucket in the cloud: Tambrel's, or your own S3.")
                    }
                    Row {
                        objectName: "moveButton"
                        text: qsTr("Move to the Cloud…")
                        onClicked: share.moving = true
                    }
                }

                ColumnLayout {
                    objectName: "addressSection"
                    Layout.fillWidth: true
                    visible: share.step === BucketShareViewModel.Address
                    spacing: 6
                    FormHeading { Layout.fillWidth: true; leftPadding: 4; text: qsTr("Share With") }
                    Card {
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.minimumHeight: 38
                            Layout.leftMargin: 14
                            Layout.rightMargin: 8
                            spacing: 12
                            Text {
                                text: qsTr("Email")
                                textFormat: Text.PlainText
                                font: TextStyle.body
                                color: Color.primary
                            }
                            TextField {
                                objectName: "emailField"
                                Layout.fillWidth: true
                                Accessible.name: qsTr("Email")
                                placeholderText: qsTr("Their Tambrel account email")
                                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhEmailCharactersOnly
                                text: share.email
                                onTextEdited: share.email = text
                                // Even while a look-up runs.
                                onAccepted: share.startLookUp()
                            }
                        }
                        Row {
                            objectName: "nextButton"
                            text: qsTr("Next")
                            enabled: share.canLookUp
                            onClicked: share.startLookUp()
                        }
                    }
                    Footer { objectName: "addressFooter"; text: share.addressFooter }
                }

                ColumnLayout {
                    objectName: "confirmSection"
                    Layout.fillWidth: true
                    visible: share.step === BucketShareViewModel.Confirm
                    spacing: 6
                    FormHeading { Layout.fillWidth: true; leftPadding: 4; text: qsTr("Share With") }
                    Card {
                        Note {
                            objectName: "foundEmail"
                            text: share.foundEmail
                            font.weight: Font.DemiBold
                        }
                        RowLayout {
                            objectName: "safetyRow"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 38
                            Layout.leftMargin: 14
                            Layout.rightMargin: 14
                            spacing: 12
                            Text {
                                text: qsTr("Safety number")
                                textFormat: Text.PlainText
                                font: TextStyle.body
                                color: Color.primary
                            }
                            Text {
                                objectName: "safetyNumber"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignRight
                                text: share.foundSafety
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font: TextStyle.monoBody
                                color: Color.secondary
                            }
                        }
                    }
                    Footer { objectName: "safetyFooter"; text: share.safetyFooter }

                    ColumnLayout {
                        objectName: "keySection"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        visible: share.kind === "s3"
                        spacing: 6
                        FormHeading { Layout.fillWidth: true; leftPadding: 4; text: qsTr("A Read-Only Key") }
                        Card {
                            KeyField {
                                objectName: "readKeyField"
                                label: qsTr("Read-only Access Key ID")
                                text: share.readKey
                                onTextEdited: share.readKey = text
                            }
                            KeyField {
                                objectName: "readSecretField"
                                label: qsTr("Read-only Secret Key")
                                echoMode: TextInput.Password
                                text: share.readSecret
                                onTextEdited: share.readSecret = text
                            }
                        }
                        Footer {
                            text: qsTr("Create a key at your storage provider that can only read this bucket. Tambrel checks that it can't write.")
                        }
                    }

                    Button {
                        objectName: "shareButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        text: qsTr("Share")
                        enabled: share.canShare
                        ButtonStyle.kind: ButtonStyle.Brand
                        ButtonStyle.wide: true
                        ButtonStyle.busy: share.busy
                        onClicked: share.startShare()
                    }
                    Button {
                        objectName: "cancelFoundButton"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Cancel")
                        onClicked: share.cancelFound()
                    }
                }

                Card {
                    objectName: "problemSection"
                    visible: share.hasProblem
                    Note { objectName: "shareProblem"; text: share.problem; color: Color.red }
                }

                RowLayout {
                    objectName: "doneSection"
                    Layout.fillWidth: true
                    visible: share.hasDone
                    spacing: 8
                    Symbol { name: "checkmark.circle.fill"; size: 15; color: Color.brand }
                    Text {
                        objectName: "shareDone"
                        Layout.fillWidth: true
                        text: share.done
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: TextStyle.body
                        color: Color.brand
                    }
                }

                ColumnLayout {
                    objectName: "sharesSection"
                    Layout.fillWidth: true
                    visible: share.listShown
                    spacing: 6
                    FormHeading { Layout.fillWidth: true; leftPadding: 4; text: qsTr("Shared With") }
                    Card {
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: 44
                            visible: !share.listLoaded
                            Spinner {
                                objectName: "sharesSpinner"
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                running: parent.visible
                                color: Color.secondary
                            }
                        }
                        Note {
                            objectName: "nobodyText"
                            visible: share.listLoaded && share.shares.length === 0
                            text: qsTr("Nobody yet")
                            color: Color.secondary
                        }
                        Repeater {
                            model: share.shares
                            RowLayout {
                                id: shareRow
                                objectName: "shareRow"
                                required property var modelData
                                required property int index
                                Layout.fillWidth: true
                                Layout.minimumHeight: 44
                                Layout.leftMargin: 14
                                Layout.rightMargin: 10
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 6
                                    Layout.bottomMargin: 6
                                    spacing: 2
                                    Text {
                                        objectName: "shareLabel"
                                        Layout.fillWidth: true
                                        text: shareRow.modelData.label
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font: TextStyle.body
                                        color: Color.primary
                                    }
                                    Text {
                                        objectName: "shareSince"
                                        visible: text.length > 0
                                        text: shareRow.modelData.since
                                        textFormat: Text.PlainText
                                        font: TextStyle.caption
                                        color: Color.secondary
                                    }
                                }
                                // Borderless, in red.
                                Button {
                                    id: stopButton
                                    objectName: "stopButton"
                                    text: qsTr("Stop Sharing")
                                    enabled: !share.busy
                                    background: null
                                    contentItem: Text {
                                        text: stopButton.text
                                        textFormat: Text.PlainText
                                        font: TextStyle.body
                                        color: stopButton.enabled ? Color.red : Color.tertiary
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    onClicked: share.askStop(shareRow.index)
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    objectName: "stopEveryoneSection"
                    Layout.fillWidth: true
                    visible: share.kind === "s3"
                    spacing: 6
                    Card {
                        Row {
                            objectName: "stopEveryoneButton"
                            text: qsTr("Stop Sharing…")
                            danger: true
                            enabled: !share.busy
                            onClicked: share.askStopEveryone()
                        }
                    }
                    Footer {
                        text: qsTr("Delete the read-only key you gave them at your storage provider first. Then Tambrel switches the bucket to a new key, so nothing added from now on can be read with the old one.")
                    }
                }
                Item { Layout.preferredHeight: 8 }
            }
        }
    }

    ConfirmDialog {
        id: stopDialog
        objectName: "stopDialog"
        target: share
        flag: "stopping"
        title: share.stopTitle
        message: share.stopMessage
        actionText: qsTr("Stop Sharing")
        onConfirmed: share.confirmStop()
    }

    NewBucketPopup {
        id: moveSheet
        objectName: "moveSheet"
        model: sheet.model
        migrate: sheet.bucket
        visible: share.moving
        onClosed: share.moving = false
    }

    // A section's one text.
    component Note: Text {
        Layout.fillWidth: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 11
        bottomPadding: 11
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: TextStyle.body
        color: Color.primary
    }

    // A row that acts, in the brand colour (red when danger).
    component Row: Button {
        id: row
        property bool chevron: false
        property bool danger: false
        Layout.fillWidth: true
        implicitHeight: 38
        ButtonStyle.kind: ButtonStyle.CardRow
        contentItem: RowLayout {
            Text {
                Layout.fillWidth: true
                leftPadding: 14
                text: row.text
                textFormat: Text.PlainText
                font: TextStyle.body
                color: !row.enabled ? Color.tertiary : row.danger ? Color.red : Color.brand
            }
            Symbol {
                Layout.rightMargin: 14
                visible: row.chevron
                name: "chevron.right"
                size: 12
                color: Color.tertiary
            }
        }
    }

    component KeyField: RowLayout {
        id: keyRow
        property string label
        property alias text: input.text
        property alias echoMode: input.echoMode
        signal textEdited()
        Layout.fillWidth: true
        Layout.minimumHeight: 38
        Layout.leftMargin: 14
        Layout.rightMargin: 8
        spacing: 12
        Text {
            Layout.preferredWidth: 170
            text: keyRow.label
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
        }
        TextField {
            id: input
            objectName: "input"
            Layout.fillWidth: true
            Accessible.name: keyRow.label
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onTextEdited: keyRow.textEdited()
        }
    }

    component Footer: Text {
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: TextStyle.caption
        color: Color.secondary
    }
}
