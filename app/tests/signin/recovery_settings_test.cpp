// The Recovery section of the General settings on the fake core: replacing
// the code after the confirmation and the presence check, the new-code
// sheet with its copy, save and done, the passkeys page and the set-up
// sheet; with pictures.
#include <QCoroTask>
#include <QGuiApplication>
#include <QQuickItem>
#include <QStyleHints>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>

#include "account.hpp"
#include "appearance.hpp"
#include "emergency_kit.hpp"
#include "fake_url_opener.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "one_shot.hpp"
#include "recovery_settings.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"

namespace recovery_settings_test {

using tb::app::Appearance;
using tb::app::RecoveryKit;
using tb::app::RecoverySettingsModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;

namespace {

// Used for the scene and for its pictures alike.
const QSize window_size(640, 760);
// Eleven groups of six after the prefix, 81 characters in all with the dashes; the length matters
// to the spelled-out value checked below.
const QString code = "TBR1-AAAAAA-BBBBBB-CCCCCC-DDDDDD-EEEEEE-FFFFFF-GGGGGG-HHHHHH-JJJJJJ-KKKKKK-MMMMMM";

// A save that waits until told, remembering what it was given.
class HeldKit final : public tb::app::EmergencyKit {
public:
    // One entry per save, in the order asked for, with the account that was passed along.
    QList<std::pair<RecoveryKit, std::optional<QString>>> offers;
    tb::app::OneShot<bool> gate;
    // Notes the offer before it waits, so a case can look at what was handed over while the save
    // is still running. Both parameters are taken by value, which keeps them valid in the
    // coroutine across the wait.
    QCoro::Task<bool> offer(RecoveryKit kit, std::optional<QString> account) override {
        offers.append({kit, account});
        const bool saved = co_await gate.wait();
        co_return saved;
    }
    // Ends the wait and makes the save report success; until then the model stays in its saving
    // state.
    void release() { gate.set(true); }
};

struct Screen {
    Harness h;
    tb::testing::RecordingUrlOpener opener;
    std::unique_ptr<Scene> scene;

