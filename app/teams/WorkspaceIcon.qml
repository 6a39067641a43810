import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Teams

// The round badge of a workspace: a symbol by its kind on a tinted circle;
// no workspace draws the generic person.
Rectangle {
    id: badge

    // A Workspace, or null.
    property var workspace: null
    property real size: 26
    readonly property string symbol: {
        const plan = workspace ? workspace.plan : "";
        if (plan === "family") return "house";
        if (plan === "team") return "person.3";
        return "person.crop.circle";
    }

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    radius: size / 2
    color: Color.brandTint

    Symbol {
        objectName: "glyph"
        anchors.centerIn: parent
        name: badge.symbol
        size: badge.size * 0.45
        font.weight: Font.Medium
        color: Color.brand
    }
}
