// Opening an existing vault end to end on the real libtambrel and the
// loopback service: the scanner hands over the recovery code another
// folder's vault was made with, and the vault opens here; or the set-up
// code another folder's core offers over the loopback network, which
// allows or refuses. The core starts once per process, so each case runs
// in a process of its own.
#include <QCoroTask>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app_model.hpp"
#include "code_scanner.hpp"
#include "core.hpp"
#include "keyed_vault.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "onboarding.hpp"
#include "paths.hpp"
#include "range_server.hpp"
#include "real_core_calls.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"

namespace real_core_opening_test {

using tb::app::AppModel;
using tb::app::CodeScanner;
using tb::app::Core;
using tb::app::OnboardingViewModel;
using tb::testing::Harness;
using Phase = AppModel::Phase;
using Case = tb::app::OnboardingStep::Case;

using tb::testing::text;

namespace {

QByteArray request(const QString& method, const QJsonObject& params) {
    return QJsonDocument(QJsonObject{{"method", method}, {"params", params}}).toJson(QJsonDocument::Compact) + '\n';
}

// A core on a folder of its own that signs in, makes the account's vault
// and answers line by line.
struct OtherDevice {
    tb::testing::TempDir dir;
    QProcess run;
    explicit OtherDevice(const QJsonObject& login) {
        run.start(text(tb::testing::build_dir() + "/bin/tbscript"), {"--dir", text((dir.path() / "data").string())});
        EXPECT_TRUE(run.waitForStarted(10000));
        post("login_dev", login);
        post("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}, {"device_name", "A"}});
    }
    ~OtherDevice() {
        run.closeWriteChannel();
        if (!run.waitForFinished(30000)) run.kill();
    }
    QJsonObject send(const QString& method, const QJsonObject& params = {}) {
        run.write(request(method, params));
        return next();
    }
    void post(const QString& method, const QJsonObject& params = {}) { run.write(request(method, params)); }
    // The next reply; an empty object when the run has ended without one.
    // Waits while the test's own tasks run on.
    QJsonObject next() {
        const tb::testing::Deadline deadline("a reply from the other device's tbscript");
        while (!run.canReadLine() && run.state() != QProcess::NotRunning) {
            run.waitForReadyRead(20);
            QCoreApplication::processEvents();
        }
        if (!run.canReadLine()) return {};
        return QJsonDocument::fromJson(run.readLine()).object();
    }
};

// This computer: signed in to the account, no vault, the onboarding on its
// open page.
struct ThisDevice {
    tb::testing::KeyedDesk desk;
    AppModel model{desk.platform(), nullptr};
    tb::testing::RangeServer range;
    std::unique_ptr<tb::testing::Scene> scene;
    OnboardingViewModel* vm = nullptr;

