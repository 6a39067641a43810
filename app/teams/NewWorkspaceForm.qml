import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The form that names a new workspace and picks its kind. The presenter
// adds the toolbar; Return in the name field creates too.
Item {
    id: page

    property QtObject model
    readonly property alias form: form
    readonly property alias field: field
    signal dismiss()
    signal done()

    NewWorkspaceFormModel {
        id: form
        objectName: "newWorkspaceForm"
        model: page.model
        onDismiss: page.dismiss()
        onDone: page.done()
    }

    // The cursor arrives a moment after the sheet.
    Timer {
        objectName: "focusTimer"
        interval: 450
        running: true
        onTriggered: field.forceActiveFocus()
    }

    component Choice: T.AbstractButton {
        id: choice
        property string value
        property string description
        readonly property bool chosen: form.plan === value
        Layout.fillWidth: true
        objectName: "kind_" + value
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        padding: 0
        topPadding: 8
        bottomPadding: 8
        leftPadding: 14
        rightPadding: 14
        Accessible.role: Accessible.RadioButton
        Accessible.checked: chosen
        Accessible.name: text
        onClicked: form.plan = value
        contentItem: RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: Color.brandTint
                Symbol {
                    anchors.centerIn: parent
                    name: choice.value === "family" ? "house" : "person.3"
                    size: 16
                    font.weight: Font.Medium
                    color: Color.brand
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: choice.text
                    textFormat: Text.PlainText
                    font.family: TextStyle.body.family
                    font.pixelSize: TextStyle.body.pixelSize
                    font.weight: Font.Medium
                    color: Color.primary
                }
                Text {
                    Layout.fillWidth: true
                    text: choice.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.callout
                    color: Color.secondary
                }
            }
            Symbol {
                objectName: "mark"
                Layout.leftMargin: 8
                name: choice.chosen ? "checkmark.circle.fill" : "circle"
                size: 17
                color: choice.chosen ? Color.brand : Color.secondary
                opacity: choice.chosen ? 1 : 0.5
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: sections
            x: 20
            y: 8
            width: parent.width - 40
            spacing: 18

            FormSection {
                objectName: "nameSection"
                title: qsTr("Name")
                TextField {
                    id: field
                    objectName: "nameField"
                    Layout.fillWidth: true
                    Layout.margins: 8
                    Accessible.name: qsTr("Name")
                    placeholderText: form.prompt
                    text: form.name
                    onTextEdited: form.name = text
                    Keys.onReturnPressed: form.create()
                    Keys.onEnterPressed: form.create()
                }
            }
            FormSection {
                objectName: "kindSection"
                title: qsTr("Kind")
                Choice {
                    value: "family"
                    text: qsTr("Family")
                    description: qsTr("Each member keeps their own items private.")
                }
                Choice {
                    value: "team"
                    text: qsTr("Team")
                    description: qsTr("Each member has a role.")
                }
            }
            FormSection {
                objectName: "problemSection"
                visible: form.hasProblem
                Text {
                    objectName: "problem"
                    Layout.fillWidth: true
                    Layout.margins: 14
                    text: form.problem
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.red
                }
            }
        }
    }
}
