// The lock screen and the account model on the real libtambrel: unlocking
// by itself with the device key and failing with another key; sign-in
// failures of the transport explained; the account's record, signing out
// and deleting on the loopback service. The core starts once per process,
// so each case runs in a process of its own.
#include <QCoroTask>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

#include "account.hpp"
#include "app_id.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "kit_scene.hpp"
#include "lock_view.hpp"
#include "mailed_signin.hpp"
#include "model_harness.hpp"
#include "range_server.hpp"
#include "real_core_calls.hpp"
#include "refused_port.hpp"
#include "settings_window.hpp"
#include "recovery_entry.hpp"
#include "sign_in_form.hpp"
#include "task_wait.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"
#include "web_signin_server.hpp"

namespace real_core_lock_test {

using tb::app::Account;
using tb::app::AppModel;
using tb::app::Core;
using tb::testing::Harness;
using Phase = AppModel::Phase;

using tb::testing::text;

namespace {

const QString network = "Couldn't reach Tambrel. Check your internet connection and try again.";

// openssl's own TLS server on loopback with a certificate nobody signed.
class SelfSignedServer {
public:
    SelfSignedServer() {
        const QString cert = q(dir_.path() / "cert.pem"), key = q(dir_.path() / "key.pem");
        QProcess make;
        make.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                               "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", cert});
        if (!make.waitForFinished(20000) || make.exitCode() != 0) return;
        server_.start("openssl", {"s_server", "-4", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"});
        static const QRegularExpression accepting(QStringLiteral(R"(ACCEPT 127\.0\.0\.1:(\d+))"));
        QByteArray said;
        while (port_ == 0 && server_.waitForReadyRead(10000)) {
            said += server_.readAllStandardOutput();
            if (auto m = accepting.match(QString::fromLatin1(said)); m.hasMatch()) port_ = m.captured(1).toInt();
        }
    }
    ~SelfSignedServer() {
        server_.kill();
        server_.waitForFinished();
    }
    int port() const { return port_; }

private:
    static QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
    tb::testing::TempDir dir_;
    QProcess server_;
    int port_ = 0;
};

// A vault on the started core, made with a device key from a keyring in
// memory whose presence check says yes.
struct Keyed {
    tb::testing::Desk desk;
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey key{store, presence};
    bool made() {
        const auto created = tb::testing::waitFor(key.create());
        if (created.error) return false;
        return tb::testing::waitFor(Core::call("create_vault", {{"vault_key", created.key}})).has_value();
    }
    auto parts() { return std::tie(desk, store, presence, key); }
};

}  // namespace

TEST(RealCoreLock, UnlocksByItselfAndRefusesAnotherKey) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    Keyed v;
    ASSERT_TRUE(v.made());
    [[maybe_unused]] auto [desk, store, presence, key] = v.parts();
    ASSERT_TRUE(tb::testing::waitFor(Core::call("lock")).has_value());

    AppModel model(desk.platform(key), nullptr);
    desk.activity.setActive(true);
    {
        tb::testing::Scene scene("RootView { objectName: \"rootView\"; anchors.fill: parent; model: appModel }",
                                 {1100, 700}, {{"appModel", QVariant::fromValue<QObject*>(&model)}});
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        tb::testing::waitFor(model.refresh());
        ASSERT_TRUE(Harness::settle([&] { return model.phase() == Phase::Unlocked; }))
            << model.error().value_or("").toStdString();
        EXPECT_EQ(presence.reasons.size(), 1);

        // Locked here: nothing asks until the button.
        tb::testing::waitFor(model.lock());
        ASSERT_EQ(model.phase(), Phase::Locked);
        store.items.insert(tb::app::VaultKey::key_account, tb::app::VaultKey::make_key()->toUtf8());
        QTest::qWait(30);
        ASSERT_EQ(presence.reasons.size(), 1);
        scene.settle();
        tb::testing::click(*scene.window, tb::testing::find_item(*scene.window, "unlockButton"));
        auto* alert = tb::testing::find_item(*scene.window, "rootView")->property("alert").value<QObject*>();
        ASSERT_TRUE(Harness::settle([&] { return alert->property("opened").toBool(); }));
        EXPECT_TRUE(model.error().value_or("").startsWith("wrong key")) << model.error().value_or("").toStdString();
        QQuickItem* failure = tb::testing::find_item(*scene.window, "failure");
        ASSERT_TRUE(Harness::settle([&] { return failure->isVisible() && failure->opacity() == 1; }));
        EXPECT_EQ(failure->property("text"), "Not unlocked. Try again.");
        EXPECT_EQ(model.phase(), Phase::Locked);
        EXPECT_EQ(presence.reasons.size(), 2);
    }
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

// An account the presence check can't pass, on a folder whose vault
// another run of the core made: the lock screen offers the recovery code,
// the e-mailed code signs the locked core in, a code of another account
// changes nothing, and the vault's own code opens it under a new key that
// the keyring keeps and the next unlock uses.
TEST(RealCoreLock, WithoutAPasswordTheRecoveryCodeOpensTheLockedVault) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::MailedSignIn mailed;
    tb::testing::TestServer& service = mailed.service;
    const auto login = [&](const QString& email) {
        return tb::testing::tbscript_request("login_dev", {{"server", text(service.base())}, {"email", email}});
    };
    const QString make = tb::testing::tbscript_request("create_vault", {{"vault_key", tb::testing::key_a}});
    const auto made = tb::testing::tbscript_in(tb::app::data_dir(), {login("ann@example.com"), make});
    ASSERT_EQ(made.size(), 2);
    const QString code = made[1].value("ok").toObject().value("recovery_code").toString();
    ASSERT_TRUE(code.startsWith("TBR1-")) << QJsonDocument(made[1]).toJson().toStdString();
    tb::testing::TempDir other;
    const auto bobs = tb::testing::tbscript(other, {login("bob@example.com"), make});
    ASSERT_EQ(bobs.size(), 2);
    const QString bob_code = bobs[1].value("ok").toObject().value("recovery_code").toString();
    ASSERT_TRUE(bob_code.startsWith("TBR1-")) << QJsonDocument(bobs[1]).toJson().toStdString();