    // Signed in unless told otherwise; passing std::nullopt gives an unlocked vault without an
    // account.
    explicit Screen(std::optional<QString> account = QString("ann@example.com")) {
        // The opener is set globally by address, so the destructor has to take it out again before
        // the member goes away.
        tb::app::UrlOpener::use(&opener);
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        // The device key the presence check reads.
        EXPECT_FALSE(tb::testing::waitFor(h.vaultKey.create()).error);
        // Done before the scene is made, so the section's first bindings already see the unlocked
        // vault and the account.
        h.reach(tb::testing::status(true, true, account));
        scene = std::make_unique<Scene>(
            "Flickable { anchors.fill: parent; contentHeight: height\n"
            "  RecoverySettingsSection { objectName: \"section\"; x: 20; y: 20; width: parent.width - 40; "
            "model: appModel } }",
            window_size, QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    // The order counts: let events run, drop the scene, and then clear the global pointers, when
    // no item is left to use them.
    ~Screen() {
        QTest::qWait(20);
        scene.reset();
        tb::app::UrlOpener::use(nullptr);
        tb::app::EmergencyKit::use(nullptr);
    }
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    RecoverySettingsModel* recovery() const { return scene->window->findChild<RecoverySettingsModel*>(); }
    // A popup is a QObject and not a QQuickItem, so it has to be looked up as a plain child
    // object.
    QObject* popup(const QString& name) const { return scene->window->findChild<QObject*>(name); }
    // True once the popup has finished opening, which makes it the state to wait for before
    // clicking inside it.
    bool opened(const QString& name) const { return popup(name)->property("opened").toBool(); }
    // Also true while the popup is still moving in or out, so its turning false is what shows that
    // a popup is gone.
    bool visible(const QString& name) const { return popup(name)->property("visible").toBool(); }
    QString label(const QString& name) const { return item(name)->property("text").toString(); }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        EXPECT_TRUE(target) << name.toStdString();
        // A missing item fails the case by name above; going on would hand a null item to the
        // scene.
        if (!target) return;
        scene->click(target);
        QTest::qWait(30);
    }
    bool settle(const std::function<bool()>& pred) { return Harness::settle(pred); }
    void shoot(const QString& state) {
        scene->settle();
        EXPECT_EQ(tb::testing::shoot(*scene->window, "recovery", state, window_size), "") << state.toStdString();
    }
    // Replace… and Replace, with the presence check answering as set.
    void replace() {
        click("replace");
        // A click during the opening movement could miss the button.
        EXPECT_TRUE(settle([&] { return opened("confirmReplace"); }));
        // Returns without waiting for the presence check or the core, since some cases stop at one
        // and some go on to the other; the caller waits for what it expects.
        click("replaceConfirmed");
    }
    QStringList groupsShown() const {
        QStringList out;
        // Hidden groups are left out, so a closed sheet gives an empty list even if its items
        // still exist.
        for (QQuickItem* g : Scene::all(scene->window->contentItem(), "group"))
            if (g->isVisible()) out << g->property("text").toString();
        return out;
    }
};

}  // namespace

TEST(RecoverySettings, ShowsTheThreeRows) {
    Screen s;
    EXPECT_EQ(s.label("replace"), "Replace…");
    // The host comes from the same place as in the app, so the label follows a change of the site.
    EXPECT_EQ(s.label("passkeys"), "Manage on " + tb::app::Account::site().host());
    EXPECT_EQ(s.label("showCode"), "Show Code…");
    EXPECT_FALSE(s.opened("codeSheet"));
}

// Signed out, the two actions that need the account wait for a sign-in and
// say so; signing in lets them go.
TEST(RecoverySettings, SignedOutTheAccountActionsWaitAndSayWhy) {
    Screen s(std::nullopt);
    EXPECT_FALSE(s.item("replace")->isEnabled());
    EXPECT_FALSE(s.item("showCode")->isEnabled());
    // Opening a web page needs no account here, so this row stays usable.
    EXPECT_TRUE(s.item("passkeys")->isEnabled());
    ASSERT_TRUE(s.item("signInNeeded")->isVisible());
    EXPECT_EQ(s.label("signInNeeded"),
              "Sign in to your Tambrel account to replace your recovery code or set up another device.");
    // Clicks on the disabled buttons must do nothing: no confirmation comes up and the presence
    // check isn't asked.
    s.click("replace");
    s.click("showCode");
    EXPECT_FALSE(s.visible("confirmReplace"));
    EXPECT_TRUE(s.h.presence.reasons.isEmpty());
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        s.shoot(dark ? "signed_out_dark" : "signed_out_light");
    }
    Appearance::shared().force(std::nullopt);
    // The same screen gets a new status with an account, which shows that the rows follow the
    // model and needn't be built anew.
    s.h.reach(tb::testing::status(true, true, QString("ann@example.com")));
    ASSERT_TRUE(s.settle([&] { return s.item("replace")->isEnabled(); }));
    EXPECT_TRUE(s.item("showCode")->isEnabled());
    EXPECT_FALSE(s.item("signInNeeded")->isVisible());
}

TEST(RecoverySettings, CancellingTheConfirmationChangesNothing) {
    Screen s;
    s.click("replace");
    ASSERT_TRUE(s.settle([&] { return s.opened("confirmReplace"); }));
    s.click("cancelReplace");
    // Waits for the closing movement to end before looking at what is left.
    ASSERT_TRUE(s.settle([&] { return !s.visible("confirmReplace"); }));
    EXPECT_FALSE(s.recovery()->asking());
    EXPECT_TRUE(s.h.presence.reasons.isEmpty());
    EXPECT_EQ(s.h.sent("recovery_code_new"), 0);
}

TEST(RecoverySettings, ARefusedPresenceCheckSendsNothing) {
    Screen s;
    s.h.presence.answer = false;
    s.replace();
    // The check notes its reason when asked, so this tells that the refusal has happened and the
    // section didn't simply do nothing.
    ASSERT_TRUE(s.settle([&] { return !s.h.presence.reasons.isEmpty(); }));
    // Leaves time for a call that shouldn't be made to reach the fake core.
    QTest::qWait(30);
    EXPECT_EQ(s.h.presence.reasons, QStringList{"make a new recovery code"});
    EXPECT_EQ(s.label("replace"), "Replace…");
    EXPECT_TRUE(s.item("replace")->isEnabled());
    EXPECT_EQ(s.h.sent("recovery_code_new"), 0);
    EXPECT_FALSE(s.opened("codeSheet"));
    EXPECT_FALSE(s.recovery()->asking());
}

TEST(RecoverySettings, ANewCodeOpensTheSheetOnce) {
    Screen s;
    // Held, so that the label and the disabled button can be seen while the code is being made.
    s.h.fake.reply("recovery_code_new", Reply::ok(QJsonObject{{"recovery_code", code}}).hold());
    s.replace();
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    ASSERT_TRUE(s.settle([&] { return s.recovery()->making(); }));
    EXPECT_EQ(s.label("replace"), "Making…");
    EXPECT_FALSE(s.item("replace")->isEnabled());
    // A second start while one runs does nothing.
    tb::testing::waitFor(s.recovery()->makeCode());
    s.h.fake.release();
    ASSERT_TRUE(s.settle([&] { return s.opened("codeSheet"); }));
    // The call made directly on the model while the first one was running added nothing.
    EXPECT_EQ(s.h.sent("recovery_code_new"), 1);
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "recovery_code_new"), QList<QJsonValue>{QJsonObject{}});
    EXPECT_EQ(s.label("replace"), "Replace…");
    EXPECT_EQ(s.groupsShown(), RecoveryKit(QJsonObject{{"recovery_code", code}}).groups());
    // The value for screen readers has one more character between every two of the code: 81
    // characters and 80 separators make 161, which is 2 * 81 - 1.
    EXPECT_EQ(s.item("codeGrid")->property("accessibleValue").toString().size(), 2 * code.size() - 1);

    EXPECT_EQ(s.label("copy"), "Copy");
    s.click("copy");
    EXPECT_EQ(s.label("copy"), "Copied");
    // The copy is the whole code with prefix and dashes, though the sheet shows it in groups, and
    // it carries the hint that marks it as a secret.
    EXPECT_EQ(s.h.layer.text(), code);
    EXPECT_TRUE(s.h.layer.secretHint());
    s.click("copy");
    EXPECT_EQ(s.label("copy"), "Copied");

    // Return is Done.
    QTest::keyClick(s.scene->window, Qt::Key_Return);
    ASSERT_TRUE(s.settle([&] { return !s.visible("codeSheet"); }));
    // Closing drops the code from the model as well as from the screen, so it can't be shown a
    // second time.
    EXPECT_FALSE(s.recovery()->hasKit());
    EXPECT_TRUE(s.groupsShown().isEmpty());
    EXPECT_EQ(s.h.model->error(), std::nullopt);
}

