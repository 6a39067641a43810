// The onboarding on the fake core: the step machine row by row, its guards
// and mends, the waiting page, the Emergency Kit step with a scripted
// offer; with pictures.
#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <coroutine>
#include <memory>
#include <optional>

#include "account.hpp"
#include "appearance.hpp"
#include "emergency_kit.hpp"
#include "fake_url_opener.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "onboarding.hpp"
#include "save_kit_step.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "url_opener.hpp"

namespace onboarding_test {

using tb::app::Account;
using tb::app::AppModel;
using tb::app::Appearance;
using tb::app::EmergencyKit;
using tb::app::OnboardingStep;
using tb::app::OnboardingViewModel;
using tb::app::RecoveryKit;
using tb::app::SaveKitStepModel;
using tb::app::UrlOpener;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::status;
using Reply = FakeCore::Reply;
using Case = OnboardingStep::Case;
using Phase = AppModel::Phase;

// The width is part of the expected numbers: in TheBackdropAndTheSlide a new page starts at x 640,
// one window width to the right, and its 460 wide content comes to rest at (640 - 460) / 2 = 90.
const QSize window_size(640, 640);
const QString email = "ada@example.com";
// The fake core hands this out as the new vault's recovery code. NoTextHoldsAnyPartOfTheCode cuts
// it into groups and looks for each of them on the page, so a group must not be a word that a
// label could hold by chance.
const QString code = "TBR1-AAAAAA-BBBBBB-CCCCCC-DDDDDD";

// Builds a kit from its code alone and leaves the other fields at their defaults, which is enough
// to compare steps and to split the code into groups.
RecoveryKit kitOf(const QString& text) {
    RecoveryKit kit;
    kit.code = text;
    return kit;
}

// An offer that waits for the test to answer it.
class ScriptedKit final : public EmergencyKit {
public:
    // The arguments of one call, kept by value so that a test can still read them while the
    // coroutine is suspended and after it has ended.
    struct Offer {
        RecoveryKit kit;
        std::optional<QString> account;
    };
    // Grows before the coroutine suspends, so its size counts the offers made, whether or not they
    // have been answered.
    std::vector<Offer> offers;
    // Read when the coroutine resumes, not when it starts, so finish() has to set it before it
    // schedules the resumption.
    bool answer = false;
    // The suspended offer(), or null when none waits. There is room for one handle, so a test
    // answers an offer before it causes the next.
    std::coroutine_handle<> waiting;

    // An awaiter that is never ready: the co_await always suspends, puts the handle into the kit
    // and gives control back to whoever called or resumed the coroutine. Nothing but finish()
    // continues it from there.
    struct Wait {
        ScriptedKit* kit;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> h) const { kit->waiting = h; }
        void await_resume() const {}
    };

    // Being constructed is what puts this kit in place of the current one, and the destructor
    // takes it out again. A test that needs it must therefore have it alive before the button is
    // pressed, not just before the answer is given.
    ScriptedKit() { EmergencyKit::use(this); }
    ~ScriptedKit() override { EmergencyKit::use(nullptr); }
    // The parameters are taken by value because the coroutine frame must own them: the caller's
    // objects may be gone while the offer waits. The call is recorded before the suspension, so a
    // test can wait for offers to grow and then choose the answer.
    QCoro::Task<bool> offer(RecoveryKit kit, std::optional<QString> account) override {
        offers.push_back({kit, account});
        co_await Wait{this};
        co_return answer;
    }
    void finish(bool saved) {
        answer = saved;
        // Taking the handle out leaves the slot null, so a second finish() resumes nothing, and a
        // resumed step that starts a new offer finds the slot free for its own handle.
        auto h = std::exchange(waiting, nullptr);
        // The resumption is posted to the event loop instead of running inside finish(). A test
        // can script replies and call finish() in a row, but it sees the effect only after it has
        // let the loop run, for example through settle().
        if (h) QTimer::singleShot(0, [h] { h.resume(); });
    }
};

struct Screen {
    // The members are destroyed in reverse order, and the scene holds a raw pointer to the model
    // in this harness. The harness is declared first so that it outlives the scene.
    Harness h;
    tb::testing::RecordingUrlOpener opener;
    std::unique_ptr<Scene> scene;

