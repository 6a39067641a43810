// The sign-in form and the Account tab end to end on the real libtambrel,
// the loopback service and its web sign-in server: an address and the
// mailed code sign the core in, the tab shows the account, Sync Now syncs
// with the service, and Sign Out leaves the core without an account.
#include <QCoroTask>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "account_view.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "kit_scene.hpp"
#include "mailed_signin.hpp"
#include "model_harness.hpp"
#include "range_server.hpp"
#include "settings_window.hpp"
#include "sign_in_form.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"
#include "web_signin_server.hpp"
#include "real_core_calls.hpp"

namespace real_core_account_view_test {

using tb::app::Core;
using tb::testing::Harness;
using tb::testing::Scene;

namespace {

// Each character goes out as a key click that carries its text under Qt::Key_unknown. The events
// are sent to the window rather than to an item, so the text lands wherever the focus is: the
// caller must see to the focus first.
void type_keys(QWindow* window, const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(RealCoreAccountPane, TheFormSignsInAndThePaneSyncsAndSignsOut) {
    // The core starts once per process, so the body below runs only where this returns false.
    if (tb::testing::ran_in_child_process()) return;
    // Counting begins ahead of the first core call, so that settle() at the end has them all to
    // wait for.
    tb::testing::CoreCalls::count();
    tb::testing::MailedSignIn mailed;
    tb::testing::TestServer& service = mailed.service;
    ASSERT_TRUE(Core::start().has_value());
    tb::testing::Desk desk;
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey key{store, presence};
    const auto made = tb::testing::waitFor(key.create());
    ASSERT_FALSE(made.error);
    ASSERT_TRUE(tb::testing::waitFor(Core::call("create_vault", {{"vault_key", made.key}})).has_value());
    tb::app::AppModel model(desk.platform(key), nullptr);
    tb::testing::RangeServer range;
    // Set before the first refresh, because a signed-in refresh runs leak checks and these must
    // stay on loopback.
    model.setLeakService(QString::fromStdString(range.base()));
    tb::testing::waitFor(model.refresh());
    // The vault exists but no account does, so the address found after the form can only come from
    // the sign-in.
    ASSERT_EQ(model.account(), std::nullopt);
    tb::app::Account& account = model.accountModel();
    account.setServer(QString::fromStdString(service.base()));

    {
        // The form's scene lives only in this block, while the account and the model belong to the
        // test body and outlast it into the second scene.
        Scene scene("SignInForm { objectName: \"signInForm\"; x: 20; y: 20; width: 340; account: signInAccount }",
                    {380, 420}, QVariantMap{{"signInAccount", QVariant::fromValue<QObject*>(&account)}});
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        scene.window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));
        auto* form = tb::testing::find_item(*scene.window, "signInForm")->property("form").value<tb::app::SignInFormModel*>();
        ASSERT_TRUE(form);
        QSignalSpy signedIn(form, &tb::app::SignInFormModel::signedIn);
        // This click puts the focus in the field that type_keys then fills.
        scene.click(tb::testing::find_item(*scene.window, "emailField"));
        type_keys(scene.window, "ann@example.com");
        scene.click(tb::testing::find_item(*scene.window, "continueWithEmail"));
        // The step alone isn't enough: the account must be idle too, so that the code isn't typed
        // into a request still running.
        ASSERT_TRUE(Harness::settle([&] { return form->step() == tb::app::SignInFormModel::Step::Code && !account.busy(); }))
            << account.problemText().toStdString();
        // Emptied here so that the count of 1 below covers only what typing the code sets off.
        signedIn.clear();
        // Nothing is clicked before or after: the code step has to take the focus by itself and
        // submit once the code is complete.
        type_keys(scene.window, tb::testing::MailedSignIn::code);
        ASSERT_TRUE(Harness::settle([&] { return signedIn.size() == 1; })) << account.problemText().toStdString();
        EXPECT_EQ(account.problem(), std::nullopt);
        EXPECT_EQ(model.account(), "ann@example.com");
    }

    Scene scene("AccountView { objectName: \"accountView\"; anchors.fill: parent; model: appModel }", {540, 520},
                QVariantMap{{"appModel", QVariant::fromValue<QObject*>(&model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    // Looks the item up anew on each call, so that items created later, such as the confirmation's
    // button, are found too.
    const auto item = [&](const char* name) { return tb::testing::find_item(*scene.window, name); };
    ASSERT_TRUE(item("accountSection")->isVisible());
    EXPECT_EQ(item("signedInAs")->property("text"), "ann@example.com");

    scene.click(item("syncNow"));
    // The pane and the model each keep their own syncing state, and the label is read only once
    // both have ended.
    ASSERT_TRUE(Harness::settle([&] {
        const auto* pane = item("accountView")->property("pane").value<tb::app::AccountViewModel*>();
        return !pane->syncing() && model.sync().kind != tb::app::Sync::Kind::Syncing;
    }));
    EXPECT_EQ(item("syncLabel")->property("text"), "Up to date") << model.sync().text.toStdString();

    scene.click(item("signOut"));
    // The null check comes first because the button may not exist until the confirmation opens.
    ASSERT_TRUE(Harness::settle([&] { return item("confirmSignOutConfirm") && item("confirmSignOutConfirm")->isVisible(); }));
    QTest::qWait(300);
    scene.click(item("confirmSignOutConfirm"));
    ASSERT_TRUE(Harness::settle([&] { return item("signInButton")->isVisible(); }));
    EXPECT_FALSE(item("accountSection")->isVisible());
    // Asks the core itself, not the model. A key absent from a QJsonObject reads as undefined, not
    // null, so isNull() below passes only if the status names the account as null.
    auto status = tb::testing::waitFor(Core::call("status"));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->toObject().value("account").isNull()) << QJsonDocument(status->toObject()).toJson().toStdString();
    // The refreshes' own loads and leak checks end first.
    QTest::qWait(300);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_account_view_test
