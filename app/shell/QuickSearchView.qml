import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Shell

// The quick-search panel's content: clear but for one card hanging from
// the top, its rows copying on Return or a click.
Item {
    id: view

    required property QtObject search
    required property QtObject model

    readonly property bool unlocked: model.phase === AppModel.Unlocked
    readonly property var rows: search.results
    readonly property bool selectedIsPassword: search.index >= 0 && search.index < rows.length
                                               && rows[search.index].raw.kind === "password"

    width: 640
    height: 470

    function takeKeyboard() {
        if (field.visible) field.forceActiveFocus()
    }
    Component.onCompleted: takeKeyboard()
    Connections {
        target: view.model
        function onPhaseChanged() { Qt.callLater(view.takeKeyboard) }
    }
    Connections {
        target: view.Window.window
        function onVisibleChanged() { Qt.callLater(view.takeKeyboard) }
    }

    // Black at 25 %, 22 points of falloff, 10 down: stacked outlines, each
    // a little wider and fainter, instead of a blur shader.
    Repeater {
        model: 11
        ContinuousRect {
            readonly property real spread: (index + 1) * 2
            x: card.x - spread
            y: card.y + 10 - spread
            width: card.width + 2 * spread
            height: card.height + 2 * spread
            radius: 14 + spread
            color: Qt.rgba(0, 0, 0, 0.25 / 11)
        }
    }

    ContinuousRect {
        id: card
        objectName: "card"
        x: 30
        y: 10
        width: view.width - 60
        height: content.implicitHeight
        radius: 14
        color: Color.page
        borderColor: Color.separator
        borderWidth: 0.5

        ColumnLayout {
            id: content
            width: parent.width
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 10
                Symbol {
                    name: view.unlocked ? "magnifyingglass" : "lock.fill"
                    size: TextStyle.title2.pixelSize
                    color: Color.secondary
                }
                TextField {
                    id: field
                    objectName: "field"
                    visible: view.unlocked
                    Layout.fillWidth: true
                    placeholderText: qsTr("Search Tambrel")
                    font: TextStyle.title2
                    background: null
                    inputMethodHints: Qt.ImhNoPredictiveText
                    text: view.search.query
                    onTextEdited: view.search.query = text
                    onVisibleChanged: Qt.callLater(view.takeKeyboard)
                }
                Text {
                    visible: !view.unlocked
                    text: qsTr("Tambrel is locked")
                    font: TextStyle.title2
                    color: Color.secondary
                }
                Item {
                    visible: !view.unlocked
                    Layout.fillWidth: true
                }
            }

            Divider { visible: !view.unlocked }
            Hint {
                visible: !view.unlocked
                text: qsTr("Press ↩ to unlock with your password")
            }

            Divider { visible: view.unlocked && view.search.message !== "" }
            RowLayout {
                objectName: "message"
                visible: view.unlocked && view.search.message !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.topMargin: 14
                Layout.bottomMargin: 14
                spacing: 6
                Symbol {
                    name: view.search.messageSymbol
                    size: TextStyle.body.pixelSize
                    color: Color.secondary
                }
                Text {
                    Layout.fillWidth: true
                    text: view.search.message
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.secondary
                }
            }

            readonly property bool listing: view.unlocked && view.search.message === "" && view.rows.length > 0
            Divider { visible: content.listing }
            Column {
                objectName: "rows"
                visible: content.listing
                Layout.fillWidth: true
                Layout.margins: 6
                spacing: 2
                Repeater {
                    model: content.listing ? view.rows : []
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "row"
                        width: parent.width
                        height: line.implicitHeight + 12
                        radius: 8
                        color: index === view.search.index ? Color.brandTint : "transparent"
                        RowLayout {
                            id: line
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 10
                            ItemAvatar {
                                entry: row.modelData
                                size: 30
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 1
                                Text {
                                    Layout.fillWidth: true
                                    text: typeof row.modelData.raw.name === "string" ? row.modelData.raw.name : ""
                                    textFormat: Text.PlainText
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    font: TextStyle.body
                                    color: Color.primary
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: row.modelData.subtitle + " \u00b7 " + row.modelData.place
                                    textFormat: Text.PlainText
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    font: TextStyle.callout
                                    color: Color.secondary
                                }
                            }
                            Symbol {
                                visible: row.modelData.raw.has_totp === true
                                name: "timer"
                                size: TextStyle.caption.pixelSize
                                color: Color.secondary
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: view.search.actOn(row.index)
                        }
                    }
                }
            }
            Divider { visible: content.listing }
            Hint {
                visible: content.listing
                text: view.selectedIsPassword
                      ? qsTr("↩ Copy password    Shift+↩ Username    Alt+↩ 2FA code    esc Close")
                      : qsTr("↩ Copy value    Shift+↩ Username    Alt+↩ 2FA code    esc Close")
            }

            Divider {
                visible: view.unlocked && view.search.message === "" && view.rows.length === 0
                         && view.search.query.trim() !== ""
            }
            Hint {
                visible: view.unlocked && view.search.message === "" && view.rows.length === 0
                         && view.search.query.trim() !== ""
                text: qsTr("No matches")
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Color.separator
    }
    component Hint: Text {
        objectName: "hint"
        Layout.fillWidth: true
        Layout.leftMargin: 18
        Layout.rightMargin: 18
        Layout.topMargin: 9
        Layout.bottomMargin: 9
        textFormat: Text.PlainText
        font: TextStyle.callout
        color: Color.secondary
    }
}
