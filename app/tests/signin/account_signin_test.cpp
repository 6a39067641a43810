// The device-code sign-in on the fake core, the manual clock and the
// recording opener: the page opened once, polls one interval apart, the
// interval's fallbacks, approval, cancelling and failures.
#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "fake_url_opener.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace account_signin_test {

using tb::app::Account;
using tb::testing::FakeCore;
using tb::testing::Harness;
using Reply = FakeCore::Reply;
using namespace std::chrono_literals;

namespace {

// Each start reply that is turned down must give this same text, whether the code or the page is
// at fault.
const QString no_code = "The server didn't give a code to confirm.";
const QString page = "https://tambrel.example/device";

// One sign-in on a model of its own. The harness is declared before the account because the
// account is a reference into the harness's model.
struct SignIn {
    Harness h;
    tb::testing::RecordingUrlOpener opener;
    Account& account;

    SignIn() : account(h.model->accountModel()) {
        tb::app::UrlOpener::use(&opener);
        // The standing answer keeps the loop polling for as long as a test wants. A test that
        // needs another answer scripts it with reply(), which goes before this one.
        h.fake.fallback("login_device_poll", Reply::ok(QJsonObject{{"pending", true}}));
        h.fake.fallback("login_device_cancel", Reply::ok());
    }
    // The order matters: the code goes first, so that the woken loop ends instead of polling, and
    // the opener is taken out last, because it is a member that dies right after this body.
    ~SignIn() {
        // Wakes a loop still asleep, which then finds its code gone.
        account.setCode(std::nullopt);
        // Longer than any interval used here, the longest being 7 seconds, so a sleeping loop is
        // sure to wake.
        tb::testing::test_clock().advance(100h);
        // Runs the event loop while the model and the fake core still exist, so the woken sign-in
        // can finish on them.
        QTest::qWait(30);
        tb::app::UrlOpener::use(nullptr);
    }
    void start(QJsonObject reply) {
        h.fake.reply("login_device_start", Reply::ok(reply));
        account.startSignIn();
        // Either outcome ends the wait, so replies that are turned down can use this helper too. A
        // failed ASSERT leaves only the helper; the calling test goes on.
        ASSERT_TRUE(Harness::settle([&] { return account.code() || account.problem(); }));
        // Gives the sign-in time to run on to its sleep. If the clock moved before that, the sleep
        // would be counted from the later time.
        QTest::qWait(20);
    }
    // Undefined leaves interval_secs out of the reply altogether, which is how the case without an
    // interval is made.
    void startWaiting(QJsonValue interval = QJsonValue::Undefined) {
        QJsonObject reply{{"verify_url", page}, {"user_code", "WXYZ-1234"}};
        if (!interval.isUndefined()) reply.insert("interval_secs", interval);
        start(reply);
        ASSERT_TRUE(account.code());
    }
    int polls() const { return h.sent("login_device_poll"); }
    // Moves the clock, then lets a poll it started come back.
    void tick(std::chrono::milliseconds by) {
        // Suits moves after which the loop may not sleep again, as on approval, failure or a held
        // poll. There step() would wait for a sleeper that never comes.
        tb::testing::test_clock().advance(by);
        QTest::qWait(40);
    }
    // Moves the clock, then waits until a poll it started has come back and
    // the loop sleeps again, so the next move finds it asleep however slow
    // the machine.
    void step(std::chrono::milliseconds by) {
        // Counted before the move, since the move may wake the loop. After a poll the count has to
        // be back at this number, and the fake has to be quiet.
        const auto asleep = tb::testing::test_clock().sleepers();
        tb::testing::test_clock().advance(by);
        ASSERT_TRUE(Harness::settle([&] { return tb::testing::test_clock().sleepers() >= asleep && h.fake.quiet(); }));
    }
    // Returns the result instead of asserting, so that the caller's ASSERT can stop the test
    // itself.
    bool ended() { return Harness::settle([&] { return !account.busy(); }); }
};

}  // namespace

