// The gateway and the model on the real libtambrel. The core starts once
// per process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "app_id.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "main_window.hpp"
#include "model_harness.hpp"
#include "paths.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"

namespace real_core_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::Scenes;

using tb::testing::key_a;

namespace {

// Unpadded base64url of 32 bytes.
const QString key_b = QString(42, QLatin1Char('B')) + QLatin1Char('A');

QJsonObject status() {
    auto reply = tb::testing::waitFor(Core::call("status"));
    EXPECT_TRUE(reply.has_value()) << reply.error().message.toStdString();
    return reply.value_or(QJsonValue()).toObject();
}

}  // namespace

TEST(RealCore, AFreshFolderHasNoVault) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    auto s = status();
    EXPECT_EQ(s.value("has_vault"), QJsonValue(false));
    EXPECT_EQ(s.value("unlocked"), QJsonValue(false));
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCore, AVaultWithoutAccountHasNoRecoveryCode) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    auto created = tb::testing::waitFor(Core::call("create_vault", {{"vault_key", key_a}, {"device_name", "test"}}));
    ASSERT_TRUE(created.has_value()) << created.error().message.toStdString();
    EXPECT_EQ(*created, QJsonValue(QJsonObject{{"recovery_code", QJsonValue::Null}}));
    EXPECT_EQ(status().value("unlocked"), QJsonValue(true));
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCore, AnotherKeyDoesNotUnlock) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(tb::testing::waitFor(Core::call("create_vault", {{"vault_key", key_a}})).has_value());
    ASSERT_TRUE(tb::testing::waitFor(Core::call("lock")).has_value());
    auto wrong = tb::testing::waitFor(Core::call("unlock", {{"vault_key", key_b}}));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_TRUE(wrong.error().raw.value_or("").startsWith("wrong key")) << wrong.error().raw.value_or("").toStdString();
    EXPECT_EQ(wrong.error().code, "error");
    EXPECT_EQ(status().value("unlocked"), QJsonValue(false));
    // The right key still does.
    EXPECT_TRUE(tb::testing::waitFor(Core::call("unlock", {{"vault_key", key_a}})).has_value());
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCore, AnUnknownCommandIsAnError) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    auto reply = tb::testing::waitFor(Core::call("no_such_command"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, "error");
    EXPECT_EQ(reply.error().raw, "unknown method no_such_command");
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

// The program's main window on the real core: a fresh data folder starts
// in onboarding, one that holds a vault made by tbcall starts locked.
static void start_shell(const char* state, AppModel::Phase want) {
    QQmlEngine engine;
    auto& model = AppModel::shared();
    Scenes scenes(engine, model);
    scenes.openMain();
    QQuickWindow* window = scenes.main();
    ASSERT_TRUE(window);
    tb::testing::waitFor(model.start());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.phase(), want);
    ASSERT_TRUE(tb::testing::Harness::settle([&] {
        auto* root = window->property("rootView").value<QQuickItem*>();
        return root->property("settled").toBool() && root->property("phase").toInt() == int(want);
    }));
    EXPECT_EQ(tb::testing::shoot(*window, "real_shell", state, QSize(1100, 700)), "");
}

TEST(RealCoreShell, AFreshFolderStartsInOnboarding) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    start_shell("onboarding", AppModel::Phase::Onboarding);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreShell, AFolderWithAVaultStartsLocked) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    QProcess tbcall;
    tbcall.start(QString::fromStdString(tb::testing::build_dir() + "/bin/tbcall"),
                 {"--dir", tb::app::data_dir(), "create_vault", QString(R"({"vault_key":"%1"})").arg(key_a)});
    ASSERT_TRUE(tbcall.waitForFinished(60000));
    ASSERT_EQ(tbcall.exitCode(), 0) << tbcall.readAll().toStdString();
    start_shell("locked", AppModel::Phase::Locked);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_test
