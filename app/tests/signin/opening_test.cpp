// Opening an existing vault on the fake core: the join operations of the
// model, the scan step with a scripted scanner and reader, the joining
// step and its cancel, the confirmation code and the file dialogs; with
// pictures.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "app_model.hpp"
#include "appearance.hpp"
#include "brand_color.hpp"
#include "code_scanner.hpp"
#include "confirmation_code.hpp"
#include "device.hpp"
#include "fake_save_dialogs.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "onboarding.hpp"
#include "save_dialog.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace opening_test {

using tb::app::AppModel;
using tb::app::CodeReader;
using tb::app::CodeScanner;
using tb::app::ConfirmationCodeText;
using tb::app::OnboardingStep;
using tb::app::OnboardingViewModel;
using tb::app::SaveDialogs;
using tb::testing::FakeCore;
using tb::testing::FakeSaveDialogs;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using tb::testing::status;
using Reply = FakeCore::Reply;
using Case = OnboardingStep::Case;
using Join = AppModel::JoinResult;

namespace {

const QSize window_size(640, 720);
const QString kitCode = "TBR1-AAAAAA-BBBBBB-CCCCCC-DDDDDD";

// The texts a chosen file holds, by path.
struct ScriptedReader final : CodeReader {
    // Given back for any path, so the files named in the tests need not exist.
    QStringList texts;
    // Records each path that was read, and an empty list proves that no file was touched. It is
    // mutable because read() is const.
    mutable QStringList paths;
    // Takes the place of the current reader for as long as it lives, so it has to exist before a
    // file is chosen.
    ScriptedReader() { use(this); }
    ~ScriptedReader() override { use(nullptr); }
    QStringList read(const QString& path) const override {
        paths << path;
        return texts;
    }
};

// The onboarding on its open page for a signed-in account with a vault.
struct Opening {
    // Declared first so that it is destroyed last: the scene holds a raw pointer to the model in
    // it.
    Harness h;
    ScriptedReader reader;
    std::unique_ptr<Scene> scene;

