// The quick-search panel's Alt+Return on the real libtambrel: the code it
// copies is the one the core gives for the same item in the same period.
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "fake_panel_layer.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "records.hpp"
#include "task_wait.hpp"
#include "real_core_calls.hpp"

namespace real_core_quick_search_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::QuickSearch;

TEST(RealCoreQuickSearch, AltReturnCopiesTheCoresCode) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto probe = tb::testing::waitFor(Core::call("secrets_items"));
    if (!probe && probe.error().raw == "unknown method secrets_items")
        GTEST_SKIP() << "the core answers \"unknown method\" to secrets_items: no secrets commands yet";
    ASSERT_TRUE(probe.has_value()) << probe.error().message.toStdString();

    const auto set = tb::testing::waitFor(Core::call(
        "secrets_set", {{"name", "mail"},
                        {"kind", "password"},
                        {"value", "hunter2"},
                        {"totp", "otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example"}}));
    ASSERT_TRUE(set.has_value()) << set.error().message.toStdString();
    tb::testing::waitFor(Core::call("secrets_set", {{"name", "plain"}, {"kind", "password"}, {"value", "x"}}));

    tb::testing::Desk desk;
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey key{store, presence};
    AppModel model(desk.platform(key), nullptr);
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), AppModel::Phase::Unlocked);
    ASSERT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    tb::testing::FakePanelLayer layer;
    QuickSearch search({model, tb::testing::test_clock(), desk.clipboard, layer}, nullptr);

    // Codes change every 30 s: start well inside a period.
    while (QDateTime::currentSecsSinceEpoch() % 30 > 24) QTest::qWait(200);
    search.setQuery("mail");
    ASSERT_EQ(search.results().size(), 1);
    EXPECT_EQ(search.results()[0].raw().value("has_totp"), true);
    EXPECT_TRUE(search.key(Qt::Key_Return, Qt::AltModifier));
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return search.message().has_value(); }));
    const auto totp =
        tb::testing::waitFor(Core::call("secrets_totp", {{"vault", search.results()[0].vault().id}, {"name", "mail"}}));
    ASSERT_TRUE(totp.has_value()) << totp.error().message.toStdString();
    const QString code = totp->toObject().value("code").toString();
    EXPECT_EQ(code.size(), 6);
    EXPECT_EQ(search.messageText(), "Code of mail copied");
    EXPECT_EQ(desk.layer.text(), code);

    // An item without one-time code: no command, the failure message.
    search.setQuery("plain");
    EXPECT_TRUE(search.key(Qt::Key_Return, Qt::AltModifier));
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return search.messageText() == "plain has no two-factor code"; }));
    EXPECT_EQ(desk.layer.text(), code);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_quick_search_test