TEST(DeviceSignIn, OpensThePageAndPollsOneIntervalApart) {
    struct Case {
        const char* name;
        QJsonValue interval;
        std::chrono::milliseconds every;
    };
    // The interval is in seconds and may be a fraction: 0.5 gives 500 ms. Zero, a negative number
    // and a number sent as text all fall back to 3 seconds.
    const Case cases[] = {
        {"no interval", QJsonValue::Undefined, 3000ms},
        {"half a second", 0.5, 500ms},
        {"zero", 0, 3000ms},
        {"below zero", -1, 3000ms},
        {"not a number", "5", 3000ms},
        {"seven", 7, 7000ms},
    };
    // A new sign-in for each case starts with no calls and no opened pages. The clock is shared
    // between them, so the test moves it only by amounts and never reads a time.
    for (const auto& c : cases) {
        SignIn s;
        s.startWaiting(c.interval);
        EXPECT_EQ(s.account.code(), (Account::DeviceCode{"WXYZ-1234", QUrl(page)})) << c.name;
        EXPECT_TRUE(s.account.busy()) << c.name;
        EXPECT_EQ(s.opener.opened, QList<QUrl>{QUrl(page)}) << c.name;
        EXPECT_EQ(first_of(s.h.fake.calls()).params, QJsonValue(QJsonObject{{"server", s.account.cleanServer()}}))
            << c.name;
        // Never at once: the first poll one interval after the page.
        EXPECT_EQ(s.polls(), 0) << c.name;
        // Stops 1 ms short of the interval and then crosses it. For 7 seconds there is no poll at
        // 6999 ms, one at 7000, still one at 13999 and the second at 14000.
        s.step(c.every - 1ms);
        EXPECT_EQ(s.polls(), 0) << c.name;
        s.step(1ms);
        EXPECT_EQ(s.polls(), 1) << c.name;
        s.step(c.every - 1ms);
        EXPECT_EQ(s.polls(), 1) << c.name;
        s.step(1ms);
        EXPECT_EQ(s.polls(), 2) << c.name;
        EXPECT_EQ(s.opener.opened.size(), 1) << c.name;
    }
}

// Only the JSON value true under pending keeps the loop waiting. False, no such field and the text
// "true" all count as approval.
TEST(DeviceSignIn, AnyAnswerButPendingIsApproval) {
    for (const QJsonObject& answer : {QJsonObject{{"pending", false}}, QJsonObject{}, QJsonObject{{"pending", "true"}}}) {
        SignIn s;
        s.startWaiting();
        s.h.fake.reply("login_device_poll", Reply::ok(answer));
        // Approval is followed by two more requests: status brings the account's name to the
        // model, and me brings the record that becomes info.
        s.h.fake.reply("status", Reply::ok(tb::testing::status(false, false, QString("ann@example.com"))));
        s.h.fake.reply("me", Reply::ok(QJsonObject{{"email", "ann@example.com"}}));
        s.tick(3000ms);
        ASSERT_TRUE(s.ended());
        EXPECT_EQ(s.account.code(), std::nullopt);
        EXPECT_EQ(s.account.problem(), std::nullopt);
        EXPECT_EQ(s.h.model->account(), "ann@example.com");
        // Waited for separately, since the end of busy doesn't promise that the record has
        // arrived.
        ASSERT_TRUE(Harness::settle([&] { return s.account.info().has_value(); }));
        EXPECT_EQ(s.account.info()->value("email"), "ann@example.com");
        // One more interval passes without a poll, which shows that the loop ended and isn't
        // merely asleep.
        s.tick(3000ms);
        EXPECT_EQ(s.polls(), 1);
    }
}

TEST(DeviceSignIn, CancellingWhileAsleepEndsQuietlyAfterTheSleep) {
    SignIn s;
    s.startWaiting();
    // Cancelling clears the code and tells the core at once, but it doesn't wake the loop. The
    // sign-in stays busy until the clock reaches the end of the sleep, and then ends without a
    // poll.
    tb::testing::waitFor(s.account.cancel());
    EXPECT_EQ(s.account.code(), std::nullopt);
    EXPECT_EQ(s.h.sent("login_device_cancel"), 1);
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "login_device_cancel"), QList<QJsonValue>{QJsonObject{}});
    EXPECT_TRUE(s.account.busy());
    s.tick(3000ms);
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(s.polls(), 0);
    EXPECT_EQ(s.account.problem(), std::nullopt);
    // With no code shown, nothing is sent.
    tb::testing::waitFor(s.account.cancel());
    EXPECT_EQ(s.h.sent("login_device_cancel"), 1);
}