TEST(RecoverySettings, AReplyWithoutACodeOpensAnEmptySheet) {
    Screen s;
    // A successful reply that lacks the code is not taken as a failure: the sheet opens with an
    // empty code and no groups.
    s.h.fake.reply("recovery_code_new", Reply::ok(QJsonObject{}));
    s.replace();
    ASSERT_TRUE(s.settle([&] { return s.opened("codeSheet"); }));
    EXPECT_EQ(s.recovery()->kitValue().code, "");
    EXPECT_TRUE(s.groupsShown().isEmpty());
    // The next sheet starts with Copy again.
    s.click("copy");
    s.click("done");
    // The first sheet has to be fully gone, or the wait for the second could be met by the first.
    ASSERT_TRUE(s.settle([&] { return !s.visible("codeSheet"); }));
    s.h.fake.reply("recovery_code_new", Reply::ok(QJsonObject{{"recovery_code", code}}));
    s.replace();
    ASSERT_TRUE(s.settle([&] { return s.opened("codeSheet"); }));
    EXPECT_EQ(s.label("copy"), "Copy");
}

TEST(RecoverySettings, AFailureReachesTheErrorAlert) {
    // What the core says and what the alert is to show for it.
    struct Case {
        const char* error;
        const char* shown;
    };
    // The first text has no wording of its own and passes unchanged. The other two are replaced,
    // and the network error loses its detail after the colon.
    const Case cases[] = {
        {"only a device with the whole vault can make a recovery code",
         "only a device with the whole vault can make a recovery code"},
        // The core's text in the English sentence of the translation.
        {"sign in first", "Sign in under Account first."},
        {"network error: connection refused", "Couldn't reach Tambrel. Check your internet connection and try again."},
    };
    // A new screen each time, so an error left over from one case can't satisfy the wait of the
    // next.
    for (const auto& c : cases) {
        Screen s;
        s.h.fake.reply("recovery_code_new", Reply::fail(c.error));
        s.replace();
        ASSERT_TRUE(s.settle([&] { return s.h.model->error().has_value(); })) << c.error;
        EXPECT_EQ(s.h.model->error(), QString(c.shown)) << c.error;
        // A failure must also end the making state, or the button would stay disabled with its
        // "Making…" label.
        EXPECT_FALSE(s.recovery()->making()) << c.error;
        EXPECT_FALSE(s.opened("codeSheet")) << c.error;
        EXPECT_EQ(s.label("replace"), "Replace…") << c.error;
    }
}

TEST(RecoverySettings, SavingTheKitShowsProgressAndKeepsTheSheet) {
    Screen s;
    HeldKit kit;
    // Installed before the click on save, and by address, so the kit has to stay alive for as long
    // as a save can run.
    tb::app::EmergencyKit::use(&kit);
    s.h.fake.reply("recovery_code_new", Reply::ok(QJsonObject{{"recovery_code", code}}));
    s.replace();
    ASSERT_TRUE(s.settle([&] { return s.opened("codeSheet"); }));
    s.click("saveKit");
    ASSERT_TRUE(s.settle([&] { return s.recovery()->saving(); }));
    // The gate is still shut here, so the offer is seen in the middle of the save.
    ASSERT_EQ(kit.offers.size(), 1);
    EXPECT_EQ(kit.offers[0].first.code, code);
    EXPECT_EQ(kit.offers[0].second, "ann@example.com");
    kit.release();
    ASSERT_TRUE(s.settle([&] { return !s.recovery()->saving(); }));
    // Saving isn't Done: the code stays on the screen until the user closes the sheet.
    EXPECT_TRUE(s.opened("codeSheet"));
}