    // keys: the "account_keys" reply of the first showing; none fails it.
    explicit Screen(std::optional<QJsonObject> keys = std::nullopt, std::optional<QString> account = std::nullopt) {
        UrlOpener::use(&opener);
        // Standing answers for commands that a test may cause without scripting them. The tests
        // that press "Use Another Account" rely on the logout one: they script only the status
        // that follows it.
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.fake.fallback("logout", Reply::ok());
        h.reach(status(false, false, account));
        // Must be queued before the scene is made, because the view asks for the account keys
        // while it is being built. An empty optional becomes a failed call, which is a different
        // case from a successful reply with an empty object.
        h.fake.reply("account_keys", keys ? Reply::ok(*keys) : Reply::fail("not signed in"));
        scene = std::make_unique<Scene>(
            "OnboardingView { objectName: \"onboardingView\"; anchors.fill: parent; model: appModel }", window_size,
            QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
        // Waits until the first look has been sent, so tests start with a count of 1: a second
        // look shows as 2, and an unchanged 1 proves that none was made.
        EXPECT_TRUE(settle([&] { return h.sent("account_keys") == 1; }));
        turns();
    }
    ~Screen() {
        // Lets what is already posted run while the view, the model and the opener still exist.
        QTest::qWait(20);
        // The scene goes before the opener is taken out, so nothing in the view can still reach
        // the recording opener after it has been unregistered.
        scene.reset();
        UrlOpener::use(nullptr);
    }
    // Found by type in the window, and null until the view has made it. step() uses the result
    // without a check, so it is meant for the time after the constructor has loaded the view.
    OnboardingViewModel* vm() const { return scene->window->findChild<OnboardingViewModel*>(); }
    Case step() const { return vm()->step().kind; }
    QQuickItem* view() const { return tb::testing::find_item(*scene->window, "onboardingView"); }
    // The named item on the current page.
    QQuickItem* item(const QString& name) const {
        // The search starts at the view's current page and not at the window. During a slide the
        // outgoing page still exists, and an item of the same name on it could be found instead.
        auto* page = view()->property("page").value<QQuickItem*>();
        if (!page) return nullptr;
        const auto found = Scene::all(page, name);
        return found.isEmpty() ? nullptr : found.first();
    }
    QString pageName() const {
        auto* page = view()->property("page").value<QQuickItem*>();
        // The page object name sits on the inner content, the part whose width is limited, while
        // the outer page item is the one that slides. Without a page or content the name is empty.
        auto* content = page ? page->property("content").value<QQuickItem*>() : nullptr;
        return content ? content->objectName() : QString();
    }
    // The error line as shown; empty when hidden.
    QString problem() const {
        QQuickItem* p = item("errorLine");
        // A line that is missing, one that is hidden and one with no text all give the empty
        // string, so comparing with "" means that the user sees no error.
        return p && p->isVisible() ? p->property("text").toString() : QString();
    }
    // The item has to exist on the current page, since the result is used without a check. Where a
    // page may already have been replaced, look the item up with item() first.
    QString label(const QString& name) const { return item(name)->property("text").toString(); }
    void click(const QString& name) {
        // The page must have stopped sliding before the click, because the click goes to where the
        // item is at that moment.
        scene->settle();
        QQuickItem* target = item(name);
        // A failed ASSERT returns from this helper only. The calling test goes on, so the checks
        // after the click report their own failures as well.
        ASSERT_TRUE(target) << name.toStdString();
        scene->click(target);
        turns();
    }
    void key(Qt::Key k) {
        // Sent to the window and not to an item, so it reaches whatever has the focus. This is why
        // the constructor waits until the window is active.
        QTest::keyClick(scene->window, k);
        turns();
    }
    // Reaches the create page through the first showing.
    static QJsonObject keys(bool hasVault) { return {{"has_vault", hasVault}, {"recovery_code", false}}; }
    bool settle(const std::function<bool()>& pred) { return Harness::settle(pred); }
    // A fixed wait for the cases where a test claims that nothing more happens and there is no
    // condition to wait for. Where something is expected, settle() with a condition is the better
    // tool, since it ends as soon as the condition holds.
    static void turns() { QTest::qWait(30); }
    void shoot(const QString& state) {
        scene->settle();
        // The picture helper returns an empty string when all went well, and otherwise a text that
        // the failed comparison prints.
        EXPECT_EQ(tb::testing::shoot(*scene->window, "onboarding", state, window_size), "") << state.toStdString();
    }
};

// Collects the non-empty "text" property of an item and of all items below it. Visibility is not
// asked for, so the text of hidden items is included, which makes the check for leaked code groups
// stricter.
QStringList everyText(QQuickItem* root) {
    QStringList out;
    // A std::function and not a plain lambda variable, because the walk has to call itself by
    // name.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        const QVariant t = item->property("text");
        if (t.isValid() && !t.toString().isEmpty()) out << t.toString();
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return out;
}

// ---- the first showing and the sign-in form ----

TEST(Onboarding, FirstShowingDecidesBetweenCreateAndOpen) {
    // An empty optional in keys stands for a failed "account_keys" call, while an empty object is
    // a successful reply without "has_vault". The first leads to the welcome page, the second to
    // the create page.
    struct Row {
        const char* name;
        std::optional<QJsonObject> keys;
        Case step;
        QString page;
    };
    const Row rows[] = {
        {"has a vault", Screen::keys(true), Case::Open, "openPage"},
        {"has none", Screen::keys(false), Case::Create, "createPage"},
        // The flags and passkeys beside it change nothing.
        {"none, with a code and passkeys",
         QJsonObject{{"has_vault", false}, {"recovery_code", true}, {"passkeys", QJsonArray{"p1"}}}, Case::Create,
         "createPage"},
        {"a reply that is no dictionary", QJsonObject{}, Case::Create, "createPage"},
        {"nobody signed in", std::nullopt, Case::Welcome, "welcomePage"},
    };
    for (const auto& r : rows) {
        // A new screen for each row, since the look that decides the step is made as the view is
        // built.
        Screen s(r.keys);
        EXPECT_TRUE(s.settle([&] { return s.step() == r.step; })) << r.name;
        s.scene->settle();
        EXPECT_EQ(s.pageName(), r.page) << r.name;
        // This holds for the row with nobody signed in too: the failed look is taken as an answer
        // and not shown as an error.
        EXPECT_EQ(s.vm()->problemText(), "") << r.name;
        // Comparing the whole list checks two things at once, that there was exactly one call and
        // that its parameters were an empty object.
        EXPECT_EQ(tb::testing::sentParams(s.h.fake, "account_keys"), QList<QJsonValue>{QJsonObject{}}) << r.name;
    }
}

TEST(Onboarding, TheFormsCallbackAfterACodeRequestKeepsTheWelcomePage) {
    Screen s;
    ASSERT_EQ(s.pageName(), "welcomePage");
    // Only a code was asked for: nobody is signed in yet.
    s.h.fake.reply("account_keys", Reply::fail("not signed in"));
    // The pointer is kept to compare it later. Finding the same item again shows that the welcome
    // page was not rebuilt, which would have thrown away what the form holds.
    QQuickItem* form = s.item("signInForm");
    ASSERT_TRUE(form);
    // Emits the form's signal by name, as a signal can be invoked through the meta-object. The
    // page's handler runs without a real sign-in.
    QMetaObject::invokeMethod(form, "signedIn");
    // The count rises when the call is sent. Waiting for the fake core to be quiet as well keeps
    // the checks below from running before the answer has arrived.
    ASSERT_TRUE(s.settle([&] { return s.h.sent("account_keys") == 2 && s.h.fake.quiet(); }));
    Screen::turns();
    EXPECT_EQ(s.step(), Case::Welcome);
    EXPECT_EQ(s.item("signInForm"), form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(s.vm()->problemText(), "");
    // After the code is checked the same callback moves on.
    s.h.fake.reply("account_keys", Reply::ok(Screen::keys(false)));
    QMetaObject::invokeMethod(form, "signedIn");
    EXPECT_TRUE(s.settle([&] { return s.step() == Case::Create; }));
}

// The page looks once as it is made, which at a start is before the
// kept sign-in went back to the core: when it has, the page looks again and
// moves on to Set Up.
TEST(Onboarding, ASignInResumedAtStartLeavesTheWelcomePage) {
    Screen s;
    ASSERT_EQ(s.step(), Case::Welcome);
    // Scripted before the signal, because the signal makes the page ask at once and there is no
    // standing answer for "account_keys".
    s.h.fake.reply("account_keys", Reply::ok(Screen::keys(false)));
    emit s.h.model->signInResumed();
    EXPECT_TRUE(s.settle([&] { return s.step() == Case::Create; }));
    EXPECT_EQ(s.h.sent("account_keys"), 2);
}

TEST(Onboarding, ALateSignedInOnAnyOtherStepChangesNothing) {
    // All the steps apart from Welcome, the one step on which a sign-in may move the page on.
    // Those with a payload carry one, so a step rebuilt with an empty payload would be noticed.
    const OnboardingStep steps[] = {
        OnboardingStep::of(Case::Create),    OnboardingStep::of(Case::Open),
        OnboardingStep::of(Case::EnterCode), OnboardingStep::of(Case::StartOver),
        OnboardingStep::saveKit(kitOf(code)), OnboardingStep::scan(OnboardingStep::ScanFor::Kit),
        OnboardingStep::joining("123456"),
    };
    Screen s;
    for (const auto& step : steps) {
        s.vm()->setStep(step);
        // Nothing is scripted: a call would fail the test.
        tb::testing::waitFor(s.vm()->signedIn());
        // Compares the payload as well as the case, so the kit or the confirmation code must have
        // survived the late callback.
        EXPECT_EQ(s.vm()->step(), step) << int(step.kind);
        EXPECT_EQ(s.h.sent("account_keys"), 1) << int(step.kind);
    }
}

// Other tests compare whole steps and depend on this. Scanning for a kit and scanning for a device
// share one case, so only the payload tells them apart.
TEST(Onboarding, StepsAreEqualByCaseAndPayload) {
    using S = OnboardingStep;
    EXPECT_EQ(S::of(Case::Open), S::of(Case::Open));
    EXPECT_NE(S::of(Case::Open), S::of(Case::Create));
    EXPECT_EQ(S::saveKit(kitOf(code)), S::saveKit(kitOf(code)));
    EXPECT_NE(S::saveKit(kitOf(code)), S::saveKit(kitOf("TBR1-X")));
    EXPECT_EQ(S::scan(S::ScanFor::Kit), S::scan(S::ScanFor::Kit));
    EXPECT_NE(S::scan(S::ScanFor::Kit), S::scan(S::ScanFor::Device));
    EXPECT_EQ(S::joining("1"), S::joining("1"));
    EXPECT_NE(S::joining("1"), S::joining("2"));
}

// ---- the device-code waiting page ----

TEST(Onboarding, APendingDeviceCodeShowsTheWaitingPageAndCancelBringsTheFormBack) {
    Screen s;
    Account& account = s.h.model->accountModel();
    // Sets the pending code directly on the account model, so no sign-in command has to be
    // scripted. The waiting page is a state of the welcome page and not a step of its own, which
    // is why the step is still Welcome at the end.
    account.setCode(Account::DeviceCode{"WXYZ-1234", QUrl("https://example.com/device")});
    Screen::turns();
    EXPECT_TRUE(s.item("waiting")->isVisible());
    EXPECT_FALSE(s.item("signInForm")->isVisible());
    EXPECT_EQ(s.label("userCode"), "WXYZ-1234");
    s.click("openAgain");
    // The list holds exactly one address after the click, so showing the waiting page did not open
    // the browser by itself.
    EXPECT_EQ(s.opener.opened, QList<QUrl>{QUrl("https://example.com/device")});
    s.h.fake.reply("login_device_cancel", Reply::ok());
    s.click("cancelCode");
    EXPECT_TRUE(s.settle([&] { return s.h.sent("login_device_cancel") == 1; }));
    // Cancelling clears the code in the model, and the form and the waiting part swap their
    // visibility because of that.
    EXPECT_FALSE(account.code().has_value());
    EXPECT_TRUE(s.item("signInForm")->isVisible());
    EXPECT_FALSE(s.item("waiting")->isVisible());
    EXPECT_EQ(s.step(), Case::Welcome);
}

// ---- the create page ----

TEST(Onboarding, SetUpTambrelGoesToTheKitStep) {
    Screen s(Screen::keys(false), email);
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Create; }));
    // The create asks for the status before it sends "create_vault". One status reply is enough
    // here, since a create that works makes no refresh of its own and leaves that to the kit step.
    s.h.fake.reply("status", Reply::ok(status(false, false, email)));
    s.h.fake.reply("create_vault", Reply::ok(QJsonObject{{"recovery_code", code}}));
    s.click("makeVault");
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::SaveKit; }));
    EXPECT_EQ(s.vm()->kit().code, code);
    EXPECT_FALSE(s.vm()->busy());
    s.scene->settle();
    EXPECT_EQ(s.pageName(), "saveKitPage");
    // The model's phase is left to the kit step.
    EXPECT_EQ(s.h.model->phase(), Phase::Onboarding);
}