TEST(DeviceSignIn, AnAnswerAfterTheCancelStillCounts) {
    // The poll is already on its way when the cancel comes. If the answer is pending, the sign-in
    // just ends; if it is approval, the account is signed in despite the cancel.
    for (bool pending : {true, false}) {
        SignIn s;
        s.startWaiting();
        s.h.fake.reply("login_device_poll", Reply::ok(QJsonObject{{"pending", pending}}).hold());
        s.h.fake.reply("status", Reply::ok(tb::testing::status(false, false, QString("ann@example.com"))));
        s.tick(3000ms);
        // The cancel must come after the poll has reached the fake. Any earlier and this would be
        // the case of cancelling while asleep.
        ASSERT_TRUE(s.h.fake.waitHeld(1)) << pending;
        tb::testing::waitFor(s.account.cancel());
        s.h.fake.release();
        ASSERT_TRUE(s.ended()) << pending;
        EXPECT_EQ(s.account.problem(), std::nullopt) << pending;
        EXPECT_EQ(s.h.sent("status"), pending ? 0 : 1) << pending;
        EXPECT_EQ(s.h.model->account(), pending ? std::nullopt : std::optional<QString>("ann@example.com")) << pending;
        s.tick(3000ms);
        EXPECT_EQ(s.polls(), 1) << pending;
    }
}

TEST(DeviceSignIn, AStartReplyWithoutAUsableCodeOrPageOpensNothing) {
    const QJsonObject replies[] = {
        {{"verify_url", page}},
        {{"verify_url", page}, {"user_code", ""}},
        {{"verify_url", page}, {"user_code", 7}},
        {{"user_code", "WXYZ"}},
        {{"verify_url", 5}, {"user_code", "WXYZ"}},
        {{"verify_url", "file:///etc/passwd"}, {"user_code", "WXYZ"}},
        {{"verify_url", "http://example.com/device"}, {"user_code", "WXYZ"}},
        {{"verify_url", "http://localhost.example.com/device"}, {"user_code", "WXYZ"}},
        {{"verify_url", "http://128.0.0.1/device"}, {"user_code", "WXYZ"}},
        {{"verify_url", "javascript:alert(1)"}, {"user_code", "WXYZ"}},
        {{"verify_url", "tambrel://x"}, {"user_code", "WXYZ"}},
        {{"verify_url", "https:///nohost"}, {"user_code", "WXYZ"}},
        {{"verify_url", "not a url at all"}, {"user_code", "WXYZ"}},
    };
    for (const auto& reply : replies) {
        SignIn s;
        s.start(reply);
        const std::string shown = QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(s.account.problem(), no_code) << shown;
        EXPECT_EQ(s.account.code(), std::nullopt) << shown;
        EXPECT_FALSE(s.account.busy()) << shown;
        EXPECT_TRUE(s.opener.opened.isEmpty()) << shown;
        // The default interval passes, so a loop started by mistake would show itself with a poll.
        s.tick(3000ms);
        EXPECT_EQ(s.polls(), 0) << shown;
    }
    // Pages on this computer may be plain http.
    for (const char* loopback : {"http://127.0.0.1:8080/device", "http://localhost/device", "http://[::1]:9/d"}) {
        SignIn s;
        // A port, a host name and an IPv6 address are all accepted for loopback. Calls start()
        // directly because startWaiting() would put in its own page.
        s.start({{"verify_url", loopback}, {"user_code", "WXYZ"}});
        EXPECT_EQ(s.account.problem(), std::nullopt) << loopback;
        EXPECT_EQ(s.opener.opened, QList<QUrl>{QUrl(loopback)}) << loopback;
    }
}

TEST(DeviceSignIn, FailuresClearTheCodeAndExplain) {
    {
        SignIn s;
        s.h.fake.reply("login_device_start", Reply::fail("error sending request for url"));
        // Awaits the whole sign-in, so the checks below need no settling. A start that fails has
        // nothing to poll, and the clock needn't move.
        tb::testing::waitFor(s.account.signIn());
        EXPECT_EQ(s.account.problem(), "Couldn't reach Tambrel. Check your internet connection and try again.");
        EXPECT_EQ(s.account.code(), std::nullopt);
        EXPECT_FALSE(s.account.busy());
        EXPECT_TRUE(s.opener.opened.isEmpty());
    }
    {
        SignIn s;
        s.startWaiting();
        // This text matches none of the rewritten errors, so it is shown as the core gave it.
        s.h.fake.reply("login_device_poll", Reply::fail("start sign-in first"));
        s.tick(3000ms);
        ASSERT_TRUE(s.ended());
        EXPECT_EQ(s.account.problem(), "start sign-in first");
        EXPECT_EQ(s.account.code(), std::nullopt);
        // The next sign-in clears the text.
        s.h.fake.reply("login_device_start", Reply::ok(QJsonObject{{"verify_url", page}, {"user_code", "A"}}));
        s.account.startSignIn();
        // Waits for the code alone. The condition in start() also accepts a problem, and the one
        // left from the failed poll could meet it too early.
        ASSERT_TRUE(Harness::settle([&] { return s.account.code().has_value(); }));
        EXPECT_EQ(s.account.problem(), std::nullopt);
    }
}

}  // namespace account_signin_test
