// The lock screen in the root view on a locked fake core: the unlock that
// starts by itself, by the button and by Return, the failure line and the
// shake, the missing key and erasing, and the prompt whose own window takes
// the focus; with pictures.
#include <QCoroSignal>
#include <QCoroTask>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "kit_scene.hpp"
#include "lock_view.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"

namespace lock_view_test {

using tb::app::AppModel;
using tb::app::Appearance;
using tb::app::LockViewModel;
using tb::testing::FakeAppActivity;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::status;
using Phase = AppModel::Phase;
using Reply = FakeCore::Reply;

using tb::testing::browser_window_size;

namespace {

// A prompt that stays up until closed. While it is up its own window has
// the focus, so the application is not active.
class HeldPrompt final : public tb::app::Presence {
    Q_OBJECT
public:
    using Presence::Presence;
    // While this is set, confirm takes the focus away through it and close gives it back. A test
    // sets it to null to keep the application active under the prompt and to drive activations by
    // hand.
    FakeAppActivity* activity = nullptr;
    int prompts = 0;
    // Read when confirm resumes, not when it starts, so a test may change it while the prompt is
    // up.
    bool answer = false;
    // Suspends until closed is emitted, so the caller's unlock stays pending for as long as a test
    // needs to look at the waiting screen. The text passed in is dropped; the count is the record
    // of the call.
    QCoro::Task<bool> confirm(QString) override {
        ++prompts;
        // Set ahead of the focus change, so whatever reacts to the application going inactive
        // already finds a prompt up.
        setPrompting(true);
        if (activity) activity->setActive(false);
        co_await qCoro(this, &HeldPrompt::closed);
        co_return answer;
    }
    // Closing gives the focus back, before or after the check's answer.
    void close(bool focusFirst) {
        // With focusFirst the activation comes while prompting is still true; without it, it comes
        // after the flag is down and closed has been emitted. In the second order a screen that
        // looked at the flag alone would take the activation for a return from another
        // application.
        if (focusFirst && activity) activity->setActive(true);
        setPrompting(false);
        emit closed();
        if (!focusFirst && activity) activity->setActive(true);
    }
signals:
    void closed();
};

// A button's icon.name; the icon's type is private to Qt.
QString icon_name(QQuickItem* button) {
    const QVariant icon = button->property("icon");
    const QMetaObject* type = icon.metaType().metaObject();
    // A button without the property gives an invalid variant, which has no meta-object. The name
    // then comes back empty and the comparison in the test fails, with no read through a null
    // pointer.
    if (!type) return {};
    // The icon is a gadget, not a QObject, so its property is read from the variant's raw data
    // through the meta-object.
    return type->property(type->indexOfProperty("name")).readOnGadget(icon.constData()).toString();
}

// The root view on the harness's model, which has a vault key in the
// keyring unless told otherwise.
struct Screen {
    // Declared ahead of the harness, which is given its address: members are built in this order
    // and destroyed in reverse, so the prompt exists before the harness and outlives it.
    HeldPrompt held;
    bool holding;
    Harness h;
    std::unique_ptr<Scene> scene;

