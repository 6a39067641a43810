import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// The generator popup's content, 320 wide: the password the core made,
// coloured by character class; its length and whether it has numbers and
// symbols; "New One" and "Use Password".
Item {
    id: view

    readonly property alias generator: generator
    signal use(string password)

    implicitWidth: 320
    width: 320
    implicitHeight: column.implicitHeight + 32

    PasswordGeneratorModel {
        id: generator
        objectName: "generator"
    }
    // Asks the core once every setting is in place.
    Component.onCompleted: generator.active = true

    FontMetrics {
        id: metrics
        font: TextStyle.monoBody
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: view.width - 32
        spacing: 14

        Rectangle {
            objectName: "passwordBox"
            Layout.fillWidth: true
            // Up to three lines of the monospaced text.
            readonly property int lines: Math.max(1, Math.min(3, Math.ceil(generator.password.length
                                                                             * metrics.averageCharacterWidth
                                                                             / Math.max(1, width - 20))))
            implicitHeight: Math.max(44, lines * metrics.height + 20)
            radius: 8
            color: Kit.faded(Color.primary, 0.06)

            ColoredText {
                id: shown
                objectName: "password"
                readonly property bool settled: !fade.running
                x: 10
                y: 10
                width: parent.width - 20
                height: parent.height - 20
                clip: true
                text: generator.password
                font: TextStyle.monoBody
                color: Color.primary
                numberColor: Color.blue
                otherColor: Color.orange
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // A new password fades in.
            Connections {
                target: generator
                function onPasswordChanged() { fade.restart() }
            }
            NumberAnimation {
                id: fade
                target: shown
                property: "opacity"
                from: 0
                to: 1
                duration: 150
                easing.type: Easing.OutQuad
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("Length")
                textFormat: Text.PlainText
                font: TextStyle.body
                color: Color.primary
            }
            C.Slider {
                objectName: "lengthSlider"
                Layout.fillWidth: true
                from: 8
                to: 64
                stepSize: 1
                snapMode: C.Slider.SnapAlways
                value: generator.length
                onMoved: generator.length = value
                Accessible.name: qsTr("Length")
            }
            Text {
                objectName: "lengthValue"
                Layout.preferredWidth: 26
                horizontalAlignment: Text.AlignRight
                text: generator.wholeLength
                textFormat: Text.PlainText
                font.family: TextStyle.monoBody.family
                font.pixelSize: TextStyle.body.pixelSize
                color: Color.primary
            }
        }

        Switch {
            objectName: "digitsSwitch"
            text: qsTr("Numbers")
            checked: generator.digits
            onToggled: generator.digits = checked
        }
        Switch {
            objectName: "symbolsSwitch"
            text: qsTr("Symbols")
            checked: generator.symbols
            onToggled: generator.symbols = checked
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "newOne"
                text: qsTr("New One")
                icon.name: "arrow.clockwise"
                ButtonStyle.kind: ButtonStyle.Outline
                onClicked: generator.newOne()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "usePassword"
                text: qsTr("Use Password")
                ButtonStyle.kind: ButtonStyle.Brand
                enabled: generator.password.length > 0
                onClicked: view.use(generator.password)
            }
        }
    }
}
