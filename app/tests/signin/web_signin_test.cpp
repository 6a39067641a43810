// The web sign-in page on Linux: the browser opened through the opener,
// the waiting sheet, the first link of the scheme, the person's cancel and
// quitting while it waits; Google through it on the fake core; a picture
// of the sheet.
#include "task_wait.hpp"
#include "web_signin.hpp"

#include <QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "fake_url_opener.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "web_signin_server.hpp"

namespace web_signin_test {

using tb::app::WebSignIn;
using tb::testing::FakeCore;
using tb::testing::Harness;
using Reply = FakeCore::Reply;

namespace {

const QString handed = "tambrel://signed-in?state=s1&token=t0k";

// Puts a recording opener in place for one scope, so an address handed to the opener is noted in
// opened and can be checked. The tests declare it before they start a run, because run() opens the
// page straight away. The destructor takes the pointer out again, as it would otherwise dangle
// into the next test.
struct Opened {
    tb::testing::RecordingUrlOpener opener;
    Opened() { tb::app::UrlOpener::use(&opener); }
    ~Opened() { tb::app::UrlOpener::use(nullptr); }
};

}  // namespace

TEST(WebSignIn, TheFirstLinkOfTheSchemeEndsTheRunOnce) {
    Opened o;
    WebSignIn web(nullptr);
    EXPECT_FALSE(web.deliver(handed)) << "no run waits";
    auto run = web.run(QUrl("https://web.example/device/start?state=s1"), "tambrel");
    // Both checks hold before the task is awaited: run() has opened the page and is waiting by the
    // time it returns.
    EXPECT_EQ(o.opener.opened, QList<QUrl>{QUrl("https://web.example/device/start?state=s1")});
    EXPECT_TRUE(web.waiting());
    for (const char* other : {"https://tambrel.example/?token=x", "tambrelx://x", "not a handed", ""})
        EXPECT_FALSE(web.deliver(other)) << other;
    EXPECT_TRUE(web.waiting());
    EXPECT_TRUE(web.deliver(handed));
    EXPECT_FALSE(web.waiting());
    // The scheme is right, but the run has already ended, so there is nothing left to take the
    // link.
    EXPECT_FALSE(web.deliver("tambrel://later"));
    const auto got = tb::testing::waitFor(std::move(run));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, handed);
}

// A run's result has two layers: an error, or a value that may itself be empty. A cancel gives a
// value holding nullopt, while quitting and a page that won't open give errors.
TEST(WebSignIn, EveryOtherEndResolvesOnce) {
    struct Case {
        const char* name;
        std::function<void(WebSignIn&)> end;
        const char* error;  // nullptr: nothing returned
    };
    // In the last case the second run ends the first one with nullopt. Its own task is dropped,
    // and the cancel() in the loop ends it, so waiting() is false there too.
    const Case cases[] = {
        {"the person's cancel", [](WebSignIn& w) { w.cancel(); }, nullptr},
        {"quitting", [](WebSignIn& w) { w.abandon(); }, "Sign-in didn't finish."},
        {"a second run", [](WebSignIn& w) { (void)w.run(QUrl("https://web.example/again"), "tambrel"); }, nullptr},
    };
    for (const auto& c : cases) {
        Opened o;
        WebSignIn web(nullptr);
        auto run = web.run(QUrl("https://web.example/"), "tambrel");
        c.end(web);
        // Later ends must not change the first result: abandon() after a cancel still leaves
        // nullopt, and cancel() after quitting still leaves the error.
        web.cancel();
        web.abandon();
        const auto got = tb::testing::waitFor(std::move(run));
        if (c.error) {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error().message, c.error) << c.name;
        } else {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, std::nullopt) << c.name;
        }
        EXPECT_FALSE(web.waiting()) << c.name;
    }
    Opened o;
    // Set before run(), which asks the opener at once.
    o.opener.answer = false;
    WebSignIn web(nullptr);
    const auto got = tb::testing::waitFor(web.run(QUrl("https://web.example/"), "tambrel"));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "Couldn't open the sign-in page.");
    EXPECT_FALSE(web.waiting());
}

TEST(WebSignIn, GoogleOpensItsPageAndCompletesWithTheLink) {
    // Both passes use the one shared WebSignIn, so each has to end its run before the next begins.
    for (bool cancelled : {false, true}) {
        Opened o;
        Harness h;
        tb::testing::WebSignInServer server(nullptr);
        const QString start = QString::fromStdString(server.base()) + "/sign-in?state=s1&challenge=c1";
        // The account keeps the query of this address but changes the path and adds the provider:
        // "/sign-in?state=s1&challenge=c1" is opened as
        // "/device/start?state=s1&challenge=c1&provider=google".
        h.fake.reply("login_web_start", Reply::ok(QJsonObject{{"url", start}}));
        h.fake.reply("login_web_complete", Reply::ok());
        h.fake.reply("status", Reply::ok(tb::testing::status(false, false, QString("ann@example.com"))));
        auto& account = h.model->accountModel();
        account.startGoogle();
        // The page opens only after the core's reply to login_web_start, so a link delivered
        // before this wait could find no run.
        ASSERT_TRUE(Harness::settle([&] { return WebSignIn::shared().waiting(); })) << cancelled;
        EXPECT_TRUE(account.busy());
        ASSERT_EQ(o.opener.opened.size(), 1);
        EXPECT_EQ(o.opener.opened[0].toString(QUrl::FullyEncoded),
                  QString::fromStdString(server.base()) + "/device/start?state=s1&challenge=c1&provider=google");
        if (cancelled)
            WebSignIn::shared().cancel();
        else
            EXPECT_TRUE(WebSignIn::shared().deliver(handed));
        ASSERT_TRUE(Harness::settle([&] { return !account.busy(); })) << cancelled;
        // A cancel counts as no problem, just like a finished sign-in.
        EXPECT_EQ(account.problem(), std::nullopt) << cancelled;
        const auto sent = tb::testing::sentParams(h.fake, "login_web_complete");
        if (cancelled) {
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_TRUE(account.native()) << "the attempt stays for the next operation";
        } else {
            ASSERT_EQ(sent.size(), 1);
            // The link reaches the core whole, with its state and token still in it.
            EXPECT_EQ(sent[0].toObject().value("callback_url"), handed);
            EXPECT_EQ(h.model->account(), "ann@example.com");
        }
    }
}

TEST(WebSignIn, TheSheetsCancelReturnsNothing) {
    Opened o;
    // Declared before the scene, so it outlives the sheet bound to it.
    WebSignIn web(nullptr);
    tb::testing::Scene scene("WebSignInSheet { objectName: \"sheet\"; signIn: web }", {600, 400},
                             {{"web", QVariant::fromValue<QObject*>(&web)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto run = web.run(QUrl("https://web.example/"), "tambrel");
    QObject* sheet = scene.window->findChild<QObject*>("sheet");
    ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); }));
    scene.settle();
    EXPECT_EQ(tb::testing::shoot(*scene.window, "signin", "continue_in_browser", QSize(600, 400)), "");
    scene.click(tb::testing::find_item(*scene.window, "cancelSignIn"));
    const auto got = tb::testing::waitFor(std::move(run));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
    // A popup stays visible until its closing transition is over, hence the wait.
    ASSERT_TRUE(Harness::settle([&] { return !sheet->property("visible").toBool(); }));
}

}  // namespace web_signin_test
