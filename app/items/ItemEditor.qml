import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.Qr
import Tambrel.Items

// The form that makes a new item or changes one, on its ItemEditorModel:
// the header with Cancel (Escape) and Save (Ctrl+S), the title row with the
// item's icon, name and caption, the main card, the error line and the
// duplicate-value alert. The owner's dirty flag follows the editor's.
DetailPage {
    id: page

    property var model: null
    property var target
    property bool dirty
    readonly property alias editor: editor
    readonly property bool isLogin: editor.kind.rawValue === "password"
    readonly property bool forPeople: editor.kind.forPeople
    readonly property var specs: editor.kind.detailSpecs
    signal saved(string id)
    signal cancel()

    // A kind's label inside a title: every word capitalised, as in
    // "New Secure Note".
    function titled(label) {
        return label.replace(/(^|\s)([a-z])/g, (whole, space, letter) => space + letter.toUpperCase())
    }

    ItemEditorModel {
        id: editor
        model: page.model
        target: page.target
        dirty: page.dirty
        onSaved: id => page.saved(id)
    }
    Binding {
        target: page
        property: "dirty"
        value: editor.dirty
    }
    Component.onCompleted: {
        editor.load()
        editor.follow()
    }

    Shortcut {
        sequence: "Ctrl+S"
        context: Qt.WindowShortcut
        enabled: page.visible
        onActivated: editor.startSave()
    }
    // The secrets' Show and Hide, which Tab passes by.
    Shortcut {
        objectName: "revealShortcut"
        sequence: "Ctrl+Shift+R"
        context: Qt.WindowShortcut
        enabled: page.visible
        onActivated: editor.showValue = !editor.showValue
    }
    // Popups take their own Escape first.
    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        enabled: page.visible && !editor.generating && !duplicateAlert.visible
        onActivated: page.cancel()
    }

    RowLayout {
        objectName: "header"
        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "headerText"
            Layout.fillWidth: true
            text: page.target && !page.target.isNew ? qsTr("Editing") : qsTr("New %1").arg(page.titled(editor.kind.label))
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: TextStyle.callout
            color: Color.secondary
        }
        Button {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            ButtonStyle.kind: ButtonStyle.Outline
            onClicked: page.cancel()
        }
        Button {
            objectName: "saveButton"
            text: qsTr("Save")
            ButtonStyle.kind: ButtonStyle.Brand
            ButtonStyle.busy: editor.busy
            C.ToolTip.text: qsTr("Save (Ctrl+S)")
            C.ToolTip.visible: hovered
            C.ToolTip.delay: 600
            onClicked: editor.startSave()
        }
    }

    RowLayout {
        objectName: "titleRow"
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 14

        KindIcon {
            objectName: "kindIcon"
            kind: editor.kind
            name: editor.name
            size: 60
            host: page.isLogin ? editor.iconHost : ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            TextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                text: editor.name
                placeholderText: editor.namePrompt
                font.family: TextStyle.title2.family
                font.pixelSize: TextStyle.title2.pixelSize
                font.weight: Font.Bold
                TextTraits.literalInput: true
                Accessible.name: page.forPeople ? qsTr("Title") : qsTr("Name")
                onTextEdited: editor.name = text
                onActiveFocusChanged: editor.titleFocused = activeFocus
                Connections {
                    target: editor
                    function onTitleFocusedChanged() {
                        if (editor.titleFocused && !nameField.activeFocus) nameField.forceActiveFocus()
                    }
                }
                Component.onCompleted: if (editor.titleFocused) forceActiveFocus()
            }
            Text {
                id: caption
                objectName: "caption"
                Layout.fillWidth: true
                readonly property bool hinted: !page.forPeople && editor.kind.rawValue !== "ssh_key"
                                               && editor.kind.rawValue !== "server" && editor.name.length > 0
                                               && !editor.isVariable
                text: editor.needsName ? (page.forPeople ? qsTr("Give it a title first.") : qsTr("Give it a name first."))
                                       : hinted ? qsTr("%1 · not a variable name, so programs won't get it").arg(editor.kind.label)
                                                : editor.kind.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: TextStyle.caption
                color: editor.needsName ? Color.orange : Color.secondary
                readonly property bool settled: !captionFade.running
                // The warning fades in and out.
                Connections {
                    target: editor
                    function onNeedsNameChanged() { captionFade.restart() }
                }
                NumberAnimation {
                    id: captionFade
                    target: caption
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 200
                    easing.type: Easing.OutQuad
                }
            }
        }
    }

    // What the item is for: the detail kinds' rows, or the rows of its kind.
    Card {
        id: mainCard
        objectName: "mainCard"
        readonly property string raw: editor.kind.rawValue
        readonly property bool plain: page.specs.length === 0
        Repeater {
            model: page.specs
            DetailRow {
                required property var modelData
                editor: page.editor
                spec: modelData
            }
        }
        EditorRow {
            objectName: "usernameRow"
            visible: mainCard.plain && page.isLogin
            label: qsTr("Username")
            TextField {
                objectName: "usernameField"
                Layout.fillWidth: true
                text: editor.username
                placeholderText: qsTr("you@example.com")
                TextTraits.literalInput: true
                Accessible.name: qsTr("Username")
                onTextEdited: editor.username = text
            }
        }
        SecretRow {
            objectName: "valueRow"
            visible: mainCard.plain && ["password", "card", "api_key", "text", "passkey"].includes(mainCard.raw)
            editor: page.editor
            title: page.isLogin ? qsTr("Password") : mainCard.raw === "card" ? qsTr("Card Number") : qsTr("Value")
            text: editor.value
            generator: page.isLogin
            onEdited: text => editor.value = text
        }
        EditorRow {
            objectName: "noteRow"
            visible: mainCard.raw === "note"
            label: qsTr("Note")
            GrowingTextArea {
                objectName: "noteField"
                minLines: 6
                maxLines: 16
                text: editor.value
                placeholderText: qsTr("Write anything")
                Accessible.name: qsTr("Note")
                onEdited: text => editor.value = text
            }
        }
        EditorRow {
            id: keyRow
            objectName: "privateKeyRow"
            visible: mainCard.raw === "ssh_key"
            label: qsTr("Private Key")
            // A stored key stays masked until the form's secrets are shown.
            readonly property bool masked: page.target !== undefined && !page.target.isNew
                                           && editor.value.length > 0 && !editor.showValue
            RowLayout {
                Layout.fillWidth: true
                visible: keyRow.masked
                Text {
                    objectName: "maskedKey"
                    Layout.fillWidth: true
                    text: "••••••••••"
                    font: TextStyle.monoBody
                    color: Color.primary
                }
                Button {
                    objectName: "keyReveal"
                    focusPolicy: Qt.NoFocus
                    ButtonStyle.kind: ButtonStyle.Icon
                    icon.name: "eye"
                    Accessible.name: qsTr("Show")
                    onClicked: editor.showValue = true
                }
            }
            GrowingTextArea {
                objectName: "privateKeyField"
                visible: !keyRow.masked
                minLines: 4
                maxLines: 10
                text: editor.value
                placeholderText: "-----BEGIN OPENSSH PRIVATE KEY-----"
                area.font: TextStyle.monoBody
                Accessible.name: qsTr("Private Key")
                onEdited: text => editor.value = text
            }
        }
        Item {
            objectName: "generateKeyRow"
            visible: mainCard.raw === "ssh_key" && page.target !== undefined && page.target.isNew
                     && editor.value.length === 0
            Layout.fillWidth: true
            implicitHeight: keyLine.implicitHeight + 18
            RowLayout {
                id: keyLine
                x: 14
                y: 9
                width: parent.width - 28
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Paste a key you have, or make a new one.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: TextStyle.body
                    color: Color.secondary
                }
                Button {
                    objectName: "generateKey"
                    text: qsTr("Generate a New Key")
                    ButtonStyle.kind: ButtonStyle.Outline
                    C.ToolTip.text: qsTr("An Ed25519 key, made on this device")
                    C.ToolTip.visible: hovered
                    C.ToolTip.delay: 600
                    onClicked: editor.startGenerateKey()
                }
            }
        }
        Repeater {
            model: mainCard.raw === "identity" ? editor.identityKeys : []
            EditorRow {
                required property var modelData
                objectName: "identity_" + modelData.key
                label: modelData.label
                TextField {
                    Layout.fillWidth: true
                    text: editor.identity[modelData.key] ?? ""
                    TextTraits.literalInput: true
                    Accessible.name: modelData.label
                    onTextEdited: {
                        const next = Object.assign({}, editor.identity)
                        next[modelData.key] = text
                        editor.identity = next
                    }
                }
            }
        }
        EditorRow {
            objectName: "holderRow"
            visible: mainCard.raw === "card"
            label: qsTr("Name on Card")
            TextField {
                Layout.fillWidth: true
                text: editor.holder
                Accessible.name: qsTr("Name on Card")
                onTextEdited: editor.holder = text
            }
        }
        EditorRow {
            objectName: "expiryRow"
            visible: mainCard.raw === "card"
            label: qsTr("Expiry")
            TextField {
                objectName: "expiryField"
                Layout.fillWidth: true
                text: editor.expiry
                placeholderText: qsTr("MM/YY")
                Accessible.name: qsTr("Expiry")
                onTextEdited: editor.expiry = text
            }
        }
        SecretRow {
            objectName: "cvvRow"
            visible: mainCard.raw === "card"
            editor: page.editor
            title: qsTr("Security Code")
            text: editor.cvv
            onEdited: text => editor.cvv = text
        }
        SecretRow {
            objectName: "pinRow"
            visible: mainCard.raw === "card"
            editor: page.editor
            title: qsTr("PIN")
            text: editor.pin
            onEdited: text => editor.pin = text
        }
    }

    // A login's website, with the site its name suggests.
    Card {
        objectName: "websiteCard"
        visible: page.isLogin
        EditorRow {
            label: qsTr("Website")
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TextField {
                    id: websiteField
                    objectName: "websiteField"
                    Layout.fillWidth: true
                    text: editor.url
                    placeholderText: editor.suggestedSite.length > 0 ? editor.suggestedSite : qsTr("example.com")
                    TextTraits.literalInput: true
                    Accessible.name: qsTr("Website")
                    onTextEdited: editor.url = text
                }
                Button {
                    id: useSuggestion
                    objectName: "useSuggestion"
                    // The last suggestion stays on the button while it fades out.
                    property string site
                    readonly property bool shown: editor.suggestedSite.length > 0
                    readonly property bool settled: !fade.running
                    visible: opacity > 0
                    opacity: shown ? 1 : 0
                    Behavior on opacity { NumberAnimation { id: fade; duration: 150; easing.type: Easing.OutQuad } }
                    //: Fills a login's empty Website field with the site its name suggests; %1 is that site.
                    text: qsTr("Use %1").arg(site)
                    ButtonStyle.kind: ButtonStyle.Outline
                    C.ToolTip.text: qsTr("Fill in the website this login's name suggests")
                    C.ToolTip.visible: hovered
                    C.ToolTip.delay: 600
                    Binding on site {
                        when: useSuggestion.shown
                        value: editor.suggestedSite
                        restoreMode: Binding.RestoreNone
                    }
                    onClicked: if (shown) editor.url = editor.suggestedSite
                }
            }
        }
    }

    // A login's one-time code: set up, or a field for its setup.
    Card {
        objectName: "totpCard"
        visible: page.isLogin
        Item {
            objectName: "totpSetUp"
            visible: editor.hasTotp
            Layout.fillWidth: true
            implicitHeight: setUpRow.implicitHeight + 18
            RowLayout {
                id: setUpRow
                x: 14
                y: 9
                width: parent.width - 28
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("One-Time Code")
                        textFormat: Text.PlainText
                        font: TextStyle.caption
                        color: Color.secondary
                    }
                    Text {
                        objectName: "totpSetUpText"
                        Layout.fillWidth: true
                        text: qsTr("Set up. The code shows when you open the item.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: TextStyle.body
                        color: Color.primary
                    }
                }
                // Destructive, in the outline style: its label is red.
                Button {
                    id: removeTotp
                    objectName: "removeTotp"
                    text: qsTr("Remove")
                    ButtonStyle.kind: ButtonStyle.Outline
                    contentItem: Text {
                        objectName: "removeTotpLabel"
                        text: removeTotp.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font: removeTotp.font
                        color: Color.red
                    }
                    onClicked: {
                        editor.totp = ""
                        editor.hasTotp = false
                    }
                }
            }
        }
        EditorRow {
            objectName: "totpInputRow"
            visible: !editor.hasTotp
            label: qsTr("One-Time Code")
            TextField {
                objectName: "totpField"
                Layout.fillWidth: true
                text: editor.totpInput
                placeholderText: qsTr("Paste the setup key or otpauth:// link from the site")
                TextTraits.literalInput: true
                Accessible.name: qsTr("Setup key")
                onTextEdited: editor.totpInput = text
            }
            TotpScanButton {
                onFound: link => editor.totpInput = link
            }
        }
    }

    // The item's own extra fields.
    ColumnLayout {
        id: moreFields
        objectName: "moreFields"
        Layout.fillWidth: true
        spacing: 12
        // Rows added or removed after the form is built grow in and shrink
        // away on one spring.
        property bool built: false
        Spring { id: fieldSpring; response: 0.5; dampingFraction: 0.85 }
        // The rows drawn: the editor's, and removed ones until they are gone.
        ListModel { id: shownFields }
        function follow() {
            const ids = editor.fieldIDs
            for (let i = 0; i < shownFields.count; ++i)
                if (!ids.includes(shownFields.get(i).rowID)) shownFields.setProperty(i, "leaving", true)
            for (const id of ids) {
                let known = false
                for (let i = 0; i < shownFields.count && !known; ++i) known = shownFields.get(i).rowID === id
                if (!known) shownFields.append({ rowID: id, leaving: false, grows: moreFields.built })
            }
        }
        function drop(id) {
            for (let i = 0; i < shownFields.count; ++i)
                if (shownFields.get(i).rowID === id) return shownFields.remove(i)
        }
        Connections {
            target: editor
            function onFieldIDsChanged() { moreFields.follow() }
        }
        Component.onCompleted: {
            follow()
            Qt.callLater(() => moreFields.built = true)
        }
        CardHeading {
            objectName: "moreFieldsHeading"
            visible: editor.fieldIDs.length > 0
            text: qsTr("More Fields")
        }
        Card {
            Repeater {
                model: shownFields
                Item {
                    id: fieldRow
                    required property string rowID
                    required property bool leaving
                    required property bool grows
                    // A removed row keeps what it showed while it shrinks.
                    property var field: editor.field(rowID)
                    Connections {
                        target: editor
                        function onFieldsChanged() {
                            if (editor.fieldIDs.includes(fieldRow.rowID)) fieldRow.field = editor.field(fieldRow.rowID)
                        }
                    }
                    readonly property bool masked: field.kind === "hidden" && !editor.showValue
                    // 0 collapsed and clear, 1 in full.
                    property real shown: grows ? 0 : 1
                    readonly property bool settled: !motion.running
                    objectName: leaving ? "leavingField" : "customField"
                    enabled: !leaving
                    clip: motion.running
                    opacity: shown
                    Layout.fillWidth: true
                    implicitHeight: (fieldLine.implicitHeight + 18) * shown
                    Behavior on shown {
                        NumberAnimation {
                            id: motion
                            duration: fieldSpring.duration
                            easing: fieldSpring.easing
                            onRunningChanged: {
                                if (running || !fieldRow.leaving) return
                                const id = fieldRow.rowID
                                Qt.callLater(() => moreFields.drop(id))
                            }
                        }
                    }
                    Component.onCompleted: shown = 1
                    onLeavingChanged: {
                        if (!leaving) return
                        if (shown > 0) return shown = 0
                        const id = rowID
                        Qt.callLater(() => moreFields.drop(id))
                    }
                    RowLayout {
                        id: fieldLine
                        x: 14
                        y: 9
                        width: parent.width - 28
                        spacing: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            TextField {
                                objectName: "fieldLabel"
                                Layout.fillWidth: true
                                text: fieldRow.field.name
                                placeholderText: qsTr("Label")
                                font: TextStyle.caption
                                color: Color.secondary
                                Accessible.name: qsTr("Label")
                                onTextEdited: editor.setField(fieldRow.rowID, "name", text)
                            }
                            TextField {
                                objectName: "fieldValue"
                                Layout.fillWidth: true
                                text: fieldRow.field.value
                                placeholderText: qsTr("Value")
                                echoMode: fieldRow.masked ? TextInput.Password : TextInput.Normal
                                TextTraits.literalInput: true
                                Accessible.name: qsTr("Value")
                                onTextEdited: editor.setField(fieldRow.rowID, "value", text)
                            }
                        }
                        Button {
                            objectName: "fieldReveal"
                            visible: fieldRow.field.kind === "hidden"
                            focusPolicy: Qt.NoFocus
                            readonly property string label: editor.showValue ? qsTr("Hide") : qsTr("Show")
                            ButtonStyle.kind: ButtonStyle.Icon
                            icon.name: editor.showValue ? "eye.slash" : "eye"
                            Accessible.name: label
                            C.ToolTip.text: label
                            C.ToolTip.visible: hovered
                            C.ToolTip.delay: 600
                            onClicked: editor.showValue = !editor.showValue
                        }
                        ComboBox {
                            objectName: "fieldKind"
                            // A kind of the core's other than these shows no option and stays.
                            readonly property var options: [{ value: "text", label: qsTr("Text") },
                                                            { value: "hidden", label: qsTr("Hidden") },
                                                            { value: "url", label: qsTr("Link") }]
                            model: options
                            textRole: "label"
                            valueRole: "value"
                            currentIndex: options.findIndex(o => o.value === fieldRow.field.kind)
                            displayText: currentIndex < 0 ? "" : options[currentIndex].label
                            Accessible.name: qsTr("Type")
                            onActivated: index => editor.setField(fieldRow.rowID, "kind", options[index].value)
                        }
                        Button {
                            objectName: "removeField"
                            ButtonStyle.kind: ButtonStyle.Icon
                            icon.name: "minus"
                            Accessible.name: qsTr("Remove field")
                            onClicked: editor.removeField(fieldRow.rowID)
                        }
                    }
                }
            }
            // The whole row takes the click; the label leads.
            Button {
                id: addField
                objectName: "addField"
                Layout.fillWidth: true
                text: qsTr("Add Another Field")
                icon.name: "plus"
                ButtonStyle.kind: ButtonStyle.CardRow
                leftPadding: 14
                rightPadding: 14
                topPadding: 11
                bottomPadding: 11
                contentItem: RowLayout {
                    spacing: 8
                    Symbol {
                        objectName: "addFieldSymbol"
                        name: addField.icon.name
                        size: TextStyle.body.pixelSize + 2
                        color: addField.foreground
                    }
                    Text {
                        objectName: "addFieldText"
                        Layout.fillWidth: true
                        text: addField.text
                        textFormat: Text.PlainText
                        font: TextStyle.body
                        color: addField.foreground
                    }
                }
                onClicked: editor.addField()
            }
        }
    }

    Card {
        objectName: "notesCard"
        visible: editor.kind.rawValue !== "note"
        EditorRow {
            label: qsTr("Notes")
            GrowingTextArea {
                objectName: "notesField"
                text: editor.note
                Accessible.name: qsTr("Notes")
                onEdited: text => editor.note = text
            }
        }
    }

    // The vault the item is in, or goes into.
    Card {
        objectName: "vaultCard"
        Item {
            Layout.fillWidth: true
            implicitHeight: vaultLine.implicitHeight + 20
            RowLayout {
                id: vaultLine
                x: 14
                y: 10
                width: parent.width - 28
                spacing: 8
                readonly property bool editing: page.target !== undefined && !page.target.isNew
                readonly property bool picking: !editing && editor.places.length > 1
                Text {
                    text: qsTr("Vault")
                    textFormat: Text.PlainText
                    font: TextStyle.body
                    color: Color.secondary
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "vaultText"
                    visible: !vaultLine.picking
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: vaultLine.editing ? page.target.entry.place : (editor.vault ? editor.vault.title : "")
                    font: TextStyle.body
                    color: Color.primary
                }
                ComboBox {
                    objectName: "vaultPicker"
                    visible: vaultLine.picking
                    readonly property var options: editor.places.map(v => ({ id: v.id, title: v.title }))
                    model: options
                    textRole: "title"
                    valueRole: "id"
                    currentIndex: options.findIndex(v => v.id === editor.placeID)
                    Accessible.name: qsTr("Vault")
                    onActivated: index => editor.pick(options[index].id)
                }
            }
        }
    }

    Text {
        objectName: "problem"
        Layout.fillWidth: true
        visible: editor.problem.length > 0
        text: editor.problem
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: TextStyle.callout
        color: Color.red
    }

    Dialog {
        id: duplicateAlert
        objectName: "duplicateAlert"
        // A copy of the pair it shows; its buttons act on this one.
        property var pair
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape

        ColumnLayout {
            width: parent.width
            spacing: 8
            Text {
                objectName: "alertTitle"
                Layout.fillWidth: true
                text: duplicateAlert.pair ? editor.duplicateQuestion(duplicateAlert.pair.vault, duplicateAlert.pair.name) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.headline
                color: Color.primary
            }
            Text {
                objectName: "alertMessage"
                Layout.fillWidth: true
                text: qsTr("It becomes one item in both vaults: a change in one place changes it everywhere.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: TextStyle.callout
                color: Color.secondary
            }
        }
        footer: DialogButtonBox {
            padding: 20
            topPadding: 0
            background: null
            Button {
                objectName: "addThatItem"
                text: qsTr("Add That Item")
                ButtonStyle.kind: ButtonStyle.Brand
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "keepBoth"
                text: qsTr("Keep Both")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: {
            const pair = duplicateAlert.pair
            editor.duplicate = null
            editor.startUseDuplicateOf(pair)
        }
        onRejected: {
            const pair = duplicateAlert.pair
            editor.duplicate = null
            page.saved(pair.saved)
        }
        Connections {
            target: editor
            function onDuplicateChanged() {
                if (editor.duplicate === undefined) return
                duplicateAlert.pair = editor.duplicateCopy()
                duplicateAlert.open()
            }
        }
    }
}
