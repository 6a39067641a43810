// The sidebar on the real libtambrel: a vault renamed in place is renamed
// in the core and its row shows the new name; the heading's plus leads to
// a new vault that becomes the section. The core starts once per process,
// so each case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "browser_view.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "sidebar.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"
#include "real_core_calls.hpp"

namespace real_core_sidebar_test {

using tb::app::AppModel;
using tb::app::BrowserViewModel;
using tb::app::Core;
using tb::app::SidebarItem;
using tb::app::SidebarModel;
using tb::app::Vault;

namespace {

// A fresh vault on the core; false when the core has no secrets commands.
bool started() {
    EXPECT_TRUE(Core::start().has_value());
    EXPECT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto probe = tb::testing::waitFor(Core::call("secrets_vaults"));
    return probe || probe.error().raw != "unknown method secrets_vaults";
}

QString idOf(const AppModel& model, const QString& name) {
    for (const Vault& v : model.vaults())
        if (v.name == name) return v.id;
    return {};
}

QStringList rowNames(const SidebarModel& side) {
    QStringList out;
    for (const QVariant& r : side.vaultRows()) out << r.toMap().value("vault").value<Vault>().name;
    return out;
}

}  // namespace

TEST(RealCoreSidebar, ARenameInPlaceRenamesTheVaultInTheCore) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!started()) GTEST_SKIP() << "the core has no secrets commands";
    ASSERT_TRUE(tb::testing::waitFor(Core::call("secrets_vault_create", {{"name", "Work"}})).has_value());

    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    tb::testing::waitFor(model.readItems());
    BrowserViewModel browser;
    browser.setModel(&model);
    SidebarModel side;
    side.setBrowser(&browser);
    const QString work = idOf(model, "Work");
    ASSERT_FALSE(work.isEmpty());

    side.startRename(work);
    EXPECT_EQ(browser.renamingVault(), work);
    side.finishRename(work, QString("  Home\n"));
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return idOf(model, "Home") == work; })) << model.errorText().toStdString();
    EXPECT_TRUE(rowNames(side).contains("Home"));
    EXPECT_FALSE(rowNames(side).contains("Work"));
    const auto listed = tb::testing::waitFor(Core::call("secrets_vaults"));
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(QJsonDocument(listed->toArray()).toJson().contains("\"Home\""));

    // A second vault of that name is refused in the vault texts.
    ASSERT_TRUE(tb::testing::waitFor(Core::call("secrets_vault_create", {{"name", "Trips"}})).has_value());
    tb::testing::waitFor(model.readItems());
    side.finishRename(idOf(model, "Trips"), QString("Home"));
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return model.error().has_value(); }));
    EXPECT_EQ(*model.error(), "That name is already taken.");
    EXPECT_FALSE(idOf(model, "Trips").isEmpty());
    QTest::qWait(200);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreSidebar, TheHeadingsPlusMakesAVaultThatBecomesTheSection) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!started()) GTEST_SKIP() << "the core has no secrets commands";

    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    tb::testing::waitFor(model.readItems());
    BrowserViewModel browser;
    browser.setModel(&model);
    SidebarModel side;
    side.setBrowser(&browser);
    side.newVault();
    ASSERT_TRUE(browser.namingVault());
    browser.setVaultName("Projects");
    browser.createVault();
    ASSERT_TRUE(tb::testing::Harness::settle([&] {
        const QString id = idOf(model, "Projects");
        return !id.isEmpty() && side.current() == "vault:" + id;
    })) << model.errorText().toStdString();
    EXPECT_TRUE(rowNames(side).contains("Projects"));
    QTest::qWait(200);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_sidebar_test
