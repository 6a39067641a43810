import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The Shared with Me sheet: one section per waiting share with who sent it
// and the safety number of the identity that signed it, and a button that
// adds it; the sign-in text when signed out, a spinner until the inbox is
// read, the empty-inbox text, and the last error in red. done asks the
// presenter to close the sheet.
Rectangle {
    id: sheet

    property QtObject model
    readonly property alias inbox: inbox
    signal done()

    implicitWidth: 460
    implicitHeight: 520
    color: Color.page

    SharedWithMeViewModel {
        id: inbox
        objectName: "inboxModel"
        model: sheet.model
        shown: sheet.visible
    }

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        Text {
            objectName: "inboxTitle"
            anchors.centerIn: parent
            text: qsTr("Shared with Me")
            textFormat: Text.PlainText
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

    C.ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentWidth: availableWidth
        C.ScrollBar.vertical.policy: C.ScrollBar.AsNeeded

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 18

            Card {
                objectName: "signedOutSection"
                visible: inbox.state === SharedWithMeViewModel.SignedOut
                Note {
                    objectName: "signedOutText"
                    text: qsTr("Sign in to your Tambrel account to see what others shared with you.")
                    color: Color.primary
                }
            }
            Card {
                objectName: "loadingSection"
                visible: inbox.state === SharedWithMeViewModel.Loading
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 44
                    Spinner {
                        objectName: "inboxSpinner"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        running: parent.visible
                        color: Color.secondary
                    }
                }
            }
            Card {
                objectName: "emptySection"
                visible: inbox.state === SharedWithMeViewModel.Empty
                Note {
                    objectName: "emptyText"
                    text: qsTr("Nothing waiting. When someone shares a bucket with you, it shows up here to check before it's added.")
                    color: Color.secondary
                }
            }
            Repeater {
                objectName: "entrySections"
                model: inbox.state === SharedWithMeViewModel.SignedOut ? [] : inbox.entries
                ColumnLayout {
                    id: section
                    objectName: "entrySection"
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 6
                    FormHeading {
                        objectName: "entryHeader"
                        Layout.fillWidth: true
                        leftPadding: 4
                        text: section.modelData.bucketName
                        elide: Text.ElideRight
                    }
                    Card {
                        Value {
                            objectName: "fromRow"
                            label: qsTr("From")
                            value: section.modelData.from
                        }
                        Value {
                            objectName: "safetyRow"
                            label: qsTr("Safety number")
                            value: section.modelData.safetyNumber
                        }
                        Button {
                            objectName: "addButton"
                            Layout.fillWidth: true
                            implicitHeight: 38
                            ButtonStyle.kind: ButtonStyle.CardRow
                            contentItem: Text {
                                leftPadding: 14
                                rightPadding: 14
                                text: section.modelData.addTitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                font: TextStyle.body
                                color: Color.brand
                            }
                            onClicked: inbox.accept(section.index)
                        }
                    }
                    Text {
                        objectName: "entryFooter"
                        Layout.fillWidth: true
                        leftPadding: 4
                        text: qsTr("The bucket is read-only for you.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: TextStyle.caption
                        color: Color.secondary
                    }
                }
            }
            Card {
                objectName: "problemSection"
                visible: inbox.hasProblem
                Note {
                    objectName: "inboxProblem"
                    text: inbox.problem
                    color: Color.red
                }
            }
            Item { Layout.preferredHeight: 4 }
        }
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
    }

    // A labelled value: the label leading, the value as received trailing.
    component Value: RowLayout {
        id: pair
        property string label
        property string value
        Layout.fillWidth: true
        Layout.minimumHeight: 38
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: 12
        Text {
            text: pair.label
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
        }
        Text {
            objectName: "value"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: pair.value
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.body
            color: Color.secondary
        }
    }
}
