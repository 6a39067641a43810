// The e-mail-code and device-code sign-ins end to end on the real
// libtambrel, the loopback service and its web sign-in server on an origin
// of its own. The core starts once per process, so each case runs in a
// process of its own.
#include <QCoroTask>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "fake_url_opener.hpp"
#include "keyed_vault.hpp"
#include "mailed_signin.hpp"
#include "model_harness.hpp"
#include "range_server.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"
#include "web_signin_server.hpp"
#include "real_core_calls.hpp"

namespace real_core_signin_test {

using tb::app::Core;
using namespace std::chrono_literals;

TEST(RealCoreSignIn, AnEmailedCodeSignsTheCoreIn) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::MailedSignIn mailed;
    tb::testing::TestServer& service = mailed.service;
    ASSERT_TRUE(Core::start().has_value());
    tb::testing::KeyedDesk desk;
    // The core's status names the account of an unlocked vault.
    ASSERT_EQ(desk.makeVault(), "");
    tb::app::AppModel model(desk.platform(), nullptr);
    tb::testing::RangeServer range;
    model.setLeakService(QString::fromStdString(range.base()));
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.account(), std::nullopt);
    tb::app::Account& account = model.accountModel();
    account.setServer(QString::fromStdString(service.base()));

    EXPECT_EQ(tb::testing::waitFor(account.sendCode("ann@example.com")), tb::app::NativeSignIn::Sent::Sent)
        << account.problemText().toStdString();
    tb::testing::waitFor(account.verifyCode("ann@example.com", "000000"));
    EXPECT_EQ(account.problem(), "That code is wrong or has expired.");
    tb::testing::waitFor(account.verifyCode("ann@example.com", tb::testing::MailedSignIn::code));
    EXPECT_EQ(account.problem(), std::nullopt) << account.problemText().toStdString();
    EXPECT_FALSE(account.native());
    EXPECT_EQ(model.account(), "ann@example.com");
    auto status = tb::testing::waitFor(Core::call("status"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->toObject().value("account").toObject().value("email"), "ann@example.com");
    ASSERT_TRUE(account.info());
    EXPECT_EQ(account.info()->value("email"), "ann@example.com");
    // The refreshes' own loads and leak checks end first.
    QTest::qWait(300);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreSignIn, ADeviceCodeApprovedAfterTwoPendingPollsSignsTheCoreIn) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer service;
    ASSERT_TRUE(Core::start().has_value());
    tb::testing::KeyedDesk desk;
    ASSERT_EQ(desk.makeVault(), "");
    tb::app::AppModel model(desk.platform(), nullptr);
    tb::testing::RangeServer range;
    model.setLeakService(QString::fromStdString(range.base()));
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.account(), std::nullopt);
    tb::testing::RecordingUrlOpener opener;
    tb::app::UrlOpener::use(&opener);
    tb::app::Account& account = model.accountModel();
    account.setServer(QString::fromStdString(service.base()));

    const auto polls = [&] {
        int n = 0;
        for (const auto& r : service.requests()) n += r.target == "/v1/auth/device/poll";
        return n;
    };
    account.startSignIn();
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return account.code() || account.problem(); }));
    ASSERT_TRUE(account.code()) << account.problemText().toStdString();
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QString::fromStdString(service.base() + "/device"))});
    const std::string user_code = account.code()->code.toStdString();
    // The server asks for five seconds between polls; it answers 428 until approved.
    for (int n = 1; n <= 2; ++n) {
        tb::testing::test_clock().advance(5s);
        ASSERT_TRUE(tb::testing::Harness::settle([&] { return polls() == n; })) << "poll " << n;
        QTest::qWait(50);
        EXPECT_TRUE(account.code()) << "after poll " << n;
        EXPECT_TRUE(account.busy());
    }
    ASSERT_TRUE(service.approve_device(user_code, "dev@example.com"));
    tb::testing::test_clock().advance(5s);
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return !account.busy(); }));
    EXPECT_EQ(polls(), 3);
    EXPECT_EQ(account.problem(), std::nullopt) << account.problemText().toStdString();
    EXPECT_EQ(account.code(), std::nullopt);
    EXPECT_EQ(model.account(), "dev@example.com");
    auto status = tb::testing::waitFor(Core::call("status"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->toObject().value("account").toObject().value("email"), "dev@example.com");
    ASSERT_TRUE(account.info());
    EXPECT_EQ(account.info()->value("email"), "dev@example.com");
    tb::app::UrlOpener::use(nullptr);
    // The refreshes' own loads and leak checks end first.
    QTest::qWait(300);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_signin_test
