// The sign-in form on the fake core and the loopback web sign-in server:
// the address test, the code filter and the notes; the steps through a
// request, a check, a failure, Send Again, a different address and Google;
// the form's buttons, fields and focus; the Google mark's colours; with
// pictures.
#include <QCoroTask>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

#include "account.hpp"
#include "appearance.hpp"
#include "fake_url_opener.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "sign_in_form.hpp"
#include "web_signin.hpp"
#include "web_signin_server.hpp"

namespace sign_in_form_test {

using tb::app::Account;
using tb::app::NativeSignIn;
using tb::app::SignInFormModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::WebSignInServer;
using Reply = FakeCore::Reply;
using Step = SignInFormModel::Step;
using Field = SignInFormModel::Field;

namespace {

const std::string send_route = "/api/auth/email-otp/send-verification-otp";
const std::string check_route = "/api/auth/sign-in/email-otp";
// Shared by the flow and view tests, so both check the same sentence for a refused code.
const QString wrong_code = "That code is wrong or has expired.";

// A refusal is a 429 whose JSON body names the reason. The form treats the reasons used in these
// tests as answers with a note, not as failures, and still goes on to the code step.
tb::testing::Reply refusal(const char* code) {
    return {429, nlohmann::json{{"code", code}}.dump()};
}

// The form's model on an account of the fake core whose web sign-in goes
// to the loopback server; the right code signs in.
struct SignInDesk {
    // The servers go last: an attempt the account keeps holds a
    // connection open, which would keep the server's stop waiting.
    tb::testing::TestServer service;
    // Built on the service above it, which therefore has to be declared first and outlives it.
    WebSignInServer web{&service};
    Harness h;
    // Bound in the constructor to the account inside the harness's model, so the harness has to
    // stay declared above it. The form and the tests act on this same account.
    Account& account;
    SignInFormModel form;
    // Watches the form declared just above and so has to come after it. It counts this form's
    // signals, not those of a form that a QML scene creates for itself.
    QSignalSpy signedIn{&form, &SignInFormModel::signedIn};