    Opening() {
        // Standing answers for commands that may be sent at moments the tests do not control.
        h.fake.fallback("reset", Reply::ok());
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(status(false, false, QString("ada@example.com")));
        // Queued before the scene is made, because the view looks at the account keys as it is
        // built. "has_vault" is what leads it to the open page.
        h.fake.reply("account_keys", Reply::ok(QJsonObject{{"has_vault", true}, {"recovery_code", true}}));
        scene = std::make_unique<Scene>(
            "OnboardingView { objectName: \"onboardingView\"; anchors.fill: parent; model: appModel }", window_size,
            QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
        // Waits for the step, so each test starts on the open page and can tell a later return to
        // it from the beginning.
        EXPECT_TRUE(Harness::settle([&] { return step() == Case::Open; }));
    }
    ~Opening() {
        // Several tests end with a reply still held. Releasing it first and then running the event
        // loop lets the waiting calls finish while the view and its models still exist.
        h.fake.release();
        QTest::qWait(20);
        scene.reset();
    }
    OnboardingViewModel* vm() const { return scene->window->findChild<OnboardingViewModel*>(); }
    // Gives Welcome when there is no view model, so that a wait can poll it without a check of its
    // own. problem() has no such guard and needs the view to be there.
    Case step() const { return vm() ? vm()->step().kind : Case::Welcome; }
    // Reads the view model's text and not the line on the page, so it says what is set and not
    // whether it can be seen.
    QString problem() const { return vm()->problemText(); }
    QQuickItem* item(const QString& name) const {
        auto* view = tb::testing::find_item(*scene->window, "onboardingView");
        auto* page = view->property("page").value<QQuickItem*>();
        if (!page) return nullptr;
        const auto found = Scene::all(page, name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Null on any page without a scanner view, which scan() uses to check that the scan page has
    // really come up.
    CodeScanner* scanner() const {
        QQuickItem* view = item("scannerView");
        return view ? view->findChild<CodeScanner*>() : nullptr;
    }
    void scan(OnboardingViewModel::ScanTarget target) {
        // Calls the view model directly, so a test can reach the scan step from any step, even
        // from the scan step for the other target.
        vm()->goScan(target);
        scene->settle();
        ASSERT_TRUE(scanner());
    }
    void show(const QString& text) {
        // Enters the text where a recognised code would come in, so no camera or picture is
        // needed. The scanner's own filter against repeated texts still applies.
        scanner()->deliver(text);
        turns();
    }
    void click(const QString& name) {
        scene->settle();
        QQuickItem* target = item(name);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(target) << name.toStdString();
        scene->click(target);
        turns();
    }
    // A fixed wait, needed where a test claims that nothing happens and so has no condition to
    // wait for.
    static void turns() { QTest::qWait(30); }
    void shoot(const QString& state) {
        scene->settle();
        EXPECT_EQ(tb::testing::shoot(*scene->window, "open-vault", state, window_size), "") << state.toStdString();
    }
};

}  // namespace

// ---- the model's join operations ----

TEST(JoinOperations, StartSendsTheCodeAndTheDeviceNameAndReadsTheConfirmation) {
    struct Row {
        const char* name;
        Reply reply;
        QString want;
    };
    // A reply that succeeds without a usable code is no error: it gives an empty string. The
    // number 123456 is not turned into text either, as only a JSON string counts.
    const Row rows[] = {
        {"a code", Reply::ok(QJsonObject{{"confirmation", "123456"}}), "123456"},
        {"no code", Reply::ok(QJsonObject{}), ""},
        {"a code of another type", Reply::ok(QJsonObject{{"confirmation", 123456}}), ""},
        {"no object", Reply::ok(QJsonArray{"123456"}), ""},
        {"null", Reply::ok(), ""},
    };
    for (const auto& row : rows) {
        Harness h;
        h.fake.reply("setup_join", row.reply);
        const auto got = tb::testing::waitFor(h.model->joinStart("tbjoin1:abc"));
        // This says only that the call succeeded. The rows with an empty code pass it too, and the
        // text is compared after it.
        ASSERT_TRUE(got) << row.name;
        EXPECT_EQ(*got, row.want) << row.name;
        const auto sent = sentParams(h.fake, "setup_join");
        ASSERT_EQ(sent.size(), 1) << row.name;
        // The whole object is compared, so a parameter too many fails as well as one that is
        // missing.
        EXPECT_EQ(sent[0].toObject(),
                  (QJsonObject{{"code", "tbjoin1:abc"}, {"device_name", tb::app::Device::name()}}))
            << row.name;
    }
    Harness h;
    h.fake.reply("setup_join", Reply::fail("this device already has a vault"));
    const auto failed = tb::testing::waitFor(h.model->joinStart("tbjoin1:abc"));
    ASSERT_FALSE(failed);
    // The raw text is what the core said, before any wording for the user. Code that has to
    // recognise a certain failure can compare this one.
    EXPECT_EQ(failed.error().raw, "this device already has a vault");
}

TEST(JoinOperations, WaitReadsTheAnswerAndRefreshesOnlyWhenJoined) {
    struct Row {
        const char* name;
        Reply reply;
        Join want;
        bool refreshes;
    };
    // Joined is what remains when neither flag is a JSON true: the text "true", a false and a
    // reply that is no object all count as joined. When both flags are set, declined wins.
    const Row rows[] = {
        {"declined", Reply::ok(QJsonObject{{"declined", true}}), Join::Declined, false},
        {"timed out", Reply::ok(QJsonObject{{"timed_out", true}}), Join::TimedOut, false},
        {"both flags", Reply::ok(QJsonObject{{"declined", true}, {"timed_out", true}}), Join::Declined, false},
        {"declined false", Reply::ok(QJsonObject{{"declined", false}}), Join::Joined, true},
        {"a flag as text", Reply::ok(QJsonObject{{"declined", "true"}}), Join::Joined, true},
        {"no object", Reply::ok(QJsonArray{}), Join::Joined, true},
    };
    for (const auto& row : rows) {
        Harness h;
        h.fake.reply("setup_join_wait", row.reply);
        h.fake.fallback("status", Reply::ok(status(true, true)));
        // Counted before the call, and later compared with "greater than", since the test fixes
        // whether a refresh happens and not how many status calls it takes.
        const int before = h.sent("status");
        const auto got = tb::testing::waitFor(h.model->joinWait());
        ASSERT_TRUE(got) << row.name;
        EXPECT_EQ(*got, row.want) << row.name;
        EXPECT_EQ(h.sent("status") > before, row.refreshes) << row.name;
        const auto sent = sentParams(h.fake, "setup_join_wait");
        ASSERT_EQ(sent.size(), 1) << row.name;
        EXPECT_EQ(sent[0].toObject().value("timeout_secs"), QJsonValue(300)) << row.name;
        // The key goes out with the request, so it is there in the declined and timed-out rows
        // too, before anyone knows how the wait will end.
        EXPECT_EQ(sent[0].toObject().value("vault_key").toString().size(), 43) << row.name;
        if (row.refreshes) EXPECT_EQ(h.model->phase(), AppModel::Phase::Unlocked) << row.name;
    }
}

TEST(JoinOperations, AKeyStoreRefusalSendsNoWaitAndCancelSwallowsItsFailure) {
    Harness h;
    // The wait needs a vault key, so a store that refuses must stop it before anything is sent. No
    // reply to "setup_join_wait" is scripted, and the count below must be 0.
    h.store.refuse = tb::app::KeyStoreError{4, "locked collection"};
    const auto got = tb::testing::waitFor(h.model->joinWait());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, tb::app::AppError::Kind::Keyring);
    EXPECT_EQ(h.sent("setup_join_wait"), 0);

    h.fake.reply("setup_join_cancel", Reply::fail("no join"));
    // The store still refuses at this point, so the cancel cannot depend on the key. The core's
    // failure is used up without the caller getting to see it.
    tb::testing::waitFor(h.model->joinCancel());
    EXPECT_EQ(h.sent("setup_join_cancel"), 1);
}

// ---- the scanner, the confirmation code ----

TEST(CodeScanner, NeverHandsOverTheSameTextTwiceInARow) {
    CodeScanner scanner;
    QStringList found;
    QObject::connect(&scanner, &CodeScanner::found, [&](const QString& t) { found << t; });
    // Compared with the text just before and not with all earlier ones: a, a, b, a, a and the
    // empty text give a, b, a and the empty text. The second a after b is dropped, while the first
    // is handed over again.
    for (const char* text : {"a", "a", "b", "a", "a", ""}) scanner.deliver(text);
    EXPECT_EQ(found, (QStringList{"a", "b", "a", ""}));
}

TEST(ConfirmationCode, SixAsThreeAndThreeTwentyAsFourFivesReadOutOneByOne) {
    struct Row {
        QString code, shown, spoken;
    };
    // Only the lengths 6 and 20 are grouped: three and three, or four fives over two lines. The
    // neighbours 5, 7 and 19 come out as they went in. The spoken form puts a blank between all
    // digits, whatever the length.
    const Row rows[] = {
        {"123456", "123 456", "1 2 3 4 5 6"}, {"12345", "12345", "1 2 3 4 5"},
        {"1234567", "1234567", "1 2 3 4 5 6 7"}, {"", "", ""},
        {"12345678901234567890", "12345 67890\n12345 67890", "1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0"},
        {"1234567890123456789", "1234567890123456789", "1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ConfirmationCodeText::shown(row.code), row.shown) << row.code.toStdString();
        EXPECT_EQ(ConfirmationCodeText::spoken(row.code), row.spoken) << row.code.toStdString();
    }
}

// ---- the scan step ----

TEST(ScanStep, EitherCodeWorksWhateverTheStepWasOpenedFor) {
    // What the step was opened for sets its texts and the file button, but the code itself decides
    // which command is sent. The first two rows cross the two on purpose.
    struct Row {
        const char* name;
        OnboardingViewModel::ScanTarget target;
        QString text;
        // A null pointer marks the rows where the text is refused and neither command may go out.
        const char* sent;  // the command it starts, or none
        QString code;
    };
    // Blanks around the text are cut off, but its case is kept: a kit code in lower case is
    // accepted and sent in lower case. The "tbjoin1:" prefix is matched exactly, so in capitals it
    // is no set-up code.
    const Row rows[] = {
        {"kit in the device step", OnboardingViewModel::ScanDevice, kitCode, "open_with_recovery_code", kitCode},
        {"set-up code in the kit step", OnboardingViewModel::ScanKit, "tbjoin1:xyz", "setup_join", "tbjoin1:xyz"},
        {"blanks and lower case", OnboardingViewModel::ScanDevice, "  \n" + kitCode.toLower() + " \r\n",
         "open_with_recovery_code", kitCode.toLower()},
        {"set-up prefix in capitals", OnboardingViewModel::ScanDevice, "TBJOIN1:xyz", nullptr, {}},
        {"no code", OnboardingViewModel::ScanKit, "hello", nullptr, {}},
    };
    for (const auto& row : rows) {
        Opening o;
        // Both commands are scripted, so a wrong choice shows up in the counts and does not fail
        // for want of a reply. They are held so that no answer changes the step during the checks;
        // the destructor releases them.
        o.h.fake.reply("open_with_recovery_code", Reply::fail("wrong code").hold());
        o.h.fake.reply("setup_join", Reply::fail("no peer").hold());
        o.scan(row.target);
        o.show(row.text);
        if (!row.sent) {
            EXPECT_EQ(o.problem(), "That isn't a Tambrel setup code.") << row.name;
            EXPECT_EQ(o.h.sent("open_with_recovery_code") + o.h.sent("setup_join"), 0) << row.name;
            continue;
        }
        ASSERT_TRUE(Harness::settle([&] { return o.h.sent(row.sent) == 1; })) << row.name;
        const auto params = element_at(sentParams(o.h.fake, row.sent), 0).toObject();
        // The two commands name their parameter differently, "code" and "recovery_code". Wrapping
        // the literal in a QString makes this a comparison of the text and not of two pointers.
        EXPECT_EQ(params.value(row.sent == QString("setup_join") ? "code" : "recovery_code").toString(), row.code)
            << row.name;
    }
}

TEST(ScanStep, AChosenFileGivesItsFirstCodeOrSaysThereIsNone) {
    {
        Opening o;
        // The order in the file decides: "hello" is passed over, the set-up code is taken, and the
        // kit code behind it is not looked at any more.
        o.reader.texts = {"hello", "tbjoin1:x", kitCode};
        o.h.fake.reply("setup_join", Reply::fail("no peer").hold());
        o.scan(OnboardingViewModel::ScanKit);
        o.vm()->pressChosen(QUrl::fromLocalFile("/tmp/kit.pdf"));
        ASSERT_TRUE(Harness::settle([&] { return o.h.sent("setup_join") == 1; }));
        // The view model is given a file address and hands the reader a plain local path.
        EXPECT_EQ(o.reader.paths, QStringList{"/tmp/kit.pdf"});
        EXPECT_EQ(o.h.sent("open_with_recovery_code"), 0);
    }
    // A file without any code and a file whose texts are all unsuitable end in the same message.
    // It differs from the one for a scanned text, as the user has to do something else about it.
    for (const QStringList& texts : {QStringList{}, QStringList{"hello", "TBJOIN1:x", ""}}) {
        Opening o;
        o.reader.texts = texts;
        o.scan(OnboardingViewModel::ScanKit);
        o.vm()->pressChosen(QUrl::fromLocalFile("/tmp/picture.png"));
        ASSERT_TRUE(Harness::settle([&] { return !o.problem().isEmpty(); }));
        EXPECT_EQ(o.problem(), "No recovery code found in that file.");
    }
}

TEST(ScanStep, WhileBusyScannedTextsAndChosenFilesAreIgnored) {
    Opening o;
    o.reader.texts = {kitCode};
    o.h.fake.reply("open_with_recovery_code", Reply::fail("that recovery code has been replaced").hold());
    o.scan(OnboardingViewModel::ScanKit);
    // Puts a message on the page first, so the test can see that starting the open does not clear
    // it.
    o.show("hello");
    EXPECT_EQ(o.problem(), "That isn't a Tambrel setup code.");
    o.show(kitCode);
    ASSERT_TRUE(o.h.fake.waitHeld(1));
    EXPECT_TRUE(o.vm()->busy());
    // The earlier message stays while the open runs.
    EXPECT_EQ(o.problem(), "That isn't a Tambrel setup code.");
    EXPECT_TRUE(o.item("busyLayer")->isVisible());
    // No reply to "setup_join" is scripted, so this text must be dropped before it reaches the
    // core. The chosen file must be dropped even earlier, before the reader is asked.
    o.show("tbjoin1:x");
    o.vm()->pressChosen(QUrl::fromLocalFile("/tmp/kit.pdf"));
    o.turns();
    EXPECT_EQ(o.h.sent("setup_join"), 0);
    EXPECT_TRUE(o.reader.paths.isEmpty());
    o.shoot("busy");
    o.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return !o.vm()->busy(); }));
    EXPECT_EQ(o.step(), Case::Scan);
    EXPECT_EQ(o.problem(), "that recovery code has been replaced");
    EXPECT_FALSE(o.item("busyLayer")->isVisible());
    // The step stays usable at once; the scanner does not hand over the
    // same text twice in a row.
    o.h.fake.reply("open_with_recovery_code", Reply::fail("wrong code"));
    // The scanner hands this over because the text before it was "tbjoin1:x": the view model
    // ignored that one, but the scanner still remembers it as the last. The same code shown once
    // more right after is dropped, so the count stays at 2.
    o.show(kitCode);
    EXPECT_TRUE(Harness::settle([&] { return o.h.sent("open_with_recovery_code") == 2 && !o.vm()->busy(); }));
    o.show(kitCode);
    o.turns();
    EXPECT_EQ(o.h.sent("open_with_recovery_code"), 2);
}

