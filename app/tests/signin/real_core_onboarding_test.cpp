// The onboarding end to end on the real libtambrel, the loopback service
// and its web sign-in server, on a fresh data folder: signing in, making a
// vault and leaving the kit step; and starting over for an account whose
// vault is elsewhere. The core starts once per process, so each case runs
// in a process of its own.
#include <QCoroTask>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "keyed_vault.hpp"
#include "kit_scene.hpp"
#include "mailed_signin.hpp"
#include "model_harness.hpp"
#include "onboarding.hpp"
#include "paths.hpp"
#include "range_server.hpp"
#include "real_core_calls.hpp"
#include "settings_window.hpp"
#include "sign_in_form.hpp"
#include "task_wait.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"
#include "web_signin_server.hpp"

namespace real_core_onboarding_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::OnboardingViewModel;
using tb::testing::Harness;
using Phase = AppModel::Phase;
using Case = tb::app::OnboardingStep::Case;

using tb::testing::text;

namespace {

// The onboarding view over the model, and the way to its buttons.
struct Onboarding {
    tb::testing::Scene scene;
    explicit Onboarding(AppModel& model)
        : scene("OnboardingView { objectName: \"onboardingView\"; anchors.fill: parent; model: appModel }", {640, 640},
                {{"appModel", QVariant::fromValue<QObject*>(&model)}}) {}
    OnboardingViewModel* vm() const { return scene.window->findChild<OnboardingViewModel*>(); }
    QQuickItem* item(const QString& name) {
        scene.settle();
        auto* page = tb::testing::find_item(*scene.window, "onboardingView")->property("page").value<QQuickItem*>();
        const auto found = page ? tb::testing::Scene::all(page, name) : QList<QQuickItem*>();
        return found.isEmpty() ? nullptr : found.first();
    }
    bool click(const QString& name) {
        QQuickItem* target = item(name);
        if (!target) return false;
        scene.click(target);
        return true;
    }
};

}  // namespace

TEST(RealCoreOnboarding, AnEmailSignInCreatesTheVaultAndNotNowOpensIt) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::MailedSignIn mailed;
    tb::testing::TestServer& service = mailed.service;
    ASSERT_TRUE(Core::start().has_value());
    tb::testing::KeyedDesk desk;
    AppModel model(desk.platform(), nullptr);
    tb::testing::RangeServer range;
    model.setLeakService(text(range.base()));
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), Phase::Onboarding);
    tb::app::Account& account = model.accountModel();
    account.setServer(text(service.base()));

    Onboarding view(model);
    ASSERT_TRUE(view.scene.window) << view.scene.error.toStdString();
    // Nobody is signed in: the first showing keeps the welcome page.
    QTest::qWait(300);
    EXPECT_EQ(view.vm()->step().kind, Case::Welcome);
    EXPECT_EQ(view.vm()->problemText(), "");

    // The sign-in form's two steps: the address sends a code, and the
    // mailed code, once whole, signs in and moves the page on.
    QQuickItem* form = view.item("signInForm");
    ASSERT_TRUE(form);
    auto* fields = form->property("form").value<QObject*>();
    ASSERT_TRUE(fields);
    fields->setProperty("email", "ann@example.com");
    QMetaObject::invokeMethod(fields, "send");
    ASSERT_TRUE(Harness::settle([&] {
        return fields->property("step").value<tb::app::SignInFormModel::Step>() == tb::app::SignInFormModel::Step::Code;
    })) << account.problemText().toStdString();
    EXPECT_EQ(view.vm()->step().kind, Case::Welcome);
    fields->setProperty("code", tb::testing::MailedSignIn::code);
    ASSERT_TRUE(Harness::settle([&] { return view.vm()->step().kind == Case::Create; }))
        << account.problemText().toStdString();
    ASSERT_EQ(account.problem(), std::nullopt) << account.problemText().toStdString();

    ASSERT_TRUE(view.click("makeVault"));
    ASSERT_TRUE(Harness::settle([&] {
        return view.vm()->step().kind == Case::SaveKit || !view.vm()->problemText().isEmpty();
    })) << view.vm()->problemText().toStdString();
    ASSERT_EQ(view.vm()->step().kind, Case::SaveKit) << view.vm()->problemText().toStdString();
    EXPECT_TRUE(view.vm()->kit().code.startsWith("TBR1-"));

    ASSERT_TRUE(view.click("notNow"));
    ASSERT_TRUE(Harness::settle([&] { return model.phase() == Phase::Unlocked; }));
    auto status = tb::testing::waitFor(Core::call("status"));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->toObject().value("unlocked").toBool());
    EXPECT_EQ(status->toObject().value("account").toObject().value("email"), "ann@example.com");
    // The server holds the account's recovery wrap.
    bool wrapped = false;
    for (const auto& r : service.requests()) wrapped |= r.method == "PUT" && r.target == "/v1/key-wraps/recovery";
    EXPECT_TRUE(wrapped);
    auto keys = tb::testing::waitFor(Core::call("account_keys"));
    ASSERT_TRUE(keys.has_value()) << keys.error().message.toStdString();
    EXPECT_TRUE(keys->toObject().value("has_vault").toBool());
    EXPECT_TRUE(keys->toObject().value("recovery_code").toBool());
    // The refreshes' own loads and leak checks end first.
    QTest::qWait(300);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreOnboarding, AnAccountWithAVaultElsewhereCanStartOver) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer service;
    const QJsonObject login{{"server", text(service.base())}, {"email", "ann@example.com"}};
    // Another folder holds the account's vault.
    tb::testing::TempDir elsewhere;
    const auto made = tb::testing::tbscript(elsewhere, {
            tb::testing::tbscript_request("login_dev", login),
            tb::testing::tbscript_request("create_vault",
                                          {{"vault_key", QString(43, QLatin1Char('A'))}, {"device_name", "A"}})});
    ASSERT_EQ(made.size(), 2);
    ASSERT_TRUE(made[1].contains("ok")) << QJsonDocument(made[1]).toJson().toStdString();
    ASSERT_TRUE(service.identity_of("u-ann@example.com").has_value());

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

    Onboarding view(model);
    ASSERT_TRUE(view.scene.window) << view.scene.error.toStdString();
    ASSERT_TRUE(Harness::settle([&] { return view.vm()->step().kind == Case::Open; }));
    ASSERT_TRUE(view.click("lostAll"));
    ASSERT_EQ(view.vm()->step().kind, Case::StartOver);
    ASSERT_TRUE(view.click("deleteAccount"));
    ASSERT_TRUE(Harness::settle([&] { return view.vm()->step().kind == Case::Welcome && !view.vm()->busy(); }))
        << view.vm()->problemText().toStdString();
    EXPECT_EQ(view.vm()->problemText(), "");
    EXPECT_FALSE(service.identity_of("u-ann@example.com").has_value());
    EXPECT_EQ(model.account(), std::nullopt);
    QQuickItem* form = view.item("signInForm");
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    QTest::qWait(300);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_onboarding_test
