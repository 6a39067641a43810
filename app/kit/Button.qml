import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit

// Every Controls button: the look of its ButtonStyle.kind. A plain button
// looks like an outline one.
T.Button {
    id: control

    readonly property int kind: control.ButtonStyle.kind
    readonly property bool brand: kind === ButtonStyle.Brand
    readonly property bool danger: kind === ButtonStyle.Danger
    readonly property bool outline: kind === ButtonStyle.Outline || kind === ButtonStyle.Plain
    readonly property bool round: kind === ButtonStyle.Icon
    readonly property bool cardRow: kind === ButtonStyle.CardRow
    readonly property bool borderless: kind === ButtonStyle.Borderless
    readonly property bool busy: control.ButtonStyle.busy && (brand || danger)
    readonly property bool filled: brand || danger
    // Filled buttons give under the pointer, unless busy.
    readonly property bool pressing: control.down && !busy
    readonly property bool settled: !shrink.running && !spin.running

    implicitWidth: round ? 26 : Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                         implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: round ? 26 : Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                          implicitContentHeight + topPadding + bottomPadding)
    Layout.fillWidth: control.ButtonStyle.wide && (brand || outline)

    leftPadding: round || cardRow ? 0 : filled ? 16 : borderless ? 4 : 14
    rightPadding: leftPadding
    topPadding: round || cardRow ? 0 : filled ? 7 : 6
    bottomPadding: topPadding
    spacing: 8
    font.family: TextStyle.body.family
    font.pixelSize: round ? 13 : TextStyle.body.pixelSize
    font.weight: filled ? Font.DemiBold : Font.Medium

    scale: filled && pressing ? 0.98 : 1
    Behavior on scale {
        NumberAnimation { id: shrink; duration: pressSpring.duration; easing: pressSpring.easing }
    }
    Spring { id: pressSpring; response: 0.15; dampingFraction: 0.85 }
    Spring { id: busySpring; response: 0.2; dampingFraction: 0.85 }

    readonly property color foreground: {
        if (danger) return "white";
        if (brand) return control.enabled ? Color.onBrand : Color.secondary;
        if (round) return Color.secondary;
        if (borderless) return control.enabled ? Kit.faded(Color.brand, control.down ? 0.6 : 1) : Color.secondary;
        return control.enabled ? Color.primary : Color.secondary;
    }

    contentItem: Item {
        implicitWidth: control.round ? 26 : row.implicitWidth
        implicitHeight: control.round ? 26 : row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing
            visible: !control.round

            Spinner {
                id: spinner
                // Brand spinners grow in; danger spinners just appear.
                property real shown: control.busy ? 1 : 0
                Behavior on shown {
                    enabled: control.brand
                    NumberAnimation { id: spin; duration: busySpring.duration; easing: busySpring.easing }
                }
                anchors.verticalCenter: parent.verticalCenter
                visible: shown > 0
                opacity: shown
                scale: 0.6 + 0.4 * shown
                running: visible
                color: control.danger ? "white" : Color.onBrand
            }
            // A labelled button's icon leads its label.
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: control.icon.name
                size: control.font.pixelSize + 2
                color: control.foreground
                visible: control.icon.name.length > 0 && control.text.length > 0
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.foreground
                visible: text.length > 0 || !control.icon.name
            }
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: control.icon.name
                size: control.font.pixelSize + 2
                color: control.foreground
                visible: control.icon.name.length > 0 && control.text.length === 0
            }
        }
        Symbol {
            anchors.centerIn: parent
            visible: control.round
            name: control.icon.name
            size: 13
            color: control.foreground
        }
    }

    background: Item {
        implicitWidth: control.round ? 26 : 0
        implicitHeight: control.round ? 26 : 0
        ContinuousRect {
            objectName: "shape"
            anchors.fill: parent
            visible: !control.cardRow && !control.borderless
            radius: control.round || control.danger || control.ButtonStyle.capsule ? 100 : 8
            color: {
                if (control.danger) return Kit.faded(Color.red, control.pressing ? 0.82 : 1);
                if (control.brand)
                    return control.enabled ? Kit.faded(Color.brand, control.pressing ? 0.82 : 1)
                                           : Kit.faded(Color.primary, 0.08);
                if (control.round) return Kit.faded(Color.primary, control.down ? 0.14 : 0.06);
                if (!control.enabled) return Kit.faded(Color.primary, 0.05);
                return Kit.faded(Color.primary, control.down ? 0.1 : 0.001);
            }
            borderWidth: control.outline ? 1 : 0
            borderColor: Kit.faded(Color.primary, control.enabled ? 0.18 : 0)
            FocusRing { owner: control; around: parent.radius }
        }
        Item {
            anchors.fill: parent
            visible: control.borderless
            FocusRing { owner: control; around: 6 }
        }
        Rectangle {
            anchors.fill: parent
            visible: control.cardRow
            color: control.down ? Kit.faded(Color.primary, 0.06) : "transparent"
            FocusRing { owner: control; around: 0; anchors.margins: 1 }
        }
    }

    // A busy brand button takes no click at all.
    MouseArea {
        anchors.fill: parent
        enabled: control.brand && control.busy
        acceptedButtons: Qt.AllButtons
    }
    Keys.onPressed: event => event.accepted = control.brand && control.busy
}
