import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Qr
import Tambrel.DeviceLinking
import Tambrel.Signin

// The onboarding: one page per step, a step change sliding the new page in
// from the trailing edge and the old one out to the leading edge.
Item {
    id: view

    required property QtObject model
    readonly property alias onboarding: onboarding
    // The page of the current step.
    property Item page: null
    property int leaving: 0
    readonly property bool settled: leaving === 0 && (!page || !page.moving)

    focus: true

    OnboardingViewModel {
        id: onboarding
        model: view.model
        onStepChanged: view.show()
    }

    Spring {
        id: spring
        response: 0.3
        dampingFraction: 1
    }

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: onboarding.step === OnboardingViewModel.Welcome ? Color.textBackground : Color.page
    }

    Item {
        id: pages
        anchors.fill: parent
    }

    readonly property real trailing: Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1

    function componentFor(step) {
        switch (step) {
        case OnboardingViewModel.Welcome: return welcomePage;
        case OnboardingViewModel.Create: return createPage;
        case OnboardingViewModel.Open: return openPage;
        case OnboardingViewModel.EnterCode: return enterCodePage;
        case OnboardingViewModel.StartOver: return startOverPage;
        case OnboardingViewModel.SaveKit: return saveKitPage;
        case OnboardingViewModel.Scan: return scanPage;
        default: return joiningPage;
        }
    }

    function show() {
        const old = page;
        page = frame.createObject(pages, { step: onboarding.step, shift: old ? trailing : 0, opacity: old ? 0 : 1 });
        if (old) {
            ++leaving;
            old.leave();
            page.enter();
        }
        // The recovery-code entry focuses its field; a hidden view takes
        // no focus from the page that shows.
        if (view.visible && onboarding.step !== OnboardingViewModel.EnterCode) view.forceActiveFocus();
    }

    // Return: the page's default button.
    function defaultAction() {
        const content = page ? page.content : null;
        if (content && content.defaultAction) content.defaultAction();
    }
    Keys.onReturnPressed: defaultAction()
    Keys.onEnterPressed: defaultAction()

    Component.onCompleted: {
        show();
        onboarding.appear();
    }

    Component {
        id: frame
        Flickable {
            id: flick
            property int step
            // Across the width: 0 in place, 1 off at the right.
            property real shift: 0
            property bool gone: false
            readonly property Item content: loader.item
            readonly property bool moving: motion.running

            width: pages.width
            height: pages.height
            x: shift * width
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, loader.height + 80)
            // Bounces only with content to scroll.
            boundsBehavior: loader.height + 80 > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            interactive: loader.height + 80 > height
            enabled: !gone

            Loader {
                id: loader
                width: Math.min(460, flick.width - 80)
                x: (flick.width - width) / 2
                y: Math.max(40, (flick.height - height) / 2)
                sourceComponent: view.componentFor(flick.step)
            }

            function enter() { motion.start() }
            function leave() {
                gone = true;
                motion.start();
            }
            ParallelAnimation {
                id: motion
                NumberAnimation {
                    target: flick; property: "shift"; to: flick.gone ? -view.trailing : 0
                    duration: spring.duration; easing: spring.easing
                }
                NumberAnimation {
                    target: flick; property: "opacity"; to: flick.gone ? 0 : 1
                    duration: spring.duration; easing: spring.easing
                }
                onFinished: {
                    if (!flick.gone) return;
                    --view.leaving;
                    flick.destroy();
                }
            }
        }
    }

    // ---- pieces shared by the pages ----

    component ErrorLine: Text {
        objectName: "errorLine"
        Layout.fillWidth: true
        visible: onboarding.problem.length > 0
        text: onboarding.problem
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: TextStyle.callout
        color: Color.red
    }
    component Title: Text {
        Layout.alignment: Qt.AlignHCenter
        textFormat: Text.PlainText
        font.family: TextStyle.title.family
        font.pixelSize: TextStyle.title.pixelSize
        font.weight: Font.Bold
        color: Color.primary
    }
    component Lead: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: TextStyle.body
        color: Color.secondary
    }
    // A plain button with its text underlined.
    component LinkButton: T.Button {
        id: link
        property var textFont: TextStyle.body
        property bool underlined: true
        Layout.alignment: Qt.AlignHCenter
        padding: 2
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        background: null
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            font.family: link.textFont.family
            font.pixelSize: link.textFont.pixelSize
            font.underline: link.underlined
            color: link.down ? Color.primary : Color.secondary
            opacity: link.enabled ? 1 : 0.5
        }
    }
    component AnotherAccount: LinkButton {
        objectName: "anotherAccount"
        Layout.topMargin: 4
        text: qsTr("Use Another Account")
        onClicked: onboarding.useAnotherAccount()
    }
    // A way of opening the account's vault.
    component Way: Button {
        id: way
        property string symbol
        property string title
        property string detail
        Layout.fillWidth: true
        ButtonStyle.kind: ButtonStyle.CardRow
        leftPadding: 14
        rightPadding: 14
        implicitHeight: Math.max(60, implicitContentHeight)
        contentItem: RowLayout {
            spacing: 14
            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 20
                color: Color.brandTint
                Symbol {
                    anchors.centerIn: parent
                    name: way.symbol
                    size: 18
                    font.weight: Font.Medium
                    color: Color.brand
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: way.title
                    textFormat: Text.PlainText
                    font: TextStyle.headline
                    color: Color.primary
                }
                Text {
                    Layout.fillWidth: true
                    text: way.detail
                    textFormat: Text.PlainText
                    font: TextStyle.callout
                    color: Color.secondary
                    elide: Text.ElideRight
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: Math.round(TextStyle.callout.pixelSize * 0.85)
                }
            }
            Symbol {
                name: "chevron.right"
                size: TextStyle.caption.pixelSize
                font.weight: Font.DemiBold
                color: Color.tertiary
            }
        }
    }
    component Fact: RowLayout {
        property string symbol
        property string text
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.minimumHeight: 52
        spacing: 14
        Symbol {
            Layout.preferredWidth: 24
            name: parent.symbol
            size: TextStyle.body.pixelSize + 2
            font.weight: Font.Medium
            color: Color.secondary
        }
        Text {
            Layout.fillWidth: true
            text: parent.text
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.primary
            elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(TextStyle.body.pixelSize * 0.85)
        }
    }

    // ---- the pages ----

    Component {
        id: welcomePage
        ColumnLayout {
            objectName: "welcomePage"
            spacing: 14
            BrandMark {
                Layout.alignment: Qt.AlignHCenter
                size: 76
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Welcome to Tambrel")
                textFormat: Text.PlainText
                font.family: TextStyle.title.family
                font.pixelSize: 26
                font.weight: Font.Bold
                color: Color.primary
            }
            Lead { text: qsTr("Every secret, encrypted on your device.") }
            Item { Layout.preferredHeight: 18 }
            SignInForm {
                objectName: "signInForm"
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                visible: !onboarding.waiting
                account: onboarding.account
                onSignedIn: onboarding.pressSignedIn()
            }
            ColumnLayout {
                objectName: "waiting"
                Layout.fillWidth: true
                visible: onboarding.waiting
                spacing: 10
                Lead { text: qsTr("Sign in on the page that opened, and check that it shows this code:") }
                TextEdit {
                    objectName: "userCode"
                    Layout.alignment: Qt.AlignHCenter
                    text: onboarding.userCode
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font.family: TextStyle.fixed.family
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                    font.letterSpacing: 4
                    color: Color.primary
                    selectionColor: Color.brandTint
                    selectedTextColor: Color.primary
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    Spinner {
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                        running: onboarding.waiting
                        color: Color.secondary
                    }
                    Button {
                        objectName: "openAgain"
                        ButtonStyle.kind: ButtonStyle.Outline
                        text: qsTr("Open the Page Again")
                        onClicked: onboarding.openPageAgain()
                    }
                    Button {
                        objectName: "cancelCode"
                        ButtonStyle.kind: ButtonStyle.Outline
                        text: qsTr("Cancel")
                        onClicked: onboarding.cancelCode()
                    }
                }
            }
        }
    }

    Component {
        id: createPage
        ColumnLayout {
            objectName: "createPage"
            spacing: 16
            function defaultAction() { onboarding.pressMakeVault() }
            BrandMark {
                Layout.alignment: Qt.AlignHCenter
                size: 76
            }
            Title { text: qsTr("Set Up Tambrel") }
            Lead { text: qsTr("Your key is made on this device. Our server only keeps copies locked by your passkeys and recovery code.") }
            ErrorLine {}
            Button {
                objectName: "makeVault"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.max(implicitWidth, 240 + leftPadding + rightPadding)
                ButtonStyle.kind: ButtonStyle.Brand
                ButtonStyle.capsule: true
                ButtonStyle.busy: onboarding.busy
                text: onboarding.busy ? qsTr("Setting Up…") : qsTr("Set Up Tambrel")
                onClicked: onboarding.pressMakeVault()
            }
            AnotherAccount {}
        }
    }

    Component {
        id: openPage
        ColumnLayout {
            objectName: "openPage"
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 6
                spacing: 8
                Title { text: qsTr("Open Tambrel on This Computer") }
                Lead { text: qsTr("Your account already has data. Bring it here with:") }
            }
            ErrorLine {}
            Card {
                objectName: "ways"
                Way {
                    objectName: "anotherDevice"
                    symbol: "laptopcomputer.and.iphone"
                    title: qsTr("Another Device")
                    detail: qsTr("Scan the code it shows.")
                    onClicked: onboarding.goScan(OnboardingViewModel.ScanDevice)
                }
                Way {
                    objectName: "emergencyKit"
                    symbol: "doc.viewfinder"
                    title: qsTr("Emergency Kit")
                    detail: qsTr("Scan the code on it.")
                    onClicked: onboarding.goScan(OnboardingViewModel.ScanKit)
                }
                Way {
                    objectName: "recoveryCode"
                    symbol: "keyboard"
                    title: qsTr("Recovery Code")
                    detail: qsTr("Type it in.")
                    onClicked: onboarding.go(OnboardingViewModel.EnterCode)
                }
            }
            AnotherAccount {}
            LinkButton {
                objectName: "lostAll"
                Layout.topMargin: 12
                textFont: TextStyle.caption
                underlined: false
                enabled: !onboarding.busy
                text: qsTr("Lost All of These?")
                onClicked: onboarding.go(OnboardingViewModel.StartOver)
            }
        }
    }

    Component {
        id: startOverPage
        ColumnLayout {
            objectName: "startOverPage"
            spacing: 16
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                radius: 32
                color: Kit.faded(Color.orange, 0.14)
                Symbol {
                    anchors.centerIn: parent
                    name: "exclamationmark.triangle.fill"
                    size: 30
                    font.weight: Font.DemiBold
                    color: Color.orange
                }
            }
            Title { text: qsTr("Start Over?") }
            Lead { text: qsTr("Without one of those, nobody can open your data, not even Tambrel.") }
            Card {
                Fact { symbol: "trash"; text: qsTr("Everything in it is erased.") }
                Fact { symbol: "arrow.counterclockwise"; text: qsTr("You start again, empty.") }
            }
            ErrorLine {}
            Button {
                objectName: "deleteAccount"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.max(implicitWidth, 240 + leftPadding + rightPadding)
                ButtonStyle.kind: ButtonStyle.Danger
                ButtonStyle.busy: onboarding.busy
                enabled: !onboarding.busy
                text: onboarding.busy ? qsTr("Deleting…") : qsTr("Delete Account and Start Over")
                onClicked: onboarding.pressStartOver()
            }
            LinkButton {
                objectName: "backButton"
                Layout.topMargin: 4
                text: qsTr("Back")
                onClicked: onboarding.go(OnboardingViewModel.Open)
            }
        }
    }

    Component {
        id: enterCodePage
        RecoveryCodeEntry {
            objectName: "enterCodePage"
            model: view.model
            implicitHeight: 420
            onBack: onboarding.go(OnboardingViewModel.Open)
        }
    }

    Component {
        id: saveKitPage
        SaveKitStep {
            objectName: "saveKitPage"
            model: view.model
            kit: onboarding.kit
        }
    }

    Component {
        id: scanPage
        ColumnLayout {
            objectName: "scanPage"
            // The kind it was made for, not that of a page replacing it.
            readonly property bool kit: scanKit
            property bool scanKit: false
            Component.onCompleted: scanKit = onboarding.scanFor === OnboardingViewModel.ScanKit
            spacing: 16
            Title {
                objectName: "scanTitle"
                text: parent.kit ? qsTr("Scan Emergency Kit") : qsTr("Scan the Code")
            }
            Lead {
                objectName: "scanLead"
                text: parent.kit ? qsTr("Hold the recovery code's QR code on your Emergency Kit up to the camera.")
                                 : qsTr("On the device that has your vault, open Settings, choose Set Up Another Device, and hold its screen up to the camera.")
            }
            CodeScannerView {
                objectName: "scannerView"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(340, parent.width)
                Layout.preferredHeight: Layout.preferredWidth
                busy: onboarding.busy
                onFound: text => onboarding.pressScanned(text)
            }
            ErrorLine {}
            Button {
                objectName: "chooseFile"
                visible: parent.kit
                Layout.alignment: Qt.AlignHCenter
                ButtonStyle.kind: ButtonStyle.Outline
                ButtonStyle.wide: false
                ButtonStyle.capsule: true
                text: qsTr("Choose PDF or Picture…")
                onClicked: onboarding.chooseFile()
            }
            LinkButton {
                objectName: "backButton"
                Layout.topMargin: 4
                text: qsTr("Back")
                onClicked: onboarding.go(OnboardingViewModel.Open)
            }
        }
    }

    Component {
        id: joiningPage
        ColumnLayout {
            objectName: "joiningPage"
            spacing: 18
            Symbol {
                Layout.alignment: Qt.AlignHCenter
                name: "laptopcomputer.and.iphone"
                size: 40
                color: Color.brand
            }
            Title { text: qsTr("Allow on Your Other Device") }
            Lead { text: qsTr("Your other device asks whether to set up this one. Check that it shows this code, then choose Allow there.") }
            ConfirmationCode {
                objectName: "confirmationCode"
                Layout.alignment: Qt.AlignHCenter
                code: onboarding.joiningCode
            }
            Spinner {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                color: Color.secondary
            }
            LinkButton {
                objectName: "cancelJoin"
                Layout.topMargin: 4
                text: qsTr("Cancel")
                onClicked: onboarding.pressCancelJoin()
            }
        }
    }
}