TEST(ScanStep, AKitOpensTheVault) {
    Opening o;
    o.h.fake.reply("open_with_recovery_code", Reply::ok());
    // A fallback, since the refresh after the opening may ask for the status more than once. The
    // phase comes from this status; the reply to the command itself is empty.
    o.h.fake.fallback("status", Reply::ok(status(true, true, QString("ada@example.com"))));
    o.scan(OnboardingViewModel::ScanDevice);
    o.show(kitCode);
    EXPECT_TRUE(Harness::settle([&] { return o.h.model->phase() == AppModel::Phase::Unlocked; }));
}

TEST(ScanStep, TheFileButtonAsksTheDialogsForOnePdfOrPicture) {
    // Declared before the opening, so the scripted dialogs are in place first and outlive the view
    // that uses them.
    FakeSaveDialogs dialogs;
    Opening o;
    o.reader.texts = {};
    o.scan(OnboardingViewModel::ScanDevice);
    EXPECT_FALSE(o.item("chooseFile")->isVisible());
    // Goes from one scan step straight to the other. The page must follow the new target, and the
    // file button appears.
    o.scan(OnboardingViewModel::ScanKit);
    ASSERT_TRUE(o.item("chooseFile")->isVisible());
    o.click("chooseFile");
    ASSERT_TRUE(dialogs.showing());
    EXPECT_TRUE(o.vm()->choosingFile());
    ASSERT_EQ(dialogs.asks.size(), 1);
    const auto& ask = dialogs.asks[0];
    EXPECT_EQ(ask.mode, SaveDialogs::Ask::Mode::Open);
    // One entry that names both kinds, so the user sees PDFs and pictures together without
    // switching the filter.
    ASSERT_EQ(ask.types.size(), 1);
    EXPECT_TRUE(ask.types[0].contains("*.pdf"));
    EXPECT_TRUE(ask.types[0].contains("*.png"));
    EXPECT_FALSE(ask.newFolders);
    EXPECT_EQ(ask.modality, Qt::WindowModal);
    // Cancel does nothing; a chosen file is read.
    dialogs.answer(std::nullopt);
    o.turns();
    EXPECT_FALSE(o.vm()->choosingFile());
    EXPECT_TRUE(o.reader.paths.isEmpty());
    EXPECT_EQ(o.problem(), "");
    o.click("chooseFile");
    dialogs.answer("/tmp/kit.pdf");
    // The reader has no texts for this file, so the message about it is the sign that the file was
    // read. The cancel before it left the line empty.
    ASSERT_TRUE(Harness::settle([&] { return !o.problem().isEmpty(); }));
    EXPECT_EQ(o.reader.paths, QStringList{"/tmp/kit.pdf"});
}

