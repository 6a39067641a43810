// The e-mail-code sign-in of the account model on the fake core and the
// loopback web sign-in server: fresh attempts, the attempt a check uses,
// what a failure keeps, and the completion.
#include <QCoroTask>
#include <gtest/gtest.h>

#include "account.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "web_signin_server.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace account_web_test {

using tb::app::Account;
using tb::app::NativeSignIn;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::WebSignInServer;
using Reply = FakeCore::Reply;

namespace {

struct Flow {
    Harness h;
    tb::testing::TestServer service;
    WebSignInServer web{&service};
    Account& account;
    int attempts = 0;

    Flow() : account(h.model->accountModel()) {}
    // The next "login_web_start" names attempt n's state and challenge.
    void nextAttempt() {
        ++attempts;
        h.fake.reply("login_web_start",
                     Reply::ok(QJsonObject{{"url", QString::fromStdString(web.base()) +
                                                       QString("/sign-in?state=s%1&challenge=c%1").arg(attempts)},
                                           {"callback_scheme", "ignored"}}));
    }
    std::vector<std::string> handoffStates() const {
        std::vector<std::string> out;
        for (const auto& r : web.requests())
            if (r.target == "/device/session") out.push_back(nlohmann::json::parse(r.body).value("state", ""));
        return out;
    }
    QList<QJsonValue> completions() const { return tb::testing::sentParams(h.fake, "login_web_complete"); }
};

}  // namespace

TEST(EmailSignIn, EachSendStartsAFreshAttemptAndTheCheckUsesTheLast) {
    Flow f;
    f.nextAttempt();
    EXPECT_EQ(tb::testing::waitFor(f.account.sendCode("ann@example.com")), NativeSignIn::Sent::Sent);
    f.nextAttempt();
    EXPECT_EQ(tb::testing::waitFor(f.account.sendCode("ann@example.com")), NativeSignIn::Sent::Sent);
    EXPECT_EQ(f.h.sent("login_web_start"), 2);
    ASSERT_TRUE(f.account.native());
    EXPECT_EQ(f.account.native()->state(), "s2");

    f.h.fake.reply("login_web_complete", Reply::ok());
    f.h.fake.reply("status", Reply::ok(tb::testing::status(false, false, QString("ann@example.com"))));
    f.h.fake.reply("me", Reply::ok(QJsonObject{{"email", "ann@example.com"}, {"user_id", "u-1"}}));
    tb::testing::waitFor(f.account.verifyCode("ann@example.com", "123456"));
    EXPECT_EQ(f.account.problem(), std::nullopt);
    EXPECT_FALSE(f.account.busy());
    EXPECT_EQ(f.handoffStates(), std::vector<std::string>{"s2"});
    ASSERT_EQ(f.completions().size(), 1);
    const QJsonObject sent = f.completions()[0].toObject();
    EXPECT_TRUE(sent.value("callback_url").toString().startsWith("tambrel://"));
    EXPECT_TRUE(sent.value("device_name").toString().endsWith(" (Linux)"));
    EXPECT_EQ(first_of(f.h.fake.calls()).params, QJsonValue(QJsonObject{{"server", f.account.cleanServer()}}));
    // Signed in: no attempt kept, the model and the account's record.
    EXPECT_FALSE(f.account.native());
    EXPECT_EQ(f.h.model->account(), "ann@example.com");
    ASSERT_TRUE(f.account.info());
    EXPECT_EQ(f.account.info()->value("user_id"), "u-1");
}

TEST(EmailSignIn, ACheckWithoutASentCodeStartsAnAttemptFirst) {
    Flow f;
    f.nextAttempt();
    f.h.fake.reply("login_web_complete", Reply::ok());
    f.h.fake.reply("status", Reply::ok(tb::testing::status(false, false, QString("ann@example.com"))));
    tb::testing::waitFor(f.account.verifyCode("ann@example.com", "123456"));
    EXPECT_EQ(f.account.problem(), std::nullopt);
    EXPECT_EQ(f.h.sent("login_web_start"), 1);
    EXPECT_EQ(f.handoffStates(), std::vector<std::string>{"s1"});
}

TEST(EmailSignIn, AWrongCodeKeepsTheAttemptAFailedCompletionDropsIt) {
    Flow f;
    f.nextAttempt();
    ASSERT_TRUE(tb::testing::waitFor(f.account.sendCode("ann@example.com")));
    tb::testing::waitFor(f.account.verifyCode("ann@example.com", "000000"));
    EXPECT_EQ(f.account.problem(), "That code is wrong or has expired.");
    ASSERT_TRUE(f.account.native());
    EXPECT_EQ(f.account.native()->state(), "s1");
    EXPECT_EQ(f.h.sent("login_web_complete"), 0);

    // The core uses the attempt up even when it refuses the link.
    f.h.fake.reply("login_web_complete", Reply::fail("this sign-in link belongs to another sign-in attempt; try again"));
    tb::testing::waitFor(f.account.verifyCode("ann@example.com", "123456"));
    EXPECT_EQ(f.account.problem(), "this sign-in link belongs to another sign-in attempt; try again");
    EXPECT_FALSE(f.account.native());
    EXPECT_FALSE(f.account.busy());

    // So the next check starts afresh.
    f.nextAttempt();
    f.h.fake.reply("login_web_complete", Reply::ok());
    f.h.fake.reply("status", Reply::ok(tb::testing::status(false, false, QString("ann@example.com"))));
    tb::testing::waitFor(f.account.verifyCode("ann@example.com", "123456"));
    EXPECT_EQ(f.account.problem(), std::nullopt);
    EXPECT_EQ(f.h.sent("login_web_start"), 2);
    EXPECT_EQ(f.handoffStates(), (std::vector<std::string>{"s1", "s2"}));
}

TEST(EmailSignIn, AStartWithoutAUsablePageIsUnavailable) {
    const QString unavailable = "Tambrel's sign-in isn't available right now. Try again later.";
    const QJsonValue replies[] = {
        QJsonObject{},
        QJsonObject{{"url", 7}},
        QJsonObject{{"url", "https://h.example/sign-in?state=s"}},
        QJsonObject{{"url", "http://h.example/sign-in?state=s&challenge=c"}},
        QJsonObject{{"url", "tambrel://x?state=s&challenge=c"}},
        QJsonArray{},
    };
    for (const auto& reply : replies) {
        Flow f;
        f.h.fake.reply("login_web_start", Reply::ok(reply));
        EXPECT_EQ(tb::testing::waitFor(f.account.sendCode("ann@example.com")), std::nullopt);
        EXPECT_EQ(f.account.problem(), unavailable);
        EXPECT_FALSE(f.account.busy());
        EXPECT_FALSE(f.account.native());
        EXPECT_TRUE(f.web.requests().empty());
    }
    Flow f;
    f.h.fake.reply("login_web_start", Reply::fail("http error: error sending request for url"));
    EXPECT_EQ(tb::testing::waitFor(f.account.sendCode("ann@example.com")), std::nullopt);
    EXPECT_EQ(f.account.problem(), "Couldn't reach Tambrel. Check your internet connection and try again.");
}

}  // namespace account_web_test
