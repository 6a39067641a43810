import QtQuick
import QtQuick.Templates as T
import Tambrel
import Tambrel.Kit

// The chip row over an item list: "All", "Favorites" when asked, and one
// chip per category with something to show. A click sets filter.
Flickable {
    id: chips

    required property QtObject model
    // An itemFilter; owners bind to it.
    property var filter: Kit.allFilter()
    property bool showFavorites: false
    // The items the list shows; null for all the model's items and passkeys.
    property var entries: null
    // With entries: the model's passkeys get their chip too.
    property bool withPasskeys: false
    // Chips beyond either edge, which the owner fades.
    readonly property bool moreBefore: contentX > 1
    readonly property bool moreAfter: contentX + width < contentWidth - 1

    readonly property var categories: chipCategories.categories
    readonly property bool settled: !flicking && !moving

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    contentWidth: row.implicitWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: false

    ChipCategories {
        id: chipCategories
        model: chips.model
        filter: chips.filter
        entries: chips.entries
        withPasskeys: chips.withPasskeys
    }
    // A mouse wheel turned either way scrolls the row sideways.
    WheelHandler {
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            const step = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
            const end = Math.max(0, chips.contentWidth - chips.width)
            chips.contentX = Math.max(0, Math.min(end, chips.contentX - step / 2))
        }
    }
    Spring { id: selectSpring; response: 0.2; dampingFraction: 0.85 }

    component Chip: T.AbstractButton {
        id: chip

        required property var value
        required property string title
        readonly property bool selected: chips.filter.equals(value)
        readonly property bool settled: !shade.running

        property real shown: selected ? 1 : 0
        Behavior on shown {
            NumberAnimation { id: shade; duration: selectSpring.duration; easing: selectSpring.easing }
        }

        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        implicitWidth: label.implicitWidth + 20
        implicitHeight: 24
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.selectable: true
        Accessible.selected: selected
        onClicked: chips.filter = value

        contentItem: Text {
            id: label
            text: chip.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: TextStyle.callout.family
            font.pixelSize: TextStyle.callout.pixelSize
            font.weight: chip.selected ? Font.DemiBold : Font.Medium
            color: chip.selected ? Color.brand : Kit.faded(Color.primary, 0.75)
        }
        background: Item {
            ContinuousRect {
                anchors.fill: parent
                radius: 100
                color: Kit.faded(Color.primary, 0.06)
                opacity: 1 - Math.min(Math.max(chip.shown, 0), 1)
            }
            ContinuousRect {
                objectName: "selection"
                anchors.fill: parent
                radius: 100
                color: Color.brandTint
                opacity: chip.shown
                visible: opacity > 0
            }
        }
    }

    Row {
        id: row
        objectName: "chips"
        height: chips.height
        leftPadding: 12
        rightPadding: 12
        spacing: 6

        Chip {
            objectName: "chip:all"
            value: Kit.allFilter()
            title: qsTr("All", "A filter chip over the list of items")
        }
        Chip {
            objectName: "chip:favorites"
            visible: chips.showFavorites
            value: Kit.favoritesFilter()
            title: qsTr("Favorites")
        }
        Repeater {
            model: chipCategories.categories
            Chip {
                required property var modelData
                objectName: "chip:" + modelData.id
                value: Kit.categoryFilter(modelData.id)
                title: modelData.chip
            }
        }
    }
}