// ---- joining ----

TEST(JoiningStep, ShowsTheCodeAndEndsOnTheOpenPageWithTheAnswer) {
    struct Row {
        const char* name;
        Reply wait;
        QString problem;
    };
    const Row rows[] = {
        {"declined", Reply::ok(QJsonObject{{"declined", true}}), "The other device didn't allow it."},
        {"timed out", Reply::ok(QJsonObject{{"timed_out", true}}), "Nobody answered on the other device. Try again."},
        {"another failure", Reply::fail("the other device went away"), "the other device went away"},
        // Only the core's own "cancelled" is a cancel.
        {"a failure naming a cancel", Reply::fail("upload cancelled by the server"), "upload cancelled by the server"},
    };
    for (const auto& row : rows) {
        Opening o;
        o.h.fake.reply("setup_join", Reply::ok(QJsonObject{{"confirmation", "123456"}}));
        // Held so that the joining page stays long enough to be looked at; without it the answer
        // could move the step on at once.
        o.h.fake.reply("setup_join_wait", row.wait.hold());
        o.scan(OnboardingViewModel::ScanDevice);
        o.show("tbjoin1:abc");
        ASSERT_TRUE(Harness::settle([&] { return o.step() == Case::Joining; })) << row.name;
        // Busy covers the start of the join and not the wait for the other device, during which
        // the page has to stay usable for the cancel.
        EXPECT_FALSE(o.vm()->busy()) << row.name;
        o.scene->settle();
        EXPECT_EQ(o.item("confirmationDigits")->property("text").toString(), "123 456") << row.name;
        ASSERT_TRUE(o.h.fake.waitHeld(1)) << row.name;
        o.h.fake.release();
        ASSERT_TRUE(Harness::settle([&] { return o.step() == Case::Open; })) << row.name;
        // A flag in the reply gets a wording of the app's own, while an unknown failure is shown
        // with the core's text.
        EXPECT_EQ(o.problem(), row.problem) << row.name;
    }
}