TEST(Onboarding, ReturnTwiceCreatesOneVaultAndTheLabelFollowsBusy) {
    Screen s(Screen::keys(false), email);
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Create; }));
    s.scene->settle();
    EXPECT_EQ(s.label("makeVault"), "Set Up Tambrel");
    s.h.fake.reply("status", Reply::ok(status(false, false, email)));
    // The held reply keeps the create running until release(), which gives the test time to look
    // at the busy state and to press the keys again.
    s.h.fake.reply("create_vault", Reply::ok(QJsonObject{{"recovery_code", code}}).hold());
    QStringList labels;
    QObject::connect(s.vm(), &OnboardingViewModel::busyChanged, [&] {
        QQuickItem* button = s.item("makeVault");
        // Reads the button inside the signal, so it also checks that the label has changed by the
        // time busyChanged is heard. The lookup is guarded because at the second change the page
        // has already been replaced.
        labels << QString("%1 %2").arg(s.vm()->busy()).arg(button ? button->property("text").toString() : "gone");
    });
    s.key(Qt::Key_Return);
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    EXPECT_TRUE(s.vm()->busy());
    EXPECT_EQ(s.label("makeVault"), "Setting Up…");
    // Both keys arrive while the first create is still held. The guard has to drop them: had they
    // been queued instead, the count of "create_vault" below would be higher than 1.
    s.key(Qt::Key_Return);
    s.key(Qt::Key_Enter);
    s.h.fake.release();
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::SaveKit; }));
    EXPECT_EQ(s.h.sent("create_vault"), 1);
    // The kit step has replaced the page by the time busy ends.
    EXPECT_EQ(labels, (QStringList{"1 Setting Up…", "0 gone"}));
}

