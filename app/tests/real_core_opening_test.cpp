// Opening an existing vault end to end on the real libtambrel and the
// loopback service: the scanner hands over the recovery code another
// folder's vault was made with, and the vault opens here. The core starts
// once per process, so the case runs in a process of its own.
#include <QCoroTask>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "code_scanner.hpp"
#include "core.hpp"
#include "keyed_vault.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "onboarding.hpp"
#include "paths.hpp"
#include "range_server.hpp"
#include "settings_window.hpp"
#include "test_server.hpp"

using tb::app::AppModel;
using tb::app::CodeScanner;
using tb::app::Core;
using tb::app::OnboardingViewModel;
using tb::testing::Harness;
using Phase = AppModel::Phase;
using Case = tb::app::OnboardingStep::Case;

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TEST(RealCoreOpening, TheScannedRecoveryCodeOfAnotherFoldersVaultOpensItHere) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer service;
    // Used for both sign-ins, in the other process and in this one, so that both reach the same
    // account on the service.
    const QJsonObject login{{"server", text(service.base())}, {"email", "bea@example.com"}};
    // Another folder makes the account's vault and its recovery code.
    QString recoveryCode;
    tb::testing::TempDir elsewhere;
    {
        // The other vault is made by a separate program with its own data folder, since this
        // process can start only one core.
        QProcess run;
        run.start(text(tb::testing::build_dir() + "/bin/tbscript"),
                  {"--dir", text((elsewhere.path() / "data").string())});
        ASSERT_TRUE(run.waitForStarted(10000));
        // One request to a line: the compact form has no line breaks of its own.
        const auto request = [](const QString& method, const QJsonObject& params) {
            return QJsonDocument(QJsonObject{{"method", method}, {"params", params}}).toJson(QJsonDocument::Compact);
        };
        // Signing in comes first, because a vault made without an account gets a null recovery
        // code.
        run.write(request("login_dev", login) + '\n' +
                  request("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}, {"device_name", "A"}}) + '\n');
        // Ends the program's input, which tells it that no more requests follow; the wait below
        // relies on it exiting.
        run.closeWriteChannel();
        ASSERT_TRUE(run.waitForFinished(60000));
        // Without trimmed() the last line break would add an empty third element. Answers come in
        // the order of the requests, so lines[1] belongs to create_vault.
        const auto lines = run.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2);
        recoveryCode =
            QJsonDocument::fromJson(lines[1]).object().value("ok").toObject().value("recovery_code").toString();
        // A failed command or a null code reads as an empty string and stops the case here, with
        // the whole answer shown.
        ASSERT_TRUE(recoveryCode.startsWith("TBR1-")) << lines[1].toStdString();
    }

    // Here: signed in, no vault.
    ASSERT_TRUE(Core::start().has_value());
    auto signed_in = QCoro::waitFor(Core::call("login_dev", login));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message.toStdString();
    // Declared before the model, which uses its platform, and so destroyed after it.
    tb::testing::KeyedDesk desk;
    AppModel model(desk.platform(), nullptr);
    tb::testing::RangeServer range;
    // Set before the first refresh, so the model has the local server's address from the start.
    model.setLeakService(text(range.base()));
    QCoro::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), Phase::Onboarding);

    tb::testing::Scene scene("OnboardingView { objectName: \"onboardingView\"; anchors.fill: parent; model: appModel }",
                             {640, 720}, {{"appModel", QVariant::fromValue<QObject*>(&model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto* vm = scene.window->findChild<OnboardingViewModel*>();
    // The step changes only once the event loop has run. Open is the step for an account that
    // already has a vault.
    ASSERT_TRUE(Harness::settle([&] { return vm->step().kind == Case::Open; }));
    vm->goScan(OnboardingViewModel::ScanKit);
    scene.settle();
    // Looked up after goScan and settle, because the scanner belongs to the page shown at that
    // moment.
    auto* page = tb::testing::find_item(*scene.window, "onboardingView")->property("page").value<QQuickItem*>();
    ASSERT_TRUE(page);
    auto* scanner = page->findChild<CodeScanner*>();
    ASSERT_TRUE(scanner);
    // Hands the text over as a finished scan, so no camera or picture is needed.
    scanner->deliver(recoveryCode);
    // Opening goes on in the background after deliver returns, so the phase is awaited; on a
    // timeout the message shows the problem the user would see.
    ASSERT_TRUE(Harness::settle([&] { return model.phase() == Phase::Unlocked; })) << vm->problemText().toStdString();
    EXPECT_EQ(vm->problemText(), "");
    // Keeps the event loop running a little longer, so that work begun by the unlock can proceed
    // before the scene, model and servers are destroyed.
    QTest::qWait(300);
}