// A translation of a core text that happens to hold the word.
struct CancelledInTranslation final : QTranslator {
    QString translate(const char* context, const char* source, const char*, int) const override {
        // Translates one text in the "core" context. For the rest it returns a null string, by
        // which Qt knows that this translator has nothing and goes on to the next one or to the
        // source text.
        if (QByteArray(context) == "core" && QByteArray(source) == "the other device went away")
            return "l'autre appareil a cancelled";
        return {};
    }
};

TEST(JoiningStep, OnlyTheCoresOwnCancelledIsSilentWhateverTheTranslationSays) {
    CancelledInTranslation translation;
    QCoreApplication::installTranslator(&translation);
    Opening o;
    o.h.fake.reply("setup_join", Reply::ok(QJsonObject{{"confirmation", "123456"}}));
    o.h.fake.reply("setup_join_wait", Reply::fail("the other device went away"));
    o.scan(OnboardingViewModel::ScanDevice);
    o.show("tbjoin1:abc");
    const bool reached = Harness::settle([&] { return o.step() == Case::Open; });
    // Removed before the ASSERT, which would return from the test. The comparison below still
    // finds the translated text, because it was translated when the problem was set.
    QCoreApplication::removeTranslator(&translation);
    ASSERT_TRUE(reached);
    // If the cancel were recognised by the translated text, the word in this one would silence a
    // real failure. The message must appear in full.
    EXPECT_EQ(o.problem(), "l'autre appareil a cancelled");
}