TEST(Onboarding, AFailedCreateShowsTheErrorLineAndTheButtonWorksAgain) {
    Screen s(Screen::keys(false), email);
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Create; }));
    s.h.fake.reply("status", Reply::ok(status(false, false, email)));
    s.h.fake.reply("create_vault", Reply::fail("http transport error: refused"));
    // The refresh after it: still no vault.
    s.h.fake.reply("status", Reply::ok(status(false, false, email)));
    QStringList labels;
    QObject::connect(s.vm(), &OnboardingViewModel::busyChanged,
                     [&] { labels << QString("%1 %2").arg(s.vm()->busy()).arg(s.label("makeVault")); });
    s.click("makeVault");
    // Waits for both conditions, as the error line and the end of busy need not come in the same
    // turn of the event loop.
    ASSERT_TRUE(s.settle([&] { return !s.problem().isEmpty() && !s.vm()->busy(); }));
    // Exactly two changes, on and off. The page stays after a failure, so here the label can be
    // read without the guard for a missing button.
    EXPECT_EQ(labels, (QStringList{"1 Setting Up…", "0 Set Up Tambrel"}));
    EXPECT_EQ(s.problem(), Account::explain(QString("http transport error: refused")));
    EXPECT_EQ(s.step(), Case::Create);
    EXPECT_EQ(s.h.model->phase(), Phase::Onboarding);
    // The failure belongs to the onboarding page and is shown in its own error line. The model's
    // general error text stays empty, or the user would be told twice.
    EXPECT_EQ(s.h.model->errorText(), "");
    EXPECT_TRUE(s.item("makeVault")->isEnabled());
    EXPECT_EQ(s.label("makeVault"), "Set Up Tambrel");
    // "Use Another Account" after it: the welcome page, no error line.
    s.h.fake.reply("status", Reply::ok(status(false, false)));
    s.click("anotherAccount");
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Welcome; }));
    EXPECT_EQ(s.h.sent("logout"), 1);
    EXPECT_EQ(s.vm()->problemText(), "");
    s.scene->settle();
    EXPECT_EQ(s.pageName(), "welcomePage");
}