    // With hold the harness gets the held prompt; otherwise it gets null and prompts() counts on
    // the harness's own presence. The fallback makes an unlock that reaches the core succeed
    // unless a test queues another reply.
    explicit Screen(bool hold = false) : holding(hold), h(hold ? &held : nullptr) {
        held.activity = &h.activity;
        h.fake.fallback("unlock", Reply::ok());
    }
    ~Screen() {
        // A prompt still up would leave its unlock waiting for ever.
        if (held.prompting()) held.close(true);
        // Lets a task that close has just resumed finish while the scene and the model still
        // exist.
        QTest::qWait(20);
        // The QML holds a plain pointer to the harness's model as appModel, so the scene has to go
        // before the harness does.
        scene.reset();
    }
    tb::app::VaultKey& key() { return h.model->vaultKey(); }
    // Returns the new key so that a test can compare it with what the core is sent. The check is
    // an EXPECT because gtest's ASSERT macros need a function that returns void.
    QString makeKey() {
        const auto made = tb::testing::waitFor(key().create());
        EXPECT_FALSE(made.error);
        return made.key;
    }
    // Separate from lock() so that a test can set the key, the activity and the locked-here flag
    // before the QML exists to react to them.
    void open() {
        scene = std::make_unique<Scene>("RootView { objectName: \"rootView\"; anchors.fill: parent; model: appModel }",
                                        browser_window_size,
                                        QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    // Brings the model to locked, which shows the lock screen once it has
    // faded in.
    void lock(std::optional<QString> account = std::nullopt) {
        // The first flag says that there is a vault, the second that it is unlocked: true, false
        // gives Locked; true, true gives Unlocked; false, false gives Onboarding.
        h.reach(status(true, false, account));
        ASSERT_EQ(h.model->phase(), Phase::Locked);
        settle();
    }
    // With a key, after a lock made here: nothing asks by itself.
    void showLockedHere(std::optional<QString> account = std::nullopt) {
        makeKey();
        // Has to be set before lock() shows the screen. With the application active, a screen
        // shown without it would ask at once and add a prompt to the test's count.
        h.model->setLockedHere(true);
        open();
        lock(account);
    }
    // The held prompt keeps a counter, while the harness's presence keeps the reason of each
    // request, so there the length of the list is the count.
    int prompts() const { return holding ? held.prompts : int(h.presence.reasons.size()); }
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    LockViewModel* lockModel() const {
        // Returns the first match from inside the loop, and null when the scene has no such model.
        for (auto* m : scene->window->findChildren<LockViewModel*>()) return m;
        return nullptr;
    }
    // A missing item counts as not shown. For a found one isVisible takes hidden parents into
    // account but not opacity, so a test that cares about a fade has to check opacity as well.
    // text() has no such null check and needs an item that exists.
    bool shows(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    double offset() const {
        return tb::testing::find_item(*scene->window, "lockView")->property("shakeOffset").toDouble();
    }
    void click(const QString& name) { tb::testing::click(*scene->window, item(name)); }
    // The key is meant for whatever has the focus in the window, so the window must be active
    // before the click is sent.
    void pressReturn() {
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
        QTest::keyClick(scene->window, Qt::Key_Return);
    }
    QObject* alert() const { return item("rootView")->property("alert").value<QObject*>(); }
    QObject* confirm() const { return scene->window->findChild<QObject*>("confirmErase"); }
    // A few turns for tasks spawned on the way.
    static void turns() { QTest::qWait(30); }
    void settle() { scene->settle(); }
    void shoot(const QString& state) {
        EXPECT_EQ(tb::testing::shoot(*scene->window, "lock", state, browser_window_size), "") << state.toStdString();
    }
};

}  // namespace

// The whole path with no input: the screen appears in an active application, the presence check
// passes, the key from the keyring goes to the core and the model ends up unlocked.
TEST(LockScreen, ShownInAnActiveApplicationUnlocksWithoutAPress) {
    Screen s;
    const QString vault_key = s.makeKey();
    s.h.activity.setActive(true);
    s.open();
    // Two replies in the order of use: refresh reads the first and shows the lock screen; the
    // second answers the status asked for after the unlock and moves the model to Unlocked.
    s.h.fake.reply("status", Reply::ok(status(true, false)));
    s.h.fake.reply("status", Reply::ok(status(true, true)));
    tb::testing::waitFor(s.h.model->refresh());
    ASSERT_TRUE(Harness::settle([&] { return s.h.model->phase() == Phase::Unlocked; }));
    EXPECT_EQ(s.prompts(), 1);
    EXPECT_EQ(s.h.presence.reasons, QStringList{"unlock your Tambrel vault"});
    // The list has one entry, so this checks both that the key sent is the one in the keyring and
    // that unlock was sent once.
    const QList<QJsonValue> sent{QJsonObject{{"vault_key", vault_key}}};
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "unlock"), sent);
}

TEST(LockScreen, ByItselfOnlyWhenActiveAndNotLockedHere) {
    // The expected count is 1 just where active is true and lockedHere is false; either condition
    // alone is enough to hold the prompt back.
    struct Case {
        const char* name;
        bool active, lockedHere;
        int prompts;
    };
    const Case cases[] = {
        {"launch", true, false, 1},
        {"in the background", false, false, 0},
        {"the Lock command", true, true, 0},
        {"locked here, in the background", false, true, 0},
    };
    for (const auto& c : cases) {
        Screen s;
        // A refusal keeps the model locked and the screen up, so the activation further down still
        // has something to ask for, and nothing reaches the core.
        s.h.presence.answer = false;
        s.makeKey();
        s.h.activity.setActive(c.active);
        s.h.model->setLockedHere(c.lockedHere);
        s.open();
        s.lock();
        // Where no prompt is expected there is no condition to wait for, so a fixed time passes in
        // which a wrong one could come up.
        Screen::turns();
        EXPECT_EQ(s.prompts(), c.prompts) << c.name;
        EXPECT_EQ(s.h.sent("unlock"), 0) << c.name;
        // Coming back from another application always asks.
        s.h.activity.setActive(false);
        // The application was made inactive first, so this is a real change even in the cases that
        // began active. For launch the count goes from 1 to 2, for the other three from 0 to 1.
        s.h.activity.setActive(true);
        ASSERT_TRUE(Harness::settle([&] { return s.prompts() == c.prompts + 1; })) << c.name;
        // The wait above ends as soon as the count fits; these turns would let a surplus prompt
        // show itself before the count is checked again.
        Screen::turns();
        EXPECT_EQ(s.prompts(), c.prompts + 1) << c.name;
    }
}

// The key is there and the application becomes active, yet status reports no vault, so the lock
// screen is not the one on show and must not react.
TEST(LockScreen, HiddenItAsksNothing) {
    Screen s;
    s.makeKey();
    s.open();
    s.h.reach(status(false, false));
    s.h.activity.setActive(true);
    Screen::turns();
    EXPECT_EQ(s.prompts(), 0);
}

TEST(LockScreen, TheButtonAndReturnStartOneUnlockAtATime) {
    Screen s(true);
    // Active from the start, so it is the locked-here flag alone that keeps the count at 0 until
    // the click.
    s.h.activity.setActive(true);
    s.showLockedHere(QString("ann@example.com"));
    Screen::turns();
    ASSERT_EQ(s.prompts(), 0);
    EXPECT_EQ(s.text("unlockButton"), "Unlock with your password");
    EXPECT_EQ(icon_name(s.item("unlockButton")), "key.fill");
    // From here the prompt leaves the activity alone, so the activation made below while it is up
    // comes from the test and not from the prompt.
    s.held.activity = nullptr;

    s.click("unlockButton");
    // Checked without waiting: the click itself has to bring up the prompt and set busy, or a
    // quick second press could start another unlock.
    ASSERT_EQ(s.prompts(), 1);
    EXPECT_TRUE(s.lockModel()->busy());
    EXPECT_EQ(s.text("unlockButton"), "Waiting for your password…");
    // While the prompt is up: the button, Return, another activation.
    s.click("unlockButton");
    s.pressReturn();
    s.h.activity.setActive(false);
    s.h.activity.setActive(true);
    Screen::turns();
    EXPECT_EQ(s.prompts(), 1);
    // The answer is still false, so the first unlock ends as a failure and Return can then start
    // the second.
    s.held.close(true);
    ASSERT_TRUE(Harness::settle([&] { return !s.lockModel()->busy(); }));
    EXPECT_TRUE(s.lockModel()->failed());
    EXPECT_EQ(s.text("unlockButton"), "Unlock with your password");

    s.pressReturn();
    ASSERT_TRUE(Harness::settle([&] { return s.prompts() == 2; }));
    // The prompt is already up, but confirm reads the answer after close, so this one passes. The
    // status reply has to be queued before close too, since the unlock goes on from there.
    s.held.answer = true;
    s.h.fake.reply("status", Reply::ok(status(true, true)));
    s.held.close(true);
    ASSERT_TRUE(Harness::settle([&] { return !s.lockModel()->busy(); }));
    EXPECT_EQ(s.h.model->phase(), Phase::Unlocked);
    // Two prompts but one unlock in the core: the refused check stopped before sending anything.
    EXPECT_EQ(s.h.sent("unlock"), 1);
    EXPECT_FALSE(s.lockModel()->failed());
}

TEST(LockScreen, EachCancelShowsTheLineAndShakesTheMarkBackToRest) {
    Screen s;
    s.h.presence.answer = false;
    s.showLockedHere();
    s.settle();
    EXPECT_FALSE(s.shows("failure"));
    // The counter goes up by one with each refusal, so a second failure can be told from the first
    // even though failed() was already true. Four rounds also check that later shakes come to
    // rest, not just the first.
    for (int n = 1; n <= 4; ++n) {
        s.click("unlockButton");
        ASSERT_TRUE(Harness::settle([&] { return s.lockModel()->shake() == n; })) << n;
        EXPECT_TRUE(s.lockModel()->failed());
        // Lets the fade of the line and the shake run out, so that opacity 1 and offset 0 are read
        // at rest and can be compared exactly.
        s.settle();
        EXPECT_TRUE(s.shows("failure")) << n;
        EXPECT_EQ(s.item("failure")->opacity(), 1) << n;
        EXPECT_EQ(s.text("failure"), "Not unlocked. Try again.");
        EXPECT_EQ(s.offset(), 0.0) << n;
    }
    EXPECT_EQ(s.prompts(), 4);
    // Nothing else is said: no alert.
    EXPECT_EQ(s.h.model->error(), std::nullopt);
    EXPECT_FALSE(s.alert()->property("visible").toBool());
    // A new showing starts with nothing failed.
    s.h.reach(status(false, false));
    // Going by way of no vault hides the screen, so this lock is a new showing and the four
    // failures counted before must be gone.
    s.lock();
    EXPECT_EQ(s.lockModel()->shake(), 0);
    EXPECT_FALSE(s.lockModel()->failed());
    s.settle();
    EXPECT_FALSE(s.shows("failure"));
    EXPECT_EQ(s.offset(), 0.0);
}

TEST(LockScreen, ShakeSwingsEightPointsAndRestsOnWholeNumbers) {
    // The aliases expose the transform's own x and y, so the test can set the travel by hand and
    // read the offset without running an animation.
    Scene scene(R"(
Rectangle { objectName: "box"; width: 84; height: 84; color: "black"
            transform: Shake { id: shake }
            property alias travel: shake.travel
            property alias offset: shake.x
            property alias lift: shake.y }
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* box = scene.item("box");
    struct Case {
        double travel, offset;
    };
    // The values fit 8 times sin(4π · travel), two full swings for a travel of 1: at 0.125 the
    // sine of π/2 gives 8, at 0.375 the sine of 3π/2 gives -8. At 41.125 it is 8 again, so the
    // motion repeats with each whole number.
    const Case cases[] = {{0, 0}, {0.125, 8}, {0.375, -8}, {0.625, 8}, {0.875, -8}, {1, 0}, {41, 0}, {41.125, 8}, {1000000, 0}};
    for (const auto& c : cases) {
        box->setProperty("travel", c.travel);
        const double offset = box->property("offset").toDouble();
        // A rest is compared exactly, because a rounding remainder would leave the mark slightly
        // off its place. This matters most at 1000000, where a plain sine of so large an angle is
        // no longer zero. The peaks may differ by rounding.
        if (c.offset == 0) EXPECT_EQ(offset, 0.0) << c.travel;
        else EXPECT_NEAR(offset, c.offset, 1e-9) << c.travel;
        EXPECT_EQ(box->property("lift").toDouble(), 0.0);
        EXPECT_EQ(box->x(), 0.0) << "the layout stays";
    }
    // Halfway the swing passes through zero too, but this is not a rest, so a remainder is
    // allowed. In the table above its 0 would be compared exactly.
    box->setProperty("travel", 0.5);
    EXPECT_NEAR(box->property("offset").toDouble(), 0, 1e-9);
}

TEST(LockScreen, AWrongKeyShowsTheCoresTextInTheAlert) {
    Screen s;
    s.showLockedHere();
    // A queued reply goes ahead of the constructor's fallback, so the presence check passes and it
    // is the core that refuses.
    s.h.fake.reply("unlock", Reply::fail("wrong key: the vault file does not open with this key"));
    s.click("unlockButton");
    ASSERT_TRUE(Harness::settle([&] { return s.alert()->property("opened").toBool(); }));
    EXPECT_EQ(s.h.model->error(), "wrong key: the vault file does not open with this key");
    bool shown = false;
    // The alert holds several items, so the one with this text is searched for and its visibility
    // taken; if none has the text, shown stays false.
    for (auto* text : s.alert()->findChildren<QQuickItem*>())
        if (text->property("text") == "wrong key: the vault file does not open with this key") shown = text->isVisible();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(s.lockModel()->failed());
    // A refusal by the core counts as a failure of the screen like a cancelled prompt does, with
    // the alert in addition.
    EXPECT_EQ(s.lockModel()->shake(), 1);
    EXPECT_EQ(s.h.model->phase(), Phase::Locked);
}

TEST(LockScreen, TheAccountLineOnlyWithAnAccount) {
    for (const std::optional<QString>& account : {std::optional<QString>(), std::optional<QString>("ann@example.com")}) {
        Screen s;
        s.showLockedHere(account);
        // Without an account the line is hidden, not shown empty.
        EXPECT_EQ(s.shows("account"), account.has_value());
        if (account) {
            EXPECT_EQ(s.text("account"), *account);
        }
        EXPECT_EQ(s.text("title"), "Tambrel Is Locked");
        QQuickItem* mark = s.item("brandMark");
        EXPECT_EQ(mark->width(), 84);
        EXPECT_EQ(mark->height(), 84);
        // The artwork reads as SVG.
        EXPECT_TRUE(mark->property("valid").toBool());
    }
}

TEST(LockScreen, TheKeyIsLookedUpOnShowingAndOnBecomingActiveOnly) {
    Screen s;
    s.h.presence.answer = false;
    s.showLockedHere();
    EXPECT_TRUE(s.shows("unlockButton"));
    // Gone from the keyring while shown: seen only at the next activation,
    // which then asks nothing.
    s.h.store.items.remove(tb::app::VaultKey::marker_account);
    // The entry was taken straight out of the fake store, past the model, so a screen that still
    // shows the button has not looked again.
    s.settle();
    EXPECT_TRUE(s.shows("unlockButton"));
    s.h.activity.setActive(true);
    // The activation looks the key up before it asks. With the key present it would have brought a
    // prompt, as in the test of the other activations.
    ASSERT_TRUE(Harness::settle([&] { return s.shows("keyMissing"); }));
    Screen::turns();
    EXPECT_EQ(s.prompts(), 0);
    EXPECT_FALSE(s.shows("unlockButton"));
}

TEST(LockScreen, WithoutTheKeyOnlyEraseLeadsOn) {
    Screen s;
    s.h.activity.setActive(true);
    // No makeKey before this, so the keyring has no key when the screen first looks.
    s.open();
    s.lock(QString("ann@example.com"));
    Screen::turns();
    EXPECT_EQ(s.prompts(), 0);
    EXPECT_TRUE(s.shows("keyMissing"));
    EXPECT_EQ(s.text("keyMissing"),
              "The key for this vault is missing from the keyring. Set up Tambrel again with another device or your "
              "recovery code.");
    EXPECT_TRUE(s.shows("setUpAgain"));
    EXPECT_EQ(s.text("setUpAgain"), "Set Up Again");
    EXPECT_FALSE(s.shows("unlockButton"));
    EXPECT_FALSE(s.shows("failure"));
    s.h.activity.setActive(false);
    s.h.activity.setActive(true);
    // Neither a new activation nor Return may start an unlock that has no key to send.
    s.pressReturn();
    Screen::turns();
    EXPECT_EQ(s.prompts(), 0);

    // Cancel changes nothing.
    s.click("setUpAgain");
    // opened turns true when the enter transition has ended, so the buttons are in place for the
    // click. On the way out visible is used instead, as it stays true until the exit transition is
    // over.
    ASSERT_TRUE(Harness::settle([&] { return s.confirm()->property("opened").toBool(); }));
    EXPECT_EQ(s.confirm()->property("title"), "Erase this vault?");
    EXPECT_TRUE(s.lockModel()->confirmErase());
    s.click("cancelErase");
    ASSERT_TRUE(Harness::settle([&] { return !s.confirm()->property("visible").toBool(); }));
    EXPECT_FALSE(s.lockModel()->confirmErase());
    EXPECT_EQ(s.h.sent("reset"), 0);

    s.click("setUpAgain");
    ASSERT_TRUE(Harness::settle([&] { return s.confirm()->property("opened").toBool(); }));
    // Both replies are queued before the click: the core erases, and the status read after that
    // reports no vault, which leads to the onboarding.
    s.h.fake.reply("reset", Reply::ok());
    s.h.fake.reply("status", Reply::ok(status(false, false)));
    s.click("eraseConfirmed");
    ASSERT_TRUE(Harness::settle([&] { return s.h.model->phase() == Phase::Onboarding; }));
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "reset"), QList<QJsonValue>{QJsonObject{}});
    EXPECT_TRUE(s.h.store.calls.contains("remove tambrel.vault_key"));
    // The phase changes before the pages have finished their change, so the visibility is read
    // once the scene is at rest.
    ASSERT_TRUE(Harness::settle([&] { return s.scene->settled(s.scene->window->contentItem()); }));
    EXPECT_TRUE(s.item("onboarding")->isVisible());
    EXPECT_FALSE(s.item("locked")->isVisible());
}

TEST(LockScreen, AnEraseThatLeavesTheVaultShowsTheScreenAgain) {
    Screen s;
    s.open();
    s.lock();
    s.h.fake.reply("reset", Reply::fail("Permission denied (os error 13)"));
    // A fallback answers however often status is asked, and here it reports that the vault is
    // still there and locked.
    s.h.fake.fallback("status", Reply::ok(status(true, false)));
    s.click("setUpAgain");
    ASSERT_TRUE(Harness::settle([&] { return s.confirm()->property("opened").toBool(); }));
    s.click("eraseConfirmed");
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("status") == 2; }));
    Screen::turns();
    EXPECT_EQ(s.h.model->phase(), Phase::Locked);
    EXPECT_TRUE(s.shows("keyMissing"));
    // The core's refusal is not left in the model's error; the screen with the missing key is what
    // tells the user that nothing was erased.
    EXPECT_EQ(s.h.model->error(), std::nullopt);
}