TEST(JoiningStep, AFailedStartAndAKeyStoreRefusalReachTheOpenPage) {
    {
        Opening o;
        o.h.fake.reply("setup_join", Reply::fail("this device already has a vault"));
        o.scan(OnboardingViewModel::ScanKit);
        o.show("tbjoin1:abc");
        ASSERT_TRUE(Harness::settle([&] { return o.step() == Case::Open; }));
        EXPECT_EQ(o.problem(), "this device already has a vault");
        EXPECT_FALSE(o.vm()->busy());
    }
    Opening o;
    // The refusal comes between the two commands: the start needs no key and succeeds, then the
    // wait cannot get its key. The message still has to reach the open page, and no wait may be
    // sent.
    o.h.store.refuse = tb::app::KeyStoreError{4, "locked collection"};
    o.h.fake.reply("setup_join", Reply::ok(QJsonObject{{"confirmation", "123456"}}));
    o.scan(OnboardingViewModel::ScanDevice);
    o.show("tbjoin1:abc");
    ASSERT_TRUE(Harness::settle([&] { return o.step() == Case::Open; }));
    EXPECT_FALSE(o.problem().isEmpty());
    EXPECT_EQ(o.h.sent("setup_join_wait"), 0);
}

TEST(JoiningStep, CancelReachesTheOpenPageWithNoMessageAlsoWhenTheWaitEndsLater) {
    Opening o;
    o.h.fake.reply("setup_join", Reply::ok(QJsonObject{{"confirmation", "123456"}}));
    // This is how the core ends a wait that was cancelled. Held, it arrives after the page has
    // gone back, so it must neither move the step again nor leave a message.
    o.h.fake.reply("setup_join_wait", Reply::fail("cancelled").hold());
    o.h.fake.reply("setup_join_cancel", Reply::ok());
    o.scan(OnboardingViewModel::ScanDevice);
    o.show("tbjoin1:abc");
    ASSERT_TRUE(Harness::settle([&] { return o.step() == Case::Joining; }));
    ASSERT_TRUE(o.h.fake.waitHeld(1));
    o.shoot("joining");
    o.click("cancelJoin");
    EXPECT_EQ(o.step(), Case::Open);
    ASSERT_TRUE(Harness::settle([&] { return o.h.sent("setup_join_cancel") == 1; }));
    o.h.fake.release();
    // There is no condition to wait for when nothing is expected, so the late answer just gets
    // some time to do harm before the checks.
    o.turns();
    o.turns();
    EXPECT_EQ(o.step(), Case::Open);
    EXPECT_EQ(o.problem(), "");
}

TEST(JoiningStep, AWaitThatAnswersAfterTheCancelSaysNothing) {
    Opening o;
    o.h.fake.reply("setup_join", Reply::ok(QJsonObject{{"confirmation", "123456"}}));
    // On a join that was not cancelled this answer shows "The other device didn't allow it." After
    // the cancel it must be dropped, and so must the failure of the cancel itself.
    o.h.fake.reply("setup_join_wait", Reply::ok(QJsonObject{{"declined", true}}).hold());
    o.h.fake.reply("setup_join_cancel", Reply::fail("no join"));
    o.scan(OnboardingViewModel::ScanDevice);
    o.show("tbjoin1:abc");
    ASSERT_TRUE(Harness::settle([&] { return o.step() == Case::Joining; }));
    o.click("cancelJoin");
    ASSERT_TRUE(Harness::settle([&] { return o.h.sent("setup_join_cancel") == 1; }));
    o.h.fake.release();
    o.turns();
    EXPECT_EQ(o.step(), Case::Open);
    EXPECT_EQ(o.problem(), "");
}

// ---- the dialogs ----

