// The set-up device sheet on the fake core, driven through its QML with
// clicks and keys: the stages from the code to the device set up, the
// refusals and failures, the offer dropped whenever the sheet goes, new
// codes, codes that cannot be compared, and the QR picture read back by
// zbarimg; with pictures.
#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <vector>

#include "appearance.hpp"
#include "linking_screen.hpp"
#include "setup_device.hpp"
#include "testing.hpp"

namespace setup_device_sheet_test {

using tb::app::Appearance;
using tb::app::SetupDeviceSheetModel;
using tb::testing::FakeCore;
using tb::testing::LinkingScreen;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;
using Stage = SetupDeviceSheetModel::Stage;

namespace {

// showCode() puts this text into the reply and scanned() must read the same text back from the
// screen, so both sides of that comparison come from one constant. It has to stay short enough for
// a QR code.
const QString code = "tbjoin1:eyJ2IjoxLCJrIjoiQWJjRGVmMTIzIiwicyI6IjQ1Njc4OSIsImgiOiIxOTIuMTY4LjEuMjA6NDE3NzciLCJ1IjoiYW5uIn0";
// The confirmation has exactly twenty digits. With one more or one fewer the sheet would offer no
// "allow" button, and the tests that click it would stop there. The apostrophe and the brackets in
// the name are expected unchanged in the titles.
const QJsonObject arrival{{"name", "Ann's laptop (Linux)"}, {"confirmation", "12345678901234567890"}};

// Brings the sheet to a wanted stage by scripting the fake's replies and opening their gates one
// at a time. By habit of these tests gate 1 holds the wait for a device and gate 2 the call that
// comes after it, so a test can look at each stage before the next reply moves the sheet on.
struct Screen : LinkingScreen {
    // Filled by the model's signal and not by polling, so a stage that passes between two looks of
    // reaches() is still recorded. That is what lets a test prove that Sending did not occur.
    std::vector<Stage> seen;

