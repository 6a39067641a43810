import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as C
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Browser

// Recently Deleted: the deleted items, newest first, faded; "Empty" with
// its confirmation; "Nothing Deleted" while there are none. The trash is
// read again each time the list is shown. selected is the window's trash
// selection.
Rectangle {
    id: list

    property QtObject model
    property string selected
    readonly property alias trash: trash
    readonly property alias confirmEmpty: confirmEmpty

    color: Color.textBackground

    TrashListModel {
        id: trash
        objectName: "trashModel"
        model: list.model
    }
    Component.onCompleted: trash.load()

    Spring { id: selectSpring; response: 0.18; dampingFraction: 0.85 }

    Rectangle {
        id: bar
        objectName: "trashHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: heading.implicitHeight + 16
        color: Color.textBackground
        z: 1

        Column {
            id: heading
            x: 14
            y: 8
            width: emptyButton.x - x - 8
            Text {
                objectName: "trashTitle"
                width: parent.width
                text: qsTr("Recently Deleted")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.headline
                color: Color.primary
            }
            Text {
                objectName: "trashSubtitle"
                width: parent.width
                text: trash.subtitle
                textFormat: Text.PlainText
                font: TextStyle.caption
                color: Color.secondary
            }
        }
        Button {
            id: emptyButton
            objectName: "emptyTrash"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: heading.verticalCenter }
            text: qsTr("Empty")
            enabled: !trash.empty
            ButtonStyle.kind: ButtonStyle.Outline
            C.ToolTip.text: qsTr("Delete everything here for good")
            C.ToolTip.visible: hovered
            C.ToolTip.delay: 600
            onClicked: confirmEmpty.open()
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Color.separator
        }
    }

    ListView {
        id: rows
        objectName: "trashRows"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom; topMargin: 6 }
        clip: true
        model: trash.rows
        boundsBehavior: Flickable.StopAtBounds

        delegate: Item {
            id: row
            required property var modelData
            readonly property bool current: modelData.id === list.selected
            readonly property bool settled: !highlight.running

            objectName: "trashRow"
            width: ListView.view.width
            height: content.implicitHeight + 6

            ContinuousRect {
                anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                radius: 8
                color: row.current ? Color.brandTint : Kit.faded(Color.brandTint, 0)
                Behavior on color {
                    ColorAnimation { id: highlight; duration: selectSpring.duration; easing: selectSpring.easing }
                }
            }
            RowLayout {
                id: content
                anchors { left: parent.left; right: parent.right; leftMargin: 18; rightMargin: 18
                          verticalCenter: parent.verticalCenter }
                spacing: 10
                KindIcon {
                    objectName: "trashIcon"
                    kind: row.modelData.kind
                    name: row.modelData.name
                    size: 34
                    saturation: 0.3
                    opacity: 0.8
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        objectName: "trashName"
                        width: parent.width
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: TextStyle.body.family
                        font.pixelSize: TextStyle.body.pixelSize
                        font.weight: Font.Medium
                        color: Color.primary
                    }
                    Text {
                        objectName: "trashLine"
                        width: parent.width
                        text: row.modelData.line
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: TextStyle.callout
                        color: Color.secondary
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    rows.forceActiveFocus()
                    list.selected = row.modelData.id
                }
            }
        }
    }

    Column {
        objectName: "trashEmpty"
        anchors.centerIn: rows
        width: rows.width - 40
        spacing: 8
        visible: trash.empty
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "trash"
            size: 36
            color: Color.tertiary
        }
        Text {
            objectName: "trashEmptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Nothing Deleted")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.headline
            color: Color.primary
        }
        Text {
            objectName: "trashEmptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Deleted items stay here for 30 days, then they are removed on every device.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: TextStyle.callout
            color: Color.secondary
        }
    }

    // "Empty Recently Deleted?" with Cancel and "Delete All".
    Dialog {
        id: confirmEmpty
        objectName: "confirmEmpty"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        title: qsTr("Empty Recently Deleted?")
        Text {
            width: parent.width
            text: qsTr("Everything here is removed from every device. This can't be undone.")
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: TextStyle.callout
            color: Color.secondary
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "cancelEmpty"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "deleteAll"
                text: qsTr("Delete All")
                ButtonStyle.kind: ButtonStyle.Danger
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    confirmEmpty.close()
                    trash.purgeAll()
                }
            }
        }
    }
}