TEST(LockScreen, APromptsOwnWindowBringsNoSecondPrompt) {
    // The focus may return before or after the check's answer, and in neither order may it count
    // as a new activation.
    for (bool focusFirst : {true, false}) {
        Screen s(true);
        s.makeKey();
        s.h.activity.setActive(true);
        s.open();
        s.lock();
        ASSERT_TRUE(Harness::settle([&] { return s.prompts() == 1; })) << focusFirst;
        // The prompt took the focus when it came up, so closing it brings an activation of its
        // own.
        EXPECT_FALSE(s.h.activity.active());
        s.held.close(focusFirst);
        ASSERT_TRUE(Harness::settle([&] { return s.lockModel()->failed(); })) << focusFirst;
        Screen::turns();
        EXPECT_EQ(s.prompts(), 1) << focusFirst;
        // Leaving for another application and coming back asks again.
        s.held.activity = nullptr;
        // With the activity detached from the prompt, this change and the next are a true
        // departure and return, which has to ask once more.
        s.h.activity.setActive(false);
        s.h.activity.setActive(true);
        ASSERT_TRUE(Harness::settle([&] { return s.prompts() == 2; })) << focusFirst;
        s.held.close(true);
        Screen::turns();
        EXPECT_EQ(s.prompts(), 2) << focusFirst;
    }
}