TEST(Onboarding, AVaultMadeDespiteAnErrorIsNotStranded) {
    Screen s(Screen::keys(false), email);
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Create; }));
    // Used up by the status call before the create. From the second call on the fallback below
    // answers, so the test does not depend on how many refreshes follow.
    s.h.fake.reply("status", Reply::ok(status(false, false, email)));
    s.h.fake.reply("create_vault", Reply::fail("storing the recovery wrap failed"));
    // The core made the vault and left it unlocked.
    s.h.fake.fallback("status", Reply::ok(status(true, true, email)));
    s.click("makeVault");
    ASSERT_TRUE(s.settle([&] { return s.h.model->phase() == Phase::Unlocked; }));
    // Here the message has to go to the model: the refresh finds an unlocked vault and the phase
    // leaves the onboarding, so an error line on the create page would go unseen.
    const QString explained = Account::explain(QString("storing the recovery wrap failed"));
    EXPECT_TRUE(s.settle([&] { return s.h.model->errorText() == explained; })) << s.h.model->errorText().toStdString();
    // The key made for it stays.
    EXPECT_TRUE(s.h.vaultKey.exists());
    EXPECT_EQ(s.h.sent("create_vault"), 1);
    EXPECT_TRUE(s.settle([&] { return !s.vm()->busy(); }));
}

TEST(Onboarding, AKitWithoutACodeIsNotOffered) {
    // Declared before the screen so that it is in place first and is destroyed after the scene.
    ScriptedKit kit;
    Screen s(Screen::keys(false), email);
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Create; }));
    // Signed out from Settings meanwhile: the vault is local, with no code.
    s.h.fake.reply("status", Reply::ok(status(false, false)));
    // An explicit null and not a missing key. Either the empty offers list or the step would give
    // it away if null were taken for a code.
    s.h.fake.reply("create_vault", Reply::ok(QJsonObject{{"recovery_code", QJsonValue::Null}}));
    s.h.fake.fallback("status", Reply::ok(status(true, true)));
    s.click("makeVault");
    ASSERT_TRUE(s.settle([&] { return s.h.model->phase() == Phase::Unlocked; }));
    EXPECT_NE(s.step(), Case::SaveKit);
    EXPECT_TRUE(kit.offers.empty());
    // The phase can change before the create has finished, so the end of busy is waited for
    // separately.
    EXPECT_TRUE(s.settle([&] { return !s.vm()->busy(); }));
}

// ---- the open page and its ways ----