    Screen() : LinkingScreen("SetupDeviceSheet { objectName: \"sheet\"; model: appModel }") {
        // The sheet sends this call when it goes, whichever test closes it, so the answer is in
        // place before the sheet can be opened.
        h.fake.fallback("setup_offer_cancel", Reply::ok());
        // Connected before open(), so that the change to Starting, the first one a showing makes,
        // is recorded too.
        QObject::connect(setup(), &SetupDeviceSheetModel::stageChanged, [this] { seen.push_back(setup()->stage()); });
    }
    QObject* sheet() const { return scene->window->findChild<QObject*>("sheet"); }
    SetupDeviceSheetModel* setup() const { return sheet()->property("setup").value<SetupDeviceSheetModel*>(); }
    Stage stage() const { return setup()->stage(); }
    bool opened() const { return sheet()->property("opened").toBool(); }
    // Opening sends "setup_offer_start" by itself, so the replies for that run have to be set
    // before this is called.
    void open() {
        QMetaObject::invokeMethod(sheet(), "open");
        EXPECT_TRUE(settle([&] { return opened(); }));
    }
    // Gives false after a timeout instead of failing, so that the caller can assert with the name
    // of its case. The scene settles afterwards because the model changes first and the items of
    // the new stage must be laid out before they are read or clicked.
    bool reaches(Stage stage) {
        if (!settle([&] { return this->stage() == stage; })) return false;
        scene->settle();
        return true;
    }
    // Waits for "visible" and not for opened() to turn false: a Qt Quick popup stops being
    // "opened" when its exit transition begins, but stays visible until that has ended.
    bool closes() { return settle([&] { return !sheet()->property("visible").toBool(); }); }
    // Open and showing a code, its wait held until the gate opens.
    void showCode(Reply wait, int gate = 1) {
        h.fake.reply("setup_offer_start", Reply::ok(QJsonObject{{"code", code}, {"expires_in", 600}}));
        // Without the hold the wait would be answered at once and the sheet would leave Showing
        // before a test could look at it.
        h.fake.reply("setup_offer_wait", wait.holdUntil(gate));
        open();
        // An ASSERT leaves only this helper, not the test that called it; it also needs a function
        // returning void, which is why the helpers that assert return nothing.
        ASSERT_TRUE(reaches(Stage::Showing));
    }
    // Uses up gate 1, so a reply that is to be held after this needs another gate, such as 2.
    void ask(const QJsonObject& device = arrival) {
        showCode(Reply::ok(device));
        h.fake.release(1);
        ASSERT_TRUE(reaches(Stage::Asking));
    }
    // The offer was dropped exactly once after the sheet went.
    void dropped() {
        // The first look waits for the call to come; the pause then gives a second, unwanted one
        // time to arrive before the count is taken again. Checking once would miss a sheet that
        // cancels twice.
        EXPECT_TRUE(settle([&] { return h.sent("setup_offer_cancel") == 1; }));
        QTest::qWait(30);
        EXPECT_EQ(h.sent("setup_offer_cancel"), 1);
    }
    // With both set, "showing" gives the pictures "showing_light" and "showing_dark"; without it,
    // "done" gives a single light picture named "done".
    void pictures(const QString& state, bool both = false) {
        for (bool dark : both ? std::vector{false, true} : std::vector{false}) {
            Appearance::shared().force(dark);
            shoot("setup_device", both ? state + (dark ? "_dark" : "_light") : state);
        }
        // The appearance is shared by the whole process, so a forced look left in place would
        // colour the tests that run later.
        Appearance::shared().force(std::nullopt);
    }
    // What zbarimg reads in the QR element as it shows.
    QString scanned() {
        // Failures come back as a text in brackets, so the comparison in the test prints the
        // reason beside the expected code.
        QQuickItem* element = shown("setupCode");
        if (!element) return "(no QR element)";
        const QRectF box = element->mapRectToScene(QRectF(0, 0, element->width(), element->height()));
        // Cut from the window as drawn, not taken from the element's source, so a code that is
        // covered, clipped or badly scaled fails to read. toAlignedRect() rounds outwards, which
        // keeps the edge pixels.
        const QImage picture = scene->window->grabWindow().copy(box.toAlignedRect());
        tb::testing::TempDir dir;
        const QString file = QString::fromStdString((dir.path() / "code.png").string());
        picture.save(file);
        QProcess zbar;
        zbar.start("zbarimg", {"--raw", "-q", file});
        // Also false when the program could not be started, so a machine without zbarimg ends up
        // here as well.
        if (!zbar.waitForFinished(30000)) return "(zbarimg did not finish)";
        // "--raw" leaves out the symbol type before the text; the line end that zbarimg prints
        // after it is what trimmed() takes off.
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }
};

}  // namespace

TEST(SetupDeviceSheet, ShowsACodeAndSetsUpTheDeviceWithPictures) {
    Screen s;
    s.showCode(Reply::ok(arrival));
    EXPECT_EQ(s.text("title"), "Set Up Another Device");
    ASSERT_TRUE(s.shown("setupCode"));
    EXPECT_EQ(s.shown("setupCode")->property("width").toReal(), 260);
    EXPECT_EQ(s.scanned(), code);
    s.pictures("showing", true);

    s.h.fake.release(1);
    ASSERT_TRUE(s.reaches(Stage::Asking));
    EXPECT_EQ(s.text("askingTitle"), "Set Up “Ann's laptop (Linux)”?");
    // The twenty digits are shown in groups of five, two groups to a line, so that two people can
    // compare them in pieces.
    EXPECT_EQ(s.text("confirmationDigits"), "12345 67890\n12345 67890");
    EXPECT_FALSE(s.shown("noCode"));
    s.pictures("asking", true);

    // Return allows nothing: "Allow" has no key.
    s.key(Qt::Key_Return);
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
    // wrongly sent answer time to show up before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(s.stage(), Stage::Asking);
    EXPECT_EQ(s.h.sent("setup_offer_answer"), 0);

    // The reply names the device "x", yet the later texts must keep the name from the request: the
    // sheet goes on showing what the user agreed to.
    s.h.fake.reply("setup_offer_answer",
                   Reply::ok(QJsonObject{{"allowed", true}, {"via", "lan"}, {"name", "x"}}).holdUntil(2));
    s.click("allow");
    ASSERT_TRUE(s.reaches(Stage::Sending));
    EXPECT_EQ(s.text("sendingText"), "Setting up “Ann's laptop (Linux)”…");
    EXPECT_EQ(sentParams(s.h.fake, "setup_offer_answer"), (QList<QJsonValue>{QJsonObject{{"allow", true}}}));
    s.pictures("sending");
    s.h.fake.release(2);
    ASSERT_TRUE(s.reaches(Stage::Done));
    EXPECT_EQ(s.text("doneTitle"), "“Ann's laptop (Linux)” Is Set Up");
    s.pictures("done");
    // Success alone does not send the cancel; it goes out when the sheet closes, even though the
    // device is already set up.
    EXPECT_EQ(s.h.sent("setup_offer_cancel"), 0);

    // Return is "Done"; the sheet goes and the offer with it.
    s.key(Qt::Key_Return);
    ASSERT_TRUE(s.closes());
    s.dropped();
    // The whole list is compared, so a repeated stage, or a change made by closing, would fail
    // here.
    EXPECT_EQ(s.seen, (std::vector{Stage::Starting, Stage::Showing, Stage::Asking, Stage::Sending, Stage::Done}));
}

// A refusal that succeeds closes the sheet straight from Asking, while a failed answer of either
// kind keeps it open on Failed with the core's text. Escape has to send the same {"allow": false}
// as the button and not merely hide the sheet.
TEST(SetupDeviceSheet, RefusalsAndFailedAnswers) {
    struct Case {
        const char* name;
        bool allow;
        bool byEscape;
        Reply answer;
        bool closes;
        QString failure;
    };
    const Case cases[] = {
        {"Don't Allow", false, false, Reply::ok(QJsonObject{{"allowed", false}}), true, {}},
        {"Escape refuses", false, true, Reply::ok(QJsonObject{{"allowed", false}}), true, {}},
        {"a refusal that fails", false, false, Reply::fail("no device is waiting"), false, "no device is waiting"},
        {"an allow that fails", true, false, Reply::fail("the new device didn't answer"), false,
         "the new device didn't answer"},
        {"a partial vault", true, false, Reply::fail("this device can't set up others"), false,
         "this device can't set up others"},
    };
    for (const auto& c : cases) {
        Screen s;
        s.ask();
        s.h.fake.reply("setup_offer_answer", c.answer);
        if (c.byEscape) s.key(Qt::Key_Escape);
        else s.click(c.allow ? "allow" : "refuse");
        if (c.closes) {
            ASSERT_TRUE(s.closes()) << c.name;
            // The last recorded stage is still Asking, so the refusal closed the sheet without
            // passing through another stage.
            EXPECT_EQ(s.seen.back(), Stage::Asking) << c.name;
            // The cancel follows a refusal too, although the offer has already been answered.
            s.dropped();
        } else {
            ASSERT_TRUE(s.reaches(Stage::Failed)) << c.name;
            EXPECT_EQ(s.text("failedTitle"), "Couldn't Set Up the Device") << c.name;
            EXPECT_EQ(s.text("failure"), c.failure) << c.name;
            EXPECT_TRUE(s.shown("close") && s.shown("newCode")) << c.name;
            EXPECT_TRUE(s.opened()) << c.name;
            if (c.allow) s.pictures("failed");
        }
        EXPECT_EQ(sentParams(s.h.fake, "setup_offer_answer"), (QList<QJsonValue>{QJsonObject{{"allow", c.allow}}}))
            << c.name;
        // Only refusals are held to this: Sending belongs to an allow, so a failing allow may pass
        // through it on its way to Failed.
        for (Stage never : {Stage::Done, Stage::Sending})
            if (!c.allow) EXPECT_EQ(std::count(s.seen.begin(), s.seen.end(), never), 0) << c.name;
    }
}

TEST(SetupDeviceSheet, GoingAwayInAnyStageDropsTheOffer) {
    enum class At { Starting, Showing, Asking, Sending, Done, Failed, Expired };
    struct Case {
        const char* name;
        At at;
        const char* button;  // else Escape, else the window closes it
        bool escape;
    };
    const Case cases[] = {
        {"closed while starting", At::Starting, nullptr, false},
        {"Cancel while showing", At::Showing, "cancel", false},
        {"Escape while showing", At::Showing, nullptr, true},
        {"closed while asking", At::Asking, nullptr, false},
        {"closed while sending", At::Sending, nullptr, false},
        {"Done", At::Done, "doneButton", false},
        {"Close when failed", At::Failed, "close", false},
        {"Escape when expired", At::Expired, nullptr, true},
    };
    // Each case drives the sheet to its stage, leaves it in its own way, then releases every held
    // reply to show that late answers no longer move the model.
    for (const auto& c : cases) {
        Screen s;
        switch (c.at) {
        case At::Starting:
            s.h.fake.reply("setup_offer_start", Reply::ok(QJsonObject{{"code", code}}).holdUntil(1));
            s.open();
            // Closing has to come after the call has reached the fake; otherwise the case could
            // end before there was a start in flight.
            ASSERT_TRUE(s.h.fake.waitHeld(1)) << c.name;
            break;
        // This wait stays held until after the sheet has closed, so its "cancelled" arrives late,
        // as the end of a wait that the cancel broke off.
        case At::Showing: s.showCode(Reply::fail("cancelled")); break;
        case At::Expired:
            s.showCode(Reply::ok(QJsonObject{{"expired", true}}));
            s.h.fake.release(1);
            ASSERT_TRUE(s.reaches(Stage::Expired)) << c.name;
            EXPECT_EQ(s.text("expiredTitle"), "The Code Expired");
            s.pictures("expired");
            break;
        case At::Failed:
            s.showCode(Reply::fail("sign in to set up through your account"));
            s.h.fake.release(1);
            ASSERT_TRUE(s.reaches(Stage::Failed)) << c.name;
            break;
        // Asking, Sending and Done lie on one path, and each break stops at the stage the case
        // asks for. For Sending the answer is left held at gate 2, so it is still in flight when
        // the sheet closes.
        default:
            s.ask();
            if (c.at == At::Asking) break;
            s.h.fake.reply("setup_offer_answer", Reply::ok(QJsonObject{{"allowed", true}}).holdUntil(2));
            s.click("allow");
            ASSERT_TRUE(s.reaches(Stage::Sending)) << c.name;
            if (c.at == At::Sending) break;
            s.h.fake.release(2);
            ASSERT_TRUE(s.reaches(Stage::Done)) << c.name;
        }
        // The model keeps its stage after closing, so this value shows whether a late reply has
        // changed it.
        const Stage before = s.stage();
        // A named button comes first, then Escape; with neither, close() is called on the sheet
        // itself. Asking uses close() because Escape there sends a refusal.
        if (c.button) s.click(c.button);
        else if (c.escape) s.key(Qt::Key_Escape);
        else QMetaObject::invokeMethod(s.sheet(), "close");
        ASSERT_TRUE(s.closes()) << c.name;
        s.dropped();
        // The wait's "cancelled" and an answer still in flight end
        // without a change.
        s.h.fake.release();
        QTest::qWait(50);
        EXPECT_TRUE(s.h.fake.quiet()) << c.name;
        EXPECT_EQ(s.stage(), before) << c.name;
        EXPECT_FALSE(s.opened()) << c.name;
        // A code that came after the sheet went is waited for by nobody.
        if (c.at == At::Starting) EXPECT_EQ(s.h.sent("setup_offer_wait"), 0);
    }
}

TEST(SetupDeviceSheet, ShowsANewCodeAndIgnoresTheOldRun) {
    struct Case {
        const char* name;
        Reply wait;
        Stage stage;
        bool byReturn;
    };
    const Case cases[] = {
        {"expired, the button", Reply::ok(QJsonObject{{"expired", true}}), Stage::Expired, false},
        {"expired, Return", Reply::ok(QJsonObject{{"expired", true}}), Stage::Expired, true},
        {"failed, the button", Reply::fail("show a setup code first"), Stage::Failed, false},
        {"failed, Return", Reply::fail("already waiting"), Stage::Failed, true},
    };
    for (const auto& c : cases) {
        Screen s;
        s.showCode(c.wait);
        s.h.fake.release(1);
        ASSERT_TRUE(s.reaches(c.stage)) << c.name;
        // The second run has its own gates: 2 holds the code so that Starting and its spinner can
        // be seen, and 3 stays shut so that the sheet rests on Showing.
        s.h.fake.reply("setup_offer_start", Reply::ok(QJsonObject{{"code", "tbjoin1:new"}}).holdUntil(2));
        s.h.fake.reply("setup_offer_wait", Reply::fail("cancelled").holdUntil(3));
        if (c.byReturn) s.key(Qt::Key_Return);
        else s.click("newCode");
        ASSERT_TRUE(s.reaches(Stage::Starting)) << c.name;
        EXPECT_TRUE(s.shown("spinner")) << c.name;
        s.h.fake.release(2);
        ASSERT_TRUE(s.reaches(Stage::Showing)) << c.name;
        EXPECT_EQ(s.setup()->code(), "tbjoin1:new") << c.name;
        EXPECT_EQ(s.h.sent("setup_offer_start"), 2) << c.name;
    }

    // A wait of an earlier showing that ends late changes nothing.
    Screen s;
    // The first wait stays held at gate 1 across the close and the second open. When it is
    // released it brings a complete request, which would move the sheet to Asking if the model did
    // not tell the runs apart.
    s.showCode(Reply::ok(arrival));
    QMetaObject::invokeMethod(s.sheet(), "close");
    ASSERT_TRUE(s.closes());
    s.h.fake.reply("setup_offer_start", Reply::ok(QJsonObject{{"code", "tbjoin1:second"}}));
    s.h.fake.reply("setup_offer_wait", Reply::fail("cancelled").holdUntil(2));
    s.open();
    ASSERT_TRUE(s.reaches(Stage::Showing));
    s.h.fake.release(1);
    // Both waits must have been sent before the stage means anything: the old one now answered,
    // the new one still held at gate 2.
    ASSERT_TRUE(s.settle([&] { return s.h.sent("setup_offer_wait") == 2; }));
    QTest::qWait(50);
    EXPECT_EQ(s.stage(), Stage::Showing);
    EXPECT_EQ(s.setup()->code(), "tbjoin1:second");
}

TEST(SetupDeviceSheet, OffersAllowOnlyForATwentyDigitCode) {
    struct Case {
        const char* name;
        QJsonObject device;
        bool comparable;
    };
    // Length alone is not enough: "12345 67890 12345 67" has twenty characters but only seventeen
    // digits, and "a letter" also has twenty characters. The "other digits" are twenty digits by
    // Unicode, so a check with QChar::isDigit() would let them through; only 0 to 9 count.
    const Case cases[] = {
        {"twenty digits", arrival, true},
        {"no code, no name", QJsonObject{}, false},
        {"nineteen digits", QJsonObject{{"name", "pc"}, {"confirmation", "1234567890123456789"}}, false},
        {"a letter", QJsonObject{{"name", "pc"}, {"confirmation", "1234567890123456789a"}}, false},
        {"twenty-one digits", QJsonObject{{"name", "pc"}, {"confirmation", "123456789012345678901"}}, false},
        {"spaced as shown", QJsonObject{{"name", "pc"}, {"confirmation", "12345 67890 12345 67"}}, false},
        {"other digits", QJsonObject{{"name", "pc"}, {"confirmation", "١٢٣٤٥٦٧٨٩٠١٢٣٤٥٦٧٨٩٠"}}, false},
        // the short code of before: anyone carrying the request could match it
        {"six digits", QJsonObject{{"name", "pc"}, {"confirmation", "123456"}}, false},
    };
    for (const auto& c : cases) {
        Screen s;
        s.ask(c.device);
        EXPECT_EQ(bool(s.shown("allow")), c.comparable) << c.name;
        EXPECT_EQ(bool(s.shown("noCode")), !c.comparable) << c.name;
        EXPECT_TRUE(s.shown("refuse")) << c.name;
        if (!c.comparable) {
            EXPECT_EQ(s.text("noCode"), "This request has no confirmation code, so it can't be checked.");
            // Calls the model directly, past the missing button, to show that the model itself
            // refuses and that the rule does not rest on the QML hiding "allow".
            QMetaObject::invokeMethod(s.setup(), "allow");
            QTest::qWait(30);
            EXPECT_EQ(s.stage(), Stage::Asking) << c.name;
            EXPECT_EQ(s.h.sent("setup_offer_answer"), 0) << c.name;
        }
        // Missing members are read as empty texts, so the title keeps its quotation marks with
        // nothing between them.
        if (c.device.isEmpty()) {
            EXPECT_EQ(s.text("askingTitle"), "Set Up “”?");
            EXPECT_EQ(s.text("confirmationDigits"), "");
            s.pictures("asking_no_code");
        }
    }
}

TEST(SetupDeviceSheet, ACodeWithoutAPictureKeepsTheTextsAndCancel) {
    Screen s;
    // Too long for any QR code; a name as rich text shows as it is.
    s.h.fake.reply("setup_offer_start", Reply::ok(QJsonObject{{"code", "tbjoin1:" + QString(5000, 'A')}}));
    s.h.fake.reply("setup_offer_wait",
                   Reply::ok(QJsonObject{{"name", "<b>Bob</b>"}, {"confirmation", "65432109876543210987"}}).holdUntil(1));
    s.open();
    ASSERT_TRUE(s.reaches(Stage::Showing));
    // The code has 5008 characters, while the largest QR code holds 2953 bytes. The sheet still
    // reaches Showing: a picture that cannot be made is not a failure of the offer.
    EXPECT_FALSE(s.shown("setupCode"));
    EXPECT_EQ(s.text("title"), "Set Up Another Device");
    EXPECT_TRUE(s.shown("cancel"));
    EXPECT_TRUE(s.shown("showingNote"));
    s.h.fake.release(1);
    ASSERT_TRUE(s.reaches(Stage::Asking));
    // The name comes from the other device. As plain text its tags appear as letters and cannot
    // change how the question looks.
    EXPECT_EQ(s.shown("askingTitle")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(s.text("askingTitle"), "Set Up “<b>Bob</b>”?");
}

}  // namespace setup_device_sheet_test