// The recovery code is offered, with the reason, only after a check that
// failed for want of a password; never after one passed or one refused to
// an account that has a password.
TEST(LockScreen, TheRecoveryCodeOnlyWhereNoPasswordCanPass) {
    // offered is true just where the check is refused and the account has no password; each of the
    // other two rows changes one of these conditions.
    struct Case {
        const char* name;
        bool answer, passwordless, offered;
    };
    const Case cases[] = {
        {"refused, no password", false, true, true},
        {"refused, a password", false, false, false},
        {"passed, no password", true, true, false},
    };
    for (const Case& c : cases) {
        Screen s;
        s.h.presence.answer = c.answer;
        s.h.presence.passwordless = c.passwordless;
        s.showLockedHere();
        s.settle();
        EXPECT_FALSE(s.shows("useRecoveryCode")) << c.name;
        // A passed check unlocks; the screen then shows the next lock.
        s.h.fake.reply("status", Reply::ok(status(true, c.answer)));
        s.click("unlockButton");
        ASSERT_TRUE(Harness::settle([&] { return s.prompts() == 1; })) << c.name;
        s.turns();
        // An unlock hides the screen, so it has to be shown again before the missing offer means
        // anything: on a hidden screen shows() is false for every item.
        if (c.answer) s.lock();
        s.settle();
        EXPECT_EQ(s.shows("useRecoveryCode"), c.offered) << c.name;
        EXPECT_EQ(s.shows("noPasswordReason"), c.offered) << c.name;
        if (c.offered)
            EXPECT_EQ(s.text("noPasswordReason"),
                      "Your computer account has no password, so Tambrel can't confirm it's you and keeps this "
                      "vault's key locked. Open the vault with your recovery code instead.");
    }
}