TEST(RecoverySettings, PasskeysOpenTheServicesSecurityPage) {
    Screen s;
    s.click("passkeys");
    // ASSERT, because the next line reads the first entry.
    ASSERT_EQ(s.opener.opened.size(), 1);
    const QUrl page = s.opener.opened[0];
    const QUrl site = tb::app::Account::site();
    EXPECT_EQ(page.scheme(), site.scheme());
    EXPECT_EQ(page.host(), site.host());
    EXPECT_EQ(page.path(), "/app/settings");
    EXPECT_EQ(QUrlQuery(page).queryItemValue("pane"), "security");
    // The parts above tell which piece is wrong; this compares the whole, and holds just when the
    // site's address has no slash at its end.
    EXPECT_EQ(page.toString(), site.toString() + "/app/settings?pane=security");
}

TEST(RecoverySettings, ShowCodeOpensTheSetUpSheetOnlyAfterThePresenceCheck) {
    Screen s;
    // The refusal comes first, on the same screen, so the approved try also shows that a refusal
    // doesn't block later ones.
    s.h.presence.answer = false;
    s.click("showCode");
    ASSERT_TRUE(s.settle([&] { return !s.h.presence.reasons.isEmpty(); }));
    QTest::qWait(30);
    EXPECT_EQ(s.h.presence.reasons, QStringList{"set up another device"});
    EXPECT_FALSE(s.recovery()->settingUp());

    s.h.presence.answer = true;
    s.h.fake.reply("setup_offer_start", Reply::ok(QJsonObject{{"code", "tbjoin1:abc"}}));
    // Held, so the offer stays open while the sheet is up; otherwise it would fail at once and
    // there would be nothing to cancel.
    s.h.fake.reply("setup_offer_wait", Reply::fail("cancelled").hold());
    s.h.fake.reply("setup_offer_cancel", Reply::ok());
    // Connected before the click, so the signal can't be missed, and its count shows that the
    // sheet opened once.
    QSignalSpy opened(s.popup("setUpSheet"), SIGNAL(opened()));
    // Past the double-click time, so this is a click of its own.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    s.click("showCode");
    ASSERT_TRUE(s.settle([&] { return opened.count() == 1; }));
    // The reason is there twice: each click asks anew, whatever was answered before.
    EXPECT_EQ(s.h.presence.reasons, QStringList({"set up another device", "set up another device"}));
    // Its Cancel closes it, which clears settingUp and drops the offer.
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    // The button may not exist until the sheet has built its content, so it is tested for null
    // first; then the sheet has to come to rest, so the click hits it.
    ASSERT_TRUE(s.settle([&] {
        return s.item("cancel") && s.item("cancel")->isVisible() && s.popup("setUpSheet")->property("settled").toBool();
    }));
    s.scene->settle();
    s.click("cancel");
    ASSERT_TRUE(s.settle([&] { return !s.recovery()->settingUp() && !s.visible("setUpSheet"); }));
    ASSERT_TRUE(s.settle([&] { return s.h.sent("setup_offer_cancel") == 1; }));
    // Lets the held wait end before the screen is taken down.
    s.h.fake.release();
    EXPECT_EQ(s.h.sent("recovery_code_new"), 0);
}

TEST(RecoverySettings, Pictures) {
    Screen s;
    s.shoot("settings_section");
    s.click("replace");
    ASSERT_TRUE(s.settle([&] { return s.opened("confirmReplace"); }));
    s.shoot("replace_confirmation");
    // Scripted before the confirming click, as the presence check lets the call through right
    // away.
    s.h.fake.reply("recovery_code_new", Reply::ok(QJsonObject{{"recovery_code", code}}));
    s.click("replaceConfirmed");
    ASSERT_TRUE(s.settle([&] { return s.opened("codeSheet"); }));
    // Both tones are taken of the same open sheet, so one code reply is enough for all four
    // pictures.
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        s.shoot(dark ? "new_code_dark" : "new_code_light");
    }
    s.click("copy");
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        s.shoot(dark ? "new_code_copied_dark" : "new_code_copied_light");
    }
    // Takes the forced tone off again, as the appearance outlives this screen.
    Appearance::shared().force(std::nullopt);
}

}  // namespace recovery_settings_test