TEST(Onboarding, TheOpenPagesWays) {
    // The name of the way back is part of the row because the page for typing the code calls its
    // button "back" and the others call theirs "backButton".
    struct Row {
        const char* button;
        OnboardingStep step;
        QString page;
        QString back;
    };
    const Row rows[] = {
        {"anotherDevice", OnboardingStep::scan(OnboardingStep::ScanFor::Device), "scanPage", "backButton"},
        {"emergencyKit", OnboardingStep::scan(OnboardingStep::ScanFor::Kit), "scanPage", "backButton"},
        {"recoveryCode", OnboardingStep::of(Case::EnterCode), "enterCodePage", "back"},
        {"lostAll", OnboardingStep::of(Case::StartOver), "startOverPage", "backButton"},
    };
    Screen s(Screen::keys(true), email);
    // A standing answer, because the page for typing the code may ask for a check and the test
    // does not care when or how often.
    s.h.fake.fallback("recovery_code_check", Reply::ok(QJsonObject{{"ok", false}, {"complete", false}}));
    for (const auto& r : rows) {
        // One screen serves all rows, so each row begins where the "Back" of the one before has
        // left it.
        ASSERT_TRUE(s.settle([&] { return s.step() == Case::Open; })) << r.button;
        s.scene->settle();
        // An error line the open page shows is gone after the way and back.
        s.vm()->setProblem(QString("It timed out."));
        s.scene->settle();
        EXPECT_EQ(s.problem(), "It timed out.");
        s.click(r.button);
        // The comparison includes what the scan is for; by the case alone the first two rows would
        // look the same.
        EXPECT_EQ(s.vm()->step(), r.step) << r.button;
        EXPECT_EQ(s.vm()->problemText(), "") << r.button;
        s.scene->settle();
        EXPECT_EQ(s.pageName(), r.page) << r.button;
        // Each comes back to the open page with its "Back".
        s.click(r.back);
        EXPECT_EQ(s.step(), Case::Open) << r.button;
        s.scene->settle();
        EXPECT_EQ(s.problem(), "") << r.button;
    }
}

TEST(Onboarding, UseAnotherAccountFromTheOpenPage) {
    Screen s(Screen::keys(true), email);
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Open; }));
    s.h.fake.reply("status", Reply::ok(status(false, false)));
    s.click("anotherAccount");
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Welcome; }));
    EXPECT_EQ(s.h.sent("logout"), 1);
    EXPECT_EQ(s.h.model->account(), std::nullopt);
}

// ---- the start-over page ----

TEST(Onboarding, StartingOver) {
    Screen s(Screen::keys(true), email);
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Open; }));
    s.click("lostAll");
    ASSERT_EQ(s.step(), Case::StartOver);
    // A failure stays with the account model's text; the button works
    // again.
    s.h.fake.reply("delete_account", Reply::fail("http transport error: refused").hold());
    s.click("deleteAccount");
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    EXPECT_TRUE(s.vm()->busy());
    EXPECT_EQ(s.label("deleteAccount"), "Deleting…");
    EXPECT_FALSE(s.item("deleteAccount")->isEnabled());
    // The button is disabled by now, so the guard is tested by calling the method directly. That
    // this wait ends while the first deletion is still held shows that the second call returns at
    // once and does not queue behind it.
    tb::testing::waitFor(s.vm()->startOver());
    s.h.fake.release();
    ASSERT_TRUE(s.settle([&] { return !s.vm()->busy(); }));
    EXPECT_EQ(s.step(), Case::StartOver);
    // Checked against the account model and then against the explained text, so the page can
    // neither word the error itself nor show the raw one.
    EXPECT_EQ(s.problem(), s.h.model->accountModel().problemText());
    EXPECT_EQ(s.problem(), Account::explain(QString("http transport error: refused")));
    EXPECT_EQ(s.h.sent("delete_account"), 1);
    EXPECT_EQ(s.label("deleteAccount"), "Delete Account and Start Over");
    // "Back" shows the open page without the error line.
    s.click("backButton");
    EXPECT_EQ(s.step(), Case::Open);
    s.scene->settle();
    EXPECT_EQ(s.problem(), "");
    // A deletion that works: the welcome page with the form.
    s.click("lostAll");
    s.h.fake.reply("delete_account", Reply::ok());
    // The model learns that the account is gone from this status and not from the reply to the
    // deletion.
    s.h.fake.reply("status", Reply::ok(status(false, false)));
    s.click("deleteAccount");
    ASSERT_TRUE(s.settle([&] { return s.step() == Case::Welcome && !s.vm()->busy(); }));
    EXPECT_EQ(s.vm()->problemText(), "");
    s.scene->settle();
    EXPECT_TRUE(s.item("signInForm")->isVisible());
    EXPECT_EQ(s.h.model->account(), std::nullopt);
}

// ---- the frame ----