// Without a session in the core the recovery code waits for a sign-in;
// with one the code entry comes at once. Back leads to the unlock page,
// and no prompt comes up over a recovery page.
TEST(LockScreen, TheRecoveryCodeSignsInFirstWhenTheCoreHasNoSession) {
    Screen s;
    s.h.presence.answer = false;
    s.h.presence.passwordless = true;
    s.showLockedHere(QString("ann@example.com"));
    s.click("unlockButton");
    ASSERT_TRUE(Harness::settle([&] { return s.lockModel()->noPassword(); }));
    s.settle();
    ASSERT_TRUE(s.shows("useRecoveryCode"));
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        s.shoot(dark ? "no_password_dark" : "no_password_light");
    }
    // The appearance is one shared object, so a forced one would carry over into the tests that
    // run after this one.
    Appearance::shared().force(std::nullopt);

    // This refusal is how the core says that it has no session, and it sends the screen to the
    // sign-in step in place of the code.
    s.h.fake.reply("account_keys", Reply::fail("sign in first"));
    s.click("useRecoveryCode");
    ASSERT_TRUE(Harness::settle([&] { return s.lockModel()->step() == LockViewModel::Step::SignIn; }));
    s.settle();
    EXPECT_TRUE(s.shows("recoverySignInPage"));
    // The form in the page's loader (the onboarding has one of its own).
    auto* form = s.item("recoverySignIn")->property("item").value<QQuickItem*>();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->objectName(), "signInForm");
    EXPECT_FALSE(s.shows("unlockPage"));
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        s.shoot(dark ? "recovery_sign_in_dark" : "recovery_sign_in_light");
    }
    Appearance::shared().force(std::nullopt);
    // Becoming active again asks nothing over it.
    const int asked = s.prompts();
    s.h.activity.setActive(false);
    s.h.activity.setActive(true);
    s.turns();
    // Compared with the count from before the activation, since the first click already brought
    // one prompt.
    EXPECT_EQ(s.prompts(), asked);

    s.click("recoveryBack");
    ASSERT_EQ(s.lockModel()->step(), LockViewModel::Step::Unlock);
    s.settle();
    EXPECT_TRUE(s.shows("unlockPage"));

    // Signed in: straight to the code.
    s.h.fake.reply("account_keys", Reply::ok(QJsonObject{{"has_vault", true}, {"recovery_code", true}}));
    // The same button as before; the successful account_keys reply alone makes it skip the
    // sign-in.
    s.click("useRecoveryCode");
    ASSERT_TRUE(Harness::settle([&] { return s.lockModel()->step() == LockViewModel::Step::Code; }));
    s.settle();
    EXPECT_TRUE(s.shows("enterCodePage"));
    EXPECT_FALSE(s.shows("recoverySignInPage"));
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        s.shoot(dark ? "recovery_code_dark" : "recovery_code_light");
    }
    Appearance::shared().force(std::nullopt);
    // The entry's Back, and a new showing, start on the unlock page.
    s.click("back");
    EXPECT_EQ(s.lockModel()->step(), LockViewModel::Step::Unlock);
    // Queued anew, as a queued reply serves one call and the earlier one is used up.
    s.h.fake.reply("account_keys", Reply::ok(QJsonObject{{"has_vault", true}, {"recovery_code", true}}));
    s.click("useRecoveryCode");
    ASSERT_TRUE(Harness::settle([&] { return s.lockModel()->step() == LockViewModel::Step::Code; }));
    // Leaves the code step open and hides the screen, so that the next lock shows whether the step
    // is reset with a new showing.
    s.h.reach(status(false, false));
    s.lock();
    EXPECT_EQ(s.lockModel()->step(), LockViewModel::Step::Unlock);
}

TEST(LockScreen, Pictures) {
    Screen s(true);
    s.showLockedHere(QString("ann@example.com"));
    // Keeps the prompt from touching the activity. Otherwise closing it would already make the
    // application active, and the setActive(true) further down would be no change and would not
    // look the key up again.
    s.held.activity = nullptr;
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        s.shoot(dark ? "idle_dark" : "idle_light");
    }
    Appearance::shared().force(std::nullopt);
    s.click("unlockButton");
    ASSERT_TRUE(s.lockModel()->busy());
    s.shoot("waiting");
    s.held.close(true);
    ASSERT_TRUE(Harness::settle([&] { return s.lockModel()->failed(); }));
    s.shoot("failed");

    // Empties the whole keyring; the screen notices at the activation that follows.
    s.h.store.items.clear();
    s.h.activity.setActive(true);
    ASSERT_TRUE(Harness::settle([&] { return s.shows("keyMissing"); }));
    s.shoot("key_missing");
    s.click("setUpAgain");
    ASSERT_TRUE(Harness::settle([&] { return s.confirm()->property("opened").toBool(); }));
    s.shoot("erase_confirmation");
}

}  // namespace lock_view_test

#include "lock_view_test.moc"
