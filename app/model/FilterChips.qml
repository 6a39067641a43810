import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model

// The chip row over an item list: "All", "Favorites" when asked, and one
// chip per category with something to show. A click sets filter. Chips
// that do not fit the width go on to another line, so every one stays in
// sight; implicitHeight follows.
Item {
    id: chips

    required property QtObject model
    // An itemFilter; owners bind to it.
    property var filter: ItemKit.allFilter()
    property bool showFavorites: false
    // The items the list shows; null for all the model's items and passkeys.
    property var entries: null
    // With entries: the model's passkeys get their chip too.
    property bool withPasskeys: false

    readonly property var categories: chipCategories.categories
    readonly property bool settled: true

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    ChipCategories {
        id: chipCategories
        model: chips.model
        filter: chips.filter
        entries: chips.entries
        withPasskeys: chips.withPasskeys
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

    Flow {
        id: row
        objectName: "chips"
        width: chips.width
        leftPadding: 12
        rightPadding: 12
        topPadding: 3
        bottomPadding: 3
        spacing: 6

        Chip {
            objectName: "chip:all"
            value: ItemKit.allFilter()
            title: qsTr("All", "A filter chip over the list of items")
        }
        Chip {
            objectName: "chip:favorites"
            visible: chips.showFavorites
            value: ItemKit.favoritesFilter()
            title: qsTr("Favorites")
        }
        Repeater {
            model: chipCategories.categories
            Chip {
                required property var modelData
                objectName: "chip:" + modelData.id
                value: ItemKit.categoryFilter(modelData.id)
                title: modelData.chip
            }
        }
    }
}