// The file dialog shown in the scene's window, once it shows; none if it
// never does.
QObject* shownDialog(const Scene& scene) {
    QObject* dialog = nullptr;
    // Polls, as the dialog appears some time after it was asked for. It is recognised by its class
    // name because Qt has no public C++ class for it, and a hidden one is passed over.
    tb::testing::until([&] {
        for (QObject* o : scene.window->contentItem()->findChildren<QObject*>())
            if (o->inherits("QQuickFileDialog") && o->property("visible").toBool()) dialog = o;
        return dialog != nullptr;
    });
    return dialog;
}

TEST(FileDialogs, TheDesktopsOpensOffscreenOnTheActiveWindowAndClosesWithoutAnAnswer) {
    Scene scene("Item { anchors.fill: parent }", QSize(800, 600), {});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    // The dialog attaches itself to the active window, so the test must have one before it asks.
    // The check of "parentWindow" below depends on this.
    scene.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));
    SaveDialogs::Ask ask;
    ask.mode = SaveDialogs::Ask::Mode::Open;
    ask.types = {"PDF (*.pdf)"};
    ask.message = "Pick a file";
    // Two levels with different meanings: the outer one is empty until an answer comes, the inner
    // one is empty when the answer is a cancel.
    std::optional<std::optional<QString>> got;
    // The returned request has to be kept while the dialog is open. It is declared after the
    // variable its callback writes to, so it is also destroyed before it.
    auto request = SaveDialogs::current().show(ask, [&](std::optional<QString> path) { got = path; });
    QObject* dialog = shownDialog(scene);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{"PDF (*.pdf)"});
    EXPECT_EQ(dialog->property("title").toString(), "Pick a file");
    EXPECT_EQ(dialog->property("modality").toInt(), int(Qt::WindowModal));
    EXPECT_EQ(dialog->property("parentWindow").value<QWindow*>(), scene.window);
    // Invoked by name through the meta-object, just as pressing Cancel would end the dialog.
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(tb::testing::until([&] { return got.has_value(); }));
    EXPECT_EQ(*got, std::nullopt);
    // Ends the request first and then runs the event loop, so that what the dialog still has to
    // clean up happens while the window exists.
    request.reset();
    QTest::qWait(20);
}

// Saving through the drawn dialog: the proposed name stands in its name
// field, its button reads "Save", and accepting gives that file's path (the
// dialog hands over a bare path, no file: address), which need not exist.
TEST(FileDialogs, TheDrawnDialogSavesUnderTheProposedName) {
    tb::testing::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    Scene scene("Item { anchors.fill: parent }", QSize(800, 600), {});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    scene.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));
    SaveDialogs::Ask ask;
    // No such file is made in the folder, so the test also shows that the dialog accepts a name
    // that does not exist yet.
    ask.name = "Tambrel Emergency Kit.pdf";
    ask.folder = folder;
    ask.types = {"PDF (*.pdf)"};
    std::optional<std::optional<QString>> got;
    auto request = SaveDialogs::current().show(ask, [&](std::optional<QString> path) { got = path; });
    QObject* dialog = shownDialog(scene);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("acceptLabel").toString(), "Save");
    QQuickItem* field = scene.find("fileNameTextField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("text").toString(), "Tambrel Emergency Kit.pdf");
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(tb::testing::until([&] { return got.has_value(); }));
    // Folder and name joined with one slash, as a plain path that can be written to as it is.
    EXPECT_EQ(*got, std::optional<QString>(folder + "/Tambrel Emergency Kit.pdf"));
    request.reset();
    QTest::qWait(20);
}

