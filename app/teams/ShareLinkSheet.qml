import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The sheet that makes one share link for a target (a ShareTarget): how
// long it works, how often it opens and an optional password, then the
// address once with its copy button. Made afresh for each showing; Done and
// Escape close it, also while the link is being made.
Sheet {
    id: sheet
    objectName: "shareLinkSheet"

    property QtObject model
    property var target: null
    // The showing's state, while shown.
    readonly property var form: body.item ? body.item.form : null

    width: 440
    height: body.item ? body.item.implicitHeight : 0
    onCancelled: close()

    Loader {
        id: body
        width: parent.width
        active: sheet.visible
        sourceComponent: Item {
            readonly property alias form: form
            implicitHeight: column.implicitHeight + 40

            ShareLinkSheetModel {
                id: form
                model: sheet.model
                target: sheet.target
            }

            Spring { id: spring; response: 0.2; dampingFraction: 0.85 }

            ColumnLayout {
                id: column
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Text {
                        objectName: "shareTitle"
                        Layout.fillWidth: true
                        text: form.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: TextStyle.title3.family
                        font.pixelSize: TextStyle.title3.pixelSize
                        font.weight: Font.Bold
                        color: Color.primary
                    }
                    Button {
                        objectName: "shareDone"
                        text: qsTr("Done")
                        ButtonStyle.kind: ButtonStyle.Outline
                        onClicked: sheet.cancel()
                    }
                }

                Text {
                    objectName: "signedOutText"
                    Layout.fillWidth: true
                    visible: !form.signedIn
                    text: qsTr("Sign in under Settings › Account to share links.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.secondary
                }

                // The form gives way to the address with the spring.
                Item {
                    id: swap
                    Layout.fillWidth: true
                    visible: form.signedIn
                    // Screenshots wait for the spring to come to rest.
                    readonly property bool settled: !grow.running && !fadeIn.running
                    // Only the change of link moves (armed when a create
                    // starts, ahead of the reply); the form's first layout
                    // does not.
                    property bool moving: false
                    implicitHeight: form.hasLink ? made.implicitHeight : options.implicitHeight
                    Behavior on implicitHeight {
                        enabled: swap.moving
                        NumberAnimation { id: grow; duration: spring.duration; easing: spring.easing }
                    }
                    Connections {
                        target: form
                        function onBusyChanged() { if (form.busy) swap.moving = true }
                    }
                    clip: true

                    ColumnLayout {
                        id: options
                        objectName: "shareForm"
                        width: parent.width
                        spacing: 16
                        visible: !form.hasLink

                        Text {
                            objectName: "shareDescription"
                            Layout.fillWidth: true
                            text: form.description
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.body
                            color: Color.secondary
                        }

                        // The plain card: its rows go without dividers.
                        StartCard {
                            objectName: "shareOptions"
                            Option {
                                title: qsTr("Stops working after")
                                ComboBox {
                                    objectName: "hoursPicker"
                                    Accessible.name: qsTr("Stops working after")
                                    model: form.hourChoices
                                    textRole: "text"
                                    valueRole: "value"
                                    currentIndex: form.hourChoices.findIndex(c => c.value === form.hours)
                                    onActivated: index => form.hours = form.hourChoices[index].value
                                }
                            }
                            Option {
                                title: qsTr("Can be opened")
                                ComboBox {
                                    objectName: "viewsPicker"
                                    Accessible.name: qsTr("Can be opened")
                                    model: form.viewChoices
                                    textRole: "text"
                                    valueRole: "value"
                                    currentIndex: form.viewChoices.findIndex(c => c.value === form.views)
                                    onActivated: index => form.views = form.viewChoices[index].value
                                }
                            }
                            Option {
                                title: qsTr("Password (optional)")
                                TextField {
                                    objectName: "passwordField"
                                    Accessible.name: qsTr("Password")
                                    Layout.maximumWidth: 180
                                    Layout.preferredWidth: 180
                                    placeholderText: qsTr("None")
                                    echoMode: TextInput.Password
                                    horizontalAlignment: TextInput.AlignRight
                                    background: null
                                    TextTraits.notASignIn: true
                                    text: form.password
                                    onTextEdited: form.password = text
                                }
                            }
                        }

                        Text {
                            objectName: "tooLargeText"
                            Layout.fillWidth: true
                            visible: form.tooLarge
                            text: qsTr("A link can carry files up to 250 MB.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.callout
                            color: Color.red
                        }
                        Text {
                            objectName: "shareProblem"
                            Layout.fillWidth: true
                            visible: form.hasProblem
                            text: form.problem
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.callout
                            color: Color.red
                        }
                        Button {
                            objectName: "createButton"
                            text: form.buttonText
                            enabled: !form.tooLarge
                            ButtonStyle.kind: ButtonStyle.Brand
                            ButtonStyle.busy: form.busy
                            onClicked: form.create()
                        }
                    }

                    ColumnLayout {
                        id: made
                        objectName: "shareMade"
                        width: parent.width
                        spacing: 16
                        visible: opacity > 0
                        opacity: form.hasLink ? 1 : 0
                        Behavior on opacity {
                            enabled: swap.moving
                            NumberAnimation { id: fadeIn; duration: spring.duration; easing: spring.easing }
                        }

                        Text {
                            objectName: "madeText"
                            Layout.fillWidth: true
                            text: form.madeText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.body
                            color: Color.secondary
                        }
                        ContinuousRect {
                            Layout.fillWidth: true
                            implicitHeight: address.height + 20
                            radius: 8
                            color: Kit.faded(Color.primary, 0.06)
                            TextEdit {
                                id: address
                                objectName: "linkAddress"
                                x: 10
                                y: 10
                                width: parent.width - 20
                                // At most three lines; the rest scrolls out of sight.
                                height: Math.min(contentHeight, 3 * fontMetrics.lineSpacing)
                                clip: true
                                readOnly: true
                                selectByMouse: true
                                text: form.link
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.WrapAnywhere
                                font.family: TextStyle.monoBody.family
                                font.pixelSize: TextStyle.callout.pixelSize
                                color: Color.primary
                                selectionColor: Color.brand
                                selectedTextColor: Color.onBrand
                                FontMetrics { id: fontMetrics; font: address.font }
                            }
                        }
                        Button {
                            objectName: "copyLinkButton"
                            text: form.copied ? qsTr("Copied") : qsTr("Copy Link")
                            icon.name: form.copied ? "checkmark" : "doc.on.doc"
                            ButtonStyle.kind: ButtonStyle.Brand
                            onClicked: form.copy()
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("You can copy it again later from Sharing History.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.callout
                            color: Color.secondary
                        }
                    }
                }
            }
        }
    }

    // One row of the options card: its title, then the control at its own
    // size.
    component Option: RowLayout {
        property string title
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 7
        Layout.bottomMargin: 7
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: parent.title
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
        }
    }
}
