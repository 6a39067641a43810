import QtQuick
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Shell

// The main window's menu bar, drawn from its commands: the menus and their
// order come from the model once, each entry's title, shortcut and enabled
// state follow it.
T.MenuBar {
    id: bar

    required property Commands commands
    readonly property var entries: commands.entries

    delegate: T.MenuBarItem {
        id: item
        padding: 4
        leftPadding: 10
        rightPadding: 10
        font: TextStyle.body
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        contentItem: Text {
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            color: item.highlighted ? Color.onBrand : Color.primary
            verticalAlignment: Text.AlignVCenter
        }
        background: ContinuousRect {
            radius: 5
            color: item.highlighted ? Color.brand : "transparent"
        }
    }

    contentItem: Row {
        spacing: 2
        Repeater { model: bar.contentModel }
    }

    background: Rectangle {
        implicitHeight: 28
        color: Color.card
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Color.separator
        }
    }
    leftPadding: 6
    topPadding: 2
    bottomPadding: 3

    Component {
        id: itemMaker
        CommandItem {
            property string command
            entry: command ? bar.entries[command] || ({}) : ({ separator: true })
            onTriggered: bar.commands.trigger(command)
        }
    }
    Component {
        id: menuMaker
        T.Menu {
            id: menu
            property string command
            enabled: command ? bar.entries[command].enabled : true
            delegate: CommandItem { }
            implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                    contentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                     contentHeight + topPadding + bottomPadding)
            margins: 0
            padding: 4
            overlap: 1
            contentItem: ListView {
                implicitHeight: contentHeight
                model: menu.contentModel
                interactive: false
                clip: true
                currentIndex: menu.currentIndex
            }
            background: ContinuousRect {
                implicitWidth: 200
                implicitHeight: 30
                radius: 8
                color: Color.card
                borderWidth: 1
                borderColor: Color.separator
            }
        }
    }

    function fill(menu, entries) {
        for (const e of entries) {
            if (e.submenu.length > 0) {
                const sub = menuMaker.createObject(menu, { command: e.id, title: e.title });
                fill(sub, e.submenu);
                menu.addMenu(sub);
            } else {
                menu.addItem(itemMaker.createObject(bar, { command: e.id }));
            }
        }
    }
    Component.onCompleted: {
        for (const m of commands.menus) {
            const menu = menuMaker.createObject(bar, { title: m.title });
            fill(menu, m.entries);
            bar.addMenu(menu);
        }
    }
}
