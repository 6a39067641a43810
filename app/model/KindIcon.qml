import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model

// The round badge of an item kind, or of a named login by its initial,
// covered by the website's icon once the store has it.
Item {
    id: badge

    property var kind: ItemKit.kindOf("text")
    property string name
    property real size: 36
    // Empty: no website icon is wanted.
    property string host
    // 1 draws the colours as they are, 0 in grey.
    property real saturation: 1

    readonly property string symbol: ItemKit.kindSymbol(kind, name)
    readonly property bool showsIcon: lookup.found
    readonly property bool settled: !fade.running

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    SiteIconLookup {
        id: lookup
        host: badge.host
    }

    Rectangle {
        id: base
        objectName: "base"
        anchors.centerIn: parent
        width: badge.size
        height: badge.size
        radius: width / 2
        readonly property color nameColor: ItemKit.saturated(ItemKit.avatarColor(badge.name), badge.saturation)
        color: badge.symbol ? ItemKit.saturated(Color.brandTint, badge.saturation) : nameColor
        gradient: badge.symbol ? null : nameGradient
        Gradient {
            id: nameGradient
            GradientStop { position: 0; color: Qt.lighter(base.nameColor, 1.12) }
            GradientStop { position: 1; color: Qt.darker(base.nameColor, 1.06) }
        }
    }

    Symbol {
        objectName: "symbol"
        anchors.centerIn: parent
        visible: badge.symbol.length > 0
        name: badge.symbol
        // Material glyphs fill 20 of their 24 units; the badge wants the symbol
        // itself at 0.42 of its size.
        size: badge.size * 0.42 * 1.2
        color: ItemKit.saturated(Color.brand, badge.saturation)
    }

    Text {
        objectName: "initial"
        anchors.centerIn: parent
        visible: badge.symbol.length === 0
        text: ItemKit.initial(badge.name)
        textFormat: Text.PlainText
        font.family: TextStyle.general.family
        font.pixelSize: badge.size * 0.48
        font.weight: Font.DemiBold
        color: "white"
        Accessible.ignored: true
    }

    SiteIconImage {
        objectName: "siteIcon"
        anchors.centerIn: parent
        width: badge.size
        height: badge.size
        icon: lookup.icon
        opacity: lookup.found ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { id: fade; duration: 250; easing.type: Easing.OutCubic }
        }
    }
}