    ASSERT_TRUE(Core::start().has_value());
    tb::testing::Desk desk;
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    presence.answer = false;
    presence.passwordless = true;
    store.items.insert(tb::app::VaultKey::key_account, tb::testing::key_a.toUtf8());
    store.items.insert(tb::app::VaultKey::marker_account, "1");
    tb::app::VaultKey key{store, presence};
    AppModel model(desk.platform(key), nullptr);
    tb::testing::RangeServer range;
    model.setLeakService(text(range.base()));
    model.accountModel().setServer(text(service.base()));
    desk.activity.setActive(true);
    {
        tb::testing::Scene scene("RootView { objectName: \"rootView\"; anchors.fill: parent; model: appModel }",
                                 {1100, 700}, {{"appModel", QVariant::fromValue<QObject*>(&model)}});
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        tb::testing::waitFor(model.refresh());
        ASSERT_EQ(model.phase(), Phase::Locked);
        // The unlock at showing is refused, and the reason shows.
        QQuickItem* offer = tb::testing::find_item(*scene.window, "useRecoveryCode");
        ASSERT_TRUE(offer);
        ASSERT_TRUE(Harness::settle([&] { return offer->isVisible(); }));
        EXPECT_EQ(presence.reasons.size(), 1);
        auto* lock = scene.window->findChild<tb::app::LockViewModel*>();
        ASSERT_TRUE(lock);
        scene.click(offer);
        using Step = tb::app::LockViewModel::Step;
        ASSERT_TRUE(Harness::settle([&] { return lock->step() == Step::SignIn; }));

        // The lock screen's own form (the onboarding has one too).
        QQuickItem* loader = tb::testing::find_item(*scene.window, "recoverySignIn");
        ASSERT_TRUE(loader);
        auto* shown = loader->property("item").value<QQuickItem*>();
        ASSERT_TRUE(shown);
        auto* form = shown->property("form").value<tb::app::SignInFormModel*>();
        ASSERT_TRUE(form);
        form->setEmail("ann@example.com");
        form->send();
        ASSERT_TRUE(Harness::settle([&] { return form->step() == tb::app::SignInFormModel::Step::Code; }))
            << model.accountModel().problemText().toStdString();
        form->setCode("000000");
        ASSERT_TRUE(Harness::settle([&] { return model.accountModel().problem().has_value(); }));
        EXPECT_EQ(lock->step(), Step::SignIn);
        form->setCode(tb::testing::MailedSignIn::code);
        ASSERT_TRUE(Harness::settle([&] { return lock->step() == Step::Code; }))
            << model.accountModel().problemText().toStdString();
        EXPECT_EQ(model.phase(), Phase::Locked);

        // The lock screen's own entry, in its loader.
        QQuickItem* page = tb::testing::find_item(*scene.window, "recoveryCodePage");
        ASSERT_TRUE(page);
        QQuickItem* shownEntry = page->property("item").value<QQuickItem*>();
        ASSERT_TRUE(shownEntry);
        auto* entry = shownEntry->property("entry").value<tb::app::RecoveryEntryModel*>();
        auto* field = shownEntry->property("field").value<QQuickItem*>();
        ASSERT_TRUE(entry && field);
        const auto enter = [&](const QString& typed) {
            field->setProperty("text", typed.mid(5));
            ASSERT_TRUE(Harness::settle([&] { return entry->complete(); })) << entry->messageText().toStdString();
            tb::testing::waitFor(entry->submit());
        };
        // Another account's code: refused, and the vault and its key stay.
        enter(bob_code);
        EXPECT_FALSE(entry->problemText().isEmpty());
        EXPECT_EQ(model.phase(), Phase::Locked);
        EXPECT_EQ(store.items.value(tb::app::VaultKey::key_account), tb::testing::key_a.toUtf8());
        const auto still = tb::testing::waitFor(Core::call("status"));
        ASSERT_TRUE(still.has_value());
        EXPECT_TRUE(still->toObject().value("has_vault").toBool());

        enter(code);
        EXPECT_EQ(entry->problemText(), "");
        ASSERT_TRUE(Harness::settle([&] { return model.phase() == Phase::Unlocked; }))
            << model.error().value_or("").toStdString();
        EXPECT_EQ(model.account(), "ann@example.com");
    }
    // The keyring holds the new key, and it opens the vault.
    const QByteArray kept = store.items.value(tb::app::VaultKey::key_account);
    EXPECT_EQ(kept.size(), 43);
    EXPECT_NE(kept, tb::testing::key_a.toUtf8());
    ASSERT_TRUE(tb::testing::waitFor(Core::call("lock")).has_value());
    EXPECT_FALSE(tb::testing::waitFor(Core::call("unlock", {{"vault_key", tb::testing::key_a}})).has_value());
    EXPECT_TRUE(tb::testing::waitFor(Core::call("unlock", {{"vault_key", QString::fromUtf8(kept)}})).has_value());
    QTest::qWait(300);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreAccount, TransportFailuresOfTheSignInReadAsNetwork) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    SelfSignedServer tls;
    ASSERT_NE(tls.port(), 0) << "openssl s_server did not start";
    const QString servers[] = {
        "https://tambrel.invalid",
        QString("http://127.0.0.1:%1").arg(tb::testing::refused_port()),
        QString("https://127.0.0.1:%1").arg(tls.port()),
    };
    for (const QString& server : servers) {
        const auto started = tb::testing::waitFor(Core::call("login_web_start", {{"server", server}}));
        ASSERT_FALSE(started.has_value()) << server.toStdString();
        EXPECT_EQ(Account::explain(started.error(), nullptr), network)
            << server.toStdString() << ": " << started.error().message.toStdString();
    }
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreAccount, LoadSignOutAndDeleteOnTheService) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer server;
    ASSERT_TRUE(Core::start().has_value());
    Keyed v;
    ASSERT_TRUE(v.made());
    [[maybe_unused]] auto [desk, store, presence, key] = v.parts();
    const QJsonObject login{{"server", text(server.base())}, {"email", "ann@example.com"}};
    auto signed_in = tb::testing::waitFor(Core::call("login_dev", login));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message.toStdString();

    AppModel model(desk.platform(key), nullptr);
    // A signed-in refresh runs the breach watch; its leak checks stay on
    // loopback.
    tb::testing::RangeServer range;
    model.setLeakService(text(range.base()));
    Account& account = model.accountModel();
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.account(), "ann@example.com");
    // The refresh's own load is on its way too.
    tb::testing::waitFor(account.load());
    ASSERT_TRUE(account.info());
    EXPECT_EQ(account.info()->value("email"), "ann@example.com");
    EXPECT_EQ(account.info()->value("user_id"), "u-ann@example.com");
    EXPECT_FALSE(account.traveling());

    tb::testing::waitFor(account.signOut());
    EXPECT_EQ(account.info(), std::nullopt);
    EXPECT_EQ(model.account(), std::nullopt);
    auto status = tb::testing::waitFor(Core::call("status"));
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->toObject().value("account").isObject()) << QJsonDocument(status->toObject()).toJson().toStdString();

    signed_in = tb::testing::waitFor(Core::call("login_dev", login));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message.toStdString();
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.account(), "ann@example.com");
    ASSERT_TRUE(server.identity_of("u-ann@example.com"));
    EXPECT_TRUE(tb::testing::waitFor(account.deleteAccount())) << account.problemText().toStdString();
    EXPECT_EQ(account.problem(), std::nullopt);
    EXPECT_FALSE(server.identity_of("u-ann@example.com"));
    EXPECT_EQ(model.account(), std::nullopt);
    EXPECT_EQ(account.info(), std::nullopt);
    // Nobody left to delete: the core's refusal in the user's words.
    EXPECT_FALSE(tb::testing::waitFor(account.deleteAccount()));
    EXPECT_TRUE(account.problem()) << "a reason is given";
    // The account loads and leak checks the refreshes started end first.
    QTest::qWait(200);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_lock_test
