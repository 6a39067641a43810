// The gateway and the model on the real libtambrel. The core starts once
// per process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "qt_testing.hpp"
#include "screenshot.hpp"

using tb::app::AppModel;
using tb::app::Core;

namespace {

// Unpadded base64url of 32 bytes.
const QString key_a = QString(43, QLatin1Char('A'));
// Differs from key_a but is equally well formed. 43 characters hold 258 bits and 32 bytes need
// 256, so the last character's two low bits must be zero: A meets that, B would not.
const QString key_b = QString(42, QLatin1Char('B')) + QLatin1Char('A');

// If the call fails the object is empty, and a lookup in it gives an undefined value. That equals
// neither true nor false, so comparing with QJsonValue(false) fails, where toBool() would have
// passed.
QJsonObject status() {
    auto reply = QCoro::waitFor(Core::call("status"));
    EXPECT_TRUE(reply.has_value()) << reply.error().message.toStdString();
    return reply.value_or(QJsonValue()).toObject();
}

}  // namespace

TEST(RealCore, AFreshFolderHasNoVault) {
    if (tb::testing::ran_in_child_process()) return;
    ASSERT_TRUE(Core::start().has_value());
    auto s = status();
    EXPECT_EQ(s.value("has_vault"), QJsonValue(false));
    EXPECT_EQ(s.value("unlocked"), QJsonValue(false));
}

TEST(RealCore, AVaultWithoutAccountHasNoRecoveryCode) {
    if (tb::testing::ran_in_child_process()) return;
    ASSERT_TRUE(Core::start().has_value());
    auto created = QCoro::waitFor(Core::call("create_vault", {{"vault_key", key_a}, {"device_name", "test"}}));
    ASSERT_TRUE(created.has_value()) << created.error().message.toStdString();
    // Compares the whole answer: the key must be present with an explicit null, and nothing may
    // stand beside it.
    EXPECT_EQ(*created, QJsonValue(QJsonObject{{"recovery_code", QJsonValue::Null}}));
    EXPECT_EQ(status().value("unlocked"), QJsonValue(true));
}

TEST(RealCore, AnotherKeyDoesNotUnlock) {
    if (tb::testing::ran_in_child_process()) return;
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(QCoro::waitFor(Core::call("create_vault", {{"vault_key", key_a}})).has_value());
    // A new vault is left unlocked, so it is locked first; otherwise the wrong key would not be
    // put to the test.
    ASSERT_TRUE(QCoro::waitFor(Core::call("lock")).has_value());
    auto wrong = QCoro::waitFor(Core::call("unlock", {{"vault_key", key_b}}));
    ASSERT_FALSE(wrong.has_value());
    // Only the beginning is fixed; the core may add details after it.
    EXPECT_TRUE(wrong.error().raw.value_or("").startsWith("wrong key")) << wrong.error().raw.value_or("").toStdString();
    EXPECT_EQ(wrong.error().code, "error");
    // The failed attempt must leave the vault locked.
    EXPECT_EQ(status().value("unlocked"), QJsonValue(false));
    // The right key still does.
    EXPECT_TRUE(QCoro::waitFor(Core::call("unlock", {{"vault_key", key_a}})).has_value());
}

TEST(RealCore, AnUnknownCommandIsAnError) {
    if (tb::testing::ran_in_child_process()) return;
    ASSERT_TRUE(Core::start().has_value());
    auto reply = QCoro::waitFor(Core::call("no_such_command"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, "error");
    // The code is the general "error", so the raw text alone tells an unknown command apart. Other
    // tests compare it exactly to detect a core without the secrets commands.
    EXPECT_EQ(reply.error().raw, "unknown method no_such_command");
}

// The root view in each phase the core can be in, from one core.
TEST(RealCoreScreens, Foundation) {
    if (tb::testing::ran_in_child_process()) return;
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Tambrel/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Tambrel");
    EXPECT_EQ(window->minimumSize(), QSize(960, 540));
    const QSize size(1100, 700);
    auto& model = AppModel::shared();
    // Reads the phase from the view rather than the model, so each step checks that the change
    // reached the screen. The view is recognised by having a "settled" property; -1 means no item
    // has one.
    auto shown = [&] {
        for (auto* item : window->findChildren<QQuickItem*>())
            if (item->property("settled").isValid()) return item->property("phase").toInt();
        return -1;
    };
    // Checked before model.start(), while the core is not yet running.
    EXPECT_EQ(shown(), int(AppModel::Phase::Starting));
    // shoot returns an empty string on success, so a failure shows its text.
    EXPECT_EQ(tb::testing::shoot(*window, "foundation", "starting", size), "");
    // Starts the core too: the direct calls below depend on it, and this case never calls
    // Core::start() itself.
    QCoro::waitFor(model.start());
    EXPECT_EQ(model.phase(), AppModel::Phase::Onboarding);
    EXPECT_EQ(shown(), int(AppModel::Phase::Onboarding));
    EXPECT_EQ(tb::testing::shoot(*window, "foundation", "onboarding", size), "");
    // Goes straight to the core, past the model, so the refresh that follows is what brings the
    // model and the view to the new phase. The lock below works the same way.
    ASSERT_TRUE(QCoro::waitFor(Core::call("create_vault", {{"vault_key", key_a}})).has_value());
    QCoro::waitFor(model.refresh());
    EXPECT_EQ(model.phase(), AppModel::Phase::Unlocked);
    EXPECT_EQ(shown(), int(AppModel::Phase::Unlocked));
    EXPECT_EQ(tb::testing::shoot(*window, "foundation", "unlocked", size), "");
    ASSERT_TRUE(QCoro::waitFor(Core::call("lock")).has_value());
    QCoro::waitFor(model.refresh());
    EXPECT_EQ(model.phase(), AppModel::Phase::Locked);
    EXPECT_EQ(shown(), int(AppModel::Phase::Locked));
    EXPECT_EQ(tb::testing::shoot(*window, "foundation", "locked", size), "");
}
