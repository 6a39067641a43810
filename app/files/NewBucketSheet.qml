import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Files

// The new-bucket sheet: create mode (no bucket given) names the bucket and
// picks where it lives; move mode picks a cloud home for the bucket given.
// 460 wide, 600 high while "Own S3" is picked, else 380. done asks the
// presenter to close it; created follows a creation, after done.
Rectangle {
    id: sheet

    property QtObject model
    // The bucket to move, or undefined to create one.
    property var migrate
    readonly property alias form: form
    signal done()
    signal created(var bucket)

    implicitWidth: 460
    implicitHeight: form.sheetHeight
    color: Color.page

    NewBucketSheetModel {
        id: form
        objectName: "newBucketModel"
        model: sheet.model
        migrate: sheet.migrate
        onDismiss: sheet.done()
        onCreated: bucket => sheet.created(bucket)
    }

    // Each time it comes on screen.
    onVisibleChanged: if (visible) form.appear()
    Component.onCompleted: if (visible) form.appear()
    // The presenter's call once it is open: the keyboard goes to the name
    // when there is one to type.
    function takeKeys() {
        if (!form.moving) nameField.takeKeys()
    }

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        Button {
            objectName: "cancelButton"
            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
            text: qsTr("Cancel")
            onClicked: sheet.done()
        }
        Text {
            objectName: "sheetTitle"
            anchors { centerIn: parent }
            width: Math.min(implicitWidth, parent.width - 200)
            text: form.title
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: TextStyle.headline
            color: Color.primary
        }
        Button {
            objectName: "confirmButton"
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            text: form.moving ? qsTr("Move") : qsTr("Create")
            enabled: form.ready && !form.busy
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.busy: form.busy
            onClicked: form.press()
        }
    }

    C.ScrollView {
        id: scroll
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentWidth: availableWidth

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 6

            Card {
                objectName: "nameSection"
                visible: !form.moving
                Field {
                    id: nameField
                    objectName: "nameField"
                    label: qsTr("Name")
                    placeholderText: qsTr("Photos")
                    text: form.name
                    onTextEdited: form.name = text
                }
            }
            Item { Layout.preferredHeight: 12; visible: !form.moving }

            FormHeading {
                Layout.fillWidth: true
                leftPadding: 4
                text: qsTr("Where")
            }
            Card {
                objectName: "whereSection"
                Repeater {
                    model: form.kinds
                    Button {
                        id: choice
                        required property var modelData
                        objectName: "kind_" + modelData.id
                        readonly property bool selected: form.kind === modelData.id
                        Layout.fillWidth: true
                        implicitHeight: 38
                        ButtonStyle.kind: ButtonStyle.CardRow
                        Accessible.name: modelData.title
                        Accessible.role: Accessible.RadioButton
                        Accessible.checked: selected
                        contentItem: RowLayout {
                            spacing: 10
                            Symbol {
                                Layout.leftMargin: 14
                                Layout.preferredWidth: 20
                                name: choice.modelData.symbol
                                size: 16
                                color: Color.brand
                            }
                            Text {
                                Layout.fillWidth: true
                                text: choice.modelData.title
                                textFormat: Text.PlainText
                                font: TextStyle.body
                                color: Color.primary
                            }
                            Symbol {
                                objectName: "selectedMark"
                                Layout.rightMargin: 14
                                visible: choice.selected
                                name: "checkmark"
                                size: 15
                                color: Color.brand
                            }
                        }
                        onClicked: form.kind = modelData.id
                    }
                }
            }
            Footer {
                objectName: "whereFooter"
                text: form.explanation
            }

            ColumnLayout {
                objectName: "s3Section"
                Layout.fillWidth: true
                Layout.topMargin: 12
                visible: form.kind === "s3"
                spacing: 6
                FormHeading {
                    Layout.fillWidth: true
                    leftPadding: 4
                    text: qsTr("Your S3 Storage")
                }
                Card {
                    Field {
                        objectName: "endpointField"
                        label: qsTr("Endpoint")
                        placeholderText: "https://<account-id>.s3.example.com"
                        text: form.endpoint
                        onTextEdited: form.endpoint = text
                    }
                    Field {
                        objectName: "regionField"
                        label: qsTr("Region")
                        text: form.region
                        onTextEdited: form.region = text
                    }
                    Field {
                        objectName: "bucketField"
                        label: qsTr("Bucket")
                        text: form.bucketName
                        onTextEdited: form.bucketName = text
                    }
                    Field {
                        objectName: "prefixField"
                        label: qsTr("Prefix (optional)")
                        text: form.prefix
                        onTextEdited: form.prefix = text
                    }
                    Field {
                        objectName: "accessKeyField"
                        label: qsTr("Access Key ID")
                        text: form.accessKey
                        onTextEdited: form.accessKey = text
                    }
                    Field {
                        objectName: "secretKeyField"
                        label: qsTr("Secret Access Key")
                        echoMode: TextInput.Password
                        text: form.secretKey
                        onTextEdited: form.secretKey = text
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.minimumHeight: 38
                        Layout.leftMargin: 14
                        Layout.rightMargin: 10
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Path-style addressing")
                            textFormat: Text.PlainText
                            font: TextStyle.body
                            color: Color.primary
                        }
                        Switch {
                            objectName: "pathStyleSwitch"
                            Accessible.name: qsTr("Path-style addressing")
                            checked: form.pathStyle
                            onToggled: form.pathStyle = checked
                        }
                    }
                }
                Footer {
                    text: qsTr("Turn on path-style addressing for MinIO and other storage that needs it.")
                }
            }

            Card {
                objectName: "problemSection"
                Layout.topMargin: 12
                visible: form.hasProblem
                Text {
                    objectName: "sheetProblem"
                    Layout.fillWidth: true
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    text: form.problem
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.red
                }
            }
            Item { Layout.preferredHeight: 8 }
        }
    }

    // A labelled text field row; automatic text correction stays off.
    component Field: RowLayout {
        id: row
        property string label
        property alias text: input.text
        property alias placeholderText: input.placeholderText
        property alias echoMode: input.echoMode
        signal textEdited()
        function takeKeys() { input.forceActiveFocus() }
        Layout.fillWidth: true
        Layout.minimumHeight: 38
        Layout.leftMargin: 14
        Layout.rightMargin: 8
        spacing: 12
        Text {
            Layout.preferredWidth: 130
            text: row.label
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
        }
        TextField {
            id: input
            objectName: "input"
            Layout.fillWidth: true
            Accessible.name: row.label
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onTextEdited: row.textEdited()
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
