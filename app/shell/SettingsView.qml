import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin
import Tambrel.Teams
import Tambrel.Emergency
import Tambrel.Agents
import Tambrel.ImportExport
import Tambrel.Shell

// The Settings tabs. The window takes its size from this view and its
// title from the shown tab. The Members tab exists only while signed in;
// a stored "teams" shows General meanwhile.
Rectangle {
    id: view

    property var model
    property var settings

    readonly property bool signedIn: model ? model.account.length > 0 : false
    readonly property string shown: settings ? settings.shownTab(settings.tab, signedIn) : "general"
    readonly property var tabs: [
        { tag: "general", title: qsTr("General"), symbol: "gearshape" },
        { tag: "account", title: qsTr("Account"), symbol: "person.crop.circle" },
        { tag: "teams", title: qsTr("Members"), symbol: "person.2" },
        { tag: "agents", title: qsTr("AI Agents"), symbol: "terminal" },
        { tag: "emergency", title: qsTr("Emergency"), symbol: "heart.text.square" },
        { tag: "data", title: qsTr("Import & Export"), symbol: "square.and.arrow.down.on.square" },
    ].filter(tab => tab.tag !== "teams" || signedIn)
    readonly property string title: (tabs.find(tab => tab.tag === shown) || tabs[0]).title
    // The tags of the tabs offered, in order.
    readonly property var tags: tabs.map(tab => tab.tag)

    implicitWidth: 540
    implicitHeight: settings ? settings.height(shown) : 740
    color: Color.page

    function select(tag) { settings.tab = tag }

    Row {
        id: bar
        objectName: "tabs"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
        spacing: 2
        Repeater {
            model: view.tabs
            T.AbstractButton {
                id: tab
                objectName: "tab_" + modelData.tag
                readonly property bool current: modelData.tag === view.shown
                width: Math.max(64, label.implicitWidth + 12)
                height: 50
                text: modelData.title
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                onClicked: view.select(modelData.tag)
                background: ContinuousRect {
                    radius: 8
                    color: tab.current ? Kit.faded(Color.primary, 0.08) : tab.down ? Kit.faded(Color.primary, 0.05) : "transparent"
                }
                contentItem: Column {
                    spacing: 2
                    topPadding: 6
                    Symbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: modelData.symbol
                        size: 20
                        color: tab.current ? Color.brand : Color.secondary
                    }
                    Text {
                        id: label
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.text
                        textFormat: Text.PlainText
                        font: TextStyle.caption
                        color: tab.current ? Color.brand : Color.secondary
                    }
                }
            }
        }
    }
    Rectangle {
        id: rule
        anchors.top: bar.bottom
        anchors.topMargin: 6
        width: parent.width
        height: 1
        color: Color.separator
    }

    Item {
        id: pages
        anchors.top: rule.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // General stays made, so its first showing is known once.
        GeneralSettings {
            objectName: "general"
            anchors.fill: parent
            visible: view.shown === "general"
            model: view.model
            settings: view.settings
        }
        Loader {
            objectName: "page"
            anchors.fill: parent
            active: view.shown !== "general"
            sourceComponent: {
                switch (view.shown) {
                case "account": return account;
                case "teams": return teams;
                case "agents": return agents;
                case "emergency": return emergency;
                case "data": return data;
                }
                return null;
            }
        }
    }

    Component { id: account; AccountView { model: view.model } }
    Component { id: teams; TeamsView { objectName: "teamsView"; model: view.model } }
    Component { id: agents; AgentSettings { model: view.model; settings: view.settings } }
    Component { id: emergency; EmergencyAccessView { model: view.model } }
    Component { id: data; DataView { model: view.model } }
}
