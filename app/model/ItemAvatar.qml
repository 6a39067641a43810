import QtQuick
import Tambrel.Model

// An item's badge: its kind and name, and for a login its website's icon.
KindIcon {
    required property var entry

    kind: entry.kind
    name: typeof entry.raw.name === "string" ? entry.raw.name : ""
    host: ItemKit.avatarHost(entry)
}
