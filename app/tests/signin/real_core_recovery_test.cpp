// Recovery codes end to end on the real libtambrel and the loopback
// service: a vault made by tbscript in its own folder, the entry screen's
// live verdicts from the core, the code opening the vault here, a new code
// from the settings section, and the old code refused in a third folder.
// The core starts once per process, so the case runs in a process of its
// own.
#include <QCoroTask>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "paths.hpp"
#include "range_server.hpp"
#include "real_core_calls.hpp"
#include "recovery_entry.hpp"
#include "recovery_settings.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace real_core_recovery_test {

using tb::testing::tbscript;
using tb::testing::tbscript_request;

using tb::app::AppModel;
using tb::app::Core;
using tb::testing::Harness;
using Phase = AppModel::Phase;

using tb::testing::text;
using tb::testing::key_a;

namespace {

}  // namespace

TEST(RealCoreRecovery, VerdictsOpeningReplacingAndTheOldCodeRefused) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer server;
    const QJsonObject login{{"server", text(server.base())}, {"email", "ann@example.com"}};

    // Folder A: a vault with its recovery code.
    tb::testing::TempDir a;
    const auto made = tbscript(a, {
            tbscript_request("login_dev", login),
            tbscript_request("create_vault", {{"vault_key", key_a}, {"device_name", "A"}})});
    ASSERT_EQ(made.size(), 2);
    ASSERT_TRUE(made[0].contains("ok")) << QJsonDocument(made[0]).toJson().toStdString();
    const QString code = made[1].value("ok").toObject().value("recovery_code").toString();
    ASSERT_TRUE(code.startsWith("TBR1-")) << QJsonDocument(made[1]).toJson().toStdString();
    const QString body = code.mid(5);

    // Here: signed in, no vault yet.
    ASSERT_TRUE(Core::start().has_value());
    auto signed_in = tb::testing::waitFor(Core::call("login_dev", login));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message.toStdString();
    tb::testing::Desk desk;
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey key{store, presence};
    AppModel model(desk.platform(key), nullptr);
    tb::testing::RangeServer range;
    model.setLeakService(text(range.base()));
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), Phase::Onboarding);

    {
        tb::testing::Scene scene("RecoveryCodeEntry { anchors.fill: parent; model: appModel }", {640, 560},
                                 {{"appModel", QVariant::fromValue<QObject*>(&model)}});
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        auto* field = tb::testing::find_item(*scene.window, "codeField");
        auto* entry = scene.window->findChild<tb::app::RecoveryEntryModel*>();
        ASSERT_TRUE(field && entry);
        // Group 2 with its first character swapped for another of the code:
        // one the group's check character catches (it lets one in 32 pass).
        QString typo = body;
        const QChar first = typo[7];
        for (QChar c : body) {
            if (c == first || c == '-') continue;
            typo[7] = c;
            const QJsonValue verdict = tb::testing::call("recovery_code_check", {{"recovery_code", "TBR1-" + typo.left(13)}});
            if (verdict.toObject().value("problem").toString() == "group") break;
        }
        field->setProperty("text", typo.left(13));
        const QString group_message =
            QString("Group 2 (%1) doesn't match. Check it against your Emergency Kit.").arg(typo.mid(7, 6));
        ASSERT_TRUE(Harness::settle([&] { return entry->messageText() == group_message; }))
            << entry->messageText().toStdString();
        field->setProperty("text", body);
        ASSERT_TRUE(Harness::settle([&] { return entry->complete(); })) << entry->messageText().toStdString();
        tb::testing::waitFor(entry->submit());
        EXPECT_EQ(entry->problemText(), "");
        ASSERT_EQ(model.phase(), Phase::Unlocked);
    }

    // A new code from the settings section.
    QString replaced_by;
    {
        tb::testing::Scene scene("RecoverySettingsSection { width: parent.width; model: appModel }", {600, 560},
                                 {{"appModel", QVariant::fromValue<QObject*>(&model)}});
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        auto* section = scene.window->findChild<tb::app::RecoverySettingsModel*>();
        ASSERT_TRUE(section);
        scene.click(tb::testing::find_item(*scene.window, "replace"));
        ASSERT_TRUE(Harness::settle([&] { return section->asking(); }));
        // A click while the dialog still moves in misses the button.
        auto* confirm = scene.window->findChild<QObject*>("confirmReplace");
        ASSERT_TRUE(confirm);
        ASSERT_TRUE(Harness::settle([&] { return confirm->property("opened").toBool(); }));
        scene.click(tb::testing::find_item(*scene.window, "replaceConfirmed"));
        ASSERT_TRUE(Harness::settle([&] { return section->hasKit() || model.error(); }))
            << model.errorText().toStdString();
        replaced_by = section->kitValue().code;
        EXPECT_TRUE(child_named<QObject*>(scene.window, "codeSheet")->property("visible").toBool());
    }
    EXPECT_TRUE(replaced_by.startsWith("TBR1-")) << replaced_by.toStdString();
    EXPECT_NE(replaced_by, code);
    EXPECT_EQ(presence.reasons.last(), "make a new recovery code");

    // Folder C: the old code no longer opens the vault.
    tb::testing::TempDir c;
    const auto refused = tbscript(c, {
            tbscript_request("login_dev", login),
            tbscript_request("open_with_recovery_code",
                             {{"recovery_code", code}, {"vault_key", key_a}, {"device_name", "C"}})});
    ASSERT_EQ(refused.size(), 2);
    const QString error = refused[1].value("error").toString();
    EXPECT_TRUE(error.startsWith("that recovery code has been replaced by a newer one; use the newest Emergency Kit: "))
        << error.toStdString();
    EXPECT_GT(error.size(), QString("that recovery code has been replaced by a newer one; use the newest Emergency Kit: ").size());
    // The newer one does.
    tb::testing::TempDir d;
    const auto opened = tbscript(d, {
            tbscript_request("login_dev", login),
            tbscript_request("open_with_recovery_code",
                             {{"recovery_code", replaced_by}, {"vault_key", key_a}, {"device_name", "D"}})});
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[1].contains("ok")) << QJsonDocument(opened[1]).toJson().toStdString();
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_recovery_test