    explicit ThisDevice(const QJsonObject& login) {
        EXPECT_TRUE(Core::start().has_value());
        auto signed_in = tb::testing::waitFor(Core::call("login_dev", login));
        EXPECT_TRUE(signed_in.has_value()) << signed_in.error().message.toStdString();
        model.setLeakService(text(range.base()));
        tb::testing::waitFor(model.refresh());
        EXPECT_EQ(model.phase(), Phase::Onboarding);
        scene = std::make_unique<tb::testing::Scene>(
            "OnboardingView { objectName: \"onboardingView\"; anchors.fill: parent; model: appModel }",
            QSize(640, 720), QVariantMap{{"appModel", QVariant::fromValue<QObject*>(&model)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        vm = scene->window->findChild<OnboardingViewModel*>();
        EXPECT_TRUE(Harness::settle([&] { return vm->step().kind == Case::Open; }));
    }
    CodeScanner* scan(OnboardingViewModel::ScanTarget target) {
        vm->goScan(target);
        scene->settle();
        auto* page = tb::testing::find_item(*scene->window, "onboardingView")->property("page").value<QQuickItem*>();
        return page ? page->findChild<CodeScanner*>() : nullptr;
    }
};

// The other device offers its vault, this one scans the code and both
// show the same confirmation; then the other device answers.
void joinAndAnswer(bool allow) {
    tb::testing::CoreCalls::count();
    tb::testing::TestServer service;
    const QJsonObject login{{"server", text(service.base())}, {"email", "cy@example.com"}};
    OtherDevice other(login);
    ASSERT_TRUE(other.next().contains("ok"));
    ASSERT_TRUE(other.next().contains("ok"));
    const QJsonObject offered = other.send("setup_offer_start", {{"host", "127.0.0.1"}});
    const QString code = offered.value("ok").toObject().value("code").toString();
    ASSERT_TRUE(code.startsWith("tbjoin1:")) << QJsonDocument(offered).toJson().toStdString();
    other.post("setup_offer_wait");

    ThisDevice here(login);
    CodeScanner* scanner = here.scan(OnboardingViewModel::ScanDevice);
    ASSERT_TRUE(scanner);
    scanner->deliver(code);
    const QJsonObject arrived = other.next();
    ASSERT_TRUE(Harness::settle([&] { return here.vm->step().kind == Case::Joining; }))
        << here.vm->problemText().toStdString();
    const QString confirmation = arrived.value("ok").toObject().value("confirmation").toString();
    EXPECT_EQ(confirmation.size(), 20) << QJsonDocument(arrived).toJson().toStdString();
    EXPECT_EQ(here.vm->joiningCode(), confirmation);
    other.post("setup_offer_answer", {{"allow", allow}});
    if (allow) {
        ASSERT_TRUE(Harness::settle([&] { return here.model.phase() == Phase::Unlocked; }))
            << here.vm->problemText().toStdString();
    } else {
        ASSERT_TRUE(Harness::settle([&] { return here.vm->step().kind == Case::Open; }));
        EXPECT_EQ(here.vm->problemText(), "The other device didn't allow it.");
        EXPECT_EQ(here.model.phase(), Phase::Onboarding);
    }
    EXPECT_TRUE(other.next().contains("ok"));
    tb::testing::CoreCalls::settle();
}

}  // namespace

TEST(RealCoreOpening, TheScannedRecoveryCodeOfAnotherFoldersVaultOpensItHere) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer service;
    const QJsonObject login{{"server", text(service.base())}, {"email", "bea@example.com"}};
    // Another folder makes the account's vault and its recovery code.
    QString recoveryCode;
    tb::testing::TempDir elsewhere;
    const auto made = tb::testing::tbscript(elsewhere, {
            tb::testing::tbscript_request("login_dev", login),
            tb::testing::tbscript_request("create_vault",
                                          {{"vault_key", QString(43, QLatin1Char('A'))}, {"device_name", "A"}})});
    ASSERT_EQ(made.size(), 2);
    recoveryCode = made[1].value("ok").toObject().value("recovery_code").toString();
    ASSERT_TRUE(recoveryCode.startsWith("TBR1-")) << QJsonDocument(made[1]).toJson().toStdString();

    // Here: signed in, no vault.
    ASSERT_TRUE(Core::start().has_value());
    auto signed_in = tb::testing::waitFor(Core::call("login_dev", login));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message.toStdString();
    tb::testing::KeyedDesk desk;
    AppModel model(desk.platform(), nullptr);
    tb::testing::RangeServer range;
    model.setLeakService(text(range.base()));
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), Phase::Onboarding);

    tb::testing::Scene scene("OnboardingView { objectName: \"onboardingView\"; anchors.fill: parent; model: appModel }",
                             {640, 720}, {{"appModel", QVariant::fromValue<QObject*>(&model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto* vm = scene.window->findChild<OnboardingViewModel*>();
    ASSERT_TRUE(Harness::settle([&] { return vm->step().kind == Case::Open; }));
    vm->goScan(OnboardingViewModel::ScanKit);
    // The scan page replaces the open page once the view has moved.
    CodeScanner* scanner = nullptr;
    ASSERT_TRUE(Harness::settle([&] {
        auto* page = tb::testing::find_item(*scene.window, "onboardingView")->property("page").value<QQuickItem*>();
        scanner = page ? page->findChild<CodeScanner*>() : nullptr;
        return scanner != nullptr;
    }));
    scanner->deliver(recoveryCode);
    ASSERT_TRUE(Harness::settle([&] { return model.phase() == Phase::Unlocked; })) << vm->problemText().toStdString();
    EXPECT_EQ(vm->problemText(), "");
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreOpening, AnotherDeviceThatAllowsSendsItsVaultOverTheLoopbackNetwork) {
    if (tb::testing::ran_in_child_process()) return;
    joinAndAnswer(true);
}

TEST(RealCoreOpening, AnotherDeviceThatRefusesLeavesTheOpenPageWithItsText) {
    if (tb::testing::ran_in_child_process()) return;
    joinAndAnswer(false);
}

}  // namespace real_core_opening_test