TEST(Onboarding, TheBackdropAndTheSlide) {
    Screen s;
    // Looks the item up and reads the colour on each call, so it gives the value of the moment and
    // not one captured earlier.
    auto backdrop = [&] {
        return tb::testing::find_item(*s.scene->window, "backdrop")->property("color").value<QColor>();
    };
    // The appearance is shared by the whole process. It is forced to fixed values for the colour
    // checks and has to be given back with nullopt, or later tests would inherit it.
    Appearance::shared().force(false);
    Screen::turns();
    EXPECT_EQ(backdrop(), QColor(Qt::white));
    s.vm()->setStep(OnboardingStep::of(Case::Open));
    // Read with no turn of the event loop after setStep(), so the colour must change together with
    // the step and may not wait for the slide.
    EXPECT_EQ(backdrop(), QColor(242, 242, 247));
    Appearance::shared().force(true);
    Screen::turns();
    EXPECT_EQ(backdrop(), QColor(28, 28, 30));
    Appearance::shared().force(std::nullopt);
    // The new page comes in from the right as the old one leaves to the
    // left, both fading.
    QPointer<QQuickItem> outgoing = s.view()->property("page").value<QQuickItem*>();
    s.vm()->setStep(OnboardingStep::of(Case::StartOver));
    // From here to the check of "settled" nothing may run the event loop. The first frame of the
    // animation would move the page away from x 640 and opacity 0.
    auto* newest = s.view()->property("page").value<QQuickItem*>();
    ASSERT_NE(newest, outgoing.data());
    // Before the first frame: off at the right and transparent.
    EXPECT_EQ(newest->x(), window_size.width());
    EXPECT_EQ(newest->opacity(), 0);
    EXPECT_TRUE(outgoing->property("gone").toBool());
    EXPECT_FALSE(s.view()->property("settled").toBool());
    s.scene->settle();
    EXPECT_EQ(newest->x(), 0);
    EXPECT_EQ(newest->opacity(), 1);
    // The old page went to the left and is gone.
    EXPECT_TRUE(s.settle([&] { return outgoing.isNull(); }));
    // The page is at most 460 wide, centred.
    auto* content = newest->property("content").value<QQuickItem*>();
    // The window offers 640, so the limit of 460 is what decides the width. The left edge is then
    // at 90, measured in the scene because the content's own x is relative to the page.
    EXPECT_EQ(content->width(), 460);
    EXPECT_EQ(content->mapToScene(QPointF(0, 0)).x(), (window_size.width() - 460) / 2);
}

// ---- the Emergency Kit step ----

struct KitScreen : Screen {
    // Made after the base class has loaded the scene and destroyed before the scene is, which is
    // early enough since the kit is first needed when the save button is pressed.
    ScriptedKit kit;
    // Reaches the kit step by creating a vault and not by setStep(), so the kit shown is the one
    // taken from the reply. The status scripted here is used up by the create; a test that causes
    // another status call has to script its own.
    explicit KitScreen(std::optional<QString> account) : Screen(Screen::keys(false), account) {
        EXPECT_TRUE(settle([&] { return step() == Case::Create; }));
        h.fake.reply("status", Reply::ok(status(false, false, account)));
        h.fake.reply("create_vault", Reply::ok(QJsonObject{{"recovery_code", code}}));
        click("makeVault");
        EXPECT_TRUE(settle([&] { return step() == Case::SaveKit; }));
        scene->settle();
    }
    // The model of the kit page, as opposed to step(), which gives the case of the onboarding. It
    // is null before that page exists.
    SaveKitStepModel* step_() const { return scene->window->findChild<SaveKitStepModel*>(); }
};

TEST(OnboardingKit, ReturnOffersTheKitWithTheAccount) {
    for (const auto& account : {std::optional<QString>(email), std::optional<QString>()}) {
        KitScreen s(account);
        // Without an account the model knows, the kit asks the core's status.
        if (!account) s.h.fake.reply("status", Reply::ok(status(true, false, account)));
        // No item is clicked first, so this also shows that Return works as soon as the page is
        // there.
        s.key(Qt::Key_Return);
        ASSERT_TRUE(s.settle([&] { return s.kit.offers.size() == 1u; }));
        EXPECT_EQ(s.kit.offers[0].kit.code, code);
        EXPECT_EQ(s.kit.offers[0].account, account);
        EXPECT_TRUE(s.step_()->saving());
        // A second press while saving does nothing.
        s.key(Qt::Key_Return);
        s.click("saveKitButton");
        EXPECT_EQ(s.kit.offers.size(), 1u);
        // Saved: the refresh opens the vault.
        s.h.fake.reply("status", Reply::ok(status(true, true, account)));
        s.kit.finish(true);
        EXPECT_TRUE(s.settle([&] { return s.h.model->phase() == Phase::Unlocked; }));
        EXPECT_FALSE(s.step_()->saving());
    }
}

// The real core names no account before the vault exists, so the model
// knows none on this step; the core's status names it by now, and the kit
// says which account it opens.
TEST(OnboardingKit, TheKitNamesTheAccountTheModelLearnsOnlyLater) {
    KitScreen s(std::nullopt);
    // The kit step reads just the account from this reply. Although it reports an open vault, the
    // step must stay on SaveKit, or the page would vanish under the offer that is still waiting.
    s.h.fake.reply("status", Reply::ok(status(true, true, email)));
    s.click("saveKitButton");
    ASSERT_TRUE(s.settle([&] { return s.kit.offers.size() == 1u; }));
    EXPECT_EQ(s.kit.offers[0].account, std::optional<QString>(email));
    EXPECT_EQ(s.step(), Case::SaveKit);
    // Each scripted reply serves one call, so the refresh after saving needs the same status a
    // second time.
    s.h.fake.reply("status", Reply::ok(status(true, true, email)));
    s.kit.finish(true);
    EXPECT_TRUE(s.settle([&] { return s.h.model->phase() == Phase::Unlocked; }));
}

