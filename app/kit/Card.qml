import QtQuick
import Tambrel.Platform
import Tambrel.Kit

// A card of rows with a divider after each row but the last; a card
// without rows draws nothing.
StartCard {
    id: card

    // The rows shown: the visible items of the content; a repeater's
    // delegates count, the repeater itself does not.
    readonly property var rows: Array.prototype.filter.call(stack.visibleChildren, item => !(item instanceof Repeater))
        // A repeater restacks a new delegate among its siblings without a
        // change signal; their places tell the order.
        .sort((a, b) => a.y - b.y)

    // Hiding the card would hide its rows too, and with them the reason to
    // show it: an empty card stays visible and draws nothing.
    empty: rows.length === 0

    Item {
        id: dividers
        parent: card
        anchors.fill: parent
        z: 1
        Repeater {
            model: Math.max(card.rows.length - 1, 0)
            Rectangle {
                objectName: "divider"
                x: 14
                y: card.rows[index].y + card.rows[index].height - height
                width: dividers.width - x
                height: 1
                color: Color.separator
            }
        }
    }
}
