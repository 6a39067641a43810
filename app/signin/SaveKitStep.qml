import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// The Emergency Kit step of the onboarding: saving the new vault's kit, or
// not now. The code itself shows nowhere here.
ColumnLayout {
    id: page

    required property QtObject model
    property alias kit: step.kit
    readonly property alias step: step

    spacing: 16

    SaveKitStepModel {
        id: step
        model: page.model
    }

    // Return.
    function defaultAction() { step.press() }

    component Tip: Item {
        id: tip
        property string symbol
        property string text
        Layout.fillWidth: true
        implicitHeight: row.implicitHeight + 24
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 12
            Symbol {
                Layout.preferredWidth: 24
                Layout.alignment: Qt.AlignVCenter
                name: tip.symbol
                size: TextStyle.callout.pixelSize + 3
                color: Color.brand
            }
            Text {
                Layout.fillWidth: true
                text: tip.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.callout
                color: Color.primary
            }
        }
    }

    ContinuousRect {
        objectName: "kitTile"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 76
        implicitHeight: 76
        radius: 22
        color: Color.brandTint
        Symbol {
            anchors.centerIn: parent
            name: "doc.text.fill"
            size: 34
            font.weight: Font.Medium
            color: Color.brand
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Save Your Emergency Kit")
        textFormat: Text.PlainText
        font.family: TextStyle.title.family
        font.pixelSize: TextStyle.title.pixelSize
        font.weight: Font.Bold
        color: Color.primary
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("It's a PDF with your recovery code. If you have no other signed-in device and no passkey, it opens your vault on a new one. Nobody else, Tambrel included, can do that for you.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: TextStyle.body
        color: Color.secondary
    }
    Card {
        objectName: "tips"
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        Tip { symbol: "printer"; text: qsTr("Print it, or save it and print it later.") }
        Tip { symbol: "lock.shield"; text: qsTr("Keep the paper somewhere safe and offline, like with your passport.") }
    }
    Button {
        objectName: "saveKitButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: Math.max(implicitWidth, 240 + leftPadding + rightPadding)
        ButtonStyle.kind: ButtonStyle.Brand
        ButtonStyle.capsule: true
        ButtonStyle.busy: step.saving
        text: qsTr("Save Emergency Kit")
        onClicked: step.press()
    }
    T.Button {
        id: notNow
        objectName: "notNow"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 4
        padding: 2
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        background: null
        contentItem: Text {
            text: qsTr("Not Now")
            textFormat: Text.PlainText
            font.family: TextStyle.body.family
            font.pixelSize: TextStyle.body.pixelSize
            font.underline: true
            color: notNow.down ? Color.primary : Color.secondary
        }
        onClicked: step.notNow()
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("You can make a new one in Settings.")
        textFormat: Text.PlainText
        font: TextStyle.caption
        color: Color.tertiary
    }
}