TEST(OnboardingKit, AnOfferNotTakenKeepsTheStep) {
    KitScreen s(email);
    // Building the screen has already asked for the status, so the test compares with a count
    // taken here and not with zero.
    const int asked = s.h.sent("status");
    s.click("saveKitButton");
    // The account is known to the model, so no status is asked for first and the offer is reached
    // within the short wait that the click makes.
    ASSERT_EQ(s.kit.offers.size(), 1u);
    s.kit.finish(false);
    ASSERT_TRUE(s.settle([&] { return !s.step_()->saving(); }));
    Screen::turns();
    EXPECT_EQ(s.h.sent("status"), asked);
    EXPECT_EQ(s.step(), Case::SaveKit);
    EXPECT_EQ(s.h.model->phase(), Phase::Onboarding);
    // And it can be used again.
    s.click("saveKitButton");
    EXPECT_EQ(s.kit.offers.size(), 2u);
    // Answers the second offer too, so that no coroutine is left suspended when the test ends.
    s.kit.finish(false);
    ASSERT_TRUE(s.settle([&] { return !s.step_()->saving(); }));
}

TEST(OnboardingKit, NotNowRefreshes) {
    KitScreen s(email);
    s.h.fake.reply("status", Reply::ok(status(true, true, email)));
    s.click("notNow");
    EXPECT_TRUE(s.settle([&] { return s.h.model->phase() == Phase::Unlocked; }));
    // Leaving the step with "Not Now" goes straight to the refresh, and the vault opens without
    // the kit having been offered.
    EXPECT_TRUE(s.kit.offers.empty());
}

TEST(OnboardingKit, NoTextHoldsAnyPartOfTheCode) {
    KitScreen s(email);
    const QStringList groups = kitOf(code).groups();
    // Starts at the window's root item and not at the page, so texts outside the page are covered
    // too.
    const QStringList shown = everyText(s.scene->window->contentItem());
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& text : shown)
        for (const QString& group : groups)
            EXPECT_FALSE(text.contains(group, Qt::CaseInsensitive)) << text.toStdString();
}

// ---- pictures ----

TEST(Onboarding, Pictures) {
    {
        // Each block has its own screen, which is gone before the next one is made, so their
        // registered openers and scripted replies do not mix.
        Screen s;
        for (bool dark : {false, true}) {
            // Changes the appearance on a live scene, so the second picture also shows that the
            // open page follows the change.
            Appearance::shared().force(dark);
            s.shoot(dark ? "welcome_dark" : "welcome");
        }
        Appearance::shared().force(false);
        s.h.model->accountModel().setCode(Account::DeviceCode{"WXYZ-1234", QUrl("https://example.com/device")});
        s.shoot("welcome_waiting");
        s.h.model->accountModel().setCode(std::nullopt);
    }
    {
        Screen s(Screen::keys(false), email);
        ASSERT_TRUE(s.settle([&] { return s.step() == Case::Create; }));
        s.shoot("create");
        // The replies stand in the order of the calls: the status before the create, the held
        // create, and the status of the refresh after the failure. Holding the middle one gives
        // the time for the busy picture.
        s.h.fake.reply("status", Reply::ok(status(false, false, email)));
        s.h.fake.reply("create_vault", Reply::fail("http transport error: refused").hold());
        s.h.fake.reply("status", Reply::ok(status(false, false, email)));
        s.click("makeVault");
        ASSERT_TRUE(s.h.fake.waitHeld(1));
        s.shoot("create_busy");
        s.h.fake.release();
        ASSERT_TRUE(s.settle([&] { return !s.vm()->busy(); }));
        s.shoot("create_error");
    }
    {
        Screen s(Screen::keys(true), email);
        ASSERT_TRUE(s.settle([&] { return s.step() == Case::Open; }));
        s.shoot("open");
        s.click("lostAll");
        s.shoot("startOver");
        s.h.fake.reply("delete_account", Reply::fail("http transport error: refused"));
        s.click("deleteAccount");
        ASSERT_TRUE(s.settle([&] { return !s.vm()->busy(); }));
        s.shoot("startOver_error");
        // The error line a declined join leaves on the open page.
        s.vm()->setStep(OnboardingStep::of(Case::Open));
        // Sets the text directly on the view model, since running a real join would need its
        // replies and add nothing to the picture.
        s.vm()->setProblem(QString("The other device said no."));
        s.shoot("open_error");
    }
    for (bool dark : {false, true}) {
        // Forced before the screen is made, so here the page is built in that appearance from the
        // start.
        Appearance::shared().force(dark);
        KitScreen s(email);
        s.shoot(dark ? "saveKit_dark" : "saveKit");
    }
    Appearance::shared().force(std::nullopt);
}

}  // namespace onboarding_test
