import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

// A labelled value to read and copy: a click anywhere copies it; the copy,
// reveal and open buttons show on hover; secrets stay masked until
// revealed and are coloured by character class once they are.
MouseArea {
    id: row

    required property string label
    required property string value
    property bool secret: false
    property bool mono: false
    // Empty: no link.
    property url link
    // Empty: no remark.
    property string remark
    property bool remarkIsWarning: false
    // The item field shown, kept for whoever owns the row.
    property var pin: null

    property bool revealed: false
    readonly property bool hovering: containsMouse
    readonly property bool copied: actions.copied
    property bool largeType: false

    readonly property bool masked: secret && !revealed
    readonly property bool hasLink: link.toString().length > 0
    readonly property string accessibleValue: masked ? qsTr("Hidden") : value
    readonly property bool settled: !hoverFade.running && !copiedFade.running && !revealFade.running

    function copy() { actions.copy(value) }
    function showCopied() { actions.noteCopied() }
    function toggleReveal() { revealed = !revealed }
    function openLink() { actions.open(link) }

    Layout.fillWidth: true
    implicitWidth: layout.implicitWidth + 28
    implicitHeight: Math.max(48, layout.implicitHeight + 18)
    hoverEnabled: true
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onClicked: mouse => {
        if (mouse.button === Qt.RightButton) menu.popup();
        else copy();
    }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: qsTr("Copies it")
    Accessible.onPressAction: copy()
    Accessible.onToggleAction: if (secret) toggleReveal()

    FieldActions { id: actions }
    Spring { id: copiedSpring; response: 0.2; dampingFraction: 0.85 }

    property real hoverShown: hovering ? 1 : 0
    Behavior on hoverShown { NumberAnimation { id: hoverFade; duration: 120; easing.type: Easing.OutQuad } }
    property real copiedShown: copied ? 1 : 0
    Behavior on copiedShown { NumberAnimation { id: copiedFade; duration: copiedSpring.duration; easing: copiedSpring.easing } }
    property real revealShown: masked ? 0 : 1
    Behavior on revealShown { NumberAnimation { id: revealFade; duration: 150; easing.type: Easing.InOutQuad } }

    Rectangle {
        anchors.fill: parent
        color: Kit.faded(Color.primary, 0.05)
        opacity: row.hoverShown
        visible: opacity > 0
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            // The label line, or "Copied" for a moment after each copy.
            Item {
                Layout.fillWidth: true
                implicitWidth: Math.max(labelLine.implicitWidth, copiedLine.implicitWidth)
                implicitHeight: Math.max(labelLine.implicitHeight, copiedLine.implicitHeight)
                Row {
                    id: labelLine
                    objectName: "labelLine"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    opacity: 1 - row.copiedShown
                    visible: opacity > 0
                    Text {
                        objectName: "label"
                        Accessible.ignored: true
                        text: row.label
                        textFormat: Text.PlainText
                        font: TextStyle.caption
                        color: Color.secondary
                    }
                    Text {
                        objectName: "remark"
                        Accessible.ignored: true
                        visible: row.remark.length > 0
                        text: qsTr("· %1").arg(row.remark)
                        textFormat: Text.PlainText
                        font: TextStyle.caption
                        color: row.remarkIsWarning ? Color.orange : Color.tertiary
                    }
                }
                Row {
                    id: copiedLine
                    objectName: "copiedLine"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    opacity: row.copiedShown
                    visible: opacity > 0
                    Symbol {
                        name: "checkmark"
                        size: TextStyle.caption.pixelSize + 1
                        color: Color.brand
                    }
                    Text {
                        Accessible.ignored: true
                        text: qsTr("Copied")
                        textFormat: Text.PlainText
                        font.family: TextStyle.caption.family
                        font.pixelSize: TextStyle.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: Color.brand
                    }
                }
            }

            // The shown value: masked, plain, or coloured once revealed.
            Item {
                Layout.fillWidth: true
                implicitWidth: row.masked ? maskText.implicitWidth : plainText.visible ? plainText.implicitWidth : coloredText.implicitWidth
                implicitHeight: row.masked ? maskText.implicitHeight
                                           : row.secret ? coloredText.implicitHeight : plainText.implicitHeight
                Text {
                    id: maskText
                    objectName: "mask"
                    Accessible.ignored: true
                    width: parent.width
                    visible: row.secret && opacity > 0
                    opacity: 1 - row.revealShown
                    text: Kit.masked(row.value)
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font: TextStyle.monoBody
                    color: Color.primary
                }
                Text {
                    id: plainText
                    objectName: "plainValue"
                    Accessible.ignored: true
                    width: parent.width
                    visible: !row.secret
                    text: row.secret ? "" : row.value
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    font: row.mono ? TextStyle.monoBody : TextStyle.body
                    color: Color.primary
                }
                ColoredText {
                    id: coloredText
                    objectName: "coloredValue"
                    Accessible.ignored: true
                    width: parent.width
                    visible: row.secret && opacity > 0
                    opacity: row.revealShown
                    // Laid out only while it shows.
                    text: visible ? row.value : ""
                    font: TextStyle.monoBody
                    color: Color.primary
                    numberColor: Color.blue
                    otherColor: Color.orange
                }
            }
        }

        Item { implicitWidth: 8; Layout.minimumWidth: 8 }

        // Shown and clickable only on hover, but always taking their place.
        Row {
            id: trailing
            objectName: "trailing"
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
            opacity: row.hoverShown
            enabled: row.hovering

            Button {
                objectName: "reveal"
                visible: row.secret
                anchors.verticalCenter: parent.verticalCenter
                ButtonStyle.kind: ButtonStyle.Icon
                icon.name: row.revealed ? "eye.slash" : "eye"
                T.ToolTip.visible: hovered
                T.ToolTip.delay: 600
                T.ToolTip.text: row.revealed ? qsTr("Hide") : qsTr("Reveal")
                Accessible.name: (row.revealed ? qsTr("Hide %1") : qsTr("Reveal %1")).arg(row.label)
                onClicked: row.toggleReveal()
            }
            Button {
                objectName: "open"
                visible: row.hasLink
                anchors.verticalCenter: parent.verticalCenter
                ButtonStyle.kind: ButtonStyle.Icon
                icon.name: "arrow.up.right"
                T.ToolTip.visible: hovered
                T.ToolTip.delay: 600
                T.ToolTip.text: qsTr("Open in browser")
                Accessible.name: qsTr("Open %1 in browser").arg(row.label)
                onClicked: row.openLink()
            }
            Button {
                objectName: "copy"
                anchors.verticalCenter: parent.verticalCenter
                ButtonStyle.kind: ButtonStyle.Outline
                text: qsTr("Copy")
                font.pixelSize: TextStyle.callout.pixelSize
                topPadding: 3
                bottomPadding: 3
                leftPadding: 10
                rightPadding: 10
                onClicked: row.copy()
            }
        }
    }

    Menu {
        id: menu
        objectName: "menu"
        MenuItem {
            text: qsTr("Copy %1").arg(row.label)
            onTriggered: row.copy()
        }
        MenuItem {
            visible: row.secret
            text: row.revealed ? qsTr("Hide") : qsTr("Reveal")
            onTriggered: row.toggleReveal()
        }
        MenuItem {
            visible: row.secret
            text: qsTr("Show in Large Type")
            onTriggered: row.largeType = true
        }
        MenuItem {
            visible: row.hasLink
            text: qsTr("Open in Browser")
            onTriggered: row.openLink()
        }
    }

    onLargeTypeChanged: largeType ? sheet.open() : sheet.close()

    Popup {
        id: sheet
        objectName: "sheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        onClosed: row.largeType = false
        background: ContinuousRect {
            radius: 12
            color: Color.card
            borderWidth: 1
            borderColor: Color.separator
        }
        contentItem: Loader {
            active: sheet.visible
            focus: true
            sourceComponent: LargeType {
                text: row.value
                focus: true
                onDismissed: sheet.close()
            }
        }
    }
}