// A folder that is not there starts the dialog at home, not in the working
// folder; the drawn dialog has the kit's colours, its selection too.
TEST(FileDialogs, AMissingFolderStartsAtHomeAndTheSelectionHasTheKitsColours) {
    tb::testing::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    // The files give the dialog some rows to draw, and "Alpha.pdf" also serves as the path that
    // exists but is not a folder.
    for (const char* name : {"Alpha.pdf", "Beta.pdf", "Gamma.pdf"}) QFile(folder + "/" + name).open(QIODevice::WriteOnly);
    QDir(folder).mkdir("Scans");
    // Hides the alias of the same name for the onboarding steps inside this test.
    struct Case {
        const char* name;
        SaveDialogs::Ask::Mode mode;
        QString folder;
        QString starts;
    };
    // Whether this folder exists depends on the machine, so the row for saving works out what to
    // expect: the downloads folder if it is there, otherwise home. Without a folder, opening
    // starts at home in any case.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const Case cases[] = {
        {"a folder that is there", SaveDialogs::Ask::Mode::Open, folder, folder},
        {"a folder that is not", SaveDialogs::Ask::Mode::Open, folder + "/Pictures", QDir::homePath()},
        {"a file, not a folder", SaveDialogs::Ask::Mode::Open, folder + "/Alpha.pdf", QDir::homePath()},
        {"none, to open", SaveDialogs::Ask::Mode::Open, "", QDir::homePath()},
        {"none, to save", SaveDialogs::Ask::Mode::Save, "", QFileInfo(downloads).isDir() ? downloads : QDir::homePath()},
    };
    for (const auto& c : cases) {
        SaveDialogs::Ask ask;
        ask.mode = c.mode;
        ask.folder = c.folder;
        // Asks the choice of folder directly, without showing a dialog, so all the cases can be
        // checked cheaply. One of them is then repeated on a real dialog below.
        EXPECT_EQ(SaveDialogs::startFolder(ask), c.starts) << c.name;
    }

    Scene scene("Item { anchors.fill: parent }", QSize(800, 600), {});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    scene.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));
    auto shown = [&] { return shownDialog(scene); };
    {
        SaveDialogs::Ask ask;
        ask.mode = SaveDialogs::Ask::Mode::Open;
        ask.folder = folder + "/Pictures";
        auto request = SaveDialogs::current().show(ask, [](std::optional<QString>) {});
        QObject* dialog = shown();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
    }
    // The request has ended with the block above. This gives its dialog time to go, so that the
    // search for the next one does not find it.
    QTest::qWait(20);
    // Opened in either appearance.
    const auto& color = tb::app::BrandColor::shared();
    for (bool dark : {false, true}) {
        // Forced before the dialog is opened, so it is drawn in that appearance. The expected
        // colours are read from the shared object after this and so follow it.
        tb::app::Appearance::shared().force(dark);
        SaveDialogs::Ask ask;
        ask.mode = SaveDialogs::Ask::Mode::Open;
        ask.folder = folder;
        auto request = SaveDialogs::current().show(ask, [](std::optional<QString>) {});
        QObject* dialog = shown();
        ASSERT_TRUE(dialog);
        // The palette is read from the window, since the dialog is drawn inside the scene's window
        // and takes its colours from there.
        auto* palette = scene.window->property("palette").value<QObject*>();
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->property("highlight").value<QColor>(), color.brand()) << dark;
        EXPECT_EQ(palette->property("highlightedText").value<QColor>(), color.primary()) << dark;
        EXPECT_EQ(palette->property("window").value<QColor>(), color.page()) << dark;
        // Not grabbed here: grabbing the drawn dialog leaks its icons'
        // textures in Qt 6.4's software renderer, which fails the leak check.
        request.reset();
        QTest::qWait(20);
    }
    tb::app::Appearance::shared().force(std::nullopt);
    // The dialog's rows go with the window, later.
    QTest::qWait(100);
    // Deletions asked for with deleteLater() normally wait until control is back in the event
    // loop. This carries them out now, for all objects, so the leak check does not count them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ScanStep, TheTextsFollowWhatTheStepWasOpenedFor) {
    struct Row {
        OnboardingViewModel::ScanTarget target;
        QString title, lead;
        bool fileButton;
    };
    const Row rows[] = {
        {OnboardingViewModel::ScanDevice, "Scan the Code",
         "On the device that has your vault, open Settings, choose Set Up Another Device, and hold its screen up to "
         "the camera.",
         false},
        {OnboardingViewModel::ScanKit, "Scan Emergency Kit",
         "Hold the recovery code's QR code on your Emergency Kit up to the camera.", true},
    };
    Opening o;
    // One opening for all rows: the "Back" at the end of each brings it to the open page, from
    // which the next one starts.
    for (const auto& row : rows) {
        o.scan(row.target);
        EXPECT_EQ(o.item("scanTitle")->property("text").toString(), row.title);
        EXPECT_EQ(o.item("scanLead")->property("text").toString(), row.lead);
        // Only the kit can come as a file, so the button is hidden when the code has to come from
        // another device's screen.
        EXPECT_EQ(o.item("chooseFile")->isVisible(), row.fileButton);
        EXPECT_FALSE(o.item("busyLayer")->isVisible());
        o.click("backButton");
        EXPECT_EQ(o.step(), Case::Open);
    }
}

// ---- pictures ----

TEST(ScanStep, Pictures) {
    Opening o;
    o.scan(OnboardingViewModel::ScanDevice);
    o.shoot("scan-device");
    o.scan(OnboardingViewModel::ScanKit);
    o.shoot("scan-kit");
    // A text that is no code leaves the step where it is and adds the error line, which is the
    // state wanted for the last picture.
    o.show("hello");
    o.shoot("problem");
}

}  // namespace opening_test
