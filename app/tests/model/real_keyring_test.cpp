// The device vault key and the application model on a real gnome-keyring:
// keyring_test.sh starts one on a private session bus and runs these cases.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "fake_app_activity.hpp"
#include "fake_clipboard.hpp"
#include "fake_key_store.hpp"
#include "key_store.hpp"
#include "keyring_lock.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "settings.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"

namespace real_keyring_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::SecretServiceKeyStore;
using tb::app::Sync;
using tb::app::VaultKey;
using Phase = AppModel::Phase;
using tb::testing::FakePresence;

using tb::testing::lock_keyring;

namespace {

int secret_tool(const QStringList& arguments) {
    QProcess tool;
    tool.start("secret-tool", arguments);
    tool.waitForFinished(10000);
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

}  // namespace

// The key from the keyring makes a vault and, read back, opens it again.
TEST(RealKeyring, TheKeyOpensTheRealCoresVault) {
    if (qEnvironmentVariableIsEmpty("TB_KEYRING_TEST")) GTEST_SKIP() << "runs under keyring_test.sh with gnome-keyring";
    if (tb::testing::ran_in_child_process()) return;
    SecretServiceKeyStore store(VaultKey::service);
    FakePresence presence;
    VaultKey vault_key(store, presence);
    const auto made = tb::testing::waitFor(vault_key.create());
    ASSERT_FALSE(made.error);
    ASSERT_TRUE(Core::start().has_value());
    auto created = tb::testing::waitFor(Core::call("create_vault", {{"vault_key", made.key}}));
    ASSERT_TRUE(created.has_value()) << created.error().message.toStdString();
    ASSERT_TRUE(tb::testing::waitFor(Core::call("lock")).has_value());
    const auto key = tb::testing::waitFor(vault_key.unlock("unlock your Tambrel vault"));
    ASSERT_TRUE(key);
    auto opened = tb::testing::waitFor(Core::call("unlock", {{"vault_key", *key}}));
    EXPECT_TRUE(opened.has_value()) << opened.error().message.toStdString();
    auto status = tb::testing::waitFor(Core::call("status"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->toObject().value("unlocked"), QJsonValue(true));
    tb::testing::waitFor(vault_key.erase());
}

// The application model on the real core: create, lock, unlock, sign in
// on the loopback server, erase.
TEST(RealKeyring, TheModelEndToEnd) {
    if (qEnvironmentVariableIsEmpty("TB_KEYRING_TEST")) GTEST_SKIP() << "runs under keyring_test.sh with gnome-keyring";
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    SecretServiceKeyStore store(VaultKey::service);
    tb::testing::FakePresence presence;
    VaultKey vault_key(store, presence);
    tb::testing::Desk desk;
    AppModel model(desk.platform(vault_key), nullptr);

    tb::testing::waitFor(model.start());
    ASSERT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.phase(), Phase::Onboarding);

    auto kit = tb::testing::waitFor(model.createVault());
    ASSERT_TRUE(kit.has_value()) << kit.error().message.toStdString();
    EXPECT_EQ(kit->code, "");  // no account: no recovery wrap
    EXPECT_TRUE(vault_key.exists());
    tb::testing::waitFor(model.refresh());
    EXPECT_EQ(model.phase(), Phase::Unlocked);
    EXPECT_EQ(model.sync(), Sync::off());
    // A second creation is refused and keeps the key that opens this vault.
    const auto key = tb::testing::waitFor(vault_key.unlock("check"));
    auto again = tb::testing::waitFor(model.createVault());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "a vault already exists");
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("check")), key);

    tb::testing::waitFor(model.lock());
    EXPECT_EQ(model.phase(), Phase::Locked);
    EXPECT_TRUE(model.lockedHere());
    auto status = tb::testing::waitFor(Core::call("status"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->toObject().value("unlocked"), QJsonValue(false));

    EXPECT_TRUE(tb::testing::waitFor(model.unlock()));
    EXPECT_EQ(model.phase(), Phase::Unlocked);
    // Unlocked, the model reads the items. A core without the item commands
    // refuses the vault list: that is the one error, and nothing is loaded.
    const auto vaults = tb::testing::waitFor(Core::call("secrets_vaults"));
    const bool listed = vaults || !vaults.error().raw.value_or("").startsWith("unknown method");
    EXPECT_EQ(model.error(), listed ? std::nullopt : std::optional(vaults.error().message));
    EXPECT_EQ(model.loaded(), listed);

    // Signed in on the loopback server, the status carries the account.
    tb::testing::TestServer server;
    auto login = tb::testing::waitFor(
        Core::call("login_dev", {{"server", QString::fromStdString(server.base())}, {"email", "model@example.com"}}));
    ASSERT_TRUE(login.has_value()) << login.error().message.toStdString();
    tb::testing::waitFor(model.refresh());
    EXPECT_EQ(model.account(), "model@example.com");

    tb::testing::waitFor(model.eraseVault());
    EXPECT_EQ(model.phase(), Phase::Onboarding);
    EXPECT_FALSE(vault_key.exists());
    EXPECT_EQ(model.account(), std::nullopt);
    // The core's "locked" event can reach the model after a lock or the
    // erase, which then locks again on its own: every call it began is
    // answered before the case ends.
    tb::testing::CoreCalls::settle();
}

// Runs last: it leaves the keyring locked.
TEST(RealKeyring, VaultKeyOnGnomeKeyring) {
    if (qEnvironmentVariableIsEmpty("TB_KEYRING_TEST")) GTEST_SKIP() << "runs under keyring_test.sh with gnome-keyring";
    SecretServiceKeyStore store(VaultKey::service);
    FakePresence presence;
    VaultKey vault_key(store, presence);
    const QRegularExpression alphabet("^[A-Za-z0-9_-]{43}$");

    EXPECT_FALSE(vault_key.exists());
    const auto first = tb::testing::waitFor(vault_key.create());
    ASSERT_FALSE(first.error) << first.error->text().toStdString();
    EXPECT_TRUE(alphabet.match(first.key).hasMatch());
    EXPECT_TRUE(vault_key.exists());
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("unlock your Tambrel vault")), first.key);

    const auto second = tb::testing::waitFor(vault_key.create());
    ASSERT_FALSE(second.error);
    EXPECT_NE(second.key, first.key);
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("unlock your Tambrel vault")), second.key);

    presence.answer = false;
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("unlock your Tambrel vault")), std::nullopt);
    presence.answer = true;

    // The key item gone, the marker kept.
    ASSERT_EQ(secret_tool({"clear", "server", VaultKey::service, "user", VaultKey::key_account}), 0);
    EXPECT_TRUE(vault_key.exists());
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("unlock your Tambrel vault")), std::nullopt);

    tb::testing::waitFor(vault_key.erase());
    EXPECT_FALSE(vault_key.exists());
    EXPECT_NE(secret_tool({"lookup", "server", VaultKey::service, "user", VaultKey::marker_account}), 0);

    // Locked: the look-up answers at once; there is no prompter to wait for.
    ASSERT_FALSE(tb::testing::waitFor(vault_key.create()).error);
    ASSERT_EQ(lock_keyring(), "");
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(vault_key.exists());
    EXPECT_LT(timer.elapsed(), 5000);
}

}  // namespace real_keyring_test
