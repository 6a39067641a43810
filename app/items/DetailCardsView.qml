import QtQuick
import QtQuick.Layouts
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// An item's field cards, in the page's order: the main card (with the
// Wi-Fi QR card after it), Reference, Website, the custom fields and
// Notes. The rows come from DetailCards; this lays them out.
ColumnLayout {
    id: view

    property var entry
    property bool readOnly: false
    // The page's lookups: null, or {label, weak}; null, or the key's record.
    property var strength: null
    property var ssh: null
    // Set by "Show QR Code"; the page presents the Wi-Fi QR sheet.
    property bool showingQR: false
    readonly property alias builder: builder

    spacing: 18

    DetailCards {
        id: builder
        entry: view.entry
        readOnly: view.readOnly
        strength: view.strength
        ssh: view.ssh
    }

    // Sections and rows are made once per id and read their contents by
    // it, so a new rating or a reloaded item keeps revealed rows revealed
    // and the code row's loop running.
    function cardOf(id) {
        const all = builder.cards;
        for (let i = 0; i < all.length; ++i)
            if (all[i].id === id) return all[i];
        return null;
    }
    // The shown row with this id says "Copied", for a copy made elsewhere.
    function showCopied(id) {
        const row = findField(view, "row_" + id)
        if (row && row.item && typeof row.item.showCopied === "function") row.item.showCopied()
    }
    function findField(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.objectName === name) return child
            const inner = findField(child, name)
            if (inner) return inner
        }
        return null
    }
    function rowOf(card, id) {
        const rows = card ? card.rows : [];
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].id === id) return rows[i];
        return null;
    }

    Repeater {
        model: builder.sectionIds
        ColumnLayout {
            id: section
            required property string modelData
            readonly property var card: view.cardOf(modelData)
            readonly property string kindName: card ? card.kindName : ""
            objectName: "card_" + modelData
            visible: card !== null
            Layout.fillWidth: true
            spacing: 12

            // The card's row ids, changed in place: kept rows keep their
            // delegates.
            ListModel { id: rowIds }
            function syncRows() {
                const ids = kindName === "rows" ? card.rowIds : [];
                for (let i = rowIds.count - 1; i >= 0; --i)
                    if (ids.indexOf(rowIds.get(i).rowId) < 0) rowIds.remove(i);
                for (let i = 0; i < ids.length; ++i) {
                    let at = -1;
                    for (let j = i; j < rowIds.count && at < 0; ++j)
                        if (rowIds.get(j).rowId === ids[i]) at = j;
                    if (at < 0) rowIds.insert(i, { rowId: ids[i] });
                    else if (at !== i) rowIds.move(at, i, 1);
                }
                while (rowIds.count > ids.length) rowIds.remove(rowIds.count - 1);
            }
            onCardChanged: syncRows()
            Component.onCompleted: syncRows()

            CardHeading {
                objectName: "heading"
                visible: text.length > 0
                text: section.card ? section.card.heading : ""
            }
            Card {
                objectName: "card"
                Repeater {
                    model: rowIds
                    Loader {
                        id: slot
                        required property string rowId
                        readonly property var row: view.rowOf(section.card, rowId)
                        objectName: "row_" + rowId
                        Layout.fillWidth: true
                        sourceComponent: row && row.isCode ? codeRow : fieldRow
                        Component {
                            id: fieldRow
                            FieldRow {
                                objectName: "field"
                                label: slot.row ? slot.row.label : ""
                                value: slot.row ? slot.row.value : ""
                                secret: slot.row ? slot.row.secret : false
                                mono: slot.row ? slot.row.mono : false
                                link: slot.row ? slot.row.link : ""
                                remark: slot.row ? slot.row.remark : ""
                                remarkIsWarning: slot.row ? slot.row.remarkIsWarning : false
                            }
                        }
                        Component {
                            id: codeRow
                            TotpRow {
                                objectName: "totpRow"
                                entry: view.entry
                                readOnly: view.readOnly
                            }
                        }
                    }
                }
                TextEdit {
                    objectName: "text"
                    visible: section.kindName === "text"
                    Layout.fillWidth: true
                    Layout.margins: 14
                    text: visible ? section.card.text : ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: TextStyle.body
                    color: Color.primary
                    selectionColor: Kit.faded(Color.brand, 0.3)
                    selectedTextColor: Color.primary
                }
                Button {
                    id: qrButton
                    objectName: "showQR"
                    visible: section.kindName === "qrButton"
                    Layout.fillWidth: true
                    ButtonStyle.kind: ButtonStyle.CardRow
                    text: section.card ? section.card.text : ""
                    onClicked: view.showingQR = true
                    contentItem: RowLayout {
                        spacing: 8
                        Symbol {
                            name: "qrcode"
                            size: TextStyle.body.pixelSize + 2
                            color: Color.brand
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qrButton.text
                            textFormat: Text.PlainText
                            font: TextStyle.body
                            color: Color.primary
                        }
                    }
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                }
            }
        }
    }
}