    // The start reply sends the web sign-in to the loopback server with state s1 and challenge c1,
    // which the Google test meets again in the opened address. As fallbacks these replies serve
    // every test that doesn't set its own.
    SignInDesk() : account(h.model->accountModel()) {
        h.fake.fallback("login_web_start",
                        Reply::ok(QJsonObject{{"url", QString::fromStdString(web.base()) + "/sign-in?state=s1&challenge=c1"}}));
        h.fake.fallback("login_web_complete", Reply::ok());
        form.setAccount(&account);
    }
    // The bodies the server got on that route, in order.
    std::vector<nlohmann::json> sent(const std::string& route) const {
        // Parsing is told not to throw, so a body that isn't JSON becomes a discarded value in the
        // list and still counts as a request.
        std::vector<nlohmann::json> out;
        for (const auto& r : web.requests())
            if (r.target == route) out.push_back(nlohmann::json::parse(r.body, nullptr, false));
        return out;
    }
    // Waits for both flags, since the account's work and the form's own sending state are
    // separate. The result is false if they don't come to rest, so callers assert it.
    bool idle() { return Harness::settle([&] { return !account.busy() && !form.sending(); }); }
    // A request for the address that reached the code step.
    void reachCode(const QString& email = "ann@example.com") {
        // An ASSERT that fails in here leaves this helper, not the test that called it. The spy is
        // emptied at the end because the request itself has already said signedIn; later counts
        // start from zero.
        form.setEmail(email);
        form.send();
        ASSERT_TRUE(idle());
        ASSERT_EQ(form.step(), Step::Code) << account.problemText().toStdString();
        signedIn.clear();
    }
    void signsInOnCheck() {
        // After a sign-in the model learns who is signed in from the core's status, so this reply
        // has to be in place before the code or the Google answer is given.
        h.fake.reply("status", Reply::ok(tb::testing::status(false, false, QString("ann@example.com"))));
    }
};

}  // namespace

// The check is light: it wants one @ with text before it, no white space inside, and a dot in the
// domain that isn't its first character.
TEST(SignInFormModel, TheAddressTestTakesTheTrimmedAddress) {
    struct Case {
        const char16_t* email;
        bool ok;
    };
    // Blanks at the ends don't matter because the address is trimmed first, line separators
    // included. Doubled or trailing dots in the domain pass, as does a one-letter ending, while
    // ann@.com fails because nothing stands before its only dot.
    const Case cases[] = {
        {u" ann@example.com ", true},
        {u"\n\tann@example.com\u2028", true},
        {u"ann@mail.example.co.uk", true},
        {u"a.nn@example.com", true},
        {u"ann@example.com.", true},
        {u"\u00e5sa@b\u00fccher.de", true},
        {u"ann@example", false},
        {u"ann@.com", false},
        {u"an n@example.com", false},
        {u"ann@exa\u00a0mple.com", false},
        {u"ann@example.\tcom", false},
        {u"@example.com", false},
        {u"a@b@example.com", false},
        {u"ann@example.c", true},
        {u"ann@example..com", true},
        {u"ann@", false},
        {u"", false},
        {u"   ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignInFormModel::emailOK(QString::fromUtf16(c.email)), c.ok) << QString::fromUtf16(c.email).toStdString();
}

// Characters are kept by their numeric property, not by being 0 to 9, and the filter never turns
// them into ASCII digits.
TEST(SignInFormModel, TheCodeKeepsTheFirstSixNumbersOfAnyScript) {
    struct Case {
        const char16_t* typed;
        const char16_t* kept;
    };
    // From 12 34 56 78 the blanks go and the first six of the eight digits stay. The mathematical
    // digits take two UTF-16 units each, so the filter has to walk by code point; going unit by
    // unit would see surrogates, which aren't numbers.
    const Case cases[] = {
        {u"12 34 56 78", u"123456"},
        {u"123456", u"123456"},
        {u"12a3-4", u"1234"},
        {u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667", u"\u0661\u0662\u0663\u0664\u0665\u0666"},
        {u"\u0967\u0968\u0969", u"\u0967\u0968\u0969"},
        // Mathematical digits lie outside the first plane.
        {u"\U0001D7CF\U0001D7D0 3", u"\U0001D7CF\U0001D7D03"},
        // Other numbers have a numeric type too.
        {u"\u00bd\u2163x", u"\u00bd\u2163"},
        {u"code: ", u""},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignInFormModel::codeFilter(QString::fromUtf16(c.typed)), QString::fromUtf16(c.kept))
            << QString::fromUtf16(c.typed).toStdString();
}

// Whether the request was a repeat matters just for a code that was sent: the first time the
// step's own text is enough, so there is no note. The two refusals read the same both times.
TEST(SignInFormModel, TheNoteSaysWhatTheServiceAnswered) {
    using Sent = NativeSignIn::Sent;
    const QString soon = "A code was just sent. Use that one.";
    const QString hour = "No new code for an hour. Use the newest one in your inbox.";
    struct Case {
        Sent sent;
        bool again;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {Sent::Sent, false, std::nullopt},
        {Sent::Sent, true, QString("Sent. Use the code in the newest email.")},
        {Sent::TooSoon, false, soon},
        {Sent::TooSoon, true, soon},
        {Sent::TooManyCodes, false, hour},
        {Sent::TooManyCodes, true, hour},
    };
    for (const auto& c : cases) EXPECT_EQ(SignInFormModel::note(c.sent, c.again), c.note) << int(c.sent) << c.again;
}

TEST(SignInFormFlow, ARequestSendsTheTrimmedAddressAndMovesToTheCode) {
    SignInDesk d;
    d.form.setEmail("  ann@example.com \n");
    d.form.send();
    // Both flags are checked before the event loop runs, so send() has to set them itself;
    // otherwise a second press could start another request.
    EXPECT_TRUE(d.form.sending());
    EXPECT_TRUE(d.account.busy());
    ASSERT_TRUE(d.idle());
    ASSERT_EQ(d.sent(send_route).size(), 1u);
    // The trimming applies to what is sent, not to the field, whose text is checked on the next
    // line.
    EXPECT_EQ(d.sent(send_route)[0].value("email", ""), "ann@example.com");
    EXPECT_EQ(d.form.email(), "  ann@example.com \n") << "the typed address stays";
    EXPECT_EQ(d.form.step(), Step::Code);
    EXPECT_EQ(d.form.focus(), Field::Code);
    EXPECT_EQ(d.form.note(), std::nullopt);
    EXPECT_FALSE(d.form.sending());
    // A request that did not fail says signedIn too; the owner looks at the
    // account.
    EXPECT_EQ(d.signedIn.size(), 1);
    EXPECT_EQ(d.h.model->account(), std::nullopt);
}

// Three addresses that don't pass and then a busy account: in either case the call has to return
// without leaving a trace.
TEST(SignInFormFlow, NothingIsSentForARefusedAddressOrWhileBusy) {
    SignInDesk d;
    for (const char* email : {"ann@example", "a@b@example.com", ""}) {
        d.form.setEmail(email);
        d.form.send();
        EXPECT_FALSE(d.form.sending()) << email;
    }
    d.form.setEmail("ann@example.com");
    // Busy is set by hand to stand for other work of the account. The address is valid by now, so
    // nothing but the flag can hold the three calls back.
    d.account.setBusy(true);
    d.form.send();
    d.form.sendAgain();
    d.form.continueWithGoogle();
    EXPECT_FALSE(d.form.sending());
    d.account.setBusy(false);
    // Gives a request that was started by mistake the time to reach the core; without the wait the
    // zero below would prove little.
    QTest::qWait(50);
    EXPECT_EQ(d.h.sent("login_web_start"), 0);
    EXPECT_EQ(d.signedIn.size(), 0);
}

TEST(SignInFormFlow, TheServicesAnswersToARequestGiveTheirNotes) {
    struct Case {
        const char* first;  // the refusal code of the first request, or none
        const char* again;  // and of Send Again
        std::optional<QString> note;
        std::optional<QString> noteAgain;
    };
    const QString soon = "A code was just sent. Use that one.";
    const QString hour = "No new code for an hour. Use the newest one in your inbox.";
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt, QString("Sent. Use the code in the newest email.")},
        {"TOO_SOON", "TOO_SOON", soon, soon},
        {"TOO_MANY_CODES", "TOO_MANY_CODES", hour, hour},
        {"TOO_SOON", nullptr, soon, QString("Sent. Use the code in the newest email.")},
    };
    for (const auto& c : cases) {
        // A new desk per case, so no note, script or signal count carries over from the case
        // before.
        SignInDesk d;
        if (c.first) d.web.script(send_route, refusal(c.first));
        d.reachCode();
        EXPECT_EQ(d.form.note(), c.note) << (c.first ? c.first : "sent");
        // A refusal that has a note must not show up as a problem of the account as well.
        EXPECT_EQ(d.account.problem(), std::nullopt);
        // Takes the first refusal away, so that a case without a second one gets the server's
        // normal answer to Send Again.
        d.web.unscript(send_route);
        if (c.again) d.web.script(send_route, refusal(c.again));
        d.form.sendAgain();
        ASSERT_TRUE(d.idle());
        EXPECT_EQ(d.form.note(), c.noteAgain) << (c.again ? c.again : "sent");
        EXPECT_EQ(d.form.step(), Step::Code);
        // The count was emptied when the code step was reached, so this one signal belongs to Send
        // Again. A refusal counts as an answer and says signedIn too.
        EXPECT_EQ(d.signedIn.size(), 1);
    }
}

TEST(SignInFormFlow, FailedRequestsKeepWhatWasThere) {
    SignInDesk d;
    // A 500 with an unknown reason is a real failure, unlike the 429 refusals: it sets the
    // account's problem and leaves the form on the address step.
    d.web.script(send_route, {500, R"({"code":"BROKEN"})"});
    d.form.setEmail("ann@example.com");
    d.form.send();
    ASSERT_TRUE(d.idle());
    EXPECT_EQ(d.form.step(), Step::Email);
    EXPECT_EQ(d.form.email(), "ann@example.com");
    EXPECT_TRUE(d.account.problem());
    EXPECT_EQ(d.signedIn.size(), 0);

    // A failed Send Again keeps the note of the request before.
    d.web.script(send_route, refusal("TOO_MANY_CODES"));
    d.reachCode();
    // A refusal was scripted first so that there is a note to lose. The next request fails, and
    // the old note has to stand beside the new problem.
    const auto note = d.form.note();
    ASSERT_EQ(note, "No new code for an hour. Use the newest one in your inbox.");
    d.web.script(send_route, {500, R"({"code":"BROKEN"})"});
    d.form.sendAgain();
    ASSERT_TRUE(d.idle());
    EXPECT_EQ(d.form.note(), note);
    EXPECT_TRUE(d.account.problem());
    EXPECT_EQ(d.form.step(), Step::Code);
    EXPECT_EQ(d.signedIn.size(), 0);
}

TEST(SignInFormFlow, SixNumbersCheckAtOnceAndDeletingNeverChecks) {
    SignInDesk d;
    d.reachCode();
    // The status reply is set before the code is, since the check starts inside setCode and needs
    // no button.
    d.signsInOnCheck();
    // Pasted with blanks: the first six digits, checked at once.
    d.form.setCode("12 34 56 78");
    EXPECT_EQ(d.form.code(), "123456");
    EXPECT_TRUE(d.account.busy()) << "the check started";
    ASSERT_TRUE(d.idle());
    ASSERT_EQ(d.sent(check_route).size(), 1u);
    EXPECT_EQ(d.sent(check_route)[0].value("otp", ""), "123456");
    EXPECT_EQ(d.sent(check_route)[0].value("email", ""), "ann@example.com");
    EXPECT_EQ(d.account.problem(), std::nullopt) << d.account.problemText().toStdString();
    EXPECT_EQ(d.h.model->account(), "ann@example.com");
    // The request's own signal was cleared on reaching the code step, so this one comes from the
    // check.
    EXPECT_EQ(d.signedIn.size(), 1);
}

TEST(SignInFormFlow, DigitsOfAnotherScriptAreSentAsTyped) {
    SignInDesk d;
    d.reachCode();
    const QString typed = QString::fromUtf16(u"\u0660\u0661\u0662\u0663\u0664\u0665");
    // The server compares with the code in this script, so the sign-in succeeds only if the digits
    // arrive as they were typed.
    d.web.set_code(typed.toStdString());
    d.signsInOnCheck();
    // These digits take one UTF-16 unit each, so left(n) gives the first n of them. One to five
    // digits must not start a check; the sixth, set below the loop, does.
    for (int n = 1; n < 6; ++n) {
        d.form.setCode(typed.left(n));
        EXPECT_FALSE(d.account.busy()) << n;
    }
    d.form.setCode(typed);
    EXPECT_TRUE(d.account.busy());
    ASSERT_TRUE(d.idle());
    ASSERT_EQ(d.sent(check_route).size(), 1u);
    EXPECT_EQ(QString::fromStdString(d.sent(check_route)[0].value("otp", "")), typed);
    EXPECT_EQ(d.h.model->account(), "ann@example.com");
}

TEST(SignInFormFlow, ACodeTypedWhileBusyWaitsAndDeletingDoesNotCheck) {
    SignInDesk d;
    d.reachCode();
    d.signsInOnCheck();
    // The sixth number arrives while the account is busy, so no check starts, and none is made up
    // for once the account is free again. Deleting to five and four numbers doesn't start one
    // either.
    d.account.setBusy(true);
    d.form.setCode("123456");
    d.account.setBusy(false);
    d.form.setCode("12345");
    d.form.setCode("1234");
    QTest::qWait(50);
    EXPECT_TRUE(d.sent(check_route).empty());
    EXPECT_EQ(d.form.code(), "1234");
    // Typing the sixth again checks.
    d.form.setCode("12345");
    // A check is tied to the code growing to six numbers, so this step from five to six starts the
    // single request counted below.
    d.form.setCode("123456");
    ASSERT_TRUE(d.idle());
    EXPECT_EQ(d.sent(check_route).size(), 1u);
}

TEST(SignInFormFlow, AWrongCodeEmptiesTheFieldAndKeepsTheStepAndNote) {
    SignInDesk d;
    // A refusal is scripted so that the code step begins with a note, which the wrong code and the
    // change of address then have to leave alone.
    d.web.script(send_route, refusal("TOO_SOON"));
    d.reachCode();
    // Six numbers start the check at once, and the server refuses them. Emptying the field lets
    // the next try grow to six again and so be checked by itself.
    d.form.setCode("000000");
    ASSERT_TRUE(d.idle());
    EXPECT_EQ(d.account.problem(), wrong_code);
    EXPECT_EQ(d.form.code(), "");
    EXPECT_EQ(d.form.step(), Step::Code);
    EXPECT_EQ(d.form.focus(), Field::Code);
    EXPECT_EQ(d.form.note(), "A code was just sent. Use that one.");
    EXPECT_EQ(d.signedIn.size(), 0);
    EXPECT_EQ(d.h.model->account(), std::nullopt);

    // Another address: the address stays, the problem and code go.
    d.form.setCode("12");
    // The two numbers set just before give this call something to clear. It drops the code and the
    // problem but keeps the address for editing, and the note stays with the form.
    d.form.useDifferentEmail();
    EXPECT_EQ(d.form.step(), Step::Email);
    EXPECT_EQ(d.form.focus(), Field::Email);
    EXPECT_EQ(d.form.email(), "ann@example.com");
    EXPECT_EQ(d.form.code(), "");
    EXPECT_EQ(d.account.problem(), std::nullopt);
    EXPECT_EQ(d.form.note(), "A code was just sent. Use that one.");
}

TEST(SignInFormFlow, ShowingTheFormClearsAnOldFailure) {
    SignInDesk d;
    d.account.setProblem(QString("Couldn't sign in. Try again."));
    // Called by hand here; the view test further down shows that creating the QML form has the
    // same effect.
    d.form.shown();
    EXPECT_EQ(d.account.problem(), std::nullopt);
}

// Three endings of the browser sign-in: finished, cancelled and failed at the start. The form says
// signedIn for the first two, so a listener has to look at the account to tell them apart.
TEST(SignInFormFlow, GoogleSaysSignedInUnlessItFailed) {
    tb::testing::RecordingUrlOpener opener;
    // The opener is set for the whole process and is a local of this test, so it has to be taken
    // out again at the end. It records the address instead of starting a browser.
    tb::app::UrlOpener::use(&opener);
    auto& web = tb::app::WebSignIn::shared();
    {
        SignInDesk d;
        d.signsInOnCheck();
        d.form.continueWithGoogle();
        // The attempt has to be waiting before the answer is delivered or cancelled, as the start
        // reply comes back through the event loop.
        ASSERT_TRUE(Harness::settle([&] { return web.waiting(); }));
        ASSERT_EQ(opener.opened.size(), 1);
        // The provider is added to the query the core gave, whose state and challenge have to come
        // through unchanged.
        EXPECT_EQ(opener.opened[0].query(), "state=s1&challenge=c1&provider=google");
        // The state matches the s1 of the start reply, which ties this answer to the waiting
        // attempt.
        EXPECT_TRUE(web.deliver("tambrel://signed-in?state=s1&token=t"));
        ASSERT_TRUE(d.idle());
        EXPECT_EQ(d.h.model->account(), "ann@example.com");
        EXPECT_EQ(d.signedIn.size(), 1);
    }
    {
        // Cancelled: no problem, so signedIn, and nobody signed in.
        SignInDesk d;
        d.form.continueWithGoogle();
        ASSERT_TRUE(Harness::settle([&] { return web.waiting(); }));
        web.cancel();
        ASSERT_TRUE(d.idle());
        EXPECT_EQ(d.signedIn.size(), 1);
        EXPECT_EQ(d.h.model->account(), std::nullopt);
        EXPECT_EQ(d.h.sent("login_web_complete"), 0);
    }
    {
        SignInDesk d;
        // Set for this one case in place of the desk's normal start reply, so the attempt fails
        // before an address is opened.
        d.h.fake.reply("login_web_start", Reply::fail("api error (503): down"));
        d.form.continueWithGoogle();
        ASSERT_TRUE(d.idle());
        EXPECT_TRUE(d.account.problem());
        EXPECT_EQ(d.signedIn.size(), 0);
    }
    tb::app::UrlOpener::use(nullptr);
}

namespace {

const QSize form_window(420, 420);

// The form in a window, on the desk's account.
struct FormScreen {
    // Declared before the scene because the QML form uses this desk's account, which has to
    // outlive it.
    SignInDesk d;
    std::unique_ptr<Scene> scene;

    FormScreen() {
        // The account is handed to QML by name. The item builds a model of its own on it, so two
        // form models share one account here: the desk's and the view's.
        scene = std::make_unique<Scene>(
            "SignInForm { objectName: \"signInForm\"; x: 40; y: 30; width: 340; account: signInAccount }", form_window,
            QVariantMap{{"signInAccount", QVariant::fromValue<QObject*>(&d.account)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        scene->window->requestActivate();
        // Focus and key events need an active window, so the tests can't start typing before this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    ~FormScreen() {
        // Replies a test left stalled are let go first, since an open connection would hold up the
        // server's stop. The short wait lets them be handled while the scene still exists, and the
        // scene then goes before the desk.
        d.web.release();
        QTest::qWait(20);
        scene.reset();
    }
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // The view's own model, not the desk's form. View tests have to read and set this one, as the
    // address and code shown on screen live here.
    SignInFormModel* form() const { return item("signInForm")->property("form").value<SignInFormModel*>(); }
    // An item that doesn't exist counts as not shown, so this can be polled while a step is being
    // built. The text lookup below has no such check and needs an item that exists.
    bool shows(const QString& name) const { return item(name) && item(name)->isVisible(); }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    void type(const QString& keys) {
        // Sends one key event per character with the text in the event, so the field's filter runs
        // after each one, as it does for a person typing.
        for (QChar c : keys) QTest::sendKeyEvent(QTest::Click, scene->window, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    void shoot(const QString& state) {
        // Takes each state in both appearances and then gives the choice back to the application,
        // so later tests aren't left in the dark one. An empty result from the picture helper
        // means success.
        for (bool dark : {false, true}) {
            tb::app::Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "account", state + (dark ? "_dark" : "_light"), form_window), "")
                << state.toStdString();
        }
        tb::app::Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(SignInFormView, TheEmailStepWaitsForAnAddressThatPasses) {
    FormScreen s;
    ASSERT_TRUE(s.form());
    EXPECT_TRUE(s.shows("emailStep"));
    EXPECT_FALSE(s.shows("codeStep"));
    EXPECT_FALSE(s.shows("problem"));
    EXPECT_EQ(s.text("continueWithEmail"), "Continue with Email");
    EXPECT_EQ(s.item("emailField")->property("placeholderText"), "name@example.com");
    s.scene->click(s.item("emailField"));
    EXPECT_TRUE(s.item("emailField")->hasActiveFocus());
    EXPECT_EQ(s.form()->focus(), Field::Email);
    s.type("ann@example");
    s.scene->settle();
    EXPECT_EQ(s.form()->email(), "ann@example");
    // The dimmed content is how the button shows that the address doesn't pass yet: ann@example
    // has no dot in its domain.
    EXPECT_DOUBLE_EQ(s.item("continueReady")->opacity(), 0.4);
    s.shoot("email_unfinished");
    // Neither a click nor Return sends.
    s.scene->click(s.item("continueWithEmail"));
    QTest::keyClick(s.scene->window, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_FALSE(s.form()->sending());
    EXPECT_EQ(s.d.h.sent("login_web_start"), 0);

    s.type(".com");
    s.scene->settle();
    EXPECT_TRUE(s.form()->emailOK());
    EXPECT_DOUBLE_EQ(s.item("continueReady")->opacity(), 1.0);
    s.shoot("email_valid");

    // Sending: the button says so and stays at full strength.
    s.d.web.script(send_route, {200, R"({"success":true})", "application/json", tb::testing::Reply::Stall::Head});
    QTest::keyClick(s.scene->window, Qt::Key_Return);
    // Waits for the request to arrive, not merely to be started, so the count of 1 after the
    // second click is meaningful.
    ASSERT_TRUE(Harness::settle([&] { return s.d.web.requests().size() == 1; }));
    EXPECT_TRUE(s.form()->sending());
    EXPECT_EQ(s.text("continueWithEmail"), "Sending Code…");
    EXPECT_DOUBLE_EQ(s.item("continueReady")->opacity(), 1.0);
    EXPECT_FALSE(s.item("continueWithGoogle")->isEnabled());
    EXPECT_DOUBLE_EQ(s.item("continueWithGoogle")->opacity(), 0.45);
    // Busy but not ready: full strength, and a click sends nothing more.
    s.scene->click(s.item("continueWithEmail"));
    QTest::qWait(50);
    EXPECT_EQ(s.d.web.requests().size(), 1u);
    s.shoot("sending");
    s.d.web.release();
    ASSERT_TRUE(Harness::settle([&] { return s.shows("codeStep"); }));
    EXPECT_EQ(s.text("sentTo"), "We sent a six-digit code to ann@example.com.");
    // The focus moves after the step has changed, so it is waited for rather than read at once.
    EXPECT_TRUE(Harness::settle([&] { return s.item("codeField")->hasActiveFocus(); }));
}

TEST(SignInFormView, TheCodeStepChecksAndShowsTheFailure) {
    FormScreen s;
    s.d.web.script(send_route, refusal("TOO_SOON"));
    s.form()->setEmail("ann@example.com");
    s.scene->click(s.item("continueWithEmail"));
    // The code step can show before the account is free again. The Google button's full strength,
    // checked below, depends on the second condition.
    ASSERT_TRUE(Harness::settle([&] { return s.shows("codeStep") && !s.d.account.busy(); }));
    EXPECT_EQ(s.text("note"), "A code was just sent. Use that one.");
    EXPECT_TRUE(s.shows("note"));
    EXPECT_EQ(s.item("codeField")->property("placeholderText"), "000000");
    EXPECT_TRUE(s.item("codeField")->hasActiveFocus());
    EXPECT_DOUBLE_EQ(s.item("continueWithGoogle")->opacity(), 1.0);
    s.type("12a3");
    // The field itself has to lose the letter, not just the model: both are checked, so that
    // screen and model can't drift apart.
    EXPECT_EQ(s.text("codeField"), "123");
    EXPECT_EQ(s.form()->code(), "123");
    s.scene->settle();
    EXPECT_DOUBLE_EQ(s.item("signInReady")->opacity(), 0.4);
    s.shoot("code_note");

    // Verifying: "Signing In…", both links off.
    s.d.web.script(check_route, {401, R"({"code":"INVALID_OTP"})", "application/json", tb::testing::Reply::Stall::Head});
    s.type("456");
    ASSERT_TRUE(Harness::settle([&] { return s.d.sent(check_route).size() == 1; }));
    EXPECT_EQ(s.text("signIn"), "Signing In…");
    EXPECT_FALSE(s.item("differentEmail")->isEnabled());
    EXPECT_FALSE(s.item("sendAgain")->isEnabled());
    s.shoot("verifying");
    s.d.web.release();
    // Once released, the 401 becomes the account's problem. The field is emptied and keeps the
    // focus, so the next code can be typed straight away.
    ASSERT_TRUE(Harness::settle([&] { return s.shows("problem"); }));
    EXPECT_EQ(s.text("problemText"), wrong_code);
    EXPECT_EQ(s.text("codeField"), "") << "emptied for the next try";
    EXPECT_TRUE(s.item("codeField")->hasActiveFocus());
    EXPECT_EQ(s.text("signIn"), "Sign In");
    s.shoot("error");

    // Back to the address: filled in, focused, the failure gone.
    s.scene->click(s.item("differentEmail"));
    EXPECT_TRUE(s.shows("emailStep"));
    EXPECT_FALSE(s.shows("problem"));
    EXPECT_EQ(s.text("emailField"), "ann@example.com");
    EXPECT_TRUE(Harness::settle([&] { return s.item("emailField")->hasActiveFocus(); }));
}

TEST(SignInFormView, ShowingItClearsTheAccountsOldFailure) {
    SignInDesk d;
    // The problem has to exist before the form is created, which is why this test builds its own
    // scene instead of using FormScreen.
    d.account.setProblem(QString("Couldn't sign in. Try again."));
    Scene scene("SignInForm { objectName: \"signInForm\"; width: 340; account: signInAccount }", form_window,
                QVariantMap{{"signInAccount", QVariant::fromValue<QObject*>(&d.account)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    EXPECT_EQ(d.account.problem(), std::nullopt);
    EXPECT_FALSE(tb::testing::find_item(*scene.window, "problem")->isVisible());
}

namespace {

// The mark drawn at a size on a background, and the colour at an angle (y
// down) and a distance from the centre, in units of the ring's radius.
struct MarkShot {
    QImage image;
    qreal side;
    // A constructor can't use ASSERT, so a scene that fails to load is reported and leaves the
    // image null. Callers check that before they read pixels.
    MarkShot(int size, const char* background) : side(size) {
        // The window's own background is set here, so a pixel the mark leaves unpainted shows that
        // colour.
        Scene scene(QByteArray("Component.onCompleted: color = \"") + background + "\"\nGoogleMark { width: " +
                        QByteArray::number(size) + "; height: " + QByteArray::number(size) + " }",
                    {size, size});
        EXPECT_TRUE(scene.window) << scene.error.toStdString();
        if (!scene.window) return;
        image = scene.window->grabWindow();
    }
    QColor at(qreal degrees, qreal distance) const {
        // The ring's line is a fifth of the side wide, and the radius runs to the middle of that
        // line. At 180 the line is 36 and the radius 72, so 90 degrees at distance 1 is the pixel
        // (90, 162), at the bottom because y grows downwards.
        const qreal stroke = 0.2 * side, radius = (side - stroke) / 2;
        const qreal a = qDegreesToRadians(degrees);
        const QPointF p(side / 2 + distance * radius * std::cos(a), side / 2 + distance * radius * std::sin(a));
        return image.pixelColor(p.toPoint());
    }
};

// Allows each channel to be off by less than 0.06, about 15 of 255, for smoothing at the edges and
// rounding. The pixel has to be fully opaque.
bool near(const QColor& got, double red, double green, double blue) {
    const auto close = [](double a, double b) { return std::abs(a - b) < 0.06; };
    return got.alpha() == 255 && close(got.redF(), red) && close(got.greenF(), green) && close(got.blueF(), blue);
}

}  // namespace

TEST(GoogleMark, TheRingAndBarHaveTheirColours) {
    // The small size has a line just 3.6 pixels wide, so it shows whether the colours hold up
    // where smoothing reaches far into the ring; the large one shows the plain geometry.
    for (int size : {18, 180}) {
        MarkShot shot(size, "white");
        ASSERT_FALSE(shot.image.isNull());
        EXPECT_TRUE(near(shot.at(20, 1), 0.26, 0.52, 0.96)) << size << " blue " << shot.at(20, 1).name().toStdString();
        EXPECT_TRUE(near(shot.at(90, 1), 0.20, 0.66, 0.33)) << size << " green " << shot.at(90, 1).name().toStdString();
        EXPECT_TRUE(near(shot.at(175, 1), 0.98, 0.74, 0.02)) << size << " yellow " << shot.at(175, 1).name().toStdString();
        EXPECT_TRUE(near(shot.at(270, 1), 0.92, 0.26, 0.21)) << size << " red " << shot.at(270, 1).name().toStdString();
        // The first arc closes the ring above the bar.
        EXPECT_TRUE(near(shot.at(-20, 1), 0.26, 0.52, 0.96)) << size << " top right";
        // The bar right of the centre; inside the ring on the left the
        // background shows through, whichever it is.
        EXPECT_TRUE(near(shot.at(0, 0.5), 0.26, 0.52, 0.96)) << size << " bar " << shot.at(0, 0.5).name().toStdString();
        EXPECT_EQ(shot.at(180, 0.5), QColor(Qt::white)) << size;
        // The same spot on black: together with the white shot this proves that the middle is left
        // unpainted, where a mark filled with white would pass the first check alone. At 180 the
        // spot is 36 from the centre, well inside the ring's inner edge at 54.
        EXPECT_EQ(MarkShot(size, "black").at(180, 0.5), QColor(Qt::black)) << size;
        if (size == 180) {
            // The stored picture is taken once, at the large size, with a margin of 20 on each
            // side so that a mark drawn beyond its bounds would be seen.
            Scene scene("GoogleMark { objectName: \"mark\"; anchors.centerIn: parent; width: 180; height: 180 }",
                        {220, 220});
            ASSERT_TRUE(scene.window);
            EXPECT_EQ(tb::testing::shoot(*scene.window, "account", "google_mark_180", {220, 220}), "");
        }
    }
}

}  // namespace sign_in_form_test
