import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Model
import Tambrel.PasswordHealth

// Password Health: the summary, the six checks with the leak check, the
// groups of duplicates with their Merge, and the items that need
// attention, optionally filtered by one check. The report is the app
// model's; the page reloads it each time it comes on screen.
Rectangle {
    id: view

    property var model
    property string selected
    property bool titleInPage: true
    signal select(string id)

    readonly property alias page: page
    readonly property bool settled: !listFade.running

    color: Color.page
    implicitWidth: 540
    implicitHeight: 520

    PasswordHealthPage {
        id: page
        objectName: "healthPage"
        model: view.model
        onShownKeyChanged: listFade.restart()
    }
    // Once each time it comes on screen, not again while it stays.
    property bool onScreen: false
    function cameOnScreen() {
        if (visible && !onScreen) page.arrive();
        onScreen = visible;
    }
    onVisibleChanged: cameOnScreen()
    Component.onCompleted: cameOnScreen()

    Spring { id: spring; response: 0.5; dampingFraction: 0.85 }

    // A button that is only its text, in the accent colour.
    component TextButton: T.AbstractButton {
        id: link
        property font textFont: TextStyle.callout
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Accessible.name: text
        contentItem: Text {
            id: label
            text: link.text
            textFormat: Text.PlainText
            font.family: link.textFont.family
            font.pixelSize: link.textFont.pixelSize
            font.weight: Font.DemiBold
            color: Color.brand
            opacity: link.down ? 0.6 : 1
        }
        background: null
    }
    // An item's badge: the loaded item's, else a kind's with the name.
    component Avatar: Item {
        id: avatar
        property var entry
        property var kind
        property string name
        implicitWidth: 36
        implicitHeight: 36
        Loader {
            anchors.fill: parent
            sourceComponent: avatar.entry ? ofItem : ofKind
        }
        Component {
            id: ofItem
            ItemAvatar { objectName: "itemAvatar"; entry: avatar.entry; size: 36 }
        }
        Component {
            id: ofKind
            KindIcon { objectName: "kindIcon"; kind: avatar.kind; name: avatar.name; size: 36 }
        }
    }
    component Divider: Rectangle {
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        height: 1
        color: Color.separator
    }
    component Footnote: Text {
        Layout.fillWidth: true
        leftPadding: 4
        rightPadding: 4
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: TextStyle.caption
        color: Color.secondary
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 36
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: scroller.width - 24
            spacing: 12

            Text {
                objectName: "pageTitle"
                visible: view.titleInPage
                text: qsTr("Password Health")
                textFormat: Text.PlainText
                font.family: TextStyle.title.family
                font.pixelSize: TextStyle.title.pixelSize
                font.bold: true
                color: Color.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            StartCard {
                objectName: "summary"
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 14
                    Rectangle {
                        width: 52
                        height: 52
                        radius: 26
                        color: page.clean ? Kit.faded(Color.primary, 0.06) : Kit.faded(Color.orange, 0.13)
                        Symbol {
                            objectName: "summarySymbol"
                            anchors.centerIn: parent
                            name: page.clean ? "checkmark.shield.fill" : "exclamationmark.shield.fill"
                            size: 26
                            font.weight: Font.DemiBold
                            color: page.clean ? Color.brand : Color.orange
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "summaryTitle"
                            Layout.fillWidth: true
                            text: page.summary
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.headline
                            color: Color.primary
                        }
                        Text {
                            objectName: "summaryDetail"
                            Layout.fillWidth: true
                            text: page.checkedLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: TextStyle.callout
                            color: Color.secondary
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                StartCard {
                    objectName: "checks"
                    Repeater {
                        model: page.checks
                        delegate: T.AbstractButton {
                            id: checkRow
                            required property var modelData
                            required property int index
                            readonly property bool found: modelData.count > 0

                            objectName: "check:" + modelData.check
                            Layout.fillWidth: true
                            implicitHeight: Math.max(44, checkContent.implicitHeight + 8)
                            Accessible.name: modelData.title
                            Accessible.description: modelData.pending ? qsTr("Not checked yet") : String(modelData.count)
                            onClicked: page.press(modelData.check)

                            background: Rectangle {
                                color: checkRow.modelData.active ? Color.brandTint
                                                                 : checkRow.down && checkRow.found ? Kit.faded(Color.primary, 0.06)
                                                                                                   : "transparent"
                                Divider { visible: checkRow.index < page.checks.length - 1; width: parent.width - 62 }
                            }
                            contentItem: Item {
                                RowLayout {
                                    id: checkContent
                                    anchors.fill: parent
                                    anchors.leftMargin: 14
                                    anchors.rightMargin: 14
                                    spacing: 12
                                    Rectangle {
                                        width: 36
                                        height: 36
                                        radius: 18
                                        color: checkRow.found ? Kit.faded(Color.orange, 0.12) : Kit.faded(Color.primary, 0.06)
                                        Symbol {
                                            anchors.centerIn: parent
                                            name: checkRow.modelData.symbol
                                            size: 17
                                            font.weight: Font.DemiBold
                                            color: checkRow.found ? Color.orange : Color.secondary
                                        }
                                    }
                                    Text {
                                        objectName: "checkTitle"
                                        Layout.fillWidth: true
                                        Layout.minimumWidth: 0
                                        text: checkRow.modelData.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font: TextStyle.body
                                        color: Color.primary
                                    }
                                    Item {
                                        objectName: "checkNow"
                                        visible: checkRow.modelData.pending
                                        implicitWidth: checkButton.implicitWidth
                                        implicitHeight: checkButton.implicitHeight
                                        Layout.leftMargin: 8
                                        TextButton {
                                            id: checkButton
                                            objectName: "checkButton"
                                            anchors.centerIn: parent
                                            text: qsTr("Check")
                                            opacity: page.checking ? 0 : 1
                                            onClicked: page.checkLeaks()
                                        }
                                        Spinner {
                                            objectName: "checkSpinner"
                                            anchors.centerIn: parent
                                            visible: page.checking
                                            running: visible
                                            color: Color.secondary
                                        }
                                    }
                                    Text {
                                        objectName: "checkCount"
                                        visible: !checkRow.modelData.pending
                                        Layout.leftMargin: 8
                                        text: String(checkRow.modelData.count)
                                        textFormat: Text.PlainText
                                        font.family: TextStyle.body.family
                                        font.pixelSize: TextStyle.body.pixelSize
                                        font.weight: Font.DemiBold
                                        color: checkRow.found ? Color.orange : Color.secondary
                                    }
                                    Symbol {
                                        objectName: "checkChevron"
                                        visible: checkRow.found
                                        name: checkRow.modelData.active ? "checkmark" : "chevron.right"
                                        size: 14
                                        font.weight: Font.DemiBold
                                        color: checkRow.modelData.active ? Color.brand : Color.tertiary
                                    }
                                }
                            }
                        }
                    }
                }
                Text {
                    objectName: "auditProblem"
                    Layout.fillWidth: true
                    leftPadding: 4
                    rightPadding: 4
                    visible: text.length > 0
                    text: view.model ? view.model.auditProblem : ""
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font: TextStyle.caption
                    color: Color.red
                }
                TextButton {
                    objectName: "checkAgain"
                    Layout.leftMargin: 4
                    visible: view.model ? view.model.breachesChecked : false
                    textFont: TextStyle.caption
                    text: page.checking ? qsTr("Checking…") : qsTr("Check for Leaks Again")
                    onClicked: page.checkLeaks()
                }
                Footnote {
                    objectName: "leakHelp"
                    text: page.leakHelp
                }
            }

            ColumnLayout {
                objectName: "duplicates"
                Layout.fillWidth: true
                visible: page.groups.length > 0
                spacing: 6
                CardHeading {
                    text: qsTr("Duplicate Items")
                }
                Footnote {
                    text: qsTr("These items have the same value but are kept apart, so a change to one doesn't reach the others. Merge keeps the newest edit as one item in all their vaults; the other values stay in its history.")
                }
                Repeater {
                    model: page.groups
                    delegate: StartCard {
                        id: group
                        required property var modelData
                        required property int index
                        objectName: "group:" + modelData.id
                        Layout.topMargin: 6
                        Repeater {
                            model: group.modelData.members
                            delegate: Item {
                                id: member
                                required property var modelData
                                objectName: "member"
                                Layout.fillWidth: true
                                implicitHeight: memberContent.implicitHeight + 18
                                RowLayout {
                                    id: memberContent
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.leftMargin: 14
                                    anchors.rightMargin: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 10
                                    Avatar {
                                        entry: member.modelData.entry
                                        kind: member.modelData.kind
                                        name: member.modelData.name
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 1
                                        Text {
                                            objectName: "memberName"
                                            Layout.fillWidth: true
                                            text: member.modelData.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            font.family: TextStyle.body.family
                                            font.pixelSize: TextStyle.body.pixelSize
                                            font.weight: Font.DemiBold
                                            color: Color.primary
                                        }
                                        Text {
                                            objectName: "memberVault"
                                            Layout.fillWidth: true
                                            text: member.modelData.vault
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            font: TextStyle.callout
                                            color: Color.secondary
                                        }
                                    }
                                    Text {
                                        objectName: "newest"
                                        visible: member.modelData.newest
                                        text: qsTr("Newest")
                                        textFormat: Text.PlainText
                                        font.family: TextStyle.caption.family
                                        font.pixelSize: TextStyle.caption.pixelSize
                                        font.weight: Font.Medium
                                        color: Color.secondary
                                    }
                                }
                                Divider { width: parent.width - 60 }
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: mergeButton.implicitHeight + 16
                            Button {
                                id: mergeButton
                                readonly property bool busy: page.merging === group.modelData.id
                                objectName: "merge"
                                anchors.right: parent.right
                                anchors.rightMargin: 14
                                anchors.verticalCenter: parent.verticalCenter
                                ButtonStyle.kind: ButtonStyle.Outline
                                text: busy ? "" : qsTr("Merge")
                                // The size of "Merge", spinning or not.
                                implicitWidth: Math.max(mergeWidth.advanceWidth + leftPadding + rightPadding, 60)
                                implicitHeight: mergeWidth.height + topPadding + bottomPadding
                                enabled: page.merging.length === 0
                                Accessible.name: qsTr("Merge")
                                onClicked: page.mergeGroup(group.index)
                                TextMetrics {
                                    id: mergeWidth
                                    font: mergeButton.font
                                    text: qsTr("Merge")
                                }
                                Spinner {
                                    objectName: "mergeSpinner"
                                    anchors.centerIn: parent
                                    visible: mergeButton.busy
                                    running: visible
                                    color: Color.secondary
                                }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "needsAttention"
                Layout.fillWidth: true
                visible: page.shown.length > 0
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    CardHeading {
                        objectName: "listHeading"
                        Layout.fillWidth: true
                        text: page.heading
                    }
                    TextButton {
                        objectName: "showAll"
                        Layout.alignment: Qt.AlignBottom
                        visible: page.only !== null && page.only !== undefined
                        text: qsTr("Show All")
                        onClicked: page.showAll()
                    }
                }
                StartCard {
                    id: findings
                    objectName: "findings"
                    NumberAnimation {
                        id: listFade
                        target: findings
                        property: "opacity"
                        from: 0.3
                        to: 1
                        duration: spring.duration
                        easing: spring.easing
                    }
                    Repeater {
                        model: page.shown
                        delegate: T.AbstractButton {
                            id: row
                            required property var modelData
                            required property int index
                            readonly property bool current: view.selected === modelData.id

                            objectName: "finding"
                            Layout.fillWidth: true
                            implicitHeight: rowContent.implicitHeight + 18
                            Accessible.name: modelData.name
                            Accessible.description: modelData.reasons
                            onClicked: view.select(modelData.id)

                            background: Rectangle {
                                color: row.current ? Color.brandTint : row.down ? Kit.faded(Color.primary, 0.06) : "transparent"
                                Divider { visible: row.index < page.shown.length - 1; width: parent.width - 60 }
                            }
                            contentItem: Item {
                                RowLayout {
                                    id: rowContent
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.leftMargin: 14
                                    anchors.rightMargin: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 10
                                    Avatar {
                                        entry: row.modelData.entry
                                        kind: row.modelData.kind
                                        name: row.modelData.name
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 1
                                        Text {
                                            objectName: "findingName"
                                            Layout.fillWidth: true
                                            text: row.modelData.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            font.family: TextStyle.body.family
                                            font.pixelSize: TextStyle.body.pixelSize
                                            font.weight: Font.DemiBold
                                            color: Color.primary
                                        }
                                        Text {
                                            objectName: "findingReasons"
                                            Layout.fillWidth: true
                                            text: row.modelData.reasons
                                            textFormat: Text.PlainText
                                            // Every reason whole, however many lines it takes.
                                            wrapMode: Text.Wrap
                                            font: TextStyle.callout
                                            color: Color.secondary
                                        }
                                    }
                                    Text {
                                        objectName: "findingMark"
                                        text: row.modelData.mark
                                        textFormat: Text.PlainText
                                        font.family: TextStyle.caption.family
                                        font.pixelSize: TextStyle.caption.pixelSize
                                        font.weight: Font.Medium
                                        color: Color.orange
                                    }
                                    Symbol {
                                        name: "chevron.right"
                                        size: 14
                                        font.weight: Font.DemiBold
                                        color: Color.tertiary
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
