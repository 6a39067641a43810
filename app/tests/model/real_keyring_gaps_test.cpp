// The device vault key where the desktop's keyring falls short, on a real
// gnome-keyring that keyring_test.sh starts: one restarted under the
// program (RealKeyringRestart, on the unlocked login keyring), and one with
// no login keyring and no prompter to make one (BareKeyring, "bare").
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "deadline.hpp"
#include "fake_key_store.hpp"
#include "key_store.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"

namespace real_keyring_gaps_test {

using tb::app::AppModel;
using tb::app::SecretServiceKeyStore;
using tb::app::VaultKey;
using tb::testing::FakePresence;

namespace {

constexpr char secrets_name[] = "org.freedesktop.secrets";

QString secrets_owner() {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "GetNameOwner");
    call << QString::fromLatin1(secrets_name);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

// A new daemon takes the bus name over from the running one, on the same
// login keyring and its password; the old one ends.
::testing::AssertionResult restart_keyring() {
    const QString before = secrets_owner();
    if (before.isEmpty()) return ::testing::AssertionFailure() << "no Secret Service on the bus";
    const bool started = QProcess::startDetached(
        "sh", {"-c", "printf 'test password' | gnome-keyring-daemon --replace --unlock --components=secrets "
                     "--foreground >/dev/null 2>&1 &"});
    if (!started) return ::testing::AssertionFailure() << "gnome-keyring-daemon did not start";
    QString after;
    tb::testing::within("the new keyring daemon to own the bus name", [&] {
        for (after = secrets_owner(); after.isEmpty() || after == before; after = secrets_owner())
            QThread::msleep(100);
    });
    if (after.isEmpty() || after == before) return ::testing::AssertionFailure() << "the keyring did not restart";
    return ::testing::AssertionSuccess();
}

}  // namespace

// libsecret keeps its session with the service it first met; after a
// restart the service no longer knows it, and a read or write on it was
// refused until the program restarted.
TEST(RealKeyringRestart, ReadsAndWritesGoOnAfterTheServiceRestarts) {
    if (qEnvironmentVariableIsEmpty("TB_KEYRING_TEST")) GTEST_SKIP() << "runs under keyring_test.sh with gnome-keyring";
    SecretServiceKeyStore store(VaultKey::service);
    FakePresence presence;
    VaultKey vault_key(store, presence);
    const auto first = tb::testing::waitFor(vault_key.create());
    ASSERT_FALSE(first.error) << first.error->text().toStdString();

    ASSERT_TRUE(restart_keyring());
    const auto second = tb::testing::waitFor(vault_key.create());
    ASSERT_FALSE(second.error) << second.error->text().toStdString();

    ASSERT_TRUE(restart_keyring());
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("unlock your Tambrel vault")), second.key);
    tb::testing::waitFor(vault_key.erase());
    EXPECT_FALSE(vault_key.exists());
}

// Set Up on a Secret Service without a login keyring: libsecret asks the
// service to make one, which cannot prompt here, and the model's error says
// in plain words what is missing instead of the service's object path.
TEST(BareKeyring, SetUpSaysTheKeyringIsMissing) {
    if (qEnvironmentVariable("TB_KEYRING_TEST") != "bare")
        GTEST_SKIP() << "runs under keyring_test.sh with a gnome-keyring without a login keyring";
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    SecretServiceKeyStore store(VaultKey::service);
    FakePresence presence;
    VaultKey vault_key(store, presence);
    tb::testing::Desk desk;
    AppModel model(desk.platform(vault_key), nullptr);
    tb::testing::waitFor(model.start());
    ASSERT_EQ(model.error(), std::nullopt);
    ASSERT_EQ(model.phase(), AppModel::Phase::Onboarding);

    const auto kit = tb::testing::waitFor(model.createVault());
    ASSERT_FALSE(kit.has_value()) << "a vault was made with no keyring to keep its key";
    const QString text = kit.error().message;
    EXPECT_TRUE(text.startsWith("Tambrel keeps this computer's key in your desktop keyring, and this session has no "
                                "default keyring"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("/org/freedesktop")) << text.toStdString();
    EXPECT_FALSE(vault_key.exists());
    EXPECT_EQ(model.phase(), AppModel::Phase::Onboarding);
    tb::testing::CoreCalls::settle();
}

}  // namespace real_keyring_gaps_test
