// The browser window on the real libtambrel: the new-vault prompt makes the
// vault through the core and the section becomes it. The core starts once
// per process, so the case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "browser_view.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"
#include "checked.hpp"
#include "real_core_calls.hpp"

using tb::testing::element_at;

namespace real_core_browser_test {

using tb::app::AppModel;
using tb::app::BrowserViewModel;
using tb::app::Core;
using tb::app::SidebarItem;

TEST(RealCoreBrowser, CreateInTheNewVaultPromptMakesTheVaultAndShowsIt) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto probe = tb::testing::waitFor(Core::call("secrets_vaults"));
    if (!probe && probe.error().raw == "unknown method secrets_vaults") GTEST_SKIP() << "the core has no secrets commands";
    ASSERT_TRUE(probe.has_value()) << probe.error().message.toStdString();

    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    tb::testing::waitFor(model.readItems());
    BrowserViewModel browser;
    browser.setModel(&model);
    browser.setNamingVault(true);
    browser.setVaultName(" Trips\t");
    browser.createVault();

    auto trips = [&]() -> QString {
        for (const auto& v : model.vaults())
            if (v.name == "Trips") return v.id;
        return {};
    };
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return !trips().isEmpty() && browser.section() == SidebarItem::vault(trips()); }))
        << model.errorText().toStdString();
    // The model's list, re-read from the core after the change, has it
    // under the trimmed name only.
    for (const auto& v : model.vaults()) EXPECT_NE(v.name, " Trips\t");
    EXPECT_FALSE(browser.namingVault());
    QTest::qWait(200);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreBrowser, ItemsWrittenWithSetAreListedUnderHeadingsAndTheMenuCopies) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto probe = tb::testing::waitFor(Core::call("secrets_vaults"));
    if (!probe && probe.error().raw == "unknown method secrets_vaults") GTEST_SKIP() << "the core has no secrets commands";
    for (const auto& [name, value] : {std::pair{"mail", "hunter2"}, std::pair{"Bank", "s3cret"}, std::pair{"1password", "x"},
                                      std::pair{"bike lock", "4711"}}) {
        const auto set = tb::testing::waitFor(
            Core::call("secrets_set", {{"name", name}, {"kind", "password"}, {"value", value}, {"username", "ann"}}));
        ASSERT_TRUE(set.has_value()) << set.error().message.toStdString();
    }

    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    tb::testing::waitFor(model.readItems());
    BrowserViewModel browser;
    browser.setModel(&model);
    QStringList lines;
    for (const auto& g : browser.groups()) {
        QStringList names;
        for (const auto& e : g.items) names << e.raw().value("name").toString();
        lines << g.title + ": " + names.join(", ");
    }
    EXPECT_EQ(lines, (QStringList{"#: 1password", "B: Bank, bike lock", "M: mail"}));

    const tb::app::Entry bank = element_at(browser.shown(), 1);
    QStringList menu;
    for (const QVariant& v : browser.menu(bank)) menu << v.toMap().value("text").toString();
    ASSERT_EQ(menu.value(0), "Copy Password");
    browser.act("copyValue", bank);
    EXPECT_EQ(desk.layer.text(), "s3cret");
    EXPECT_EQ(model.prefs()->recent().value(0), bank.id());
    browser.setSection(SidebarItem::section(SidebarItem::Case::recent));
    EXPECT_EQ(browser.shown().value(0).id(), bank.id());
    QTest::qWait(200);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_browser_test
