import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Items

// The page on which the user chooses the kind of a new item: the kinds in
// their two groups, each row with its badge, label and one-line blurb. The
// arrow keys move the mark across the groups, Return picks the marked
// kind, Escape backs out; the page never closes itself.
DetailPage {
    id: page

    signal pick(var kind)
    signal cancel()
    readonly property alias picker: picker
    readonly property bool focused: activeFocus

    spacing: 12
    pageColor: false

    NewItemPickerModel { id: picker }

    // The keys reach the page without a click.
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onDownPressed: move(1)
    Keys.onUpPressed: move(-1)
    Keys.onReturnPressed: event => {
        if (picker.highlighted) page.pick(picker.highlighted);
        else event.accepted = false;
    }
    Keys.onEscapePressed: page.cancel()

    // The rows by kind, for scrolling to one.
    property var rowItems: ({})

    function move(step) {
        picker.move(step);
        const row = rowItems[picker.highlightedID];
        if (row) reveal(row);
        return true;
    }

    // Scrolls only as far as it takes to show the whole row.
    function reveal(row) {
        const scroll = page.pageFlickable;
        const top = row.mapToItem(scroll.contentItem, 0, 0).y;
        const bottom = top + row.height;
        if (top < scroll.contentY) scroll.contentY = Math.max(0, top);
        else if (bottom > scroll.contentY + scroll.height)
            scroll.contentY = Math.min(bottom - scroll.height, scroll.contentHeight - scroll.height);
    }

    ColumnLayout {
        objectName: "header"
        Layout.leftMargin: 4
        Layout.bottomMargin: 4
        spacing: 4
        Text {
            objectName: "title"
            text: qsTr("New Item")
            textFormat: Text.PlainText
            font.family: TextStyle.title2.family
            font.pixelSize: TextStyle.title2.pixelSize
            font.bold: true
            color: Color.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "subtitle"
            text: qsTr("What would you like to add?")
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.secondary
        }
    }

    Repeater {
        model: picker.groups
        // A group's heading and card, 12 apart as the page's sections.
        ColumnLayout {
            id: group
            required property var modelData
            objectName: "group"
            Layout.fillWidth: true
            spacing: 12
            CardHeading {
                objectName: "groupTitle"
                text: group.modelData.title
            }
            StartCard {
                objectName: "groupCard"
                Repeater {
                    model: group.modelData.kinds
                    KindRow {
                        id: kindRow
                        required property var modelData
                        required property int index
                        kind: modelData
                        on: picker.highlightedID === modelData.id
                        last: index === group.modelData.kinds.length - 1
                        onAction: page.pick(modelData)
                        onHover: inside => picker.hover(modelData, inside)
                        Component.onCompleted: page.rowItems[modelData.id] = kindRow
                    }
                }
            }
        }
    }

    // One kind: its label on the brand tint while marked, a divider below
    // all but the last row of a group, and the whole rectangle clickable.
    component KindRow: Item {
        id: row

        property var kind
        property bool on: false
        property bool last: false
        signal action()
        signal hover(bool inside)

        readonly property bool settled: !fade.running

        objectName: "kind_" + (kind ? kind.id : "")
        Layout.fillWidth: true
        implicitWidth: label.implicitWidth + 16 + 12
        implicitHeight: label.implicitHeight + 14 + 4

        Accessible.role: Accessible.Button
        Accessible.name: kind ? kind.label : ""
        Accessible.description: kind ? kind.blurb : ""
        Accessible.selected: on
        Accessible.onPressAction: row.action()

        ContinuousRect {
            objectName: "highlight"
            anchors { fill: parent; leftMargin: 6; rightMargin: 6; topMargin: 2; bottomMargin: 2 }
            radius: 10
            color: Color.brandTint
            opacity: row.on ? 1 : 0
            Behavior on opacity {
                NumberAnimation {
                    id: fade
                    duration: 120
                    // Ease-out.
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                }
            }
        }
        KindLabel {
            id: label
            anchors { fill: parent; leftMargin: 14; rightMargin: 14; topMargin: 9; bottomMargin: 9 }
            kind: row.kind
            wraps: false
        }
        Rectangle {
            objectName: "divider"
            visible: !row.last
            anchors { right: parent.right; bottom: parent.bottom }
            width: parent.width - 63
            height: 1
            color: Color.separator
        }
        MouseArea {
            objectName: "rowArea"
            anchors.fill: parent
            hoverEnabled: true
            onContainsMouseChanged: row.hover(containsMouse)
            onClicked: row.action()
        }
    }

    // A kind's badge, label and blurb, and the chevron.
    component KindLabel: RowLayout {
        id: kindLabel

        property var kind
        property bool wraps: false

        spacing: 13

        KindIcon {
            Layout.alignment: Qt.AlignVCenter
            kind: kindLabel.kind ? kindLabel.kind : ItemKit.kindOf("text")
            size: 36
            name: ""
            host: ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "kindLabel"
                Layout.fillWidth: true
                text: kindLabel.kind ? kindLabel.kind.label : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: TextStyle.body.family
                font.pixelSize: TextStyle.body.pixelSize
                font.weight: Font.DemiBold
                color: Color.primary
            }
            Text {
                objectName: "kindBlurb"
                Layout.fillWidth: true
                text: kindLabel.kind ? kindLabel.kind.blurb : ""
                textFormat: Text.PlainText
                wrapMode: kindLabel.wraps ? Text.Wrap : Text.NoWrap
                maximumLineCount: kindLabel.wraps ? undefined : 1
                elide: kindLabel.wraps ? Text.ElideNone : Text.ElideRight
                font: TextStyle.callout
                color: Color.secondary
            }
        }
        Symbol {
            Layout.alignment: Qt.AlignVCenter
            name: "chevron.right"
            size: 13
            color: Color.tertiary
        }
    }
}
