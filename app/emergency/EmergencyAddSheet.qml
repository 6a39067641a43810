import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Emergency

// The sheet that names an emergency contact: the address, the days the
// user has to refuse, and the failure of the last attempt. Opens when made;
// closes on Cancel at once, or once an added contact's reload has ended.
Sheet {
    id: sheet

    property alias tab: adding.tab
    property var choices: []
    property int initial: 7
    readonly property alias adding: adding

    width: 420
    height: 320
    title: qsTr("Add Emergency Contact")
    cancelText: qsTr("Cancel")
    actionText: qsTr("Add")
    actionEnabled: adding.canAdd
    onCancelled: close()
    onAccepted: adding.startAdd()

    EmergencyAddSheetModel {
        id: adding
        objectName: "addSheetModel"
        onFinished: sheet.close()
    }
    Component.onCompleted: {
        adding.wait = initial;
        open();
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: column
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 14

            FormSection {
                objectName: "emailSection"
                footer: qsTr("They get an e-mail. A free Tambrel account is all they need.")
                FormRow {
                    label: qsTr("Email")
                    TextField {
                        objectName: "emailField"
                        implicitWidth: 240
                        focus: true
                        Accessible.name: qsTr("Email")
                        TextTraits.literalInput: true
                        text: adding.email
                        onTextEdited: adding.email = text
                    }
                }
            }

            FormSection {
                objectName: "waitSection"
                footer: qsTr("Pick a time in which you'd surely see an e-mail. They can read your items, never change them.")
                FormRow {
                    label: qsTr("Time You Have to Refuse")
                    ComboBox {
                        objectName: "waitPicker"
                        implicitWidth: 120
                        Accessible.name: qsTr("Time You Have to Refuse")
                        //: %1 is a number of days.
                        model: sheet.choices.map(days => ({ name: qsTr("%1 days").arg(days), value: days }))
                        textRole: "name"
                        valueRole: "value"
                        currentIndex: sheet.choices.indexOf(adding.wait)
                        onActivated: index => adding.wait = sheet.choices[index]
                    }
                }
            }

            FormSection {
                objectName: "sheetProblem"
                visible: adding.hasProblem
                Text {
                    objectName: "sheetProblemText"
                    Layout.fillWidth: true
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 10
                    bottomPadding: 10
                    text: adding.problem
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.red
                }
            }
        }
    }
}
